// Compute from formula text to result text or error, through the current
// user of a real archive: priorities, literals, operators, the number
// format, every error the scan and the operators raise, and the bounds.

#include <string>

#include "formula_cases.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

// Each case also names the text GetError gives afterwards.
using ComputeTest = FormulaTest;

TEST_F(ComputeTest, PrioritiesFollowTheOperatorTable) {
  const FormulaCase cases[] = {
      {"1+2*3", "7", 0, "Ok"},
      {"10-2*3", "24", 0, "Ok"},  // minus binds tighter than times
      {"2*3-1", "4", 0, "Ok"},
      {"6/3-1", "3", 0, "Ok"},
      {"2*3+1", "7", 0, "Ok"},
      {"10-2+3", "11", 0, "Ok"},
      {"2^3^2", "64", 0, "Ok"},  // left to right
      {"2*3^2", "18", 0, "Ok"},
      {"1+-2", "-1", 0, "Ok"},  // +- is a minus with the priority of plus
      {"2*3+-1", "5", 0, "Ok"},
      {"1+2=3", "1", 0, "Ok"},
      {"1<2=1", "1", 0, "Ok"},  // comparison before equality
      {"(1+2)*3", "9", 0, "Ok"},
      {"2*(3-1)", "4", 0, "Ok"},
      {"-3", "-3", 0, "Ok"},
      {"'a'&1+2", "a3", 0, "Ok"},
      {"1+2\r\n", "3", 0, "Ok"},
      {"1 + 2 ", "3", 0, "Ok"},
      {"\t1+\n2", "3", 0, "Ok"},
  };
  Check(cases);
}

TEST_F(ComputeTest, MinusBeforeATimesIsBinaryAndLeavesTheTimesWithoutOperand) {
  // In 2*-3 the minus applies first as 2 - 3; the times then has nothing
  // after its entry.
  Check({"2*-3", "", 16, "Missing some parameter or bad )(: 2*-3"});
  Check({"1+(-2)", "", 16, "Missing some parameter or bad )(: 1+(-2)"});
}

TEST_F(ComputeTest, LiteralForms) {
  const FormulaCase cases[] = {
      {"0x10", "16", 0, "Ok"},
      {"0b101", "5", 0, "Ok"},
      {"10b1", "1", 0, "Ok"},    // the prefix at position 1 switches to base 2
      {"1e5", "1", 0, "Ok"},     // an exponent only after a fraction
      {"1.0e5", "100000", 0, "Ok"},
      {"1.5E2", "150", 0, "Ok"},
      {"1,5", "", 6, "Missing operator or too many parameters: 1,5"},  // a comma separates
      {"'1,5'", "1,5", 0, "Ok"}, // a quoted literal stays text
      {"'1,5'+1", "2.5", 0, "Ok"},
      {"007", "7", 0, "Ok"},
      {"1.5", "1.5", 0, "Ok"},
      {"1abc", "1", 0, "Ok"},
      {".5", "0.5", 0, "Ok"},
      {"!x", "0", 0, "Ok"},      // punctuation starts a number
      {"'it''s'", "it's", 0, "Ok"},
      {"\"say \"\"hi\"\"\"", "say \"hi\"", 0, "Ok"},
      {"\"\"", "", 0, "Ok"},
      {"'a'ignored&1", "a1", 0, "Ok"},  // text after a closing quote is skipped
      {"'lost'x'kept'", "kept", 0, "Ok"},  // a second literal replaces the first
      {"'a' 'b'", "", 6, "Missing operator or too many parameters: 'a' 'b'"},
      {"A1:B3", "A1:B3", 0, "Ok"},
      {"abc+1", "", 4, "Unknown variable: abc+1"},
  };
  Check(cases);
}

TEST_F(ComputeTest, TwoCharacterOperators) {
  const FormulaCase cases[] = {
      {"'Hello'#'ELL'", "1", 0, "Ok"},
      {"'Hello'#!'ELL'", "0", 0, "Ok"},
      {"'Hello'#!'x'", "1", 0, "Ok"},
      {"'Hello'#<'he'", "1", 0, "Ok"},
      {"'Hello'#>'LO'", "1", 0, "Ok"},
      {"'Hello'#>'he'", "0", 0, "Ok"},
      {"'Hello'#%'h%o'", "1", 0, "Ok"},
      {"12#&10", "8", 0, "Ok"},
      {"12#|10", "14", 0, "Ok"},
      {"12#^10", "6", 0, "Ok"},
      {"1<=1", "1", 0, "Ok"},
      {"2<=1", "0", 0, "Ok"},
      {"1>=2", "0", 0, "Ok"},
      {"2>=2", "1", 0, "Ok"},
      {"1<>2", "1", 0, "Ok"},
      {"1<>1", "0", 0, "Ok"},
      {"1>>2", "?", 0, "Ok"},  // folded, but no operation: the text "?"
      {"1<2", "1", 0, "Ok"},
      {"2>1", "1", 0, "Ok"},
      {"1#2", "0", 0, "Ok"},
      {"'x'#''", "1", 0, "Ok"},
  };
  Check(cases);
}

