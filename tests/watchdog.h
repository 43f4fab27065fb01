// A watchdog for tests of faults that would hang: when the guarded scope has
// not ended within its limit, the test program is ended at once with a
// message that says what did not end, instead of waiting for CTest's
// timeout.
//
// A limit is written for the optimised trees; the sanitizer trees run the
// same code several times slower, so there it is multiplied by
// kWatchdogScale, the factor by which tests/CMakeLists.txt also scales
// their per-test timeouts.

#ifndef KORVAN_TESTS_WATCHDOG_H_
#define KORVAN_TESTS_WATCHDOG_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "sanitizers.h"

constexpr int kWatchdogScale = kSanitized ? 4 : 1;

class Watchdog {
 public:
  Watchdog(int optimisedSeconds, const char* what)
      : thread_([this, seconds = optimisedSeconds * kWatchdogScale, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s did not end within %d s\n", what, seconds);
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

#endif  // KORVAN_TESTS_WATCHDOG_H_
