// Helpers shared by the engine's unit tests: the text of a string, squares
// by name, a fresh engine and the count of the process's threads.

#ifndef KORVAN_TESTS_CHESS_TEST_UTIL_H_
#define KORVAN_TESTS_CHESS_TEST_UTIL_H_

#include <dirent.h>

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

// Threads of this process.
inline int ThreadCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

}  // namespace clChess

#endif  // KORVAN_TESTS_CHESS_TEST_UTIL_H_
