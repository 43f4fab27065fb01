// The search: golden best move, score and node count at a fixed maximum
// depth (any change to the tree shows here), mate scores and reports, and
// the search's comment lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "chess/engine.h"
#include "test_util.h"
#include "../case_names.h"

namespace clChess {
namespace {

using dovrbase::clsString;

struct Golden {
  const char* shows;
  const char* fen;
  int32_t depth;
  const char* best;
  int32_t score;
  uint64_t nodes;
  const char* pv;  // depth, score in pawns, 0, node count when last improved, move
};

class SearchGoldenTest : public ::testing::TestWithParam<Golden> {
 protected:
  std::unique_ptr<clsEngine> engine = NewEngine();
};

TEST_P(SearchGoldenTest, BestMoveScoreAndNodes) {
  const Golden& g = GetParam();
  engine->SetFEN(g.fen);
  engine->maxDepth = g.depth;
  EXPECT_EQ(engine->IterativeDeepening(), g.score) << g.shows;
  EXPECT_EQ(engine->NodeCount(), g.nodes) << g.shows;
  EXPECT_EQ(Text(engine->GetPvText()), g.pv) << g.shows;
  EXPECT_EQ(Text(engine->TakeBestMove()), g.best) << g.shows;
}

INSTANTIATE_TEST_SUITE_P(
    Positions, SearchGoldenTest,
    ::testing::Values(
        // Quiet root moves in generation order at the first iteration, the
        // previous iteration's scores after it; a horizon that gives the
        // opponent the last capture makes every line cost about a pawn.
        Golden{"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4,
               "b2b3", -1123584, 331942, "4 -1.07 0 331942 b2b3"},
        // Captures ordered by value, castling, pins, en passant in the tree.
        Golden{"many captures", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
               4, "e5d7", -2128896, 329599, "4 -2.03 0 54233 e5d7"},
        Golden{"rook endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4, "b4f4", 5888, 37769,
               "4 0.01 0 1754 b4f4"},
        // The en-passant capture is searched first and kept.
        Golden{"en passant at the root", "4k3/8/8/3pP3/8/8/8/4K3 w - d6", 4, "e5d6", -3072, 5124,
               "4 -0.00 0 557 e5d6"},
        // The promotion credits its gain of 9 pawns once at every making:
        // the score stays near 10 pawns at depth 4 (not 19).
        Golden{"promotion at the root", "7k/P7/8/8/8/8/8/K7 w - -", 4, "a7a8q", 10553600, 4013,
               "4 10.06 0 2056 a7a8q"},
        // Locked pawns and caged kings: each side has a king shuffle and one
        // pawn push, so the search reaches depth 64, whose horizon is node 67.
        Golden{"iteration at depth 64", "k2p4/p1pP4/P1P5/8/7p/p1p5/P1Pp3P/K2P4 w - -", 64, "a1b1",
               9984, 14912, "64 0.01 0 14912 a1b1"},
        // Mate in two found in the first iteration: mated at ply 4.
        Golden{"mate in two", "k7/8/2K5/8/8/8/8/7R w - -", 64, "c6b6", (0x6400001 - 4) | 1, 540,
               "2 100.00 0 540 c6b6"}),
    [](const auto& info) { return CaseName(info.param.shows, info.index); });

class SearchTest : public ::testing::Test {
 protected:
  // Searches at debug level 1 and returns the comment lines.
  std::string SearchOutput(const char* fen, int32_t depth) {
    engine->SetFEN(fen);
    engine->maxDepth = depth;
    engine->debugLevel = 1;
    testing::internal::CaptureStdout();
    score = engine->IterativeDeepening();
    std::string out = testing::internal::GetCapturedStdout();
    engine->debugLevel = 0;
    return out;
  }

