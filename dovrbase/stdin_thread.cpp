#include "dovrbase/stdin_thread.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <string>

#include "dovrbase/platform.h"

namespace dovrbase {

clsStdInThread::clsStdInThread(int fd)
    : clsThread("stdin"), fd_(fd), ended_(false), queued_(0) {}

// The thread must be gone before the queue it appends to.
clsStdInThread::~clsStdInThread() { CancelAndJoin(); }

bool clsStdInThread::Run() {
  if (GetState() != 1) return true;
  char chunk[4096];
  std::string line;  // the text read since the last line feed
  while (GetState() == 1) {
    // read and poll are cancellation points: a cancelled reader ends here,
    // holding no lock, and its line buffer is released as the stack unwinds.
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd readable = {fd_, POLLIN, 0};
      poll(&readable, 1, -1);
      continue;
    }
    if (n <= 0) {  // end of input, or an error that no retry mends
      QueueLine(line, true);
      break;
    }
    const char* p = chunk;
    const char* const end = chunk + n;
    while (p < end) {
      const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (lf == nullptr) {
        line.append(p, static_cast<size_t>(end - p));
        break;
      }
      const char* const next = static_cast<const char*>(lf);
      line.append(p, static_cast<size_t>(next - p));
      p = next + 1;
      pthread_testcancel();
      QueueLine(line, false);
      line.clear();
    }
  }
  return true;
}

void clsStdInThread::QueueLine(const std::string& text, bool ended) {
  size_t length = text.size();
  if (length > 0 && text[length - 1] == '\r') --length;
  clsString line;
  // A line too long for a string is dropped.
  if (length <= static_cast<size_t>(clsString::kMaxLength)) {
    line.Set(text.data(), static_cast<int32_t>(length));
  }
  {
    clsLockGuard lock(gStdInMutex);
    if (lock.locked() && line.GetLength() > 0 && queue_.AddCopies(line, 1) >= 0) ++queued_;
    if (ended) ended_.store(true);
  }
  WakeWaiters();
}

void clsStdInThread::WakeWaiters() {
  // Taking the wait's mutex orders this wake-up after a waiter's test of
  // the queue, so that it cannot fall between the test and the sleep.
  { std::lock_guard<std::mutex> hold(waitMutex_); }
  lineQueued_.notify_all();
}

bool clsStdInThread::WaitForLine(int32_t ms) {
  std::unique_lock<std::mutex> hold(waitMutex_);
  return lineQueued_.wait_for(hold, std::chrono::milliseconds(ms > 0 ? ms : 0),
                              [this] { return queued_.load() > 0 || ended_.load(); }) &&
         queued_.load() > 0;
}

bool clsStdInThread::AddLine(const clsString& line) {
  if (line.GetLength() == 0) return false;
  bool added = false;
  {
    clsLockGuard lock(gStdInMutex);
    added = lock.locked() && queue_.AddCopies(line, 1) >= 0;
    if (added) ++queued_;
  }
  if (added) WakeWaiters();
  return added;
}

clsString& clsStdInThread::GetLine(clsString& line, bool wait) {
  line.Set(nullptr, 0);
  for (;;) {
    if (wait) Sleep(10);
    bool drained = false;
    {
      clsLockGuard lock(gStdInMutex);
      if (!lock.locked()) {
        // Nothing taken this time.
      } else if (queue_.GetCount() > 0) {
        const clsString* first = queue_.ItemAt(0);
        if (first != nullptr) line = *first;
        queue_.RemoveAt(0);
        --queued_;
      } else {
        drained = ended_.load();
      }
    }
    if (!wait || line.GetLength() > 0 || drained) return line;
  }
}

bool clsStdInThread::InputEnded() {
  if (!ended_.load()) return false;
  clsLockGuard lock(gStdInMutex);
  return lock.locked() && queue_.GetCount() == 0;
}

}  // namespace dovrbase
