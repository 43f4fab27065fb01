// The korvan program through a protocol session as a GUI drives it, while
// allocations fail where no meter looks (a failing allocator preloaded into
// the program, failing_malloc.c): each one in turn, two and three in a row,
// every k-th, and every one from some point on; each run is checked as
// protocol_checks.h says. Then the program under a file-size limit.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol_checks.h"
#include "sweep_runner.h"
#include "../sanitizers.h"

namespace {

// A game in force mode, taken back; a count; a position with a clock and a
// depth; the engine's move, a user's move and its answer; a short game of
// the engine against itself. The moves after the setboard suit any first
// move of White's there: none gives check.
const Session kProtocolSession{
    "the protocol session",
    Script{{"xboard",
            "protover 2",
            "new",
            "force",
            "e2e4",
            "e7e5",
            "g1f3",
            "undo",
            "remove",
            "ping 1",
            "perft 3",
            "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
            "level 40 5 0",
            "time 3000",
            "otim 3000",
            "sd 2",
            "post",
            "ping 2",
            "go",
            "ping 3",
            "g8f6",
            "ping 4",
            "playgame 2 4",
            "ping 5",
            "quit"},
           {{kLogFile, kEarlierLog}},
           // A run takes about 0.3 s; a search whose "sd" and "time" were
           // both refused may take two 7.5-s searches on the default clock.
           20000},
    {{"protover 2", "feature "}},
    {{"ping 2", "go", "ping 3"}, {"ping 3", "g8f6", "ping 4"}},
    0,
};

// A run of the protocol session uses about 0.15 s of processor time in
// 0.3 s: two children a core.
size_t ProtocolPool() { return ChildrenPerCore(2); }

// With every allocation failed from a point on, a run ends within seconds
// of it: its input reader gives a line a second to find memory. Those runs
// spend most of their time asleep: six children a core.
constexpr int kMemoryGoneTimeoutMs = 10000;
size_t MemoryGonePool() { return ChildrenPerCore(6); }

// Runs of `inARow` allocations failed from each point: every one among the
// first and the last `edge` of the session, and every stride-th between.
std::vector<Launch> InARow(const Baseline& b, uint64_t inARow, uint64_t stride, uint64_t edge) {
  std::vector<Launch> launches;
  for (uint64_t n = 1; n <= b.allocations; ++n) {
    if (n > edge && n + edge <= b.allocations && n % stride != 0) continue;
    const std::string label = inARow == 1 ? "allocation " + std::to_string(n)
                                          : "allocations " + std::to_string(n) + " to " +
                                                std::to_string(n + inARow - 1);
    launches.push_back(Launch{.label = label, .failAt = n, .failCount = inARow});
  }
  return launches;
}

// Runs with every allocation failed from every stride-th point on.
std::vector<Launch> FromPointsOn(const Baseline& b, uint64_t stride) {
  std::vector<Launch> launches;
  for (uint64_t n = 1; n <= b.allocations; n += stride) {
    launches.push_back(Launch{.label = "every allocation from " + std::to_string(n),
                              .failAt = n,
                              .failCount = 0,
                              .timeoutMs = kMemoryGoneTimeoutMs});
  }
  return launches;
}

class ProtocolSweepTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
  }
};

TEST_F(ProtocolSweepTest, AllocationsFailedAloneAndInRunsAtAStride) {
  const Baseline b = RunBaseline(kProtocolSession);
  ASSERT_TRUE(Usable(b));
  std::vector<Launch> launches = InARow(b, 1, 13, 20);
  for (const uint64_t inARow : {2, 3}) {
    const std::vector<Launch> more = InARow(b, inARow, 31, 10);
    launches.insert(launches.end(), more.begin(), more.end());
  }
  Sweep(kProtocolSession, b, launches, ProtocolPool(),
        "allocations failed alone and two and three in a row, at a stride");
}

