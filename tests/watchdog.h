// A watchdog for tests of faults that would hang: when the guarded scope has
// not ended within its limit, the test program is ended at once with a
// message that says what did not end, instead of waiting for CTest's
// timeout.
//
// A limit is written for the optimised trees; the sanitizer trees run the
// same code several times slower, so there it is multiplied by
// kWatchdogScale, the factor by which tests/CMakeLists.txt also scales
// their per-test timeouts. A limit is a run's, never a sweep's: a sweep
// restarts its watchdog at each run.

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
      : limit_(optimisedSeconds * kWatchdogScale),
        deadline_(std::chrono::steady_clock::now() + limit_),
        thread_([this, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            // A restart moves the deadline while this waits for the old one.
            if (ended_.wait_until(lock, deadline_) == std::cv_status::timeout && !done_ &&
                std::chrono::steady_clock::now() >= deadline_) {
              std::fprintf(stderr, "watchdog: %s did not end within %lld s\n", what,
                           static_cast<long long>(limit_.count()));
              std::fflush(stderr);
              std::_Exit(1);
            }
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

  // Gives the guarded scope its whole limit again from now. A sweep
  // restarts it at each of its runs, so that the limit is a run's, never
  // the sweep's, with one thread for them all.
  void Restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + limit_;
  }

 private:
  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::chrono::steady_clock::time_point deadline_;  // guarded by mutex_
  std::thread thread_;  // last: it starts once the members above exist
};

#endif  // KORVAN_TESTS_WATCHDOG_H_
