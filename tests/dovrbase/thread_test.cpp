#include "dovrbase/thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "dovrbase/mutex.h"
#include "dovrbase/platform.h"
#include "gtest/gtest.h"
#include "../no_threads.h"

namespace dovrbase {
namespace {

// Sets a flag when destroyed, as a cancelled thread unwinds, after a pause
// that leaves a caller that does not wait for the thread time to look.
struct UnwindMark {
  explicit UnwindMark(std::atomic<bool>* mark) : mark_(mark) {}
  ~UnwindMark() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mark_->store(true);
  }
  std::atomic<bool>* mark_;
};

// A thread whose body counts its runs and then, as asked, returns at once,
// waits for a release, or sleeps until it is cancelled.
class TestThread : public clsThread {
 public:
  enum class Body { kReturn, kWaitForRelease, kSleepUntilCancelled };

  explicit TestThread(Body body) : clsThread("test"), body_(body) {}
  ~TestThread() override { CancelAndJoin(); }

  bool Run() override {
    runs.fetch_add(1);
    if (body_ == Body::kWaitForRelease) {
      while (!release.load()) std::this_thread::yield();
    } else if (body_ == Body::kSleepUntilCancelled) {
      UnwindMark mark(&unwound);
      for (;;) Sleep(1000);
    }
    return true;
  }

  std::atomic<int32_t> runs{0};
  std::atomic<bool> release{false};
  std::atomic<bool> unwound{false};

 private:
  const Body body_;
};

void WaitUntilEnded(clsThread& thread) {
  while (thread.IsRunning()) std::this_thread::yield();
}

TEST(ThreadTest, StartRunsBodyOnceAndJoinWaitsForIt) {
  TestThread thread(TestThread::Body::kWaitForRelease);
  EXPECT_EQ(thread.GetState(), 0);
  EXPECT_FALSE(thread.Join());  // not running: no wait

  ASSERT_TRUE(thread.Start());
  EXPECT_EQ(thread.GetState(), 1);
  EXPECT_TRUE(thread.Start());  // already running: no second thread
  while (thread.runs.load() == 0) std::this_thread::yield();
  thread.release.store(true);
  EXPECT_FALSE(thread.Join());
  EXPECT_EQ(thread.GetState(), 0);
  EXPECT_EQ(thread.runs.load(), 1);
}

// Start tells whether a thread was made, not whether it still runs: a body
// that ends before Start looks was started all the same.
TEST(ThreadTest, BodyThatReturnsAtOnceLeavesObjectNotRunning) {
  TestThread thread(TestThread::Body::kReturn);
  EXPECT_TRUE(thread.Start());
  WaitUntilEnded(thread);
  EXPECT_EQ(thread.GetState(), 0);
  EXPECT_FALSE(thread.Join());
  EXPECT_EQ(thread.runs.load(), 1);
  EXPECT_TRUE(thread.Start());  // an ended object starts again on a new thread
  WaitUntilEnded(thread);
  EXPECT_EQ(thread.runs.load(), 2);
}

TEST(ThreadTest, AThreadThatCannotBeCreatedIsAFailedStartNeverARunningObject) {
  TestThread thread(TestThread::Body::kReturn);
  {
    const NoNewThreads none;
    ASSERT_TRUE(none.set());
    EXPECT_FALSE(thread.Start());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.Join());  // nothing to wait for
  }
  EXPECT_EQ(thread.runs.load(), 0);
  EXPECT_TRUE(thread.Start());  // threads can be made again
  WaitUntilEnded(thread);
  EXPECT_EQ(thread.runs.load(), 1);
}

