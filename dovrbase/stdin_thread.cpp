#include "dovrbase/stdin_thread.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "dovrbase/platform.h"

namespace dovrbase {

namespace {

// Bytes of a line the reader holds at most before it knows the line is
// refused: the bound, and a carriage return in front of the line feed that
// is not part of the line.
constexpr size_t kMostHeld = static_cast<size_t>(clsStdInThread::kMaxLineLength) + 1;

// Appends n bytes of text to line, a line being read. A line that would
// grow past kMostHeld keeps only its first kShownLength bytes (the rest of
// its buffer released) and is marked tooLong; the bytes of a marked line
// are dropped. The buffer grows by doubling, but never past kMostHeld.
void AppendPiece(std::string& line, bool& tooLong, const char* text, size_t n) {
  if (tooLong) return;
  const size_t shown = static_cast<size_t>(clsStdInThread::kShownLength);
  if (line.size() + n > kMostHeld) {
    if (line.size() < shown) line.append(text, std::min(n, shown - line.size()));
    line.resize(std::min(line.size(), shown));
    line.shrink_to_fit();
    tooLong = true;
    return;
  }
  if (line.size() + n > line.capacity()) {
    line.reserve(std::min(std::max(2 * line.capacity(), line.size() + n), kMostHeld));
  }
  line.append(text, n);
}

}  // namespace

clsStdInThread::clsStdInThread(int fd)
    : clsThread("stdin"), fd_(fd), ended_(false), queued_(0) {}

// The thread must be gone before the queue it appends to.
clsStdInThread::~clsStdInThread() { CancelAndJoin(); }

bool clsStdInThread::Run() {
  if (GetState() != 1) return true;
  char chunk[4096];
  std::string line;      // the text read since the last line feed
  bool tooLong = false;  // line is refused: it holds only its start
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
      QueueLine(line, tooLong, true);
      break;
    }
    const char* p = chunk;
    const char* const end = chunk + n;
    while (p < end) {
      const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
      const char* const stop = lf == nullptr ? end : static_cast<const char*>(lf);
      AppendPiece(line, tooLong, p, static_cast<size_t>(stop - p));
      if (lf == nullptr) break;
      p = stop + 1;
      pthread_testcancel();
      QueueLine(line, tooLong, false);
      line.clear();
      tooLong = false;
    }
  }
  return true;
}

void clsStdInThread::QueueLine(const std::string& text, bool tooLong, bool ended) {
  size_t length = text.size();
  if (!tooLong && length > 0 && text[length - 1] == '\r') --length;
  if (length > static_cast<size_t>(kMaxLineLength)) tooLong = true;
  if (tooLong) length = std::min(length, static_cast<size_t>(kShownLength));
  clsString line;
  line.Set(text.data(), static_cast<int32_t>(length));
  {
    clsLockGuard lock(gStdInMutex);
    if (lock.locked() && line.GetLength() > 0) {
      try {
        queue_.push_back({line, tooLong});
        ++queued_;
      } catch (const std::bad_alloc&) {
        // A line that cannot be queued is lost, as one read past memory.
      }
    }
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
    if (lock.locked()) {
      try {
        queue_.push_back({line, false});
        added = true;
        ++queued_;
      } catch (const std::bad_alloc&) {
        // Not added: the caller is told.
      }
    }
  }
  if (added) WakeWaiters();
  return added;
}

clsString& clsStdInThread::GetLine(clsString& line, bool wait, bool* tooLong) {
  line.Set(nullptr, 0);
  if (tooLong != nullptr) *tooLong = false;
  for (;;) {
    if (wait) Sleep(10);
    bool drained = false;
    {
      clsLockGuard lock(gStdInMutex);
      if (!lock.locked()) {
        // Nothing taken this time.
      } else {
        // A refused line goes unseen by a consumer that does not ask.
        while (line.GetLength() == 0 && !queue_.empty()) {
          const QueuedLine& first = queue_.front();
          if (!first.tooLong || tooLong != nullptr) {
            line = first.text;  // empty when the copy cannot be made
            if (tooLong != nullptr && line.GetLength() > 0) *tooLong = first.tooLong;
          }
          queue_.pop_front();
          --queued_;
        }
        drained = queue_.empty() && ended_.load();
      }
    }
    if (!wait || line.GetLength() > 0 || drained) return line;
  }
}

bool clsStdInThread::InputEnded() {
  if (!ended_.load()) return false;
  clsLockGuard lock(gStdInMutex);
  return lock.locked() && queue_.empty();
}

}  // namespace dovrbase