TEST_F(ComputeTest, ArithmeticAndOtherOperators) {
  const FormulaCase cases[] = {
      {"7\\2", "3", 0, "Ok"},
      {"0-7\\2", "-4", 0, "Ok"},
      {"2^10", "1024", 0, "Ok"},
      {"5/2", "2.5", 0, "Ok"},
      {"0x5/0x2", "2", 0, "Ok"},   // unsigned quotient
      {"0x0-0x1", "18446744073709551615", 0, "Ok"},  // wraps modulo 2^64
      {"0xFFFFFFFFFFFFFFFF+0x2", "1", 0, "Ok"},
      {"0x100000000*0x100000000", "0", 0, "Ok"},
      {"'2'+'3'", "5", 0, "Ok"},
      {"'2'&'3'", "23", 0, "Ok"},
      {"'abc'+1", "1", 0, "Ok"},
      {"~0", "18446744073709551615", 0, "Ok"},
      {"~0x0F#&0xFF", "240", 0, "Ok"},
      {"NOT 0", "1", 0, "Ok"},
      {"NOT 'x'", "0", 0, "Ok"},
      {"NOT '0'", "1", 0, "Ok"},
      {"NOT 0.5", "0", 0, "Ok"},  // the sign of the difference: 0.5 is not 0
      {"1=1 AND 2=2", "1", 0, "Ok"},
      {"1=1 AND 2=3", "0", 0, "Ok"},
      {"0 OR 2", "1", 0, "Ok"},
      {"NOT 1=2", "1", 0, "Ok"},
      {"1/0 AND 1", "0", 0, "Ok"},  // an error operand makes AND false
      {"'abc'='ABC'", "1", 0, "Ok"},
      {"1/0=1", "0", 0, "Ok"},
      {"1/0<>1", "0", 0, "Ok"},  // an error is neither equal nor unequal
      {"1/0<1", "0", 0, "Ok"},
      {"1<1/0", "0", 0, "Ok"},
      {"'x'&1/0", "x", 0, "Ok"},  // an error on the right adds nothing
  };
  Check(cases);
}

TEST_F(ComputeTest, ComparisonFollowsTheLeftOperand) {
  const FormulaCase cases[] = {
      {"'3'=3", "1", 0, "Ok"},    // text against the text of 3
      {"'3.0'=3", "0", 0, "Ok"},  // "3.0" is not the text "3"
      {"3='3.0'", "1", 0, "Ok"},  // a number against the text read as a number
      {"0.9>0", "1", 0, "Ok"},
      {"1.2<1.5", "1", 0, "Ok"},
      {"0x8000000000000000>0x1", "1", 0, "Ok"},
      {"'b'>'A'", "1", 0, "Ok"},
  };
  Check(cases);
}

TEST_F(ComputeTest, NumberFormat) {
  const FormulaCase cases[] = {
      {"1/3", "0.3333333333", 0, "Ok"},
      {"2.0", "2", 0, "Ok"},
      {"0.1+0.2", "0.3", 0, "Ok"},
      {"0-1/100000000000", "-0", 0, "Ok"},  // ten decimals keep the sign only
      {"~0", "18446744073709551615", 0, "Ok"},
      {"0", "0", 0, "Ok"},
      {"2^63", "9223372036854775808", 0, "Ok"},
  };
  Check(cases);
  // 10^300 has 301 digits before the point and does not overrun anything.
  const std::string big = Result("10^300");
  ASSERT_EQ(big.size(), 301u);
  EXPECT_EQ(big.substr(0, 2), "10");
  EXPECT_EQ(Result("0-1*10^300").size(), 302u);
}

TEST_F(ComputeTest, EveryScanAndOperatorError) {
  const FormulaCase cases[] = {
      {"AND 1", "", 2, "clsParser error: AND 1"},
      {"XYZ(1)", "", 3, "Unknown function: XYZ(1)"},
      {"1+XYZ(1)", "", 3, "Unknown function: XYZ(1)"},
      {"SUM (1,2)", "", 4, "Unknown variable: SUM (1,2)"},
      {"1+nosuch", "", 4, "Unknown variable: nosuch"},
      {"(1", "", 5, "Bad (((...))): (1"},
      {"1)", "", 5, "Bad (((...))): 1)"},
      {"1 2", "", 6, "Missing operator or too many parameters: 1 2"},
      {" ", "", 6, "Missing operator or too many parameters:  "},
      {"1=(2,3)", "", 8, "Too many or missing parameters: 1=(2,3)"},
      {"1 AND (2,3)", "", 8, "Too many or missing parameters: AND (2,3)"},
      {"1/0", "", 14, "Error in Function: 1/0"},
      {"7\\0", "", 14, "Error in Function: 7\\0"},
      {"1+", "", 16, "Missing some parameter or bad )(: 1+"},
      {"*2", "", 16, "Missing some parameter or bad )(: *2"},
      {"1+2*", "", 16, "Missing some parameter or bad )(: 1+2*"},
      {"'abc", "", 17, "Missing last \": 'abc"},
      {"1+\"x", "", 17, "Missing last \": 1+\"x"},
  };
  Check(cases);
}

