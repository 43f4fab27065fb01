// clsThread is the base of every object that runs a body of code on a POSIX
// thread of its own.  A derived class gives the body (Run) and a name.  The
// object counts as running (state 1) from Start until the body returns or
// the object is cancelled; it may be started again afterwards, each start
// creating a new thread.
//
// Cancel requests deferred cancellation and marks the object not running at
// once, without waiting: the thread ends at its next cancellation point (or
// when its body returns).  A thread whose body has ended is joined before
// the object starts another one and by the destructor, so ended threads
// never pile up.  The destructor cancels a running thread and then waits for
// it (a body without cancellation points is waited for until it returns);
// a derived class whose members the body uses calls CancelAndJoin in its
// own destructor, before those members go.
//
// Threads: Start, Cancel, Join, CancelAndJoin and the destructor belong to
// the controlling thread (one at a time); IsRunning and GetState may be
// called from any thread.  Run is called only by ThreadProc.
//
// clsInitThreads brackets the process's use of the threads library; the
// POSIX threads of Linux need no per-process attachment, so it does nothing.

#ifndef DOVRBASE_THREAD_H_
#define DOVRBASE_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "dovrbase/string.h"

namespace dovrbase {

class clsThread {
 public:
  // The thread body; its result is ignored.
  virtual bool Run() = 0;
  virtual ~clsThread();

  clsThread(const clsThread&) = delete;
  clsThread& operator=(const clsThread&) = delete;

  // Starts the body on a new thread unless the object is running. True
  // when the object was running, or when the new thread was created (its
  // body may have returned already); false only when no thread could be
  // created (the process is out of memory or threads), the object then
  // not running.
  virtual bool Start();
  // Always false.
  virtual bool DefaultFalse();
  // Requests cancellation of a running thread and marks the object not
  // running; does not wait.  Always true.
  virtual bool Cancel();
  // Waits for the thread of a running object to end.  True only when the
  // wait itself fails; false at once when the object is not running.
  virtual bool Join();
  virtual bool IsRunning() const;
  // 1 while the object counts as running, else 0.
  virtual int32_t GetState() const;

  // Cancel, then wait until the thread (running or already cancelled) has
  // ended.  Afterwards no thread of this object touches it.
  void CancelAndJoin();

  // The start routine handed to pthread_create, with the object as its
  // argument.  Refuses a null pointer and an object that is not a clsThread.
  static void* ThreadProc(void* object);

 protected:
  explicit clsThread(const char* name);

 private:
  static constexpr uint64_t kMagic = 0x1906200427102009ULL;

  // Joins the last thread created when it has not been joined yet.
  void JoinEnded();

  uint64_t magic_;
  clsString name_;
  std::atomic<int32_t> state_;
  pthread_t handle_;
  bool unjoined_;  // handle_ names a thread that has not been joined
};

class clsInitThreads {
 public:
  clsInitThreads() = default;
  virtual ~clsInitThreads() = default;

  clsInitThreads(const clsInitThreads&) = delete;
  clsInitThreads& operator=(const clsInitThreads&) = delete;
};

extern clsInitThreads gInitThreads;

}  // namespace dovrbase

#endif  // DOVRBASE_THREAD_H_
