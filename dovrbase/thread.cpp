#include "dovrbase/thread.h"

namespace dovrbase {

clsThread::clsThread(const char* name)
    : magic_(kMagic), name_(name), state_(0), handle_(), unjoined_(false) {}

clsThread::~clsThread() { CancelAndJoin(); }

void* clsThread::ThreadProc(void* object) {
  auto* thread = static_cast<clsThread*>(object);
  if (thread == nullptr || thread->magic_ != kMagic) return nullptr;
  // Start marked the object running before it created this thread.  Marking
  // it again here would undo a Cancel that came before the thread got going;
  // such a cancelled object does not run its body at all.
  if (thread->state_.load() != 0) thread->Run();
  thread->state_.store(0);
  return nullptr;
}

bool clsThread::Start() {
  if (GetState() != 0) return true;
  JoinEnded();
  state_.store(1);
  // Whether the thread was created, not whether it still runs: a body may
  // end before Start looks, and that start did not fail.
  if (pthread_create(&handle_, nullptr, ThreadProc, this) != 0) {
    state_.store(0);
    return false;
  }
  unjoined_ = true;
  return true;
}

bool clsThread::DefaultFalse() { return false; }

bool clsThread::Cancel() {
  if (GetState() != 0) {
    pthread_cancel(handle_);
    state_.store(0);
  }
  return true;
}

bool clsThread::Join() {
  if (GetState() != 1) return false;
  if (pthread_join(handle_, nullptr) != 0) {
    state_.store(1);
    return true;
  }
  unjoined_ = false;
  return false;
}

bool clsThread::IsRunning() const { return GetState() != 0; }

int32_t clsThread::GetState() const { return state_.load(); }

void clsThread::CancelAndJoin() {
  Cancel();
  JoinEnded();
}

void clsThread::JoinEnded() {
  if (!unjoined_) return;
  pthread_join(handle_, nullptr);
  unjoined_ = false;
}

}  // namespace dovrbase
