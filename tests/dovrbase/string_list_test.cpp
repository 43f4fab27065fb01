/*
 * Tests the string list clsStrings by turning its nodes into vectors of std::string and comparing
 * them with expected entries. Contents walks the list by index and writes holes, missing keys and
 * null buffers as marker texts, so one comparison checks order, keys and items together. Split and
 * Parse are checked case by case, with Parse run as a parameterized suite over its modes, trimming
 * and quote handling. Join, Assign, the accessors, TakeValue, Set and lookup after Sort each get a
 * single test.
 */
#include "dovrbase/string_list.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "../case_names.h"

namespace dovrbase {
namespace {

using Entries = std::vector<std::string>;

// A null string gives "<null>" and a string with a null buffer gives empty text, so an expectation
// can tell the two apart.
std::string Text(const clsString* s) {
  if (s == nullptr) return "<null>";
  return s->GetBuffer() == nullptr ? "" : s->GetBuffer();
}

// Each entry as "item", or "key|item" when withKeys ("<none>" for a node
// without key).
Entries Contents(const clsStrings& list, bool withKeys) {
  Entries entries;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    // TakeValue leaves a null node at its index while GetCount still counts that index (checked in
    // TakeValueLeavesAHole), so this slot is written as "<hole>".
    const clsNodo<clsString>* node = list.NodeAt(i);
    if (node == nullptr) {
      entries.push_back("<hole>");
      continue;
    }
    std::string entry = Text(node->GetObject());
    if (withKeys) {
      entry = (node->GetKey() == nullptr ? "<none>" : Text(node->GetKey())) + "|" + entry;
    }
    entries.push_back(entry);
  }
  return entries;
}

// A trailing separator adds no empty piece: "a,b,,c," gives four pieces and "," gives one. A
// leading separator does add one.
TEST(StringsSplitTest, PiecesBetweenSeparators) {
  const struct {
    const char* text;
    Entries pieces;
  } cases[] = {
      {"a,b,,c,", {"a", "b", "", "c"}},
      {",a", {"", "a"}},
      {",", {""}},
      {"", {}},
      {"abc", {"abc"}},
      {"a,,", {"a", ""}},
  };
  for (const auto& c : cases) {
    clsStrings list;
    EXPECT_EQ(list.Split(c.text, ','), static_cast<int32_t>(c.pieces.size()));
    EXPECT_EQ(Contents(list, true), [&] {
      Entries keyed;
      for (const std::string& p : c.pieces) keyed.push_back("<none>|" + p);
      return keyed;
    }()) << c.text;
  }
  clsStrings list;
  EXPECT_EQ(list.Split(nullptr, ','), 0);
  clsStrings constructed(clsString("x y"), ' ');
  EXPECT_EQ(Contents(constructed, false), (Entries{"x", "y"}));
  EXPECT_TRUE(constructed.GetOwns());
  // The list already holds "x" and "y", so the result 3 shows Split returns the list's total
  // count, not the number of new pieces.
  EXPECT_EQ(constructed.Split("z", ' '), 3);  // Split appends
}

// The separator is always ','. The mode chooses how a key is taken, trim strips blanks from key
// and item, and quoteAware lets quotes hide separators.
struct ParseCase {
  const char* text;
  int32_t mode;
  bool trim;
  bool quoteAware;
  Entries entries;  // "key|item"
};

class StringsParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StringsParseTest, StoresEachPieceByMode) {
  const ParseCase& c = GetParam();
  clsStrings list;
  EXPECT_EQ(list.Parse(c.text, ',', c.mode, c.trim, c.quoteAware),
            static_cast<int32_t>(c.entries.size()));
  EXPECT_EQ(Contents(list, true), c.entries);
}