TEST_F(ComputeTest, ParserWithoutArchiveAppliesNothing) {
  clsParser bare(nullptr);
  clsString out;
  EXPECT_EQ(bare.Compute(clsString("1+2"), out, false), 7);
  clsString message;
  EXPECT_EQ(bare.GetError(message), 7);
  EXPECT_STREQ(message.GetBuffer(), "Archive is closed: 1+2");
  EXPECT_EQ(bare.Compute(clsString("'lit'"), out, false), 0);
  EXPECT_STREQ(out.GetBuffer(), "lit");
  EXPECT_EQ(bare.Compute(clsString("(1)"), out, false), 7);  // even a parenthesis applies
}

TEST_F(ComputeTest, EmptyFormulaSucceedsAndClearsAnEarlierError) {
  Check({"1+", "", 16, "Missing some parameter or bad )(: 1+"});
  Check({"", "", 0, "Ok"});
  Check({"nosuch", "", 4, "Unknown variable: nosuch"});
  Check({"1", "1", 0, "Ok"});
  // A later failure whose scan sets no position quotes the whole formula,
  // not the position of an earlier failure.
  Check({"1+nosuch", "", 4, "Unknown variable: nosuch"});
  Check({"1 2", "", 6, "Missing operator or too many parameters: 1 2"});
}

TEST_F(ComputeTest, ResultAndFormulaMustDiffer) {
  clsString same("1+1");
  EXPECT_THROW(parser.Compute(same, same, false), const char*);
}

TEST_F(ComputeTest, VariablesOfTheScopes) {
  clsFormulaValue v;
  v.SetDouble(2);
  parser.SetVariable(clsString("x"), v);
  v.SetText("txt");
  parser.SetVariable(clsString("$t.x"), v);
  const FormulaCase cases[] = {
      {"X*3", "6", 0, "Ok"},
      {"$t.$x", "txt", 0, "Ok"},  // looked up as $t.x
      {"CR&LF=CRLF", "1", 0, "Ok"},
      {"FSET", "", 4, "Unknown variable: FSET"},
  };
  Check(cases);
}

TEST_F(ComputeTest, ValueStackIsBoundedNotTruncated) {
  // 600 arguments do not fit the stack: an error, never a wrong sum.
  std::string formula = "SUM(";
  for (int i = 0; i < 600; ++i) formula += i == 0 ? "1" : ",1";
  formula += ")";
  clsString out;
  EXPECT_EQ(parser.Compute(clsString(formula.c_str()), out, false), kErrValueCount);
  EXPECT_EQ(out.GetLength(), 0);
  // 511 values fit (and then are too many for a result); the 512th is
  // refused where it stands.
  std::string ones = "1";
  for (int i = 1; i < kMaxValues; ++i) ones += " 1";
  const std::string message = "Missing operator or too many parameters: " + ones;
  Check({ones.c_str(), "", kErrValueCount, message.c_str()});
  const std::string more = ones + " 2";
  Check({more.c_str(), "", kErrValueCount, "Missing operator or too many parameters: 2"});
}

TEST_F(ComputeTest, DeepNestingFailsCleanly) {
  // Each parenthesis keeps a pending entry: past the table, error 5.
  const std::string deep = std::string(600, '(') + "1" + std::string(600, ')');
  clsString out;
  EXPECT_EQ(parser.Compute(clsString(deep.c_str()), out, false), kErrParentheses);
  // Well within the table the same shape computes.
  const std::string fine = std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_EQ(Result(fine), "1");
  // Long flat formulas keep few pending entries and compute.
  std::string flat = "0";
  for (int i = 0; i < 20000; ++i) flat += "+1";
  EXPECT_EQ(Result(flat), "20000");
}

TEST_F(ComputeTest, EmptyStackPopsAreErrorsNotValues) {
  const FormulaCase cases[] = {
      {"--1", "", 16, "Missing some parameter or bad )(: --1"},
      {"-", "", 16, "Missing some parameter or bad )(: -"},
      {"~", "", 16, "Missing some parameter or bad )(: ~"},
  };
  Check(cases);
}

TEST_F(ComputeTest, ConcatenationIsBounded) {
  clsFormulaValue v;
  v.SetString(clsString('x', kMaxTextLength / 2 + 1));
  parser.SetVariable(clsString("big"), v);
  clsString out;
  EXPECT_EQ(parser.Compute(clsString("big&big"), out, false), kErrFunction);
  EXPECT_EQ(out.GetLength(), 0);
}

}  // namespace
}  // namespace velmora
