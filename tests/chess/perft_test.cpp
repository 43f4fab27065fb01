// Perft: counts of legal move sequences against the published figures, the
// divide lines and the summary line.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "chess/engine.h"
#include "test_util.h"
#include "../case_names.h"

namespace clChess {
namespace {

// These positions are shared by the count cases below and by the check that counting the last ply
// matches making its moves.
constexpr char kKiwipete[] = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
constexpr char kEndgame[] = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -";
constexpr char kPromotions[] = "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1";
constexpr char kTalkchess[] = "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8";
constexpr char kMiddlegame[] =
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

// One expected result: the node count that Perft at `depth` must report from `fen`.
struct PerftCase {
  const char* fen;
  int32_t depth;
  int64_t count;
};

// Runs Perft and returns its output lines.
std::vector<std::string> PerftLines(clsEngine& engine, int32_t depth, bool divide) {
  // Perft writes its divide lines and its summary to standard output, so the output is captured
  // and split rather than returned.
  testing::internal::CaptureStdout();
  engine.Perft(depth, divide);
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on '\n'. Text after the last newline is dropped, so only ended lines count, and empty
  // output gives an empty vector.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

// Sets the position, runs Perft without divide and parses its one summary line. It returns -1,
// with a test failure, if the line is missing, has extra text, or shows a nonzero Executes or a
// negative time or rate. For example, "Nodes: 400 | Time: 3 ms | Nodes/s: 133333 | Executes: 0"
// gives 400.
int64_t Count(clsEngine& engine, const char* fen, int32_t depth) {
  engine.SetFEN(fen);
  std::vector<std::string> lines = PerftLines(engine, depth, false);
  EXPECT_EQ(lines.size(), 1u);
  // `end` starts at 0 and is set by %n only once the whole pattern matches, so trailing text or a
  // cut-off line fails the length check.
  long long count = -1, ms = -1, perSecond = -1;
  int executes = -1, end = 0;
  if (lines.empty() ||
      sscanf(lines.back().c_str(), "Nodes: %lld | Time: %lld ms | Nodes/s: %lld | Executes: %d%n", &count,
             &ms, &perSecond, &executes, &end) != 4 ||
      static_cast<size_t>(end) != lines.back().size() || executes != 0 || ms < 0 || perSecond < 0) {
    ADD_FAILURE() << "no summary line";
    return -1;
  }
  return count;
}

class PerftTest : public ::testing::TestWithParam<PerftCase> {
 protected:
  // gtest builds a new fixture for each test, so each test gets its own engine and settings such
  // as maxDepth and debugLevel do not carry over.
  std::unique_ptr<clsEngine> engine = NewEngine();
};

TEST_P(PerftTest, MatchesPublishedCount) {
  const PerftCase& c = GetParam();
  EXPECT_EQ(Count(*engine, c.fen, c.depth), c.count) << c.fen << " depth " << c.depth;
}

// Test names join depth and count, for example depth_3_8902 for the start position at depth 3, and
// pass them with the case index to CaseName.
INSTANTIATE_TEST_SUITE_P(
    Shallow, PerftTest,
    ::testing::Values(PerftCase{kStartFen, 1, 20}, PerftCase{kStartFen, 2, 400}, PerftCase{kStartFen, 3, 8902},
                      PerftCase{kStartFen, 4, 197281}, PerftCase{kKiwipete, 1, 48},
                      PerftCase{kKiwipete, 2, 2039}, PerftCase{kKiwipete, 3, 97862},
                      PerftCase{kEndgame, 1, 14}, PerftCase{kEndgame, 2, 191},
                      PerftCase{kEndgame, 3, 2812}, PerftCase{kEndgame, 4, 43238},
                      PerftCase{kPromotions, 1, 6}, PerftCase{kPromotions, 2, 264},
                      PerftCase{kPromotions, 3, 9467}, PerftCase{kTalkchess, 1, 44},
                      PerftCase{kTalkchess, 2, 1486}, PerftCase{kTalkchess, 3, 62379},
                      PerftCase{kMiddlegame, 1, 46}, PerftCase{kMiddlegame, 2, 2079},
                      PerftCase{kMiddlegame, 3, 89890},
                      // Positions that only a FEN reaches: no kings, or one side's alone.
                      PerftCase{"8/8/8/8/8/8/8/8 w", 3, 0}, PerftCase{"8/8/8/3N4/8/8/8/8 w", 1, 8},
                      PerftCase{"8/8/8/3N4/8/8/8/8 b", 2, 0},
                      PerftCase{"4k3/8/8/8/8/8/8/8 w", 2, 0},
                      PerftCase{"4k3/8/8/8/8/8/8/8 b", 1, 5},
                      PerftCase{"4k3/8/8/8/8/8/8/3QQ3 b", 1, 2},
                      PerftCase{"8/8/8/8/8/8/3Q4/8 w", 1, 23}),
    [](const auto& info) { return CaseName("depth_" + std::to_string(info.param.depth) + "_" + std::to_string(info.param.count), info.index); });

// The same check at one ply deeper, where counts reach millions of nodes.
INSTANTIATE_TEST_SUITE_P(
    Deep, PerftTest,
    ::testing::Values(PerftCase{kStartFen, 5, 4865609}, PerftCase{kKiwipete, 4, 4085603},
                      PerftCase{kEndgame, 5, 674624}, PerftCase{kPromotions, 4, 422333},
                      PerftCase{kTalkchess, 4, 2103487}, PerftCase{kMiddlegame, 4, 3894594}),
    [](const auto& info) { return CaseName("depth_" + std::to_string(info.param.depth) + "_" + std::to_string(info.param.count), info.index); });

class PerftOutputTest : public ::testing::Test {
 protected:
  std::unique_ptr<clsEngine> engine = NewEngine();
};

// From the start position each of the 20 root moves has 20 replies, so divide at depth 2 prints 20
// lines of 20 and a summary of 400. The line order is the engine's generation order: pawns from
// the h-file to the a-file, then the knights.
TEST_F(PerftOutputTest, DivideListsRootMovesInGenerationOrder) {
  engine->SetFEN(kStartFen);
  std::vector<std::string> lines = PerftLines(*engine, 2, true);
  const std::vector<std::string> expected = {
      "h2h3 20", "h2h4 20", "g2g3 20", "g2g4 20", "f2f3 20", "f2f4 20", "e2e3 20",
      "e2e4 20", "d2d3 20", "d2d4 20", "c2c3 20", "c2c4 20", "b2b3 20", "b2b4 20",
      "a2a3 20", "a2a4 20", "g1h3 20", "g1f3 20", "b1c3 20", "b1a3 20"};
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
  EXPECT_EQ(lines.back().rfind("Nodes: 400 | Time: ", 0), 0u);
  // Divide at depth 1 gives each legal move once with the count 1; the
  // illegal ones (moving the pinned rook off the file) have no line.
  engine->SetFEN("4r1k1/8/8/8/8/8/4R3/4K3 w - -");
  lines = PerftLines(*engine, 1, true);
  // Drops the summary line. The 10 moves are the rook's 6 up the file, ending with the capture on
  // e8, and the king's 4.
  std::vector<std::string> moves(lines.begin(), lines.end() - 1);
  EXPECT_EQ(moves, (std::vector<std::string>{"e2e3 1", "e2e4 1", "e2e5 1", "e2e6 1", "e2e7 1",
                                             "e2e8 1", "e1f1 1", "e1d1 1", "e1f2 1", "e1d2 1"}));
}

// Depths 0 and -3 print nothing and leave maxDepth at 7. A real run at depth 2 leaves maxDepth at
// 2.
TEST_F(PerftOutputTest, DepthIsClampedAndBelowOneWritesNothing) {
  engine->SetFEN(kStartFen);
  engine->maxDepth = 7;
  EXPECT_TRUE(PerftLines(*engine, 0, false).empty());
  EXPECT_TRUE(PerftLines(*engine, -3, true).empty());
  EXPECT_EQ(engine->maxDepth, 7);
  EXPECT_EQ(Count(*engine, kStartFen, 2), 400);
  EXPECT_EQ(engine->maxDepth, 2);
}

// The side to move could capture the king: every line is illegal and the
// count is 0 (not the marker the count uses for illegal lines).
TEST_F(PerftOutputTest, KingCapturePositionCountsZero) {
  EXPECT_EQ(Count(*engine, "4k3/8/8/8/8/8/8/4K2r b - -", 1), 0);
  EXPECT_EQ(Count(*engine, "4k3/8/8/8/8/8/8/4K2r b - -", 3), 0);
  // The same case with the colours swapped, at an even depth.
  EXPECT_EQ(Count(*engine, "4k2R/8/8/8/8/8/8/4K3 w - -", 2), 0);
}

// The last ply is counted without making its moves; at debug level 2 every
// move is made (and traced), so both ways must give the same counts.
TEST_F(PerftOutputTest, CountingTheLastPlyEqualsMakingItsMoves) {
  // The last three positions set an en passant square that a pawn can capture on, so the counting
  // shortcut is also compared on en passant captures.
  const char* fens[] = {kKiwipete, kEndgame, kPromotions, kTalkchess,
                        "8/8/8/2k5/2pP4/8/B7/4K3 b - d3", "r3k2r/8/8/8/3pPp2/8/8/R3K1R1 b Qkq e3",
                        "8/8/3k4/8/4Pp2/8/8/4K2Q b - e3"};
  for (const char* fen : fens) {
    const int64_t counted = Count(*engine, fen, 3);
    // The position is set again so that both runs start from the same FEN.
    engine->SetFEN(fen);
    // At level 2 the trace lines come before the summary, so only the last line is compared.
    engine->debugLevel = 2;
    std::vector<std::string> lines = PerftLines(*engine, 3, false);
    // Reset so that the next Count, which expects exactly one line, runs without trace output.
    engine->debugLevel = 0;
    ASSERT_FALSE(lines.empty());
    // rfind at position 0 tests for a prefix, so the time and rate may differ between the two
    // runs.
    EXPECT_EQ(lines.back().rfind("Nodes: " + std::to_string(counted) + " |", 0), 0u) << fen;
  }
}

}  // namespace
}  // namespace clChess