// Mode 2 cuts at the first '=' only, so " k = v = w " trimmed gives key "k" and item "v = w". "=v"
// has an empty key and is stored without one. The case name joins mode and text with the index,
// because texts repeat across cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringsParseTest,
    ::testing::Values(
        // Mode 0: unkeyed pieces; quotes hide separators only when asked.
        ParseCase{"x, 'y,z' ,w", 0, false, true, {"<none>|x", "<none>| 'y,z' ", "<none>|w"}},
        ParseCase{"x, 'y,z' ,w", 0, true, true, {"<none>|x", "<none>|'y,z'", "<none>|w"}},
        ParseCase{"x,'y,z'", 0, false, false, {"<none>|x", "<none>|'y", "<none>|z'"}},
        ParseCase{"'a,b,c", 0, false, true, {"<none>|'a,b,c"}},
        ParseCase{"'a','b,c',d", 0, false, true, {"<none>|'a'", "<none>|'b,c'", "<none>|d"}},
        ParseCase{",a,,b,", 0, false, false, {"<none>|", "<none>|a", "<none>|", "<none>|b"}},
        ParseCase{"", 0, false, false, {}},
        ParseCase{"  ,b", 0, true, false, {"<none>|", "<none>|b"}},
        // Mode 1: the piece is key and item.
        ParseCase{"a,B ", 1, false, false, {"a|a", "B |B "}},
        // Mode 2: key before the first '=', item after it.
        ParseCase{"a = 1, b='x,y'", 2, true, true, {"a|1", "b|'x,y'"}},
        ParseCase{"a = 1", 2, false, false, {"a | 1"}},
        ParseCase{"flag", 2, false, false, {"flag|"}},
        ParseCase{" k = v = w ", 2, true, false, {"k|v = w"}},
        ParseCase{"=v,k=", 2, false, false, {"<none>|v", "k|"}},
        // Mode 3: key before the first '=', the whole piece as item.
        ParseCase{"n=v", 3, false, false, {"n|n=v"}},
        ParseCase{" n = v ", 3, true, false, {"n|n = v"}},
        // Other modes store nothing.
        ParseCase{"a,b", 4, false, false, {}}, ParseCase{"a,b", -1, false, false, {}}),
    [](const auto& info) { return CaseName("mode" + std::to_string(info.param.mode) + "_" + info.param.text, info.index); });

TEST(StringsJoinTest, SeparatorBeforeEveryIndexButTheFirst) {
  clsStrings empty;
  EXPECT_EQ(empty.Join(";", false).GetLength(), 0);

  // Join writes the separator before each index but the first. The list "a", null, "b" has three
  // slots and gives "a;;b". After Remove the list still has three slots, so the result is ";;b".
  clsStrings gap;
  gap.Add("a");
  gap.AddObject(nullptr);
  gap.Add("b");
  EXPECT_STREQ(gap.Join(";", false).GetBuffer(), "a;;b");
  gap.Remove(0, false, false, false);  // a hole counts like a missing item
  EXPECT_STREQ(gap.Join(";", false).GetBuffer(), ";;b");

  clsStrings keyed;
  keyed.Set("x", "A", false);
  keyed.Set("y", "B", false);
  keyed.Add("C");
  EXPECT_STREQ(keyed.Join(",", true).GetBuffer(), "x=A,y=B,=C");
  EXPECT_STREQ(keyed.Join(",", false).GetBuffer(), "A,B,C");
  EXPECT_STREQ(keyed.Join("", false).GetBuffer(), "ABC");
  EXPECT_STREQ(keyed.Join(" -- ", false).GetBuffer(), "A -- B -- C");
}

TEST(StringsJoinTest, ParseAndJoinRoundTrip) {
  clsStrings list;
  // Mode 2 stores "c=" as key c with an empty item, and Join with keys writes it back as "c=", so
  // the text comes back unchanged.
  list.Parse("a=1,b=2,c=", ',', 2, false, false);
  EXPECT_STREQ(list.Join(",", true).GetBuffer(), "a=1,b=2,c=");
}

