#include "dovrbase/output.h"

#include <pthread.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dovrbase/meter.h"
#include "dovrbase/platform.h"
#include "dovrbase/thread.h"
#include "gtest/gtest.h"
#include "forked_run.h"
#include "../case_names.h"

namespace dovrbase {
namespace {

// Writes a marker past the stream, to show what had been written by then.
void Mark() { (void)!write(STDOUT_FILENO, "|", 1); }

TEST(OutputTest, ImmediateModeWritesEachLineAtOnce) {
  const ChildRun run = RunInChild([] {
    gOutput.Write("abc", false).Write("def", true);
    Mark();
    gOutput.Write("", true);
    Mark();
  });
  EXPECT_TRUE(ExitedNormally(run));
  EXPECT_EQ(run.output, "abcdef\n|\n|");
}

// The protocol's answers go out whole when the process has no memory
// left: a literal or pieces are written as they are, no text made of them.
TEST(OutputTest, LinesOfLiteralsAndPiecesNeedNoMemory) {
  const ChildRun run = RunInChild([] {
    const clsString id("7");
    CountUnmeteredAllocations(0, INT64_MAX / 2);
    WriteLine("# Korvan is running");
    WriteLine({"pong ", id});
    StopCountingUnmeteredAllocations();
  });
  EXPECT_TRUE(ExitedNormally(run));
  EXPECT_EQ(run.output, "# Korvan is running\npong 7\n");
}

// Collected text that there is no memory to collect goes out at once,
// after the lines collected before it (the open one without a line end):
// never a line with a piece missing, nor two lines glued together.
TEST(OutputTest, BufferedTextWithoutMemoryToCollectItGoesOutWholeAndInOrder) {
  for (int64_t n = 0; n < 8; ++n) {
    const ChildRun run = RunInChild([n] {
      gOutput.SetImmediate(false);
      gOutput.Write("first", true).Write("open ", false);
      CountUnmeteredAllocations(n, 1);
      WriteLine({"a piece", " and ", "another"});
      WriteLine("next");
      StopCountingUnmeteredAllocations();
      gOutput.Flush();
    });
    EXPECT_TRUE(ExitedNormally(run)) << n;
    EXPECT_EQ(run.output, "first\nopen a piece and another\nnext\n") << "allocation " << n;
  }
}

struct BufferedCase {
  std::vector<std::pair<const char*, bool>> writes;
  const char* flushed;
};

class BufferedOutputTest : public ::testing::TestWithParam<BufferedCase> {};

// Nothing comes out before the flush; the flush writes the non-empty lines
// and leaves the buffer empty.
TEST_P(BufferedOutputTest, FlushWritesCollectedNonEmptyLines) {
  const BufferedCase& c = GetParam();
  const ChildRun run = RunInChild([&c] {
    gOutput.SetImmediate(false);
    for (const auto& [text, newline] : c.writes) gOutput.Write(text, newline);
    Mark();
    gOutput.Flush();
    Mark();
    gOutput.Flush();
  });
  EXPECT_TRUE(ExitedNormally(run));
  EXPECT_EQ(run.output, std::string("|").append(c.flushed).append("|"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BufferedOutputTest,
    ::testing::Values(
        BufferedCase{{{"abc", false}, {"def", true}, {"x", true}},
                     "abcdef\nx\n"},
        BufferedCase{{{"a", true}, {"", true}, {"b", true}}, "a\nb\n"},
        BufferedCase{{{"no line end", false}}, "no line end\n"},
        BufferedCase{{}, ""}),
    [](const auto& info) { return CaseName(std::string("flushes_") + info.param.flushed, info.index); });

TEST(OutputTest, SwitchToImmediateWritesCollectedLinesFirst) {
  const ChildRun run = RunInChild([] {
    gOutput.SetImmediate(false);
    gOutput.Write("early", true);
    gOutput.SetImmediate(true);
    Mark();
    gOutput.Write("late", true);
  });
  EXPECT_TRUE(ExitedNormally(run));
  EXPECT_EQ(run.output, "early\n|late\n");
}

TEST(OutputTest, TextCollectedInBufferedModeIsWrittenAtExit) {
  const ChildRun run = RunInChild([] {
    gOutput.SetImmediate(false);
    gOutput.Write("kept", false).Write(" whole", true);
  });
  EXPECT_TRUE(ExitedNormally(run));
  EXPECT_EQ(run.output, "kept whole\n");
}

class TwoWritersTest : public ::testing::TestWithParam<bool> {};

// Two threads writing lines at once: every line comes out whole, none is
// lost, and each thread's lines keep their order.
TEST_P(TwoWritersTest, LinesComeOutWholeAndInOrder) {
  constexpr int kLines = 2000;
  const bool immediate = GetParam();
  const ChildRun run = RunInChild([immediate] {
    gOutput.SetImmediate(immediate);
    auto writer = [](char tag) {
      for (int i = 0; i < kLines; ++i) {
        const std::string line = tag + std::to_string(i) + std::string(40, tag);
        gOutput.Write(line.c_str(), true);
      }
    };
    std::thread a(writer, 'A');
    writer('B');
    a.join();
    gOutput.Flush();
  });
  ASSERT_TRUE(ExitedNormally(run));
  int next[2] = {0, 0};
  size_t start = 0;
  while (start < run.output.size()) {
    const size_t end = run.output.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = run.output.substr(start, end - start);
    start = end + 1;
    ASSERT_FALSE(line.empty());
    const char tag = line[0];
    ASSERT_TRUE(tag == 'A' || tag == 'B') << line;
    int& expected = next[tag - 'A'];
    ASSERT_EQ(line, tag + std::to_string(expected) + std::string(40, tag));
    ++expected;
  }
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoWritersTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Immediate" : "Buffered";
                         });

// Writes lines until it is cancelled.
class SpinningWriter : public clsThread {
 public:
  SpinningWriter() : clsThread("writer"), text_("spin") {}
  ~SpinningWriter() override { CancelAndJoin(); }
  bool Run() override {
    for (;;) {
      gOutput.Write(text_, true);
      pthread_testcancel();
    }
  }

 private:
  const clsString text_;
};

// A writer cancelled while it writes leaves whole lines and a channel that
// the next Write (and the flush at exit) can still take.
TEST(OutputTest, CancelledWriterLeavesChannelUsable) {
  const ChildRun run = RunInChild([] {
    SpinningWriter writer;
    writer.Start();
    Sleep(20);
    writer.CancelAndJoin();
    gOutput.Write("after", true);
  });
  ASSERT_TRUE(ExitedNormally(run));
  ASSERT_GE(run.output.size(), 6u);
  EXPECT_EQ(run.output.substr(run.output.size() - 6), "after\n");
  for (size_t i = 0; i + 6 < run.output.size(); i += 5) {
    ASSERT_EQ(run.output.substr(i, 5), "spin\n") << "at " << i;
  }
}

}  // namespace
}  // namespace dovrbase
