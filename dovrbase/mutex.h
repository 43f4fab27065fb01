// clsMutex is the lock interface of the system: Lock, TryLock and Unlock,
// each returning whether it succeeded.  By itself it is a one-byte
// test-and-set flag that never waits; it is not safe between threads and
// serves only as the base of clsThreadMutex.
//
// clsThreadMutex puts an ordinary (non-recursive) POSIX mutex behind the same
// interface: Lock waits, TryLock returns false while any thread holds it (the
// caller included), and Unlock must come from the holder.  It is the lock
// between threads.  Users take it around a short stretch of work, release it
// on every path and never hold two of the system's locks at once.

#ifndef DOVRBASE_MUTEX_H_
#define DOVRBASE_MUTEX_H_

#include <pthread.h>

#include <cstdint>

namespace dovrbase {

class clsMutex {
 public:
  clsMutex() : lock_(0) {}
  virtual ~clsMutex();

  clsMutex(const clsMutex&) = delete;
  clsMutex& operator=(const clsMutex&) = delete;

  // True when the flag was free (it is now taken); never waits.
  virtual bool Lock();
  // The same test-and-set as Lock.
  virtual bool TryLock();
  // Frees the flag; always true.
  virtual bool Unlock();

 private:
  uint8_t lock_;  // 0 when free
};

class clsThreadMutex : public clsMutex {
 public:
  clsThreadMutex();
  ~clsThreadMutex() override;

  // Waits until the mutex is free and takes it; false when the threads
  // library refuses.
  bool Lock() override;
  // Takes the mutex when it is free; false at once when it is held.
  bool TryLock() override;
  // Releases the mutex held by the calling thread.
  bool Unlock() override;

 private:
  pthread_mutex_t mutex_;
};

// Holds a lock for its own lifetime: takes it on construction and releases
// it on destruction when it was taken. locked() tells whether it was.
class clsLockGuard {
 public:
  explicit clsLockGuard(clsMutex& mutex) : mutex_(mutex), locked_(mutex.Lock()) {}
  ~clsLockGuard() {
    if (locked_) mutex_.Unlock();
  }

  clsLockGuard(const clsLockGuard&) = delete;
  clsLockGuard& operator=(const clsLockGuard&) = delete;

  bool locked() const { return locked_; }

 private:
  clsMutex& mutex_;
  const bool locked_;
};

}  // namespace dovrbase

#endif  // DOVRBASE_MUTEX_H_