// Every k-th allocation from one past the program's start, at two phases.
TEST_F(ProtocolSweepTest, EveryKthAllocationFailed) {
  const Baseline b = RunBaseline(kProtocolSession);
  ASSERT_TRUE(Usable(b));
  const uint64_t first = StartAllocations() + 1;
  std::vector<Launch> launches;
  for (const uint64_t k : {2, 3, 4, 5, 7, 11, 13, 17, 23, 31, 47, 61, 97, 173, 331}) {
    for (const uint64_t phase : {uint64_t{0}, k / 2}) {
      const uint64_t from = first + phase;
      launches.push_back(Launch{.label = "one in " + std::to_string(k) + " from " +
                                         std::to_string(from),
                                .failAt = from,
                                .failEvery = k});
    }
  }
  Sweep(kProtocolSession, b, launches, ProtocolPool(), "every k-th allocation failed");
}

TEST_F(ProtocolSweepTest, EveryAllocationFailedFromPointsOn) {
  const Baseline b = RunBaseline(kProtocolSession);
  ASSERT_TRUE(Usable(b));
  Sweep(kProtocolSession, b, FromPointsOn(b, b.allocations / 40 + 1), MemoryGonePool(),
        "every allocation failed from points 1/40 of the session apart");
}

TEST_F(ProtocolSweepTest, EveryAllocationFailedInTurn) {
  const Baseline b = RunBaseline(kProtocolSession);
  ASSERT_TRUE(Usable(b));
  Sweep(kProtocolSession, b, InARow(b, 1, 1, 0), ProtocolPool(), "every allocation failed in turn");
}

TEST_F(ProtocolSweepTest, TwoAllocationsInARowFailedAtEveryPoint) {
  const Baseline b = RunBaseline(kProtocolSession);
  ASSERT_TRUE(Usable(b));
  Sweep(kProtocolSession, b, InARow(b, 2, 1, 0), ProtocolPool(), "two allocations in a row failed");
}

TEST_F(ProtocolSweepTest, ThreeAllocationsInARowFailedAtEveryPoint) {
  const Baseline b = RunBaseline(kProtocolSession);
  ASSERT_TRUE(Usable(b));
  Sweep(kProtocolSession, b, InARow(b, 3, 1, 0), ProtocolPool(),
        "three allocations in a row failed");
}

TEST_F(ProtocolSweepTest, EveryAllocationFailedFromEveryPointOn) {
  const Baseline b = RunBaseline(kProtocolSession);
  ASSERT_TRUE(Usable(b));
  Sweep(kProtocolSession, b, FromPointsOn(b, 1), MemoryGonePool(),
        "every allocation failed from every point on");
}

// The C++ runtime reserves memory for its exceptions with the process's
// first allocation. Refused there, and memory refused again later, the
// runtime cannot throw: the program ends with one line that says why, as
// a start it cannot make does, never by an abort.
TEST_F(ProtocolSweepTest, WithoutTheRuntimesReserveForExceptionsItEndsWithALine) {
  std::vector<Launch> launches;
  for (const uint64_t k : {7, 13, 31, 97}) {
    launches.push_back(Launch{.label = "the first, then two in a row every " + std::to_string(k),
                              .failAt = 1,
                              .failCount = 2,
                              .failEvery = k});
  }
  RunAll(Script{{"xboard", "ping 1", "quit"}, {}, 10000}, launches, launches.size(),
         [](const Launch& launch, const Outcome& o) {
           const bool clean = !o.timedOut && WIFEXITED(o.status) &&
                              (WEXITSTATUS(o.status) == 0 ||
                               (WEXITSTATUS(o.status) == 1 &&
                                (StartsWith(o.err, "Korvan cannot start: ") ||
                                 o.err.find("Korvan cannot go on: out of memory\n") != std::string::npos)));
           EXPECT_TRUE(clean) << launch.label << "\n" << Shown(o);
         });
}

// ---- The program under a file-size limit. ----

// One run of a script under a file-size limit, with no allocator.
Outcome RunLimited(const Script& script, long long limit) {
  Outcome outcome;
  RunAll(script, {Launch{.label = "limited", .fileSizeLimit = limit}}, 1,
         [&](const Launch&, const Outcome& o) { outcome = o; });
  return outcome;
}

