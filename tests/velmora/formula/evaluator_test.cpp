// The evaluator frame applied directly to a prepared value stack: operand
// counting, unary and binary minus, where results go and which errors the
// frame raises with which position.

#include <string>

#include "gtest/gtest.h"
#include "formula_cases.h"
#include "tests/velmora/test_util.h"

namespace velmora {
namespace {

std::string Str(const clsFormulaValue& v) { return velmora::Str(v.ToString()); }

class EvaluatorTest : public FormulaTest {
 protected:
  void SetUp() override { state().Reset(); }
  clsExpressionState& state() { return *parser.GetState(); }
  clsStack& stack() { return state().stack; }
  void Push(double d) {
    clsFormulaValue v;
    v.SetDouble(d);
    ASSERT_TRUE(stack().Push(v));
  }
  int Apply(int32_t code, int32_t stackIndex, int32_t position = 7) {
    return parser.Evaluate(stack(), clsPendingEntry{code, 0, stackIndex, position}, false);
  }
};

TEST_F(EvaluatorTest, BinaryMinusWritesIntoTheLeftOperand) {
  Push(2);
  Push(3);
  EXPECT_EQ(Apply('-', 1), 0);
  ASSERT_EQ(stack().GetCount(), 1);
  EXPECT_EQ(Str(*stack().Slot(0)), "-1");
  EXPECT_EQ(state().topIndex, 1);
  EXPECT_EQ(state().baseIndex, 1);
}

TEST_F(EvaluatorTest, UnaryMinusOnTheOnlyValueOrWithNothingAfterTheEntry) {
  Push(5);
  EXPECT_EQ(Apply('-', 0), 0);
  EXPECT_EQ(Str(*stack().Slot(0)), "-5");
  Push(4);
  EXPECT_EQ(Apply('-', 2), 0);  // no value after the entry: unary on the top
  ASSERT_EQ(stack().GetCount(), 2);
  EXPECT_EQ(Str(*stack().Slot(1)), "-4");
}

TEST_F(EvaluatorTest, FrameErrorsCarryTheEntryPosition) {
  Push(5);
  EXPECT_EQ(Apply('*', 0, 3), kErrMissingParameter);
  EXPECT_EQ(state().errorCode, kErrMissingParameter);
  EXPECT_EQ(state().errorPosition, 3);
  EXPECT_EQ(stack().GetCount(), 1);  // the stack keeps what it held
  Push(6);
  Push(7);
  EXPECT_EQ(Apply('=', 1, 4), kErrParameterCount);  // two values after the entry
  EXPECT_EQ(state().errorPosition, 4);
  EXPECT_EQ(Apply(clsParser::fnWordAnd, 1, 5), kErrParameterCount);
  EXPECT_EQ(Apply(clsParser::fnWordNot, 3, 6), kErrParameterCount);
  EXPECT_EQ(stack().GetCount(), 3);
}

// The frame fails a count outside the function's row with error 8 before
// any handler runs; a row open to every count leaves the failure to the
// handler, which gives its own code or an error value.
TEST_F(EvaluatorTest, FunctionCountsAreCheckedAgainstTheRow) {
  struct Case {
    int32_t code;
    int32_t argc;
    int error;
  };
  const Case cases[] = {
      {clsParser::fnFSQR, 2, kErrParameterCount},
      {clsParser::fnFMID, 1, kErrParameterCount},
      {clsParser::fnFS, 0, kErrParameterCount},
      {clsParser::fnFDIST, 5, kErrParameterCount},
      {clsParser::fnFE, 2, kErrFEParameters},
      {clsParser::fnFMACRO, 0, kErrMacro},
      {clsParser::fnFMACROCLEAR, 1, kErrMacro},
      {clsParser::fnUnnamed276, 1, kErrUnknownFunction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SetUp();
    Push(9);
    for (int32_t i = 0; i < c.argc; ++i) Push(4);
    EXPECT_EQ(Apply(c.code, 1, 11), c.error);
    EXPECT_EQ(state().errorPosition, 11);
    ASSERT_EQ(stack().GetCount(), 1 + c.argc);  // nothing consumed
    EXPECT_EQ(Str(*stack().Slot(0)), "9");
  }
  // FT with one argument: an error value in place of the argument.
  SetUp();
  Push(4);
  EXPECT_EQ(Apply(clsParser::fnFT, 0), 0);
  ASSERT_EQ(stack().GetCount(), 1);
  EXPECT_TRUE(stack().Slot(0)->IsError());
  // FSCRIPT with two arguments runs nothing and gives 0.
  Push(4);
  EXPECT_EQ(Apply(clsParser::fnFSCRIPT, 0), 0);
  ASSERT_EQ(stack().GetCount(), 1);
  EXPECT_EQ(Str(*stack().Slot(0)), "0");
}

TEST_F(EvaluatorTest, EmptyStackIsAnErrorForEveryOperator) {
  // The arithmetic operators miss their operand; a comparison and the
  // concatenation count their arguments first.
  const struct {
    char op;
    int code;
  } cases[] = {
      {'-', kErrMissingParameter}, {'~', kErrMissingParameter}, {'+', kErrMissingParameter},
      {'*', kErrMissingParameter}, {'^', kErrMissingParameter}, {'=', kErrParameterCount},
      {'&', kErrParameterCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Apply(c.op, 0), c.code);
    EXPECT_EQ(stack().GetCount(), 0);
  }
}

TEST_F(EvaluatorTest, NoArchiveLeavesThePositionAlone) {
  clsParser bare(nullptr);
  clsExpressionState& s = *bare.GetState();
  s.errorPosition = 9;
  clsFormulaValue v;
  v.SetDouble(1);
  s.stack.Push(v);
  s.stack.Push(v);
  EXPECT_EQ(bare.Evaluate(s.stack, clsPendingEntry{'+', 0, 1, 2}, false), kErrArchiveClosed);
  EXPECT_EQ(s.errorCode, kErrArchiveClosed);
  EXPECT_EQ(s.errorPosition, 9);
  EXPECT_EQ(s.stack.GetCount(), 2);
}

}  // namespace
}  // namespace velmora
