// Helpers shared by the engine's unit tests: the text of a string, squares
// by name, a fresh engine and the count of the process's threads.

#ifndef KORVAN_TESTS_CHESS_TEST_UTIL_H_
#define KORVAN_TESTS_CHESS_TEST_UTIL_H_

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "chess/board.h"
#include "chess/engine.h"
#include "dovrbase/string.h"

namespace clChess {

inline std::string Text(const dovrbase::clsString& text) { return text.CharAt(0); }
template <int32_t N>
std::string Text(const dovrbase::FixedText<N>& text) {
  return text.c_str();
}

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

// Threads of this process once the count has stopped changing: a joined
// thread leaves /proc/self/task a moment after pthread_join returns, so a
// count taken right after a game may still see its search thread. The
// count must hold for 50 readings a millisecond apart; after 10 s the last
// reading stands.
inline int SettledThreadCount() {
  int count = ThreadCount();
  int same = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (same < 50 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int now = ThreadCount();
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

}  // namespace clChess

#endif  // KORVAN_TESTS_CHESS_TEST_UTIL_H_