  std::unique_ptr<clsEngine> engine = NewEngine();
  int32_t score = 0;
};

// The capture that mates is ordered first: the iteration ends after one
// scored move, through the unique-move branch and without a mate report.
TEST_F(SearchTest, MateFoundByTheFirstRootMoveEndsAsUniqueMove) {
  std::string out = SearchOutput("q5k1/5ppp/8/8/8/8/8/R5K1 w - -", 8);
  EXPECT_EQ(score, (0x6400001 - 2) | 1);
  EXPECT_EQ(engine->NodeCount(), 1u);
  EXPECT_NE(out.find("# iterative deepening 2\na1a8\n# best move PV: 2 100.00 0 1 a1a8\n"
                     "# unique move\n# nodes 1\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("# mate"), std::string::npos);
  EXPECT_EQ(Text(engine->TakeBestMove()), "a1a8");
}

// Found after seven quiet moves: the mate report, with 256 - 1 for the
// side that mates in one, and the position.
TEST_F(SearchTest, MateFoundLaterIsReported) {
  std::string out = SearchOutput("6k1/5ppp/8/8/8/8/8/R5K1 w - -", 8);
  EXPECT_EQ(score, (0x6400001 - 2) | 1);
  EXPECT_NE(out.find("# best move PV: 2 2.00 0 70 a1a2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("a1a8\n# best move PV: 2 100.00 0 316 a1a8\n# mate in 255\n"
                     "# 6k1/5ppp/8/8/8/8/8/R5K1 w \n# nodes 316\n"),
            std::string::npos)
      << out;
}

TEST_F(SearchTest, MateReportIsWrittenAtDebugLevelZero) {
  testing::internal::CaptureStdout();
  engine->SetFEN("k7/8/2K5/8/8/8/8/7R w - -");
  engine->IterativeDeepening();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "# mate in 254\n# k7/8/2K5/8/8/8/8/7R w \n");
}

TEST_F(SearchTest, RootMoveListAndTraceLines) {
  std::string out = SearchOutput("q5k1/5ppp/8/8/8/8/8/R5K1 w - -", 2);
  EXPECT_EQ(out.rfind("---moves---\n#   white R:a1-a2 val=0 alfaval(-1)=0\n", 0), 0u) << out;
  EXPECT_NE(out.find("#   white R:a1-a8 val=10485760 alfaval(-1)=10485760\n"), std::string::npos);
  EXPECT_NE(out.find("#   white K:g1-f2 val=0 alfaval(-1)=0\n# iterative deepening 2\n"),
            std::string::npos);
}

TEST_F(SearchTest, MaxDepthBelowTwoSearchesNothing) {
  for (int32_t depth : {0, 1}) {
    std::string out = SearchOutput("6k1/5ppp/8/8/8/8/8/R5K1 w - -", depth);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(engine->NodeCount(), 0u);
    EXPECT_EQ(engine->TakeBestMove().GetLength(), 0);
    EXPECT_EQ(out.find("# iterative deepening"), std::string::npos);
    EXPECT_NE(out.find("# nodes 0\n"), std::string::npos);
  }
}

TEST_F(SearchTest, OnlyLegalMoveEndsAfterTheFirstIteration) {
  std::string out = SearchOutput("7k/8/8/8/8/8/6R1/K7 b - -", 8);
  EXPECT_NE(out.find("# unique move\n# nodes 38\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("# iterative deepening 4"), std::string::npos);
  EXPECT_EQ(score, -5292800);
  EXPECT_EQ(Text(engine->TakeBestMove()), "h8h7");
}

TEST_F(SearchTest, NoMoveAtTheRootGivesNoBestMove) {
  const char* fens[] = {"R5k1/5ppp/8/8/8/8/8/6K1 b - -",   // checkmated
                        "7k/5Q2/6K1/8/8/8/8/8 b - -",      // stalemated
                        "4k3/8/8/8/8/8/8/4K2r b - -",      // could take the king
                        "8/8/8/8/8/8/8/8 w"};              // nothing at all
  for (const char* fen : fens) {
    SearchOutput(fen, 8);
    EXPECT_EQ(score, 0) << fen;
    EXPECT_EQ(engine->TakeBestMove().GetLength(), 0) << fen;
    EXPECT_EQ(engine->NodeCount(), 0u) << fen;
  }
}

TEST_F(SearchTest, PositionsWithoutAKingSearch) {
  // Nothing is illegal without an own king; the lone queen's side searches
  // its moves like any other.
  engine->SetFEN("4k3/8/8/8/8/8/8/3Q4 w - -");
  engine->maxDepth = 4;
  engine->IterativeDeepening();
  EXPECT_GT(engine->TakeBestMove().GetLength(), 0);
  engine->SetFEN("8/8/8/8/8/8/8/3QK3 b - -");
  EXPECT_EQ(engine->IterativeDeepening(), 0);
}

}  // namespace
}  // namespace clChess