// Assign drops the earlier "old" entry and rebuilds the list from the source's keyed and plain
// items.
TEST(StringsTest, AssignCopiesKeysAndItems) {
  clsStrings source;
  source.Set("k", "v", false);
  source.AddObject(nullptr);  // skipped
  source.Add("plain");
  clsStrings copy;
  copy.Add("old");
  copy.Assign(source);
  EXPECT_EQ(Contents(copy, true), (Entries{"k|v", "<none>|plain"}));
  EXPECT_NE(copy.ItemAt(0), source.ItemAt(0));  // copies, not shared

  copy.Assign(copy);  // a list assigned to itself keeps its entries
  EXPECT_EQ(Contents(copy, true), (Entries{"k|v", "<none>|plain"}));
}

// Out-of-range indexes (2, -1) and the null item all give empty text. Lookup ignores case, so
// "NAME" finds "Name".
TEST(StringsTest, AccessorsReturnCopiesOrEmptyText) {
  clsStrings list;
  list.Set("Name", "Ada", false);
  list.AddObject(nullptr);
  EXPECT_STREQ(list.GetAt(0).GetBuffer(), "Ada");
  EXPECT_EQ(list.GetAt(1).GetLength(), 0);
  EXPECT_EQ(list.GetAt(2).GetLength(), 0);
  EXPECT_EQ(list.GetAt(-1).GetLength(), 0);
  EXPECT_STREQ(list.Lookup("NAME").GetBuffer(), "Ada");
  EXPECT_EQ(list.Lookup("other").GetLength(), 0);

  clsString copy = list.GetAt(0);
  copy = "changed";
  EXPECT_STREQ(list.GetAt(0).GetBuffer(), "Ada");
}

// TakeValue matches the key without regard to case, returns its item and nulls the node instead of
// shrinking the list. Taking the same key again finds nothing and returns empty text.
TEST(StringsTest, TakeValueLeavesAHole) {
  clsStrings list;
  list.Set("a", "1", false);
  list.Set("b", "2", false);
  EXPECT_STREQ(list.TakeValue("A").GetBuffer(), "1");
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.NodeAt(0), nullptr);
  EXPECT_EQ(list.Lookup("a").GetLength(), 0);
  EXPECT_EQ(list.TakeValue("a").GetLength(), 0);
  EXPECT_STREQ(list.Lookup("b").GetBuffer(), "2");
}

// Without replace, Set appends even when a key differs only in case, and returns the new index (0,
// then 1). With replace, the match found without regard to case is overwritten, key included,
// which gives "K|2" at index 0.
TEST(StringsTest, SetReplacesOnlyWhenAsked) {
  clsStrings list;
  EXPECT_EQ(list.Set("k", "1", false), 0);
  EXPECT_EQ(list.Set("K", "2", false), 1);
  EXPECT_EQ(list.GetCount(), 2);

  clsStrings replaced;
  EXPECT_EQ(replaced.Set(clsString("k"), "1", true), 0);
  EXPECT_EQ(replaced.Set(clsString("K"), "2", true), 0);
  EXPECT_EQ(Contents(replaced, true), (Entries{"K|2"}));
  // The stored value may be the item it replaces.
  EXPECT_EQ(replaced.Set("k", *replaced.ItemAt(0), true), 0);
  EXPECT_EQ(Contents(replaced, true), (Entries{"k|2"}));
}

// Mode 1 makes each letter both key and item. After Sort, taking b, c and d leaves holes in the
// middle, and the remaining keys must still be found across them.
TEST(StringsTest, SortedLookupAfterTakingValues) {
  clsStrings list;
  list.Parse("g,c,a,e,b,f,d,h", ',', 1, false, false);
  list.Sort();
  for (const char* key : {"b", "c", "d"}) EXPECT_STREQ(list.TakeValue(key).GetBuffer(), key);
  for (const char* key : {"a", "e", "f", "g", "h"}) {
    EXPECT_STREQ(list.Lookup(key).GetBuffer(), key) << key;
  }
}

}  // namespace
}  // namespace dovrbase