// Ended normally, with status 0.
testing::AssertionResult EndedWell(const Outcome& o) {
  if (!o.timedOut && !o.flooded && WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << Shown(o);
}

bool Has(const Outcome& o, const std::string& line) {
  return std::find(o.out.begin(), o.out.end(), line) != o.out.end();
}

// Whole log lines, `bytes` of them (32 at least): one to make up the rest,
// then lines of 16 bytes with their CR LF.
std::string LogOf(size_t bytes) {
  const size_t first = bytes % 16 == 0 ? 16 : 16 + bytes % 16;
  std::string log = std::string(first - 2, 'x') + "\r\n";
  while (log.size() < bytes) log += "ping 123456789\r\n";
  return log;
}

constexpr long long kLimit = 4096;

// The log at the limit, or so close below it that the first line would
// be cut: the commands still run and the log gains no piece of a line.
TEST(FileSizeLimitTest, ALogAtTheLimitKeepsWholeLinesAndTheCommandsStillRun) {
  for (const size_t room : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    const std::string earlier = LogOf(static_cast<size_t>(kLimit) - room);
    const Outcome o = RunLimited(Script{{"xboard", "ping 1", "quit"}, {{kLogFile, earlier}}, 10000},
                                 kLimit);
    EXPECT_TRUE(EndedWell(o));
    EXPECT_TRUE(Has(o, "pong 1")) << Shown(o);
    EXPECT_EQ(Added(o, kLogFile, earlier), "");
  }
}

// A console whose save of test.dvx meets the limit: it says so, every file
// keeps its bytes, no temporary file is left, and the console goes on.
TEST(FileSizeLimitTest, AConsoleSaveThatMeetsTheLimitLeavesEveryFileAsItWas) {
  const std::vector<FileBytes> earlier = {{"test.dvx", "the test.dvx that was here before\n"},
                                          {"test.~0_1", "the test.~0_1 that was here before\n"}};
  const Script script{{"console", "FLEN('four')", "exit", "ping 1", "quit"}, earlier, 10000};
  // The archive saved is 2.4 KB: the limit stops it halfway.
  const Outcome o = RunLimited(script, 1024);
  EXPECT_TRUE(EndedWell(o));
  EXPECT_TRUE(Has(o, "# the archive could not be saved as test.dvx")) << Shown(o);
  EXPECT_TRUE(Has(o, "4")) << "the console did not go on\n" << Shown(o);
  EXPECT_TRUE(Has(o, "pong 1")) << Shown(o);
  for (const auto& [name, bytes] : earlier) EXPECT_EQ(Added(o, name, bytes), "") << name;
  for (const auto& [name, bytes] : o.files) {
    EXPECT_TRUE(name == kLogFile || name == "test.dvx" || name == "test.~0_1")
        << "a file left: " << name << " (" << bytes.size() << " bytes)";
  }
}

// The results file at the limit: the learning mode says so in one line,
// stops, and the program goes on.
TEST(FileSizeLimitTest, LearningThatMeetsTheLimitSaysSoInOneLineAndStops) {
  std::string earlier;
  while (earlier.size() + sizeof kEarlierValues - 1 <= static_cast<size_t>(kLimit)) {
    earlier += kEarlierValues;
  }
  const long long limit = static_cast<long long>(earlier.size()) + 5;
  const Outcome o = RunLimited(Script{{"learn 2 1 2", "ping 1", "quit"},
                                      {{kValuesFile, earlier}},
                                      kLearnTimeoutMs},
                               limit);
  EXPECT_TRUE(EndedWell(o));
  EXPECT_TRUE(Has(o, "pong 1")) << Shown(o);
  EXPECT_EQ(Added(o, kValuesFile, earlier), "");
  const auto said = std::find_if(o.out.begin(), o.out.end(), [](const std::string& l) {
    return l.find(kValuesFile) != std::string::npos && IsErrorLine(l);
  });
  ASSERT_NE(said, o.out.end()) << "no line says " << kValuesFile << " could not be written\n"
                               << Shown(o);
  EXPECT_EQ(std::count_if(o.out.begin(), o.out.end(),
                          [](const std::string& l) { return l.find(kValuesFile) != std::string::npos; }),
            1)
      << Shown(o);
  EXPECT_TRUE(std::none_of(said, o.out.end(),
                           [](const std::string& l) { return StartsWith(l, "#----------------- generation"); }))
      << "the tournament went on\n" << Shown(o);
}

}  // namespace
