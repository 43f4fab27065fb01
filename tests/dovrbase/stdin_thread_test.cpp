#include "dovrbase/stdin_thread.h"

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "forked_run.h"
#include "dovrbase/meter.h"
#include "dovrbase/platform.h"
#include "gtest/gtest.h"
#include "tests/velmora/throwing_new.h"
#include "../case_names.h"
#include "../watchdog.h"

namespace dovrbase {
namespace {

// A reader fed through a pipe.  A test that would wait for ever is ended by
// an alarm.
class StdInThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(30);
    ASSERT_EQ(pipe(fds_), 0);
    reader_ = std::make_unique<clsStdInThread>(fds_[0]);
  }

  void TearDown() override {
    reader_.reset();  // stops the thread before its input goes
    close(fds_[0]);
    EndInput();
    alarm(0);
  }

  void Feed(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds_[1], text.data() + done, text.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }

  void EndInput() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

  std::string Take(bool wait) {
    clsString line;
    reader_->GetLine(line, wait);
    return line.GetLength() > 0 ? std::string(line.GetBuffer()) : "";
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<clsStdInThread> reader_;
};

// The reader when the process's memory is spent: the next allocation made
// anywhere in the process is refused as the machine would refuse it
// (tests/velmora/throwing_new.h extends the refusal to the standard
// containers), once the reader has started and waits for input.
class StdInNoMemoryTest : public StdInThreadTest {
 protected:
  // What GetLine took, with its marks.
  struct Marked {
    std::string text;
    bool tooLong;
    bool noMemory;
  };

  void StartReading() {
    ASSERT_TRUE(reader_->Start());
    Feed("warm\n");  // the reader has made what it keeps once this is taken
    ASSERT_EQ(Take(true), "warm");
  }

  // Feeds text with the next `refused` allocations refused; true once the
  // reader has queued a line of it (a line lost leaves none, or the next
  // one).
  bool FeedRefusingTheNextAllocations(const std::string& text, int64_t refused) {
    CountUnmeteredAllocations(0, refused);
    Feed(text);
    const bool queued = reader_->WaitForLine(5000 * kWatchdogScale);
    StopCountingUnmeteredAllocations();
    return queued;
  }

  // The line queued first, without a wait.
  Marked TakeMarked() {
    clsString line;
    Marked taken{"", false, false};
    reader_->GetLine(line, false, &taken.tooLong, &taken.noMemory);
    taken.text.assign(line.GetBuffer(), static_cast<size_t>(line.GetLength()));
    return taken;
  }
};

// The reader is a global object, made before main: it needs no memory
// until a line comes, so that a process short of memory is not ended by
// an exception thrown before main.
TEST(StdInReaderTest, IsMadeWithoutMemory) {
  CountUnmeteredAllocations(0, INT64_MAX / 2);
  bool made = false;
  try {
    clsStdInThread reader(STDIN_FILENO);
    made = true;
  } catch (const std::bad_alloc&) {
  }
  StopCountingUnmeteredAllocations();
  EXPECT_TRUE(made);
}

// The reader keeps room for the longest line from its start: a line of
// the bound read while the process has no memory to spare needs none, and
// is never taken for a line over the bound. Only its copy into the queue
// meets the refusal, and is tried again: the line comes whole.
TEST_F(StdInNoMemoryTest, ALineReadWithNoMemoryLeftIsNeverRefusedAsTooLong) {
  StartReading();
  const std::string full(static_cast<size_t>(clsStdInThread::kMaxLineLength), 'f');
  ASSERT_TRUE(FeedRefusingTheNextAllocations(full + "\n", 1));
  const Marked taken = TakeMarked();
  EXPECT_FALSE(taken.tooLong);
  EXPECT_FALSE(taken.noMemory);
  EXPECT_EQ(taken.text.size(), full.size());
}

// A copy of a line refused is tried again: the line comes whole. A line
// no longer than the start that names a refused one is never taken for a
// refused one ("exit" would be computed as a formula), however long its
// copies are refused.
TEST_F(StdInNoMemoryTest, AShortLineWhoseCopiesAreRefusedComesWhole) {
  StartReading();
  for (const int64_t refused : {int64_t{1}, int64_t{clsStdInThread::kWholeLineTries + 2}}) {
    ASSERT_TRUE(FeedRefusingTheNextAllocations("exit\n", refused));
    const Marked taken = TakeMarked();
    EXPECT_EQ(taken.text, "exit") << refused;
    EXPECT_FALSE(taken.noMemory) << refused;
  }
}

// A line the reader has no memory to copy whole while it tries is queued
// by its start, marked, so that its consumer answers it as refused for
// memory: it is not lost, and the line after it comes whole.
TEST_F(StdInNoMemoryTest, ALineWithNoMemoryToHoldItIsQueuedByItsStart) {
  StartReading();
  const std::string line = "FLEN('" + std::string(100000, 'b') + "')";
  ASSERT_TRUE(FeedRefusingTheNextAllocations(line + "\nnext\n", clsStdInThread::kWholeLineTries));
  const Marked taken = TakeMarked();
  EXPECT_EQ(taken.text, line.substr(0, clsStdInThread::kShownLength));
  EXPECT_TRUE(taken.noMemory);
  EXPECT_FALSE(taken.tooLong);
  EXPECT_EQ(Take(true), "next");
}

// A line that cannot be queued even by its start ends the input, rather
// than leave its consumer waiting for ever or take the lines after it out
// of their order.
TEST_F(StdInNoMemoryTest, ALineThatCannotBeQueuedEndsTheInput) {
  StartReading();
  Watchdog dog(10, "a reader with no memory for a line");
  CountUnmeteredAllocations(0, INT64_MAX / 2);
  Feed("ping 1\nping 2\n");
  while (!reader_->InputEnded()) reader_->WaitForLine(100);
  StopCountingUnmeteredAllocations();
  EXPECT_EQ(Take(false), "");
}

struct InputCase {
  const char* input;
  std::vector<std::string> lines;
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.input));
}

