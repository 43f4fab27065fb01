// For tests of a start that cannot create its thread: for the life of a
// NoNewThreads object the process's default thread stack is larger than
// the address space, so that every thread created with default attributes
// fails to be made, as in a process whose memory is spent. One thread of
// the test sets it; threads made before it keep running.

#ifndef KORVAN_TESTS_NO_THREADS_H_
#define KORVAN_TESTS_NO_THREADS_H_

#include <pthread.h>

#include <cstddef>

class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    // 64 TiB, or 3 GiB of the 4 of a 32-bit process.
    const size_t stack = sizeof(void*) == 8 ? size_t{1} << 46 : size_t{3} << 30;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    set_ = pthread_attr_setstacksize(&attr, stack) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

  // Whether the default was set.
  bool set() const { return set_; }

 private:
  pthread_attr_t saved_;
  bool set_ = false;
};

#endif  // KORVAN_TESTS_NO_THREADS_H_
