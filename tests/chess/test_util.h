// Helpers shared by the engine's unit tests: the text of a string, squares
// by name, the start position and a fresh engine.

#ifndef KORVAN_TESTS_CHESS_TEST_UTIL_H_
#define KORVAN_TESTS_CHESS_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "chess/board.h"
#include "chess/engine.h"
#include "dovrbase/string.h"

namespace clChess {

inline std::string Text(const dovrbase::clsString& text) { return text.CharAt(0); }

// The single-square set of a square name such as "e4".
inline uint64_t Sq(const char* name) { return ParseSquare(name); }

// An engine in the start position; on the heap, since it is large.
inline std::unique_ptr<clsEngine> NewEngine() { return std::make_unique<clsEngine>(); }

}  // namespace clChess

#endif  // KORVAN_TESTS_CHESS_TEST_UTIL_H_
