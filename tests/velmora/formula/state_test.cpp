// The value stack, variable scopes and the parser's stack of expression
// states.

#include "velmora/formula/state.h"

#include <cmath>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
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

// A meter without limits that counts every text examined as one unit
// whatever its length (INT64_MAX bytes a unit, rounded up) and copies as
// none: the work done under it is the names compared, and little else.
constexpr dovrbase::clsMeter::Limits kCountReads = {INT64_MAX, INT64_MAX, INT64_MAX, 0, 0, 0};

// Comparisons one lookup among n names may make: a balanced tree is at
// most 2 log2(n) deep, and a few more go to the name found. A scan meets
// n / 2 names a lookup on average; n when the name is missing.
double LookupBound(int32_t n) { return 2 * std::log2(static_cast<double>(n)) + 4; }

// prefix and i in five digits: with i from 0 to n - 1 the names sort in
// the order of i.
clsString Numbered(const char* prefix, int32_t i) {
  std::string name = prefix;
  name += std::to_string(100000 + i).substr(1);
  return clsString(name.c_str());
}

// What the lookup tests look up, each kRounds times: the names that sort
// first and last and one in the middle (spelt in upper case, names
// ignoring case), and a name missing after the last.
constexpr int32_t kRounds = 1000;
std::vector<clsString> Probes(const char* prefix, int32_t n) {
  const clsString upper = clsString(prefix).Upper();
  return {Numbered(upper.GetBuffer(), 0), Numbered(upper.GetBuffer(), n - 1),
          Numbered(upper.GetBuffer(), n / 2), Numbered(upper.GetBuffer(), 99999)};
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
// order, each one first, are the case that shifted every value before;
// the value in place is checked as the names come, so that a shift fails
// at once. Each name added costs O(log n) comparisons.
TEST(VariabiliTest, NamesArrivingInFallingOrderMoveNothing) {
  constexpr int32_t kNames = 300000;
  Watchdog dog(20, "300,000 variables in falling name order");
  clsVariabili scope;
  scope.Set(clsString("zzz"), Txt("last"));
  const int32_t number = scope.Find(clsString("zzz"));
  const clsFormulaValue* value = scope.ValueAt(number);
  clsFormulaValue one;
  one.SetInt(1);
  std::vector<clsString> names;
  for (int32_t i = kNames; i > 0; --i) names.push_back(clsString("v") + clsString(i));
  dovrbase::clsMeter meter(kCountReads);
  {
    const dovrbase::clsMeterScope counted(&meter);
    for (const clsString& name : names) {
      ASSERT_TRUE(scope.Set(name, one));
      const int32_t added = scope.GetCount() - 1;
      if (added % 1000 == 0) {
        ASSERT_EQ(scope.ValueAt(number), value) << added << " names added";
        ASSERT_LE(meter.GetWork(), added * LookupBound(kNames)) << added << " names added";
      }
    }
  }
  EXPECT_LE(meter.GetWork(), kNames * LookupBound(kNames));
  EXPECT_EQ(scope.GetCount(), kNames + 1);
  EXPECT_EQ(scope.Find(clsString("ZZZ")), number);
  EXPECT_EQ(scope.ValueAt(number), value);
  EXPECT_EQ(Str(scope.GetValue(scope.Find(clsString("V150000"))).ToString()), "1");
  const std::string listing = Str(scope.ListSymbols(clsString(","), clsString(), false, false));
  EXPECT_EQ(listing.substr(0, 12), "v1,v10,v100,");
  EXPECT_EQ(listing.substr(listing.size() - 10), "v99999,zzz");
}

// The names that sort first and last, one in the middle and a missing
// one, each looked up many times among 20,000: the comparisons the meter
// counts stay within O(log n) a lookup, where a scan from either end
// makes thousands.
TEST(VariabiliTest, LookupsCostLogarithmicComparisons) {
  constexpr int32_t kNames = 20000;
  clsVariabili scope;
  for (int32_t i = 0; i < kNames; ++i) {
    clsFormulaValue value;
    value.SetInt(i);
    ASSERT_TRUE(scope.Set(Numbered("v", i), value));
  }
  const std::vector<clsString> probes = Probes("v", kNames);
  std::vector<int32_t> found(probes.size(), -2);
  dovrbase::clsMeter meter(kCountReads);
  {
    const dovrbase::clsMeterScope counted(&meter);
    for (int32_t round = 1; round <= kRounds; ++round) {
      for (size_t p = 0; p < probes.size(); ++p) found[p] = scope.Find(probes[p]);
      ASSERT_LE(meter.GetWork(), round * probes.size() * LookupBound(kNames)) << round << " rounds";
    }
  }
  EXPECT_EQ(found, (std::vector<int32_t>{0, kNames - 1, kNames / 2, -1}));
}

TEST(StoredTextsTest, AStoredTextKeepsNoBufferLargerThanItself) {
  // A value or named text made shorter once kept the buffer of its longer
  // text, memory that no meter counted and that a later line refilled
  // uncounted: the same line then met the memory limit or not, depending
  // on what the names had held before.
  const clsString longText(std::string(100000, 'x').c_str());
  const clsString shortText("abc");
  clsVariabili scope;
  clsFormulaValue value;
  ASSERT_TRUE(value.SetString(longText));
  ASSERT_TRUE(scope.Set(clsString("v"), value));
  ASSERT_TRUE(value.SetString(shortText));
  ASSERT_TRUE(scope.Set(clsString("v"), value));
  EXPECT_EQ(scope.ValueAt(scope.Find(clsString("v")))->GetText().GetSize(), 3 + 1);
  value.SetDouble(7);
  ASSERT_TRUE(scope.Set(clsString("v"), value));
  EXPECT_EQ(scope.ValueAt(scope.Find(clsString("v")))->GetText().GetSize(), 0);

  clsNamedTexts texts;
  ASSERT_TRUE(texts.Set(clsString("m"), longText));
  ASSERT_TRUE(texts.Set(clsString("m"), shortText));
  EXPECT_EQ(texts.Find(clsString("m"))->GetSize(), 3 + 1);
  ASSERT_TRUE(texts.Set(clsString("m"), clsString()));
  EXPECT_EQ(texts.Find(clsString("m"))->GetSize(), 0);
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

// Options and macros by the ten thousand, set in falling name order and
// each read back, then the first, the last, one in the middle and a
// missing one looked up many times: every set and lookup costs O(log n)
// comparisons, where a list sorted again at every option, or scanned at
// every macro, makes thousands.
TEST_F(ParserStateTest, ManyOptionsAndMacrosAreSetAndFound) {
  constexpr int32_t kNames = 20000;
  std::vector<clsString> options;
  std::vector<clsString> macros;
  std::vector<clsString> values;
  for (int32_t i = 0; i < kNames; ++i) {
    options.push_back(Numbered("o", i));
    macros.push_back(Numbered("m", i));
    values.push_back(clsString(i));
  }
  dovrbase::clsMeter setting(kCountReads);
  {
    const dovrbase::clsMeterScope counted(&setting);
    for (int32_t i = kNames - 1; i >= 0; --i) {
      ASSERT_TRUE(parser.SetOption(options[i], values[i]));
      ASSERT_TRUE(parser.SetMacro(macros[i], values[i]));
      const int32_t set = kNames - i;
      if (set % 1000 == 0) {
        ASSERT_LE(setting.GetWork(), 2 * set * LookupBound(kNames)) << set << " of each set";
      }
    }
  }
  EXPECT_EQ(parser.GetMacros().GetCount(), kNames);

  dovrbase::clsMeter reading(kCountReads);
  int32_t found = 0;
  {
    const dovrbase::clsMeterScope counted(&reading);
    for (int32_t i = 0; i < kNames; ++i) {
      found += parser.GetOption(options[i]).Compare(values[i].GetBuffer()) == 0;
      found += parser.GetMacros().Lookup(macros[i]).Compare(values[i].GetBuffer()) == 0;
      if ((i + 1) % 1000 == 0) {
        ASSERT_LE(reading.GetWork(), 2 * (i + 1) * LookupBound(kNames)) << i + 1 << " of each read";
      }
    }
  }
  EXPECT_EQ(found, 2 * kNames);

  const std::vector<clsString> optionProbes = Probes("o", kNames);
  const std::vector<clsString> macroProbes = Probes("m", kNames);
  std::vector<std::string> texts(2 * optionProbes.size());
  dovrbase::clsMeter probing(kCountReads);
  {
    const dovrbase::clsMeterScope counted(&probing);
    for (int32_t round = 1; round <= kRounds; ++round) {
      for (size_t p = 0; p < optionProbes.size(); ++p) {
        texts[2 * p] = Str(parser.GetOption(optionProbes[p]));
        texts[2 * p + 1] = Str(parser.GetMacros().Lookup(macroProbes[p]));
      }
      ASSERT_LE(probing.GetWork(), round * texts.size() * LookupBound(kNames)) << round << " rounds";
    }
  }
  const std::string last = std::to_string(kNames - 1);
  const std::string middle = std::to_string(kNames / 2);
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "0", last, last, middle, middle, "", ""}));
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
