// The value stack, variable scopes and the parser's stack of expression
// states.

#include "velmora/formula/state.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "formula_cases.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/parser.h"
#include "tests/velmora/test_util.h"
#include "tests/watchdog.h"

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

// The listing is in CompareNoCase order whatever order the names came in:
// ASCII letters without case, a character above 127 before every ASCII
// one (also before the end of a shorter name), '_' before the letters.
TEST(VariabiliTest, ListingIsInNameOrderWhateverTheOrderOfArrival) {
  const std::vector<std::vector<const char*>> arrivals = {
      {"b", "A", "\xC3\xA9t\xC3\xA9", "_x", "a\x80", "B1", "Zed", "a2"},
      {"a2", "Zed", "B1", "a\x80", "_x", "\xC3\xA9t\xC3\xA9", "A", "b"},
      {"_x", "B1", "b", "a2", "A", "Zed", "\xC3\xA9t\xC3\xA9", "a\x80"},
  };
  for (const auto& names : arrivals) {
    clsVariabili scope;
    for (const char* name : names) scope.Set(clsString(name), Txt(name));
    EXPECT_EQ(Str(scope.ListSymbols(clsString(","), clsString(), false, false)),
              "\xC3\xA9t\xC3\xA9,_x,a\x80,A,a2,b,B1,Zed");
    // Each name's number reads its own value and name back.
    for (const char* name : names) {
      const int32_t i = scope.Find(clsString(name));
      ASSERT_GE(i, 0) << name;
      EXPECT_EQ(Str(scope.GetValue(i).GetText()), name);
      EXPECT_EQ(Str(scope.GetName(i)), name);
    }
  }
}

// A name added before the others in name order moves nothing: numbers
// and the values in place stay as they were. Names arriving in falling
// order, each one first, are the case that shifted every value before.
TEST(VariabiliTest, NamesArrivingInFallingOrderMoveNothing) {
  constexpr int32_t kNames = 300000;
  Watchdog dog(120, "300,000 variables in falling name order");
  clsVariabili scope;
  scope.Set(clsString("zzz"), Txt("last"));
  const int32_t number = scope.Find(clsString("zzz"));
  const clsFormulaValue* value = scope.ValueAt(number);
  clsFormulaValue one;
  one.SetInt(1);
  for (int32_t i = kNames; i > 0; --i) scope.Set(clsString("v") + clsString(i), one);
  EXPECT_EQ(scope.GetCount(), kNames + 1);
  EXPECT_EQ(scope.Find(clsString("ZZZ")), number);
  EXPECT_EQ(scope.ValueAt(number), value);
  EXPECT_EQ(Str(scope.GetValue(scope.Find(clsString("V150000"))).ToString()), "1");
  const std::string listing = Str(scope.ListSymbols(clsString(","), clsString(), false, false));
  EXPECT_EQ(listing.substr(0, 12), "v1,v10,v100,");
  EXPECT_EQ(listing.substr(listing.size() - 10), "v99999,zzz");
}

TEST(NamedTextsTest, NamesIgnoreCaseAndTheEmptyNameIsNeverKept) {
  clsNamedTexts texts;
  texts.Set(clsString("Alpha"), clsString("1"));
  texts.Set(clsString("ALPHA"), clsString("2"));
  texts.Set(clsString(""), clsString("empty"));
  EXPECT_EQ(texts.GetCount(), 1);
  EXPECT_EQ(Str(texts.Lookup(clsString("alpha"))), "2");
  EXPECT_EQ(texts.Find(clsString("")), nullptr);
  EXPECT_EQ(Str(texts.Lookup(clsString("alph"))), "");
  EXPECT_FALSE(texts.Remove(clsString("beta")));
  EXPECT_TRUE(texts.Remove(clsString("aLpHa")));
  EXPECT_EQ(texts.GetCount(), 0);
  texts.Set(clsString("x"), clsString("1"));
  texts.Clear();
  EXPECT_EQ(texts.Find(clsString("x")), nullptr);
}

using ParserStateTest = FormulaTest;

// Options and macros by the ten thousand, each set and read back; a list
// sorted again at every option, or scanned at every macro, would not end.
TEST_F(ParserStateTest, ManyOptionsAndMacrosAreSetAndFound) {
  constexpr int32_t kNames = 200000;
  Watchdog dog(120, "200,000 options and macros");
  for (int32_t i = kNames; i > 0; --i) {
    const clsString number(i);
    parser.SetOption(clsString("o") + number, number);
    parser.SetMacro(clsString("m") + number, number);
  }
  int32_t found = 0;
  for (int32_t i = 1; i <= kNames; ++i) {
    const clsString number(i);
    found += parser.GetOption(clsString("O") + number).Compare(number.GetBuffer()) == 0;
    found += parser.GetMacros().Lookup(clsString("M") + number).Compare(number.GetBuffer()) == 0;
  }
  EXPECT_EQ(found, 2 * kNames);
  EXPECT_EQ(parser.GetMacros().GetCount(), kNames);
}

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
