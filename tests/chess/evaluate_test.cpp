// The evaluation, one term at a time: every engine value is 0 but the one
// under test, so a position shows exactly that term.

#include <gtest/gtest.h>

#include <memory>

#include "chess/engine.h"
#include "test_util.h"
#include "../case_names.h"

namespace clChess {
namespace {

constexpr int32_t kV = 100 * 256;

struct TermCase {
  const char* what;
  const char* fen;
  int value;  // 1 to 14
  int32_t expected;
};

class EvaluateTest : public ::testing::TestWithParam<TermCase> {
 protected:
  // The evaluation at the root, after generation has left its attack set
  // there (the opponent's attack set above the root is empty).
  int32_t EvaluateWith(const char* fen, int value, int32_t amount) {
    for (int32_t& v : engine->engineValues) v = 0;
    engine->engineValues[value - 1] = amount;
    engine->SetFEN(fen);
    engine->GenerateMoves();
    return engine->Evaluate();
  }

  std::unique_ptr<clsEngine> engine = NewEngine();
};

TEST_P(EvaluateTest, ShowsOneTerm) {
  const TermCase& c = GetParam();
  EXPECT_EQ(EvaluateWith(c.fen, c.value, kV), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Terms, EvaluateTest,
    ::testing::Values(
        TermCase{"four islands", "8/8/8/8/8/8/P1P1P1P1/8 w", 7, -4 * kV},
        TermCase{"one island", "8/8/8/8/8/8/PPPPPPPP/8 w", 7, -kV},
        TermCase{"islands of the side to move only", "8/p1p1p1p1/8/8/8/8/PPPPPPPP/8 b", 7, -4 * kV},
        TermCase{"one stacked pair", "8/8/8/8/8/4P3/4P3/8 w", 11, -kV},
        TermCase{"three pawns, three pairs", "8/8/8/8/4P3/4P3/4P3/8 w", 11, -3 * kV},
        TermCase{"stacked beyond the near ranks", "8/8/4P3/4P3/8/8/8/8 w", 11, 0},
        TermCase{"Black's near ranks", "8/4p3/4p3/8/8/8/8/8 b", 11, -kV},
        TermCase{"centre pawns", "8/8/8/3P4/4P3/8/8/P7 w", 1, 2 * kV},
        TermCase{"far half, White", "8/8/8/8/8/8/8/R7 w", 12, 4 * kV},
        TermCase{"far half, Black", "r7/8/8/8/8/8/8/8 b", 12, 4 * kV},
        TermCase{"minor pieces on the edge ranks", "2B5/8/8/8/8/8/8/1N4b1 w", 9, -2 * kV},
        TermCase{"own attacks on the king zone", "8/8/8/8/8/8/8/4K3 w", 5, 2 * kV},
        TermCase{"king off the corners", "4k3/8/8/8/8/8/8/q3K3 w", 4, -kV},
        TermCase{"king safety needs pieces or a queen", "4k3/8/8/8/8/8/8/r3K3 w", 4, 0},
        TermCase{"castled king, rook gone from h1", "6k1/8/8/8/8/8/8/q5K1 w", 4, kV},
        TermCase{"castled long, rook on a1", "6k1/8/8/8/8/8/8/RK5q w", 4, kV},
        TermCase{"pawn shield", "q5k1/8/8/8/8/8/5PPP/6KR w", 6, 3 * kV},
        TermCase{"pawn shield, queen's side", "6k1/8/8/8/8/8/PP6/1K5q w", 6, 2 * kV},
        TermCase{"no queen on the edge ranks", "rnb1kbnr/8/8/8/8/8/8/RNB1KBNR w", 8, -kV},
        TermCase{"queen at home", "rnb1kbnr/8/8/8/8/8/8/RNBQKBNR w", 8, 0},
        TermCase{"queen at home needs many pieces", "4k3/8/8/8/8/8/8/4K3 w", 8, 0},
        TermCase{"rook on the seventh", "8/R7/8/8/8/8/8/8 w", 13, kV},
        TermCase{"pawn on the seventh", "8/1P6/8/8/8/8/8/8 w", 14, kV},
        TermCase{"Black's seventh is rank 2", "8/8/8/8/8/8/r7/8 b", 13, kV},
        TermCase{"safe inner mobility", "8/8/8/8/3N4/8/8/8 w", 3, 3 * kV},
        TermCase{"value 2 weights nothing", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 2, 0},
        TermCase{"value 10 weights nothing", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 10, 0}),
    [](const auto& info) { return CaseName(info.param.what, info.index); });

TEST_F(EvaluateTest, ResultIsAMultipleOf256) {
  // One centre pawn with weights that are not multiples of 256: the result
  // is the largest multiple of 256 not above the sum.
  EXPECT_EQ(EvaluateWith("8/8/8/8/4P3/8/8/8 w", 1, 300), 256);
  EXPECT_EQ(EvaluateWith("8/8/8/8/4P3/8/8/8 w", 1, 255), 0);
  EXPECT_EQ(EvaluateWith("8/8/8/8/4P3/8/8/8 w", 7, 300), -512);
}

TEST_F(EvaluateTest, DefaultsOfTheStartPosition) {
  engine->SetFEN(kStartFen);
  engine->GenerateMoves();
  // One island -3072, four minor pieces on rank 1 -4 * 7680, the king on
  // e1 -10240, and 12 safe inner targets (b3-g3, b4-g4) +3 * 1280.
  EXPECT_EQ(engine->Evaluate(), -3072 - 4 * 7680 - 10240 + 3 * 1280);
}

}  // namespace
}  // namespace clChess
