// Position, FEN in and out, the board picture and the bit-set dump.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chess/board.h"
#include "chess/engine.h"
#include "test_util.h"

namespace clChess {
namespace {

using dovrbase::clsString;

std::string Fen(clsEngine& engine, const char* text) {
  engine.SetFEN(text);
  return engine.GetFEN().c_str();
}

class BoardTest : public ::testing::Test {
 protected:
  // The engine is large; keep it off the stack.
  std::unique_ptr<clsEngine> engine = NewEngine();
};

TEST(SquareTest, NumberingRunsFromH1ToA8) {
  EXPECT_EQ(Sq("h1"), 1ULL << 0);
  EXPECT_EQ(Sq("a1"), 1ULL << 7);
  EXPECT_EQ(Sq("h2"), 1ULL << 8);
  EXPECT_EQ(Sq("e8"), 1ULL << 59);
  EXPECT_EQ(Sq("a8"), 1ULL << 63);
  EXPECT_EQ(Sq("A1"), 0u);  // only lower-case files
  EXPECT_EQ(Sq("i1"), 0u);
  EXPECT_EQ(Sq("a9"), 0u);
  for (int bit = 0; bit < 64; ++bit) {
    EXPECT_EQ(Sq(SquareName(1ULL << bit).c_str()), 1ULL << bit) << bit;
  }
  EXPECT_EQ(SquareName(0).GetLength(), 0);
}

TEST(SquareTest, PopCountAndTargets) {
  EXPECT_EQ(PopCount(0), 0);
  EXPECT_EQ(PopCount(~0ULL), 64);
  EXPECT_EQ(PopCount(0x8000000000000001ULL), 2);
  // Knight and king patterns do not wrap around the board's edges.
  EXPECT_EQ(KnightTargets(Sq("a1")), Sq("b3") | Sq("c2"));
  EXPECT_EQ(KnightTargets(Sq("h8")), Sq("g6") | Sq("f7"));
  EXPECT_EQ(PopCount(KnightTargets(Sq("d4"))), 8);
  EXPECT_EQ(KingTargets(Sq("a1")), Sq("a2") | Sq("b2") | Sq("b1"));
  EXPECT_EQ(KingTargets(Sq("h5")), Sq("h4") | Sq("g4") | Sq("g5") | Sq("g6") | Sq("h6"));
}

TEST_F(BoardTest, FenRoundTrips) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {kStartFen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq"},
      // No castling letters: the text ends with the blank after the side.
      {"7r/k7/p5N1/3R4/4Pp2/3n1P2/6PK/8 w - - 0 51", "7r/k7/p5N1/3R4/4Pp2/3n1P2/6PK/8 w "},
      {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 3 9", "r3k2r/8/8/8/8/8/8/R3K2R b Kq"},
      // '-' is one empty square and '/' means nothing.
      {"8888888888888888 w", "8/8/8/8/8/8/8/8 w "},
      {"--------/8/8/8/8/8/8/7K w", "8/8/8/8/8/8/8/7K w "},
      {"", "8/8/8/8/8/8/8/8 w "},
      // Pieces beyond h1 are dropped; unknown letters are skipped.
      {"8/8/8/8/8/8/8/7KQQ b", "8/8/8/8/8/8/8/7K b "},
      {"x8/8/8/8/8/8/8/7Kz w", "8/8/8/8/8/8/8/7K w "},
  };
  for (const Case& c : cases) EXPECT_EQ(Fen(*engine, c.in), c.out) << c.in;
}

TEST_F(BoardTest, SetFenResetsCountersAndSearchState) {
  engine->SetFEN(kStartFen);
  ASSERT_TRUE(engine->PlayMoveText("e2e4"));
  ASSERT_TRUE(engine->PlayMoveText("e7e5"));
  EXPECT_EQ(engine->fullMoveCounter, 1);
  EXPECT_EQ(engine->plyCounter, 2);
  engine->SetFEN("7r/k7/p5N1/3R4/4Pp2/3n1P2/6PK/8 w - - 0 51");
  EXPECT_EQ(engine->fullMoveCounter, 0);
  EXPECT_EQ(engine->plyCounter, 0);
  EXPECT_EQ(engine->GetBoard().boEnPassant, 0u);
  EXPECT_EQ(engine->GetBoard().material, 0);
}

TEST_F(BoardTest, CastlingRightsNeedKingAndRookAtHome) {
  struct Case {
    const char* fen;
    uint64_t rights;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kq", Sq("e1") | Sq("h1") | Sq("e8") | Sq("a8")},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", Sq("e1") | Sq("h1") | Sq("a1") | Sq("e8") | Sq("h8") | Sq("a8")},
      // King away from e1: no white rights at all.
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq", Sq("e8") | Sq("h8") | Sq("a8")},
      // Rook missing from h8, or the piece there is not a black rook.
      {"r3k3/8/8/8/8/8/8/R3K2R w KQkq", Sq("e1") | Sq("h1") | Sq("a1") | Sq("e8") | Sq("a8")},
      {"r3k2R/8/8/8/8/8/8/R3K3 w KQkq", Sq("e1") | Sq("a1") | Sq("e8") | Sq("a8")},
      {"r3k2n/8/8/8/8/8/8/4K3 w KQkq", Sq("e8") | Sq("a8")},
      // A black king on e1 gives White no right.
      {"8/8/8/8/8/8/8/R3k2R w KQ", 0},
  };
  for (const Case& c : cases) {
    engine->SetFEN(c.fen);
    EXPECT_EQ(engine->GetBoard().boCastling, c.rights) << c.fen;
  }
}

TEST_F(BoardTest, EnPassantNeedsThePawnThatCouldHavePushed) {
  struct Case {
    const char* fen;
    uint64_t target;
    uint64_t pawn;
  };
  const Case cases[] = {
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3", Sq("e3"), Sq("e4")},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", Sq("d6"), Sq("d5")},
      {"4k3/8/8/8/4P3/8/8/4K3 b - -", 0, 0},
      // Wrong rank for the side to move.
      {"4k3/8/8/8/4P3/8/8/4K3 w - e3", 0, 0},
      // No pawn beside the target, or a pawn of the wrong colour.
      {"4k3/8/8/8/8/8/8/4K3 b - e3", 0, 0},
      {"4k3/8/8/8/4p3/8/8/4K3 b - e3", 0, 0},
      // The squares the pawn passed are not empty.
      {"4k3/8/8/8/4P3/4N3/8/4K3 b - e3", 0, 0},
      {"4k3/8/8/8/4P3/8/4N3/4K3 b - e3", 0, 0},
      // Not a square.
      {"4k3/8/8/8/4P3/8/8/4K3 b - E3", 0, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e", 0, 0},
  };
  for (const Case& c : cases) {
    engine->SetFEN(c.fen);
    EXPECT_EQ(engine->GetBoard().boEnPassant, c.target) << c.fen;
    EXPECT_EQ(engine->GetBoard().boEnPassantPawn, c.pawn) << c.fen;
  }
}

TEST_F(BoardTest, TruncatedAndGarbageTextGiveSomePosition) {
  const char* texts[] = {"r", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "8/8/8/8/8/8/8/8 ",
                         "8/8/8/8/8/8/8/8 b", "8/8/8/8/8/8/8/8 b ", "8/8/8/8/8/8/8/8 b K",
                         "4k3/8/8/8/4P3/8/8/4K3 b - e", "  ", "\xff\x80 \xfe"};
  for (const char* text : texts) {
    engine->SetFEN(text);
    EXPECT_GT(engine->GetFEN().GetLength(), 0) << text;
  }
  engine->SetFEN("8/8/8/8/8/8/8/8 b");
  EXPECT_FALSE(engine->WhiteToMove());
  // Side "white" is not 'b'; the cursor then lands inside the word.
  engine->SetFEN("8/8/8/8/8/8/8/8 white KQ");
  EXPECT_TRUE(engine->WhiteToMove());
}

TEST_F(BoardTest, PieceLetters) {
  engine->SetFEN(kStartFen);
  EXPECT_EQ(engine->PieceLetter(Sq("e1")), 'K');
  EXPECT_EQ(engine->PieceLetter(Sq("d8")), 'q');
  EXPECT_EQ(engine->PieceLetter(Sq("g1")), 'N');
  EXPECT_EQ(engine->PieceLetter(Sq("a7")), 'p');
  EXPECT_EQ(engine->PieceLetter(Sq("e4")), '-');
  EXPECT_EQ(engine->PieceLetter(0), '-');
}

TEST_F(BoardTest, BoardTextDrawsTheFen) {
  engine->SetFEN(kStartFen);
  EXPECT_STREQ(engine->BoardText().c_str(),
               "Level: 0 FEN: \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq\"\n"
               "rnbqkbnr\npppppppp\n--------\n--------\n--------\n--------\nPPPPPPPP\nRNBQKBNR\n"
               " w K Q k q");
  engine->SetFEN("7r/k7/p5N1/3R4/4Pp2/3n1P2/6PK/8 b - - 0 51");
  EXPECT_STREQ(engine->BoardText().c_str(),
               "Level: 0 FEN: \"7r/k7/p5N1/3R4/4Pp2/3n1P2/6PK/8 b \"\n"
               "-------r\nk-------\np-----N-\n---R----\n----Pp--\n---n-P--\n------PK\n--------\n"
               " b");
}

TEST(DumpBitboardTest, HexThenEightRowsRank8First) {
  testing::internal::CaptureStdout();
  DumpBitboard(Sq("a8") | Sq("h1") | Sq("e4"), "label");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0x8000000008000001 label\n"
            "10000000\n00000000\n00000000\n00000000\n00001000\n00000000\n00000000\n00000001\n");
}

}  // namespace
}  // namespace clChess
