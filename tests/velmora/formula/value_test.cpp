// clsFormulaValue: kinds, saturating conversions, wrapping arithmetic,
// concatenation, comparison and logic.

#include "velmora/formula/value.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "gtest/gtest.h"
#include "tests/velmora/test_util.h"

namespace velmora {
namespace {

// Num, U, Txt and Err each build one value of a single kind (double, unsigned, text, error at a
// position), so every case below reads as a literal of that kind.
clsFormulaValue Num(double d) {
  clsFormulaValue v;
  v.SetDouble(d);
  return v;
}
clsFormulaValue U(uint64_t n) {
  clsFormulaValue v;
  v.SetUInt64(n);
  return v;
}
clsFormulaValue Txt(const char* s) {
  clsFormulaValue v;
  v.SetText(s);
  return v;
}
clsFormulaValue Err(int32_t position) {
  clsFormulaValue v;
  v.SetError(position);
  return v;
}
// Converts ToString's result to std::string through the test utility, so results compare directly
// with string literals.
std::string Str(const clsFormulaValue& v) { return velmora::Str(v.ToString()); }

// 2^63 is the image every double outside the convertible range saturates to, NaN and infinity
// included.
constexpr uint64_t kTwo63 = uint64_t{1} << 63;

// Truncation is toward zero, and a negative result wraps modulo 2^64: -3.7 truncates to -3, whose
// image is 2^64 - 3, while 1e20, -1e20 and 2^64 itself all give 2^63.
TEST(FormulaValueTest, DoubleToIntegerImageTruncatesAndSaturates) {
  const struct {
    double d;
    uint64_t image;
  } cases[] = {
      {0.0, 0},
      {3.7, 3},
      {-3.7, UINT64_MAX - 2},  // 2^64 - 3
      {-1.0, UINT64_MAX},
      {9223372036854775808.0, kTwo63},
      {12345678901234567890.0, 12345678901234567168u},  // between 2^63 and 2^64
      {18446744073709551616.0, kTwo63},                 // 2^64 saturates
      {1e20, kTwo63},
      {-1e20, kTwo63},
      {std::numeric_limits<double>::quiet_NaN(), kTwo63},
      {std::numeric_limits<double>::infinity(), kTwo63},
  };
  // Both readings are checked for every case, so GetInteger and ToUInt64 must agree on each
  // double.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(Num(c.d).GetInteger(), c.image);
    EXPECT_EQ(Num(c.d).ToUInt64(), c.image);
  }
}

// Anything outside the int32 range, NaN or an unsigned too large gives INT32_MIN, while an error
// value reads as 0 rather than as a failure.
TEST(FormulaValueTest, ToIntTruncatesTo32BitsOrGivesMinimum) {
  EXPECT_EQ(Num(2.9).ToInt(), 2);
  EXPECT_EQ(Num(-2.9).ToInt(), -2);
  EXPECT_EQ(Num(2147483647.0).ToInt(), 2147483647);
  EXPECT_EQ(Num(2147483648.0).ToInt(), INT32_MIN);
  EXPECT_EQ(Num(std::nan("")).ToInt(), INT32_MIN);
  EXPECT_EQ(U(UINT64_MAX).ToInt(), INT32_MIN);
  EXPECT_EQ(Txt("0x10").ToInt(), 16);  // the double reader knows 0x too
  EXPECT_DOUBLE_EQ(Txt("0x10.8").ToDouble(), 16.8);
  EXPECT_EQ(Txt("0x10").ToUInt64(), 16u);
  EXPECT_EQ(Txt("12.9").ToInt(), 12);
  EXPECT_EQ(Err(3).ToInt(), 0);
}

// The literal 18446744073709551615.0 rounds to 2^64 as a double, so GetNumber is expected to give
// that nearest double, while the text keeps all twenty digits.
TEST(FormulaValueTest, UnsignedKeepsItsFullRangeAsDouble) {
  const clsFormulaValue v = U(UINT64_MAX);
  EXPECT_EQ(v.GetNumber(), 18446744073709551615.0);
  EXPECT_GT(v.ToDouble(), 0);
  EXPECT_EQ(Str(v), "18446744073709551615");
  clsFormulaValue i;
  // SetInt stores a number kind, yet its integer image is the 64-bit two's-complement pattern: -5
  // gives 2^64 - 5.
  i.SetInt(-5);
  EXPECT_EQ(i.GetKind(), clsFormulaValue::kNumber);
  EXPECT_EQ(i.GetInteger(), static_cast<uint64_t>(-5));
  EXPECT_EQ(Str(i), "-5");
}

// The texts were computed apart from this library: C's "%-.10f" of the
// value (Python's % operator prints the same correctly rounded digits),
// trailing zeros and then a trailing point removed.
TEST(FormulaValueTest, NumbersPrintInTheShortestTenDecimalForm) {
  const struct {
    double d;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {2.0, "2"},
      {7.0, "7"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1.0 / 3, "0.3333333333"},
      {0.1 + 0.2, "0.3"},
      {1e14, "100000000000000"},
      {-1e14, "-100000000000000"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
      {1e16, "10000000000000000"},
      {2.5e-11, "0"},
      {-1e-11, "-0"},
      {123456.789, "123456.789"},
      // Every digit of the integer the double holds.
      {1e300,
       "1000000000000000052504760255204420248704468581108159154915854115"
       "5118024579889081957863713750804478640437044438328838781769425232"
       "3536043057564479218478670698284838720092657580373783023379478809"
       "0059368953234970799945081119038967640880074652742780142494579258"
       "788820056842838115669472196386865459400540160"},
  };
  // Each printed text must match the table exactly, including the sign kept on a negative value
  // that rounds to zero, such as -1e-11 giving "-0".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(Str(Num(c.d)), c.text);
  }
}

// Two unsigned operands stay unsigned and divide by truncation (5/2 is 2) and wrap (0-1 is
// UINT64_MAX); a double on either side makes a number, and texts add by their numeric reading,
// "abc" reading 0.
TEST(FormulaValueTest, ArithmeticKindsAndWrap) {
  clsFormulaValue a = U(5);
  a /= U(2);
  EXPECT_EQ(a.GetKind(), clsFormulaValue::kUInt64);
  EXPECT_EQ(a.GetInteger(), 2u);
  a = Num(5);
  a /= Num(2);
  EXPECT_EQ(Str(a), "2.5");
  a = U(0);
  a -= U(1);
  EXPECT_EQ(a.GetInteger(), UINT64_MAX);
  a = U(3);
  a += Num(0.5);
  EXPECT_EQ(a.GetKind(), clsFormulaValue::kNumber);
  EXPECT_EQ(Str(a), "3.5");
  a = Txt("2");
  a += Txt("3");
  EXPECT_EQ(a.GetKind(), clsFormulaValue::kNumber);
  EXPECT_EQ(Str(a), "5");
  a = Txt("abc");
  a += Num(1);
  EXPECT_EQ(Str(a), "1");
}

// A zero divisor of any kind, including a text that reads as zero, yields an error at position 0;
// between two errors the left one's position is kept, and an error on the right replaces the
// result, clearing its text and number.
TEST(FormulaValueTest, DivisionByZeroAndErrorsTaint) {
  for (const clsFormulaValue& divisor : {U(0), Num(0), Txt("abc")}) {
    clsFormulaValue a = Num(1);
    a /= divisor;
    EXPECT_TRUE(a.IsError());
    EXPECT_EQ(a.GetErrorPosition(), 0);
  }
  clsFormulaValue a = Err(4);
  a += Err(9);
  EXPECT_EQ(a.GetErrorPosition(), 4);  // the left error wins
  a = Num(1);
  a *= Err(9);
  EXPECT_TRUE(a.IsError());
  EXPECT_EQ(a.GetErrorPosition(), 9);
  EXPECT_EQ(a.GetText().GetLength(), 0);
  EXPECT_EQ(a.ToDouble(), 0);
}

// An error on the left of Concat survives, but one on the right is dropped; numbers join by their
// printed forms, so 1.5 and 7 give "1.57". Floor turns a text into a number yet leaves an unsigned
// value unsigned.
TEST(FormulaValueTest, ConcatAndFloor) {
  clsFormulaValue a = Err(2);
  a.Concat(Txt("x"));
  EXPECT_TRUE(a.IsError());
  a = Txt("x");
  a.Concat(Err(2));
  EXPECT_EQ(a.GetKind(), clsFormulaValue::kText);
  EXPECT_EQ(Str(a), "x");
  a = Num(1.5);
  a.Concat(U(7));
  EXPECT_EQ(Str(a), "1.57");
  a = Txt("2.7");
  a.Floor();
  EXPECT_EQ(a.GetKind(), clsFormulaValue::kNumber);
  EXPECT_EQ(Str(a), "2");
  a = U(9);
  a.Floor();
  EXPECT_EQ(a.GetKind(), clsFormulaValue::kUInt64);
}

// The left operand's kind decides: text against text ignores case, text "3.0" against number 3
// compares as texts and differs, while number 3 against text "3.0" reads the text as 3. An error
// sorts below number 0 yet equals itself.
TEST(FormulaValueTest, CompareByTheLeftKind) {
  EXPECT_EQ(Txt("ABC").Compare(Txt("abc")), 0);
  EXPECT_EQ(Num(3).Compare(Txt("3")), 0);
  EXPECT_EQ(Txt("3").Compare(Num(3)), 0);
  EXPECT_NE(Txt("3.0").Compare(Num(3)), 0);
  EXPECT_EQ(Num(3).Compare(Txt("3.0")), 0);
  EXPECT_GT(Num(0.9).Compare(Num(0)), 0);
  EXPECT_LT(Num(1.2).Compare(Num(1.5)), 0);
  EXPECT_GT(U(kTwo63).Compare(U(1)), 0);
  EXPECT_LT(Err(0).Compare(Num(0)), 0);
  const clsFormulaValue self = Err(1);
  EXPECT_EQ(self.Compare(self), 0);
  clsFormulaValue empty;  // a text without buffer is the empty text
  EXPECT_EQ(empty.Compare(Txt("")), 0);
  EXPECT_LT(empty.Compare(Txt("a")), 0);
}

// An error on either side makes ==, !=, And and Or all false.
TEST(FormulaValueTest, ErrorsAreNeitherEqualNorUnequal) {
  EXPECT_FALSE(Err(0) == Num(0));
  EXPECT_FALSE(Err(0) != Num(0));
  EXPECT_FALSE(Num(0) == Err(0));
  EXPECT_FALSE(Num(0) != Err(0));
  EXPECT_FALSE(Num(1).And(Err(0)));
  EXPECT_FALSE(Num(1).Or(Err(0)));
}

// And and Or read both sides as numbers: NaN counts as nonzero, "0x1" reads 1 and a non-numeric
// text reads 0.
TEST(FormulaValueTest, AndOrReadNumbers) {
  EXPECT_TRUE(Num(1).And(Txt("2")));
  EXPECT_FALSE(Num(1).And(Txt("x")));  // a text that is no number reads 0
  EXPECT_TRUE(Num(std::nan("")).And(Num(1)));
  EXPECT_TRUE(U(0).Or(Txt("0x1")));
  EXPECT_FALSE(U(0).Or(Num(0)));
}

// Assignment takes the right side's kind and resets the other fields, so no stale text, number or
// error position survives; Length counts the printed characters, 3 for 1.5 and 0 for an error.
TEST(FormulaValueTest, AssignmentCopiesByKind) {
  clsFormulaValue a = Txt("keep");
  a = Num(2);
  EXPECT_EQ(a.GetText().GetLength(), 0);
  a = Err(5);
  EXPECT_EQ(a.GetErrorPosition(), 5);
  a = Txt("t");
  EXPECT_EQ(a.GetErrorPosition(), 0);
  EXPECT_EQ(a.GetNumber(), 0);
  const clsFormulaValue& same = a;
  a = same;
  EXPECT_EQ(Str(a), "t");
  clsFormulaValue r;
  r.SetRange(clsString("A1:B2"));
  EXPECT_EQ(r.GetKind(), clsFormulaValue::kRange);
  EXPECT_EQ(Str(r), "A1:B2");
  EXPECT_EQ(r.Length(), 5);
  EXPECT_EQ(Num(1.5).Length(), 3);
  EXPECT_EQ(Err(1).Length(), 0);
}

}  // namespace
}  // namespace velmora
