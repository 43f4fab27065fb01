/*
 * Implements the two locks: clsMutex as a flag that Lock tests and sets without waiting, and
 * clsThreadMutex by passing each call to its POSIX mutex, true when the call returns 0.
 */
#include "dovrbase/mutex.h"

namespace dovrbase {

clsMutex::~clsMutex() = default;

bool clsMutex::Lock() {
  if (lock_ != 0) return false;
  lock_ = 1;
  return true;
}

bool clsMutex::TryLock() { return Lock(); }

bool clsMutex::Unlock() {
  // Clears the flag whoever set it, so unlocking a free flag also gives true.
  lock_ = 0;
  return true;
}

clsThreadMutex::clsThreadMutex() { pthread_mutex_init(&mutex_, nullptr); }

clsThreadMutex::~clsThreadMutex() { pthread_mutex_destroy(&mutex_); }

bool clsThreadMutex::Lock() { return pthread_mutex_lock(&mutex_) == 0; }

bool clsThreadMutex::TryLock() { return pthread_mutex_trylock(&mutex_) == 0; }

bool clsThreadMutex::Unlock() { return pthread_mutex_unlock(&mutex_) == 0; }

}  // namespace dovrbase