class StdInLinesTest : public StdInThreadTest,
                       public ::testing::WithParamInterface<InputCase> {};

// The whole input, then its end: the lines come out in order, and a waiting
// GetLine returns the empty line once they have all been taken.
TEST_P(StdInLinesTest, QueuesNonEmptyLinesWithoutLineEnds) {
  Feed(GetParam().input);
  EndInput();
  reader_->Start();
  std::vector<std::string> lines;
  for (std::string line = Take(true); !line.empty(); line = Take(true)) {
    lines.push_back(line);
  }
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_TRUE(reader_->InputEnded());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StdInLinesTest,
    ::testing::Values(
        InputCase{"", {}},
        InputCase{"first\nsecond\nthird\n", {"first", "second", "third"}},
        InputCase{"\n\na\n\n\nb\n", {"a", "b"}},
        InputCase{"quit\r\n\r\nnew\r\n", {"quit", "new"}},
        InputCase{"a\rb\n\rc\n", {"a\rb", "\rc"}},
        InputCase{"last line cut off", {"last line cut off"}},
        InputCase{"go\nquit\r", {"go", "quit"}}),
    [](const auto& info) { return CaseName(std::string("input_") + info.param.input, info.index); });

TEST_F(StdInThreadTest, GetLineWithoutWaitLooksOnce) {
  ASSERT_TRUE(reader_->Start());
  EXPECT_EQ(Take(false), "");
  EXPECT_FALSE(reader_->InputEnded());
  Feed("usermove e2e4\n");
  EXPECT_EQ(Take(true), "usermove e2e4");
}

TEST_F(StdInThreadTest, WaitingGetLineReturnsLineFedLater) {
  ASSERT_TRUE(reader_->Start());
  std::thread feeder([this] {
    Sleep(50);
    Feed("\n\nlate\n");
  });
  EXPECT_EQ(Take(true), "late");
  feeder.join();
}

// WaitForLine returns at once for a line already queued, wakes for one that
// comes later long before its limit, and gives up at its limit otherwise.
TEST_F(StdInThreadTest, WaitForLineWakesWhenALineComes) {
  EXPECT_TRUE(reader_->AddLine("queued"));
  EXPECT_TRUE(reader_->WaitForLine(0));
  EXPECT_EQ(Take(false), "queued");
  EXPECT_FALSE(reader_->WaitForLine(0));
  EXPECT_FALSE(reader_->WaitForLine(20));
  ASSERT_TRUE(reader_->Start());
  std::thread feeder([this] {
    Sleep(50);
    Feed("late\n");
  });
  // A waiter that is not woken sleeps the whole 20 s.
  int64_t start = Clock();
  EXPECT_TRUE(reader_->WaitForLine(20000));
  EXPECT_LT(Clock() - start, 10000) << "not woken by the line";
  EXPECT_EQ(Take(false), "late");
  feeder.join();
  // The end of the input wakes a waiter too, with no line for it.
  EndInput();
  start = Clock();
  EXPECT_FALSE(reader_->WaitForLine(20000));
  EXPECT_LT(Clock() - start, 10000) << "not woken by the end of the input";
  EXPECT_TRUE(reader_->InputEnded());
}

