// Move records, generation order, making moves and playing game moves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <memory>
#include <string>
#include <vector>

#include "chess/engine.h"
#include "test_util.h"

namespace clChess {
namespace {

using dovrbase::clsString;

class MoveGenTest : public ::testing::Test {
 protected:
  // The root's list as move texts, in generation order.
  std::vector<std::string> RootMoves(const char* fen) {
    engine->SetFEN(fen);
    engine->GenerateMoves();
    std::vector<std::string> texts;
    const Node& root = engine->CurrentNode();
    for (const MoveRecord* move = root.pBegin; move < root.pEnd; ++move) {
      texts.push_back(Text(engine->MoveText(move)));
    }
    return texts;
  }

  const MoveRecord* FindRoot(const char* text) {
    const Node& root = engine->CurrentNode();
    for (const MoveRecord* move = root.pBegin; move < root.pEnd; ++move) {
      if (Text(engine->MoveText(move)) == text) return move;
    }
    return nullptr;
  }

  std::unique_ptr<clsEngine> engine = NewEngine();
};

TEST_F(MoveGenTest, StartPositionInGenerationOrder) {
  const std::vector<std::string> expected = {
      "h2h3", "h2h4", "g2g3", "g2g4", "f2f3", "f2f4", "e2e3", "e2e4", "d2d3", "d2d4",
      "c2c3", "c2c4", "b2b3", "b2b4", "a2a3", "a2a4", "g1h3", "g1f3", "b1c3", "b1a3"};
  EXPECT_EQ(RootMoves(kStartFen), expected);
  const Node& root = engine->CurrentNode();
  for (const MoveRecord* move = root.pBegin; move < root.pEnd; ++move) {
    EXPECT_EQ(move->captured, nullptr);
    EXPECT_EQ(move->value, 0);
    EXPECT_EQ(move->score, 0);
    EXPECT_EQ(move->depth, -1);
  }
}

TEST_F(MoveGenTest, PieceAndRayOrder) {
  // Pawns, knights, bishops, rooks, the queen (straight rays, then diagonal
  // ones), the king. Pieces and targets from h1 upwards; straight rays up,
  // down, towards h, towards a; diagonal rays up-a, up-h, down-a, down-h.
  EXPECT_EQ(RootMoves("7k/8/8/8/8/6N1/1P6/3Q3K w - -"),
            (std::vector<std::string>{
                "b2b3", "b2b4",                                                  // pawn
                "g3f1", "g3e2", "g3e4", "g3h5", "g3f5",                          // knight
                "d1d2", "d1d3", "d1d4", "d1d5", "d1d6", "d1d7", "d1d8",          // queen up
                "d1e1", "d1f1", "d1g1", "d1c1", "d1b1", "d1a1",                  // towards h, a
                "d1c2", "d1b3", "d1a4", "d1e2", "d1f3", "d1g4", "d1h5",          // up-a, up-h
                "h1g1", "h1h2", "h1g2"}));                                       // king
}

TEST_F(MoveGenTest, CaptureRecordsCarryValueAndKind) {
  engine->SetFEN("4k3/8/8/3q1r2/4P3/8/8/4K3 w - -");
  ASSERT_FALSE(engine->GenerateMoves());
  const MoveRecord* takesQueen = FindRoot("e4d5");
  const MoveRecord* takesRook = FindRoot("e4f5");
  ASSERT_NE(takesQueen, nullptr);
  ASSERT_NE(takesRook, nullptr);
  EXPECT_EQ(takesQueen->captured, &engine->GetBoard().boQueens);
  EXPECT_EQ(takesQueen->value, 0xa00000);
  EXPECT_EQ(takesQueen->score, 0xa00000);
  EXPECT_EQ(takesRook->value, 0x500000);
  // A position in which the side to move can take the king is reported.
  engine->SetFEN("4k3/8/8/8/8/8/8/R3K3 b - -");
  EXPECT_FALSE(engine->GenerateMoves());
  engine->SetFEN("4k3/8/8/8/8/8/8/4K2R w - -");
  EXPECT_FALSE(engine->GenerateMoves());
  engine->SetFEN("4k2R/8/8/8/8/8/8/4K3 w - -");
  EXPECT_TRUE(engine->GenerateMoves());
}

TEST_F(MoveGenTest, EnPassantIsOrderedFirstAndRemovesThePassedPawn) {
  engine->SetFEN("4k3/8/8/8/3pP3/8/8/4K3 b - e3");
  ASSERT_FALSE(engine->GenerateMoves());
  const MoveRecord* capture = FindRoot("d4e3");
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->value, 0x100000);
  EXPECT_EQ(capture->score, 0x6400001);
  EXPECT_EQ(capture->captured, &engine->GetBoard().boKings);
  EXPECT_EQ(engine->NextMove(0), capture);
  ASSERT_TRUE(engine->PlayMoveText("d4e3"));
  EXPECT_EQ(Text(engine->GetFEN()), "4k3/8/8/8/8/4p3/8/4K3 w ");
}

TEST_F(MoveGenTest, CastlingNeedsEmptyPathAndUnattackedSquares) {
  struct Case {
    const char* fen;
    bool shortCastle;
    bool longCastle;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", true, true},
      {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq", false, false},
      // b1 need only be empty; attacked b1 does not matter.
      {"1r2k2r/8/8/8/8/8/8/R3K2R w KQkq", true, true},
      // Attacked f1, g1, d1 or c1, or the king in check.
      {"r3kr2/8/8/8/8/8/8/R3K2R w KQkq", false, true},
      {"r3k1r1/8/8/8/8/8/8/R3K2R w KQkq", false, true},
      {"r2rk3/8/8/8/8/8/8/R3K2R w KQkq", true, false},
      {"r1r1k3/8/8/8/8/8/8/R3K2R w KQkq", true, false},
      {"r3r1k1/8/8/8/8/8/8/R3K2R w KQkq", false, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq", false, true},
  };
  for (const Case& c : cases) {
    engine->SetFEN(c.fen);
    engine->GenerateMoves();
    const MoveRecord* shortMove = FindRoot("e1g1");
    const MoveRecord* longMove = FindRoot("e1c1");
    EXPECT_EQ(shortMove != nullptr, c.shortCastle) << c.fen;
    EXPECT_EQ(longMove != nullptr, c.longCastle) << c.fen;
    if (shortMove != nullptr) {
      EXPECT_EQ(shortMove->value, engine->engineValues[3]);
      EXPECT_EQ(shortMove->score, 0);
    }
  }
  engine->SetFEN("r3k2r/8/8/8/8/8/8/R3K2R w KQkq");
  ASSERT_TRUE(engine->PlayMoveText("e1c1"));
  EXPECT_EQ(Text(engine->GetFEN()), "r3k2r/8/8/8/8/8/8/2KR3R b kq");
  ASSERT_TRUE(engine->PlayMoveText("e8g8"));
  EXPECT_EQ(Text(engine->GetFEN()), "r4rk1/8/8/8/8/8/8/2KR3R w ");
}

TEST_F(MoveGenTest, RightsAreLostWithTheirPieces) {
  engine->SetFEN("r3k2r/8/8/8/8/8/8/R3K2R w KQkq");
  ASSERT_TRUE(engine->PlayMoveText("a1a8"));  // takes the rook on its corner
  EXPECT_EQ(Text(engine->GetFEN()), "R3k2r/8/8/8/8/8/8/4K2R b Kk");
  ASSERT_TRUE(engine->PlayMoveText("e8d7"));
  EXPECT_EQ(Text(engine->GetFEN()), "R6r/3k4/8/8/8/8/8/4K2R w K");
  ASSERT_TRUE(engine->PlayMoveText("e1e2"));
  EXPECT_EQ(Text(engine->GetFEN()), "R6r/3k4/8/8/8/8/4K3/7R b ");
}

TEST_F(MoveGenTest, PlayMoveTextUpdatesTheGame) {
  engine->SetFEN(kStartFen);
  ASSERT_TRUE(engine->PlayMoveText("e2e4"));
  EXPECT_FALSE(engine->WhiteToMove());
  EXPECT_EQ(engine->GetBoard().boEnPassant, Sq("e3"));
  EXPECT_EQ(engine->GetBoard().boEnPassantPawn, Sq("e4"));
  EXPECT_EQ(engine->fullMoveCounter, 0);
  ASSERT_TRUE(engine->PlayMoveText("c7c5"));
  EXPECT_EQ(engine->fullMoveCounter, 1);
  EXPECT_EQ(engine->GetBoard().boEnPassant, Sq("c6"));
  ASSERT_TRUE(engine->PlayMoveText("g1f3"));
  EXPECT_EQ(engine->GetBoard().boEnPassant, 0u);
  EXPECT_EQ(Text(engine->GetFEN()), "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq");
}

TEST_F(MoveGenTest, RefusedMovesLeaveThePosition) {
  const char* refused[] = {"e2e5", "E2E4", "e2", "", "e2e4q", "e1e2", "h9h8", "zzzz"};
  for (const char* text : refused) {
    engine->SetFEN(kStartFen);
    EXPECT_FALSE(engine->PlayMoveText(text)) << text;
    EXPECT_EQ(Text(engine->GetFEN()), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq");
    EXPECT_TRUE(engine->WhiteToMove());
  }
  // Moving a pinned piece, or into check, is refused.
  engine->SetFEN("4k3/4r3/8/8/8/8/4B3/4K3 w - -");
  EXPECT_FALSE(engine->PlayMoveText("e2d3"));
  engine->SetFEN("4k3/8/8/8/8/8/3r4/4K3 w - -");
  EXPECT_FALSE(engine->PlayMoveText("e1e2"));
  EXPECT_TRUE(engine->PlayMoveText("e1d2"));
  // A position where the side to move can take the king accepts no move.
  engine->SetFEN("4k3/8/8/8/8/8/8/4K2r b - -");
  EXPECT_FALSE(engine->PlayMoveText("e8e7"));
}

TEST_F(MoveGenTest, PromotionTexts) {
  struct Case {
    const char* text;
    char letter;
  };
  // A letter that names no promotion piece selects none: the queen.
  const Case cases[] = {{"e7e8q", 'Q'}, {"e7e8=q", 'Q'}, {"e7e8", 'Q'}, {"e7e8n", 'N'},
                        {"e7e8R", 'R'}, {"e7e8=b", 'B'}, {"e7e8=", 'Q'}, {"e7e8k", 'Q'}};
  for (const Case& c : cases) {
    engine->SetFEN("k7/4P3/8/8/8/8/8/K7 w - -");
    ASSERT_TRUE(engine->PlayMoveText(c.text)) << c.text;
    EXPECT_EQ(engine->PieceLetter(Sq("e8")), c.letter) << c.text;
    EXPECT_EQ(engine->GetBoard().boPawns, 0u);
  }
  engine->SetFEN("k7/8/8/8/8/8/4P3/K7 w - -");
  EXPECT_FALSE(engine->PlayMoveText("e2e3q"));  // not a promotion
  engine->SetFEN("k7/4P3/8/8/8/8/8/K7 w - -");
  engine->GenerateMoves();
  EXPECT_EQ(Text(engine->MoveText(FindRoot("e7e8r"))), "e7e8r");
  EXPECT_EQ(FindRoot("e7e8r")->value, 0x400000);
  EXPECT_EQ(FindRoot("e7e8n")->value, 0x200000);
  EXPECT_EQ(engine->MoveText(nullptr).GetLength(), 0);
}

TEST_F(MoveGenTest, PositionsWithoutKingsStillGenerate) {
  const char* fens[] = {"8/8/8/8/8/8/8/8 w", "8/8/8/3Q4/8/8/8/8 w", "4k3/8/8/8/8/8/8/8 w",
                        "8/8/8/8/8/8/8/4K3 b", "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w KQkq"};
  for (const char* fen : fens) {
    engine->SetFEN(fen);
    EXPECT_FALSE(engine->GenerateMoves()) << fen;
    EXPECT_EQ(engine->GetBoard().boCastling, 0u) << fen;
  }
}

// The lists of the nodes of one line add up in the buffer. Without kings
// no line ends early: the first line perft follows is 63 plies deep, with
// well over a hundred records at each node, more than a buffer of 3201
// records would hold. Perft 64 never ends; after a second of it the child
// process ends itself, which it only reaches when nothing was written
// outside the engine.
TEST(MoveBufferDeathTest, DeepLinesWithLongListsStayInsideTheBuffer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGALRM, [](int) { _exit(0); });
        alarm(1);
        auto engine = NewEngine();
        engine->SetFEN("qqqqqqqq/8/8/8/8/8/8/QQQQQQQQ w - -");
        engine->GenerateMoves();
        const Node& root = engine->CurrentNode();
        if (root.pEnd - root.pBegin < 100) _exit(2);
        engine->Perft(64, false);
        _exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace clChess
