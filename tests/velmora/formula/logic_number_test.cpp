// Logic and number functions, computed through whole formulas.
//
// A negative number in a later argument is written 0-x: a minus with a
// value below it on the stack subtracts from the previous argument.

#include <gtest/gtest.h>

#include "tests/velmora/formula/formula_cases.h"

namespace velmora {
namespace {

using LogicNumberTest = FormulaTest;

TEST_F(LogicNumberTest, IfChoosesByItsOwnTruth) {
  const FormulaCase cases[] = {
      {"IF(0.5, 'a', 'b')", "b", 0},   // a number between -1 and 1 is false
      {"IF(-0.9, 'a', 'b')", "b", 0},
      {"IF(1, 'a', 'b')", "a", 0},
      {"IF(-1, 'a', 'b')", "a", 0},
      {"IF('', 'a', 'b')", "a", 0},    // every text but "0" is true
      {"IF('0', 'a', 'b')", "b", 0},
      {"IF('x', 'a', 'b')", "a", 0},
      {"IF(0x0, 'a', 'b')", "b", 0},
      {"IF(0x2, 'a', 'b')", "a", 0},
      {"IF(1/0, 'a', 'b')", "b", 0},   // an error condition is false
      {"IF(1, 1/0, 2)", "", 14},       // the chosen error is kept
      {"IF(1, 'a')", "", 8},
      {"IF(1, 'a', 'b', 'c')", "", 8},
  };
  Check(cases);
  EXPECT_EQ(KindOf("IF(1, 0x10, 2)"), clsFormulaValue::kUInt64);
  EXPECT_EQ(KindOf("IF(0, 0x10, '2')"), clsFormulaValue::kText);
}

TEST_F(LogicNumberTest, AndOrNot) {
  const FormulaCase cases[] = {
      {"AND(1, 2, 0)", "0", 0},
      {"AND(1, 2)", "1", 0},
      {"AND('abc')", "0", 0},          // a text that is no number reads 0
      {"AND(FASIN(2))", "1", 0},       // NaN counts as non-zero
      {"OR(0, 'x', 3)", "1", 0},
      {"OR(0, 'x')", "0", 0},
      {"NOT(0, 0)", "1", 0},
      {"NOT(0, 1)", "0", 0},
      {"AND()", "", 8},
      {"OR()", "", 8},
      {"NOT()", "", 8},
  };
  Check(cases);
  EXPECT_EQ(KindOf("AND(1)"), clsFormulaValue::kNumber);
}

TEST_F(LogicNumberTest, SumMinMaxAvg) {
  const FormulaCase cases[] = {
      {"SUM('2', 3)", "5", 0},
      {"SUM(1, 2, 3.5, 'x')", "6.5", 0},
      {"SUM()", "", 6},                // no value is left
      {"SUM(1, A1:B2)", "1", 0},       // a range without its sheet adds 0
      {"MIN(3, 1.5, 2)", "1.5", 0},
      {"MIN('abc', 0-2)", "-2", 0},
      {"MAX(3, 1.5, 2)", "3", 0},
      {"MAX()", "", 6},
      {"AVG(1, 2)", "1.5", 0},
      {"AVG(1, 2, 4)", "2.3333333333", 0},
  };
  Check(cases);
  EXPECT_EQ(KindOf("SUM(0x1, 0x2)"), clsFormulaValue::kNumber);
  EXPECT_EQ(KindOf("MIN(1, 2)"), clsFormulaValue::kText);
  EXPECT_EQ(KindOf("AVG(1, 2)"), clsFormulaValue::kText);
}

TEST_F(LogicNumberTest, RoundingToDecimals) {
  const FormulaCase cases[] = {
      {"ROUND(2.345, 2)", "2.35", 0},  // the product 234.5 is exact in doubles
      {"ROUND(2.355, 2)", "2.36", 0},
      {"ROUND(-2.5, 0)", "-3", 0},
      {"ROUND(2.4, 0)", "2", 0},
      {"ROUND(1234.5678, 10)", "1234.5678", 0},
      {"ROUNDUP(-2.1, 0)", "-2", 0},
      {"ROUNDUP(1.231, 2)", "1.24", 0},
      {"ROUNDDOWN(-2.1, 0)", "-3", 0},
      {"ROUNDDOWN(1.239, 2)", "1.23", 0},
      {"ROUND(1, 11)", "", 12},
      {"ROUND(1, 0-1)", "", 12},
      {"ROUNDUP(1, 11)", "", 12},
      {"ROUNDDOWN(1, 0-1)", "", 12},
      {"ROUND(1)", "", 8},
  };
  Check(cases);
  // Scaling 1e300 by 10^10 overflows: the value has no decimals to round
  // and stays itself instead of becoming NaN or infinity.
  const FormulaCase huge[] = {
      {"ROUND(1.0e300, 10)/1.0e300", "1", 0},
      {"ROUNDUP(1.0e300, 10)/1.0e300", "1", 0},
      {"ROUNDDOWN(0-1.0e300, 10)/1.0e300", "-1", 0},
  };
  Check(huge);
}

TEST_F(LogicNumberTest, Mathematics) {
  const FormulaCase cases[] = {
      {"FABS(0-2.5)", "2.5", 0},
      {"FSIN(0)", "0", 0},
      {"FCOS(0)", "1", 0},
      {"FTAN(0)", "0", 0},
      {"FASIN(1)", "1.5707963268", 0},
      {"FACOS(1)", "0", 0},
      {"FATAN(1)*4", "3.1415926536", 0},
      {"FRAD(180)", "3.1415926536", 0},
      {"FDEG(FATAN(1))", "45", 0},
      {"FSQR(16)", "4", 0},
      {"FSQR(0)", "0", 0},
      {"FSQR(0-1)", "", 19},
      {"FDIST(0, 0, 0, 3, 4, 0)", "5", 0},
      {"FDIST(1, 1, 1, 1, 1)", "", 8},
      {"FN('12abc')", "12", 0},
      {"FN()", "", 6},
      {"FSIN()", "", 8},
      {"FABS(1, 2)", "", 8},
  };
  Check(cases);
  EXPECT_EQ(KindOf("FN(0x10)"), clsFormulaValue::kNumber);
}

TEST_F(LogicNumberTest, IntegerRoundingAndRemainders) {
  const FormulaCase cases[] = {
      {"FINT(2.5)", "3", 0},
      {"FINT(2.4)", "2", 0},
      {"FINT(0-2.5)", "-3", 0},
      {"FINT(0-2.4)", "-2", 0},
      {"FINT(2.7, 0-1)", "2", 0},
      {"FINT(2.1, 1)", "3", 0},
      {"FINT(2.7, 5)", "0", 0},        // an unknown mode gives 0
      {"FINT(2.7, 0-1, 9)", "3", 0},   // three arguments: mode 0
      {"FINT(1.0e10)", "-2147483648", 0},
      {"FINT()", "", 8},
      {"FMOD(7, 3)", "1", 0},
      {"FMOD(0-7, 3)", "-1", 0},
      {"FMOD(7, 0)", "", 20},
      {"FMOD(7)", "", 8},
      {"FROUND(2.5)", "3", 0},
      {"FROUND(17, 5)", "15", 0},
      {"FROUND(0-17, 5)", "-15", 0},
      {"FROUND(7, 0)", "", 20},
      {"FROUND()", "", 8},
      {"FROUND(1, 2, 3)", "", 8},
  };
  Check(cases);
  EXPECT_EQ(KindOf("FINT(2.5)"), clsFormulaValue::kNumber);
}

TEST_F(LogicNumberTest, CurrencyTextFollowsTheNumberFormat) {
  const FormulaCase plain[] = {
      {"FCURR(1234567.891)", "1,234,567.89", 0},
      {"FCURR(123.45)", "123.45", 0},
      {"FCURR(1000)", "1,000.00", 0},
      {"FCURR(0-0.005)", "-0.01", 0},
      {"FCURR(0)", "0.00", 0},
      {"FCURR()", "", 8},
      {"FDPIC()", "", 8},
  };
  Check(plain);
  EXPECT_EQ(Result("FDPIC(1)"), "1");  // the argument stays the result
  EXPECT_EQ(Result("FCURR(1234567.891)"), "1.234.567,89");
  EXPECT_EQ(Result("FCURR(1000)"), "1.000,00");
  EXPECT_EQ(Result("FDPIC('x')"), "x");  // reads 0: the plain format again
  EXPECT_EQ(Result("FCURR(1234567.891)"), "1,234,567.89");
}

TEST_F(LogicNumberTest, ErrorsQuoteTheFunction) {
  std::string result;
  EXPECT_EQ(Run("1+FSQR(0-1)", result), 19);
  EXPECT_EQ(ErrorText(), "Value<0 in sqrt: FSQR(0-1)");
  EXPECT_EQ(Run("2*IF(1, 2)", result), 8);
  EXPECT_EQ(ErrorText(), "Too many or missing parameters: IF(1, 2)");
  EXPECT_EQ(Run("1+ROUND(1, 11)", result), 12);
  EXPECT_EQ(ErrorText(), "Bad parameter 2 for Function: ROUND(1, 11)");
}

}  // namespace
}  // namespace velmora