// The driver queues its first command before it starts the reader.
TEST_F(StdInThreadTest, AddedLineComesBeforeLinesReadLater) {
  EXPECT_FALSE(reader_->AddLine(""));
  EXPECT_TRUE(reader_->AddLine("new"));
  ASSERT_TRUE(reader_->Start());
  Feed("later\n");
  EXPECT_EQ(Take(true), "new");
  EXPECT_EQ(Take(true), "later");
}

// A line read whole, and whether it was refused as too long.
using Taken = std::pair<std::string, bool>;

// Every line of input, fed by a thread of its own while a reader of a new
// pipe takes them, with the marks of refused lines; without `ask`, as a
// consumer that does not ask about refused lines.
std::vector<Taken> ReadAll(const std::string& input, bool ask) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<Taken> lines;
  {
    clsStdInThread reader(fds[0]);
    reader.Start();
    std::thread feeder([&input, out = fds[1]] {
      for (size_t done = 0; done < input.size();) {
        const ssize_t n = write(out, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(out);
    });
    for (;;) {
      clsString line;
      bool tooLong = false;
      reader.GetLine(line, true, ask ? &tooLong : nullptr);
      if (line.GetLength() == 0) break;
      lines.emplace_back(std::string(line.GetBuffer(), static_cast<size_t>(line.GetLength())),
                         tooLong);
    }
    feeder.join();
  }
  close(fds[0]);
  return lines;
}

// Lines up to kMaxLineLength bytes (a carriage return before the line feed
// not counted) come whole. A longer line comes as its first kShownLength
// bytes, marked; the rest of it is dropped, and the next line comes as
// usual, also after lines many times the bound or cut off by the end.
TEST(StdInBoundTest, LinesOverTheBoundComeAsTheirStartMarkedTooLong) {
  Watchdog dog(20, "reading lines over the bound");
  constexpr size_t kBound = clsStdInThread::kMaxLineLength;
  const std::string full = "abc" + std::string(kBound - 3, 'x');
  const Taken shown("abc" + std::string(clsStdInThread::kShownLength - 3, 'x'), true);
  const Taken next("next", false);
  const struct {
    const char* what;
    std::string input;
    std::vector<Taken> lines;
  } cases[] = {
      {"the bound", full + "\nnext\n", {{full, false}, next}},
      {"the bound and a carriage return", full + "\r\nnext\n", {{full, false}, next}},
      {"one byte over", full + "y\nnext\n", {shown, next}},
      {"one byte over before a carriage return", full + "y\r\nnext\n", {shown, next}},
      {"a carriage return inside counts", full + "\ry\nnext\n", {shown, next}},
      {"sixteen times the bound", full + std::string(15 * kBound, 'y') + "\nnext\n",
       {shown, next}},
      {"two in a row", full + "y\n" + full + "y\nnext\n", {shown, shown, next}},
      {"cut off by the end", "next\n" + full + "y", {next, shown}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.input, true), c.lines) << c.what;
  // A consumer that does not ask never sees a refused line.
  EXPECT_EQ(ReadAll("first\n" + full + "y\nnext\n", false),
            (std::vector<Taken>{{"first", false}, next}));
}

// At end of input the reader stops by itself and the queue still holds
// what it read; the end shows only once the queue is drained.
TEST_F(StdInThreadTest, EndOfInputStopsReader) {
  Feed("last\n");
  EndInput();
  ASSERT_TRUE(reader_->Start());
  while (reader_->IsRunning()) Sleep(1);
  EXPECT_FALSE(reader_->InputEnded());
  EXPECT_EQ(Take(true), "last");
  EXPECT_TRUE(reader_->InputEnded());
  EXPECT_EQ(Take(true), "");
  EXPECT_EQ(Take(false), "");
}

TEST_F(StdInThreadTest, CancelEndsReaderBlockedInRead) {
  ASSERT_TRUE(reader_->Start());
  Sleep(20);  // let it block in its read
  EXPECT_TRUE(reader_->Cancel());
  EXPECT_FALSE(reader_->IsRunning());
  reader_->CancelAndJoin();
  Feed("unread\n");
  EXPECT_EQ(Take(false), "");
  EXPECT_FALSE(reader_->InputEnded());
}

// A program that ends while the global reader is busy queueing lines: the
// reader is stopped before its mutex is destroyed (ThreadSanitizer reports
// a reader that still locks it).
TEST(StdInExitTest, ReaderStillRunningAtExitIsStoppedFirst) {
  const ChildRun run = RunInChild([] {
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0) std::_Exit(2);
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    std::thread([out = fds[1]] {
      while (write(out, "go\n", 3) == 3) {
      }
    }).detach();
    gStdIn.Start();
    clsString line;
    gStdIn.GetLine(line, true);
  });
  EXPECT_TRUE(ExitedNormally(run));
}

}  // namespace
}  // namespace dovrbase
