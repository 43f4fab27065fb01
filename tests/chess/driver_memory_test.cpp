// The protocol driver, in process, while memory runs out where no meter
// looks (each allocation refused in turn, or every one from some point
// on, through the libraries' own allocation points and the test's
// operator new): every line it writes is one it writes with memory, or an
// "Error (out of memory): " line; a move, "new" or "setboard" is made
// whole or refused; the engine on move plays; the program ends.

#include "tests/velmora/throwing_new.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../watchdog.h"
#include "child_process.h"
#include "chess/korvan.h"
#include "dovrbase/meter.h"
#include "dovrbase/string_list.h"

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

// The engine on move with no memory at all: its move is named and played
// all the same (a move's text once needed a copy, and a refused one left
// the interface waiting for a move that never came). The position before
// it cannot be kept, so "undo" cannot go back past it: it says so, and the
// position stays, rather than going back to the one before the user's
// move.
TEST(DriverMemoryTest, TheEngineOnMovePlaysWithoutMemoryAndUndoStopsThere) {
  auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
  testing::internal::CaptureStdout();
  korvan->ExecuteCommand("new", "");  // the engine plays Black
  korvan->ExecuteCommand("sd", "2");
  korvan->ExecuteCommand("usermove", "e2e4");
  const dovrbase::clsString perft("perft");
  const dovrbase::clsString one("1");
  const dovrbase::clsString undo("undo");
  dovrbase::CountUnmeteredAllocations(0, INT64_MAX / 2);
  // A count plays the move the search owes first.
  korvan->ExecuteCommand(perft, one);
  dovrbase::StopCountingUnmeteredAllocations();
  const int32_t answer = korvan->ExecuteCommand(undo, dovrbase::clsString());
  const std::string written = testing::internal::GetCapturedStdout();
  ASSERT_NE(written.find("\nmove "), std::string::npos) << "no move played:\n" << written;
  EXPECT_EQ(answer, clsKorvan::kRefused) << written;
  EXPECT_NE(written.find("Error (out of memory): undo"), std::string::npos) << written;
  // Not back at the start, as a history left as it was would have it.
  EXPECT_EQ(std::string(korvan->GetLastFen().c_str()),
            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq");
}

// The program's command loop, each run in a child of its own, with `input`
// as its standard input and, from the failAt-th unmetered allocation on,
// `count` of them refused (0: none); its output lines and how it ended.
struct Refusal {
  int64_t failAt;
  int64_t count;
};

struct LoopRun {
  bool ended = false;  // within the watchdog's time
  bool ran = false;    // Run's result
  std::vector<std::string> lines;
};

// Starts one run in dir, whose file "in" is its input; its process id.
pid_t StartLoop(const std::string& dir, const Refusal& refusal) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child's own process: the loop's threads and globals are its own.
  const int input = open((dir + "/in").c_str(), O_RDONLY);
  const int output = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || chdir(dir.c_str()) != 0) {
    _exit(3);
  }
  std::unique_ptr<clsKorvan> korvan(new clsKorvan(dovrbase::clsStrings()));
  if (refusal.count > 0) dovrbase::CountUnmeteredAllocations(refusal.failAt, refusal.count);
  const bool ran = korvan->Run();
  dovrbase::StopCountingUnmeteredAllocations();
  korvan.reset();
  std::fflush(stdout);
  _exit(ran ? 0 : 1);
}

// The runs side by side, one a refusal.
std::vector<LoopRun> RunLoops(const std::string& input, const std::vector<Refusal>& refusals) {
  std::vector<LoopRun> runs(refusals.size());
  std::vector<std::string> dirs;
  std::vector<pid_t> pids;
  for (const Refusal& refusal : refusals) {
    dirs.push_back(MakeTempDir());
    const int fd = open((dirs.back() + "/in").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    if (fd >= 0) close(fd);
    pids.push_back(written ? StartLoop(dirs.back(), refusal) : -1);
  }
  // A loop that never ends (a flood of answers to a command it could not
  // read) takes far longer than the fraction of a second a run takes.
  const long long limit = MonotonicMs() + 10000LL * kWatchdogScale;
  for (size_t i = 0; i < runs.size(); ++i) {
    int status = 0;
    while (pids[i] > 0 && waitpid(pids[i], &status, WNOHANG) == 0) {
      if (MonotonicMs() > limit) {
        kill(pids[i], SIGKILL);
        waitpid(pids[i], &status, 0);
        break;
      }
      usleep(1000);
    }
    LoopRun& run = runs[i];
    run.ended = pids[i] > 0 && WIFEXITED(status);
    run.ran = run.ended && WEXITSTATUS(status) == 0;
    FILE* file = std::fopen((dirs[i] + "/out").c_str(), "rb");
    char buffer[256];
    while (file != nullptr && run.lines.size() < 1000 && std::fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string line = buffer;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      run.lines.push_back(line);
    }
    if (file != nullptr) std::fclose(file);
    RemoveDirTree(dirs[i]);
  }
  return runs;
}

// Every allocation refused from some point on, to the end: the loop ends
// at the end of its input, whatever it had no memory for, and says little.
// The end of the input once ran a "quit" made as a text: refused, it was
// an empty command, answered "Error (unknown command): " without end.
TEST(DriverMemoryTest, WithMemoryGoneForGoodTheLoopEndsAtTheEndOfItsInput) {
  std::vector<Refusal> refusals;
  // A run makes some twenty allocations.
  for (int64_t n = 0; n < 40; ++n) refusals.push_back({n, INT64_MAX / 2});
  const std::vector<LoopRun> runs = RunLoops("xboard\nprotover 2\nping 1\n", refusals);
  for (size_t n = 0; n < runs.size(); ++n) {
    const LoopRun& run = runs[n];
    EXPECT_TRUE(run.ended) << "allocations refused from " << n << ": the loop did not end; it wrote "
                           << run.lines.size() << " lines, the last: "
                           << (run.lines.empty() ? "" : run.lines.back());
    EXPECT_LE(run.lines.size(), 8u) << "allocations refused from " << n;
  }
}

// One allocation refused at each point of a session: each line is one
// the session writes with memory, or a refusal that names the whole line;
// never a command run on a part of its line (split without memory, a
// command once lost its word or its argument).
TEST(DriverMemoryTest, ALineIsRunWholeOrRefusedWholeWhateverAllocationFails) {
  // The loop's first command is its own "new".
  const std::vector<std::string> lines = {"new", "ping 12345678", "result 1-0", "protover 2"};
  std::string input;
  for (size_t i = 1; i < lines.size(); ++i) input += lines[i] + "\n";
  std::vector<Refusal> refusals = {{0, 0}};
  for (int64_t n = 0; n < 40; ++n) refusals.push_back({n, 1});
  const std::vector<LoopRun> runs = RunLoops(input, refusals);
  const LoopRun& clean = runs[0];
  ASSERT_TRUE(clean.ran);
  for (size_t n = 0; n + 1 < runs.size(); ++n) {
    const LoopRun& run = runs[n + 1];
    EXPECT_TRUE(run.ended) << "allocation " << n;
    for (const std::string& line : run.lines) {
      const bool known = std::find(clean.lines.begin(), clean.lines.end(), line) != clean.lines.end();
      const bool refusal = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return line == "Error (out of memory): " + l;
      });
      EXPECT_TRUE(known || refusal) << "allocation " << n << ": [" << line << "]";
    }
  }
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
                      CommandCase{"divide", "1"}, CommandCase{"protover", "2"}),
    [](const auto& info) { return std::string(info.param.command) + std::to_string(info.index); });

}  // namespace
}  // namespace clChess