TEST(ThreadTest, CancelMarksNotRunningAtOnceAndThreadEndsAtCancellationPoint) {
  TestThread thread(TestThread::Body::kSleepUntilCancelled);
  EXPECT_TRUE(thread.Cancel());  // not running: nothing to do
  EXPECT_EQ(thread.GetState(), 0);

  ASSERT_TRUE(thread.Start());
  while (thread.runs.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(thread.Cancel());
  EXPECT_FALSE(thread.IsRunning());
  thread.CancelAndJoin();
  EXPECT_TRUE(thread.unwound.load());  // the body's locals were destroyed
}

// Has no destructor of its own: the base class must stop the thread.
class SleeperThread : public clsThread {
 public:
  explicit SleeperThread(std::atomic<bool>* ended)
      : clsThread("sleeper"), ended_(ended) {}

  bool Run() override {
    UnwindMark mark(ended_);
    started.store(true);
    for (;;) Sleep(1000);
  }

  std::atomic<bool> started{false};

 private:
  std::atomic<bool>* const ended_;
};

TEST(ThreadTest, DestructorCancelsAndWaitsForTheThread) {
  std::atomic<bool> ended{false};
  auto* thread = new SleeperThread(&ended);
  ASSERT_TRUE(thread->Start());
  while (!thread->started.load()) std::this_thread::yield();
  delete thread;
  EXPECT_TRUE(ended.load());
}

// A cancel that comes before the new thread runs must stay in force: the
// object is not marked running again by its own thread procedure.
TEST(ThreadTest, LateThreadProcCannotUndoCancel) {
  TestThread thread(TestThread::Body::kSleepUntilCancelled);
  for (int i = 0; i < 20; ++i) {
    thread.Start();
    thread.Cancel();
    Sleep(20);  // time for the new thread to reach its procedure
    ASSERT_FALSE(thread.IsRunning()) << "cycle " << i;
  }
}

// Virtual memory of the process in KiB.
int64_t VirtualMemoryKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmSize:", 7) == 0) {
      kb = std::strtoll(line + 7, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kb;
}

// Every ended thread is joined before the next start, so its stack is given
// back: without that the 32-bit address space runs out within a few hundred
// cycles and the 64-bit one grows by a stack per cycle.
TEST(ThreadTest, TwoThousandStartsLeaveNoThreadBehind) {
  TestThread thread(TestThread::Body::kReturn);
  const int64_t before = VirtualMemoryKb();
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(thread.Start()) << "cycle " << i;
    WaitUntilEnded(thread);
  }
  EXPECT_EQ(thread.runs.load(), 2000);
  EXPECT_LT(VirtualMemoryKb() - before, 256 * 1024);
}

TEST(ThreadTest, ThreadProcRefusesNull) {
  EXPECT_EQ(clsThread::ThreadProc(nullptr), nullptr);
}

TEST(MutexTest, FlagLockNeverWaits) {
  clsMutex mutex;
  EXPECT_TRUE(mutex.Lock());
  EXPECT_FALSE(mutex.Lock());
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.TryLock());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.Lock());
}

TEST(MutexTest, ThreadMutexIsNotRecursive) {
  clsThreadMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.TryLock());
  EXPECT_TRUE(mutex.Unlock());
}

TEST(MutexTest, LockGuardHoldsTheLockForItsScope) {
  clsThreadMutex mutex;
  {
    clsLockGuard guard(mutex);
    EXPECT_TRUE(guard.locked());
    EXPECT_FALSE(mutex.TryLock());
  }
  ASSERT_TRUE(mutex.TryLock());
  // A lock that cannot be taken is not released by the guard.
  clsMutex flag;
  ASSERT_TRUE(flag.Lock());
  {
    clsLockGuard guard(flag);
    EXPECT_FALSE(guard.locked());
  }
  EXPECT_FALSE(flag.TryLock());
  EXPECT_TRUE(mutex.Unlock());
}

TEST(MutexTest, ThreadMutexHeldByAnotherThreadBlocksUntilUnlocked) {
  clsThreadMutex mutex;
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  std::thread holder([&] {
    mutex.Lock();
    held.store(true);
    Sleep(50);
    released.store(true);
    mutex.Unlock();
  });
  while (!held.load()) std::this_thread::yield();
  EXPECT_FALSE(mutex.TryLock());
  ASSERT_TRUE(mutex.Lock());
  EXPECT_TRUE(released.load());
  EXPECT_TRUE(mutex.Unlock());
  holder.join();
}

}  // namespace
}  // namespace dovrbase
