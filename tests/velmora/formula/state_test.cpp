// The value stack, variable scopes and the parser's stack of expression
// states.

#include "velmora/formula/state.h"

#include "gtest/gtest.h"
#include "formula_cases.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/parser.h"
#include "tests/velmora/test_util.h"

namespace velmora {
namespace {

clsFormulaValue Txt(const char* s) {
  clsFormulaValue v;
  v.SetText(s);
  return v;
}

TEST(ValueStackTest, HoldsAtMost511AndNeverPopsBelowEmpty) {
  clsStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.GetCount(), 0);
  for (int i = 0; i < kMaxValues; ++i) ASSERT_TRUE(stack.Push(Txt("v")));
  EXPECT_FALSE(stack.Push(Txt("w")));
  EXPECT_EQ(stack.GetCount(), kMaxValues);
  // The free slot above the top still exists.
  stack.FreeSlot().SetText("free");
  EXPECT_FALSE(stack.Commit());
  clsFormulaValue* top = stack.Pop();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Str(top->GetText()), "v");
  stack.Drop(1000);
  EXPECT_EQ(stack.GetCount(), 0);
}

TEST(VariabiliTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  clsVariabili scope;
  scope.Set(clsString("abc"), Txt("1"));
  scope.Set(clsString("ABC"), Txt("2"));
  scope.Set(clsString("b"), Txt("3"));
  EXPECT_EQ(scope.GetCount(), 2);
  const int32_t i = scope.Find(clsString("aBc"));
  ASSERT_GE(i, 0);
  EXPECT_EQ(Str(scope.GetValue(i).GetText()), "2");
  EXPECT_EQ(Str(scope.GetName(i)), "abc");
  EXPECT_EQ(scope.Find(clsString("zz")), -1);
  EXPECT_EQ(Str(scope.GetValue(-1).GetText()), "");
  EXPECT_EQ(Str(scope.GetName(7)), "");
  EXPECT_EQ(Str(scope.ListSymbols(clsString(","), clsString(), false, false)), "abc,b");
  EXPECT_EQ(Str(scope.ListSymbols(clsString(";"), clsString(), true, false)), "abc=2;b=3");
  EXPECT_EQ(Str(scope.ListSymbols(clsString(","), clsString("B"), false, false)), "abc,b");
  EXPECT_EQ(Str(scope.ListSymbols(clsString(","), clsString("c"), false, false)), "abc");
  EXPECT_EQ(Str(scope.ListSymbols(clsString(","), clsString("c"), false, true)), "abc,b");
}

using ParserStateTest = FormulaTest;

TEST_F(ParserStateTest, InnerScopeHidesOuterUntilLeft) {
  parser.GetScope(0)->Set(clsString("x"), Txt("global"));
  parser.PushScope();
  parser.SetVariable(clsString("X"), Txt("inner"));
  clsFormulaValue v;
  ASSERT_TRUE(parser.GetVariable(clsString("x"), v));
  EXPECT_EQ(Str(v.GetText()), "inner");
  parser.PopScope();
  ASSERT_TRUE(parser.GetVariable(clsString("x"), v));
  EXPECT_EQ(Str(v.GetText()), "global");
  // The global scope is never left.
  parser.PopScope();
  parser.PopScope();
  EXPECT_EQ(parser.GetScopeIndex(), 0);
  EXPECT_FALSE(parser.GetVariable(clsString("nosuch"), v));
  EXPECT_EQ(Str(v.GetText()), "global");  // unchanged
}

TEST_F(ParserStateTest, DollarNamesLoseTheirInnerDollars) {
  parser.SetVariable(clsString("$t.x"), Txt("t"));
  int32_t index = -1;
  EXPECT_NE(parser.FindVariable(clsString("$t.$x"), index), nullptr);
  EXPECT_NE(parser.FindVariable(clsString("$$t.x"), index), nullptr);
  // Without a dot from the third character on, the name is taken as is.
  parser.SetVariable(clsString("$a$"), Txt("a"));
  EXPECT_NE(parser.FindVariable(clsString("$a$"), index), nullptr);
  EXPECT_EQ(parser.FindVariable(clsString("$.tx"), index), nullptr);
}

TEST_F(ParserStateTest, ResetVariablesKeepsOptionsAndMacros) {
  parser.SetVariable(clsString("gone"), Txt("1"));
  parser.SetOption(clsString("opt"), clsString("v"));
  parser.SetMacro(clsString("m"), clsString("1+1"));
  parser.ResetVariables();
  clsFormulaValue v;
  EXPECT_FALSE(parser.GetVariable(clsString("gone"), v));
  EXPECT_TRUE(parser.GetVariable(clsString("CRLF"), v));  // reloaded by the archive
  EXPECT_EQ(Str(v.GetText()), "\r\n");
  EXPECT_EQ(parser.GetScopeIndex(), 1);
  EXPECT_EQ(Str(parser.GetOption(clsString("OPT"))), "v");
  EXPECT_EQ(Str(parser.GetMacros().Lookup(clsString("M"))), "1+1");
}

TEST_F(ParserStateTest, PushAndPopStatesReuseLevels) {
  EXPECT_EQ(parser.GetDepth(), 0);
  clsExpressionState* outer = parser.GetState();
  parser.PopState();
  EXPECT_EQ(parser.GetDepth(), 0);
  EXPECT_EQ(parser.GetState(), outer);
  EXPECT_EQ(parser.PushState(), 1);
  clsExpressionState* inner = parser.GetState();
  EXPECT_NE(inner, outer);
  parser.PopState();
  EXPECT_EQ(parser.PushState(), 1);
  EXPECT_EQ(parser.GetState(), inner);  // kept for reuse
  parser.PopState();
}

TEST_F(ParserStateTest, NestingBeyondTheBoundIsRefused) {
  for (int depth = 1; depth < kMaxNesting; ++depth) ASSERT_EQ(parser.PushState(), depth);
  clsExpressionState* deepest = parser.GetState();
  EXPECT_EQ(parser.PushState(), -1);
  EXPECT_EQ(parser.GetState(), deepest);
  // A nested computation at the bound fails in the current state.
  clsString out("x");
  EXPECT_EQ(parser.ComputeCode(clsString("1+1"), out, false, true), kErrGeneric);
  EXPECT_EQ(out.GetLength(), 0);
  EXPECT_EQ(parser.GetDepth(), kMaxNesting - 1);
  // Not nested, the same level still computes.
  EXPECT_EQ(parser.ComputeCode(clsString("1+1"), out, false, false), 0);
  EXPECT_EQ(Str(out), "2");
  for (int depth = kMaxNesting - 1; depth > 0; --depth) parser.PopState();
  EXPECT_EQ(parser.GetDepth(), 0);
}

}  // namespace
}  // namespace velmora
