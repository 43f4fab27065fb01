// The threads the protocol driver starts, in process, when none can be
// created: a driver whose standard-input reader cannot start ends its loop
// at once and says why, rather than wait for input that nothing reads (a
// program under an address-space cap of 16 to 24 MB once said it was
// running and then never answered or ended); a search that cannot start
// still answers with a move.

#include "tests/velmora/throwing_new.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../no_threads.h"
#include "../watchdog.h"
#include "chess/korvan.h"
#include "dovrbase/meter.h"
#include "dovrbase/stdin_thread.h"
#include "dovrbase/string_list.h"

namespace clChess {
namespace {

TEST(DriverStartTest, AReaderThatCannotStartEndsTheLoopAtOnceAndSaysWhy) {
  // A loop that waited for the reader would never end.
  Watchdog dog(5, "the driver's loop without a standard-input reader");
  auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
  testing::internal::CaptureStdout();
  bool ran = true;
  {
    const NoNewThreads none;
    ASSERT_TRUE(none.set());
    // The loop itself, on this thread: only the reader needs a new one.
    ran = korvan->Run();
  }
  const std::string written = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ran);
  ASSERT_NE(korvan->StartFailure(), nullptr);
  EXPECT_STREQ(korvan->StartFailure(), "no thread for the standard-input reader");
  EXPECT_FALSE(dovrbase::gStdIn.IsRunning());
  // It never said it was running.
  EXPECT_EQ(written, "");
}

// A search whose thread cannot be created still answers the move: the
// first legal move of its position is played, as for a search stopped
// before it scored any.
TEST(DriverStartTest, ASearchThatCannotStartStillPlaysALegalMove) {
  auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
  testing::internal::CaptureStdout();
  korvan->ExecuteCommand("new", "");  // the engine plays Black
  {
    const NoNewThreads none;
    ASSERT_TRUE(none.set());
    EXPECT_EQ(korvan->ExecuteCommand("usermove", "e2e4"), clsKorvan::kDone);
  }
  korvan->ExecuteCommand("perft", "1");  // plays the pending move first
  const std::string written = testing::internal::GetCapturedStdout();
  const size_t at = written.find("\nmove ");
  ASSERT_NE(at, std::string::npos) << "no move played:\n" << written;
  const std::string move = written.substr(at + 6, 4);
  // One of Black's: from the seventh or eighth rank.
  EXPECT_TRUE(move[1] == '7' || move[1] == '8') << move;
}

}  // namespace
}  // namespace clChess

namespace clChess {
namespace {

// Each allocation of a user's move refused in turn: the move is refused
// with the memory error and the game left as it was, or played with the
// position before it kept whole, so that "undo" restores that position
// exactly (a position kept cut short once restored another one).
TEST(DriverMemoryTest, AMoveIsPlayedAndTakenBackWholeOrRefusedWhateverAllocationFails) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq";
  const std::string afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq";
  int64_t refused = 0;
  for (int64_t n = 0; n < 40; ++n) {
    auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
    testing::internal::CaptureStdout();
    korvan->ExecuteCommand("force", "");
    korvan->ExecuteCommand("usermove", "e2e4");
    const dovrbase::clsString command("usermove");
    const dovrbase::clsString move("e7e5");
    dovrbase::CountUnmeteredAllocations(n);
    const int32_t answer = korvan->ExecuteCommand(command, move);
    dovrbase::StopCountingUnmeteredAllocations();
    korvan->ExecuteCommand("undo", "");
    const std::string written = testing::internal::GetCapturedStdout();
    const std::string fen = korvan->GetLastFen().c_str();
    if (answer == clsKorvan::kDone) {
      EXPECT_EQ(fen, afterE4) << "allocation " << n << "\n" << written;
    } else {
      ++refused;
      EXPECT_NE(written.find("Error (out of memory): usermove e7e5"), std::string::npos)
          << "allocation " << n << "\n" << written;
      EXPECT_EQ(fen, start) << "allocation " << n << "\n" << written;
    }
  }
  EXPECT_GT(refused, 0);
}

// A game of two new engines that cannot be made is refused, never an
// exception that ends the program.
TEST(DriverMemoryTest, AGameWithoutMemoryForItsEnginesIsRefused) {
  auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
  const dovrbase::clsString command("playgame");
  const dovrbase::clsString rest("1 2");
  testing::internal::CaptureStdout();
  dovrbase::CountUnmeteredAllocations(0, INT64_MAX / 2);
  const int32_t answer = korvan->ExecuteCommand(command, rest);
  dovrbase::StopCountingUnmeteredAllocations();
  const std::string written = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer, clsKorvan::kRefused);
  EXPECT_EQ(written, "Error (out of memory): playgame\n");
}

// The lines of one command, each allocation it makes refused in turn:
// every line is one the command writes when nothing is refused (a count's
// timing aside), or an "Error (out of memory): " line; never one with a
// number or a move left out of it.
struct CommandCase {
  const char* command;
  const char* rest;
};

class DriverLineTest : public ::testing::TestWithParam<CommandCase> {};

std::vector<std::string> CommandLines(int64_t failAt, const CommandCase& c) {
  auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
  korvan->ExecuteCommand("force", "");
  const dovrbase::clsString command(c.command);
  const dovrbase::clsString rest(c.rest);
  testing::internal::CaptureStdout();
  dovrbase::CountUnmeteredAllocations(failAt);
  korvan->ExecuteCommand(command, rest);
  dovrbase::StopCountingUnmeteredAllocations();
  const std::string written = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  for (size_t at = 0; at < written.size();) {
    const size_t end = written.find('\n', at);
    std::string line = written.substr(at, end - at);
    // A count's line names its time, which varies.
    if (line.rfind("Nodes: ", 0) == 0) line = line.substr(0, line.find(" | Time"));
    if (line != "# bye bye") lines.push_back(line);
    at = end == std::string::npos ? written.size() : end + 1;
  }
  return lines;
}

TEST_P(DriverLineTest, ALineIsWrittenWholeOrRefusedWhateverAllocationFails) {
  const std::vector<std::string> clean = CommandLines(-1, GetParam());
  for (int64_t n = 0; n < 60; ++n) {
    for (const std::string& line : CommandLines(n, GetParam())) {
      EXPECT_TRUE(std::find(clean.begin(), clean.end(), line) != clean.end() ||
                  line.rfind("Error (out of memory): ", 0) == 0)
          << "allocation " << n << ": [" << line << "]";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DriverLineTest,
    ::testing::Values(CommandCase{"level", "40 5 0"}, CommandCase{"new", ""},
                      CommandCase{"setboard", "7r/k7/p5N1/3R4/4Pp2/3n1P2/6PK/8 w - - 0 51"},
                      CommandCase{"setboard", "8/8/8/8/8/8/8/8 w - - 0 1"},
                      CommandCase{"divide", "1"}),
    [](const auto& info) { return std::string(info.param.command) + std::to_string(info.index); });

}  // namespace
}  // namespace clChess
