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

// Tries, 10 ms apart, to queue a line while the process has no memory for
// it: the consumer frees memory as it takes the lines ahead. The first
// kWholeLineTries are for the whole line, the rest for its start only.
constexpr int32_t kQueueAttempts = 100;

// Appends n bytes of text to line, a line being read. A line that would
// grow past kMostHeld keeps only its first kShownLength bytes and is
// refused as too long; the bytes of a refused line are dropped. The buffer
// grows by doubling, but never past kMostHeld, and keeps its room for the
// lines after it. A buffer that cannot grow (the process's memory is
// spent) refuses the line for memory, rather than end the reader.
void AppendPiece(std::string& line, bool& tooLong, bool& noMemory, const char* text, size_t n) {
  if (tooLong || noMemory) return;
  const size_t shown = static_cast<size_t>(clsStdInThread::kShownLength);
  if (line.size() + n <= kMostHeld) {
    try {
      if (line.size() + n > line.capacity()) {
        line.reserve(std::min(std::max(2 * line.capacity(), line.size() + n), kMostHeld));
      }
      line.append(text, n);
      return;
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
  }
  // Within the room the line already has: no allocation.
  if (line.size() < shown) {
    line.append(text, std::min({n, shown - line.size(), line.capacity() - line.size()}));
  }
  line.resize(std::min(line.size(), shown));
  tooLong = !noMemory;
}

// Says on standard error, with no memory of its own, that the input ends
// here.
void ReportLineLost() {
  static const char kLost[] =
      "Korvan: no memory to hold a line of the standard input; the input ends here\n";
  if (::write(STDERR_FILENO, kLost, sizeof kLost - 1) < 0) return;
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
  // Room for the longest line from the start, so that reading a line
  // needs no memory once the process has none to spare.
  try {
    line.reserve(kMostHeld);
  } catch (const std::bad_alloc&) {
  }
  bool tooLong = false;   // line is refused: it holds only its start
  bool noMemory = false;  // so is line, for want of memory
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
      QueueLine(line, tooLong, noMemory, true);
      break;
    }
    const char* p = chunk;
    const char* const end = chunk + n;
    while (p < end) {
      const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
      const char* const stop = lf == nullptr ? end : static_cast<const char*>(lf);
      AppendPiece(line, tooLong, noMemory, p, static_cast<size_t>(stop - p));
      if (lf == nullptr) break;
      p = stop + 1;
      pthread_testcancel();
      if (!QueueLine(line, tooLong, noMemory, false)) return true;  // the input ended
      line.clear();
      tooLong = false;
      noMemory = false;
    }
  }
  return true;
}

bool clsStdInThread::QueueLine(const std::string& text, bool tooLong, bool noMemory,
                               bool ended) {
  size_t length = text.size();
  if (!tooLong && !noMemory && length > 0 && text[length - 1] == '\r') --length;
  if (length > static_cast<size_t>(kMaxLineLength)) tooLong = true;
  if (tooLong || noMemory) length = std::min(length, static_cast<size_t>(kShownLength));
  // A line the process has no memory to copy is tried again a while, then
  // queued by its start, so that it is answered as refused rather than
  // lost; with no memory even for that, the reader waits a while for the
  // lines ahead of it to be taken, which gives theirs back. A line that
  // can never be queued ends the input: the lines after it would be read
  // out of their order.
  bool queued = length == 0;
  for (int32_t attempt = 0; !queued && attempt < kQueueAttempts; ++attempt) {
    if (attempt > 0) Sleep(10);
    // A line no longer than its start is queued whole or not at all.
    if (attempt == kWholeLineTries && length > static_cast<size_t>(kShownLength)) {
      noMemory = true;
      length = static_cast<size_t>(kShownLength);
    }
    clsString line;
    line.Set(text.data(), static_cast<int32_t>(length));
    if (line.GetLength() != static_cast<int32_t>(length)) continue;
    clsLockGuard lock(gStdInMutex);
    if (!lock.locked()) break;
    try {
      queue_.push_back({clsString(), tooLong, noMemory});
      queue_.back().text.Swap(line);
      ++queued_;
      queued = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!queued) {
    ReportLineLost();
    ended = true;
  }
  if (ended) {
    clsLockGuard lock(gStdInMutex);
    ended_.store(true);
  }
  WakeWaiters();
  return !ended;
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
        queue_.push_back({line, false, false});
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

clsString& clsStdInThread::GetLine(clsString& line, bool wait, bool* tooLong, bool* noMemory) {
  line.Set(nullptr, 0);
  if (tooLong != nullptr) *tooLong = false;
  if (noMemory != nullptr) *noMemory = false;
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
          QueuedLine& first = queue_.front();
          if ((!first.tooLong || tooLong != nullptr) && (!first.noMemory || noMemory != nullptr)) {
            line.Swap(first.text);  // taken, not copied: no memory needed
            if (tooLong != nullptr) *tooLong = first.tooLong;
            if (noMemory != nullptr) *noMemory = first.noMemory;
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
