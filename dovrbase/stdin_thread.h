// clsStdInThread reads lines from an input file descriptor (standard input
// for the global reader gStdIn) on a thread of its own, so that its
// consumers never block on the input.  Each non-empty line, without its line
// feed and without a carriage return in front of it, is appended to a queue;
// consumers take lines by polling with GetLine, and may sleep until a line
// comes with WaitForLine.
//
// A line longer than kMaxLineLength is refused: only its first
// kShownLength bytes are kept, to name it, the rest is read and dropped as
// it comes, and the line is queued marked as too long, so that its
// consumer can answer it with an error; the next line is read as usual.
// The reader thus holds at most about kMaxLineLength bytes of a line,
// however long the input's lines are.
//
// A line the process has no memory to read or copy whole is tried again a
// while, then queued by its start, marked as refused for memory; a line
// that cannot be queued even so ends the input (with a line on standard
// error), since the lines after it would be taken out of their order.
//
// At end of input (or a read error) the reader stops and records that the
// input has ended; a line cut off by the end is still queued.  GetLine with
// wait then returns the empty line once the queue is drained, and
// InputEnded tells a consumer that no line will ever come.
//
// Threads: the reader thread appends, any other thread takes lines or puts
// one in; every queue operation holds gStdInMutex and nothing else, and the
// reader never holds the mutex while it blocks in a read.  Stop the reader
// (Cancel, or CancelAndJoin to wait for it) before the object or
// gStdInMutex goes; the destructor does so for the object itself.

#ifndef DOVRBASE_STDIN_THREAD_H_
#define DOVRBASE_STDIN_THREAD_H_

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "dovrbase/mutex.h"
#include "dovrbase/string.h"
#include "dovrbase/thread.h"

namespace dovrbase {

class clsStdInThread : public clsThread {
 public:
  // The longest line taken, carriage return not counted. Protocol lines
  // (a FEN, a move list) are a few hundred bytes and the longest typed
  // formulas a few kilobytes; the formula language's long texts (up to
  // 16 MiB) are built by formulas, not typed. A bound keeps one endless
  // line from taking the memory of the process.
  static constexpr int32_t kMaxLineLength = 1 << 20;
  // Bytes of a refused line kept to name it in an error.
  static constexpr int32_t kShownLength = 32;
  // Tries, 10 ms apart, to copy a line whole into the queue while the
  // process has no memory for it, before it is queued by its start.
  static constexpr int32_t kWholeLineTries = 3;

  // A reader of fd (not running).  The reader does not close fd.
  explicit clsStdInThread(int fd = STDIN_FILENO);
  ~clsStdInThread() override;

  // The reader body: reads and queues lines until the object is cancelled
  // or the input ends.
  bool Run() override;

  // Sets line to the oldest queued line, which is removed from the queue,
  // or to the empty string when none was taken; returns line.  Without wait
  // it looks once.  With wait it sleeps 10 ms before each look and keeps
  // looking until a line comes or the input has ended with the queue empty.
  // With tooLong, *tooLong tells whether the line taken was refused as
  // longer than kMaxLineLength (line then holds its first kShownLength
  // bytes); without it, refused lines are passed over. With noMemory,
  // *noMemory tells likewise whether the line could not be held for want
  // of memory (line then holds its first kShownLength bytes, or fewer);
  // without it, such lines are passed over too.
  clsString& GetLine(clsString& line, bool wait, bool* tooLong = nullptr,
                     bool* noMemory = nullptr);

  // Appends a non-empty line to the queue, behind the lines read so far.
  // False for an empty line or when it cannot be queued.
  bool AddLine(const clsString& line);

  // True once the input has ended and every line read has been taken.
  bool InputEnded();

  // Sleeps until a line is queued or the input ends, at most ms
  // milliseconds; returns at once when a line is already waiting. True when
  // a line is waiting.
  bool WaitForLine(int32_t ms);

 private:
  // A line in the queue: its text, or for a refused line its start.
  struct QueuedLine {
    clsString text;
    bool tooLong;
    bool noMemory;  // no copy of the whole line could be made
  };

  // Queues one line read, less a carriage return at its end, when that
  // leaves it non-empty; tooLong (or a line still longer than the bound)
  // queues its start marked as refused, and so does noMemory (the reader
  // had no memory to read it whole) or a line the process has no memory
  // to copy (both marked noMemory). A line that cannot be queued even so
  // ends the input. With `ended`, then records the end of input (after the
  // line is queued, so that a consumer never sees the end before the last
  // line). False once the input has ended.
  bool QueueLine(const std::string& text, bool tooLong, bool noMemory, bool ended);
  // Wakes the consumers sleeping in WaitForLine (called after the queue or
  // the end flag changed, with gStdInMutex released).
  void WakeWaiters();

  const int fd_;
  // Lines read and not yet taken, oldest first. A list, which needs no
  // memory until a line comes: the reader is a global object.
  std::list<QueuedLine> queue_;
  std::atomic<bool> ended_;  // the reader has met the end of its input
  std::atomic<int32_t> queued_;  // lines in the queue
  // WaitForLine's sleep: the mutex guards nothing but the wait itself.
  std::mutex waitMutex_;
  std::condition_variable lineQueued_;
};

// The standard-input reader of the process, and the lock of its queue.
extern clsStdInThread gStdIn;
extern clsThreadMutex gStdInMutex;

}  // namespace dovrbase

#endif  // DOVRBASE_STDIN_THREAD_H_
