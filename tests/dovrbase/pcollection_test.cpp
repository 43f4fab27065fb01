/*
 * Tests clsPCollection, a list of pointers that may own its elements, and its derived lists
 * clsCInts and clsCStrings. The tests check how capacity grows, which indexes each method refuses,
 * when an owning list deletes its elements, and how null entries are kept, closed up or trimmed
 * from the end. The TrackedTest cases compare Tracked::live to count the elements still alive. The
 * helpers CapacitySteps, Pattern, Items and ReadFile turn lists and files into plain values that
 * the tests compare.
 */
#include "dovrbase/pcollection.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tracked.h"
#include "../case_names.h"

namespace dovrbase {
namespace {

// The distinct capacities seen while appending one entry at a time.
template <typename List>
std::vector<int32_t> CapacitySteps(List& list, int32_t appends) {
  // Each append adds one copy of i, so AddValues must return i, the count before the append. A
  // capacity is recorded only when it differs from the last one recorded.
  std::vector<int32_t> steps;
  for (int32_t i = 0; i < appends; ++i) {
    EXPECT_EQ(list.AddValues(i, 1), i);
    if (steps.empty() || steps.back() != list.GetCapacity()) steps.push_back(list.GetCapacity());
  }
  return steps;
}

// Traced for the later steps: at count 9 with capacity 9, 9 / 8 * 12 + 14 = 26; then 26 / 8 * 12 +
// 14 = 50; at the end, 5666 / 8 = 708 and 708 * 12 + 14 = 8510.
TEST(PCollectionGrowthTest, CapacitiesFollowTheGrowthRule) {
  // count + 1 up to count 3, count + 2 up to count 8, then count / 8 * 12 +
  // 14 however long the list.
  const std::vector<int32_t> expected = {1,    2,    3,    5,    6,    7,    8,   9,
                                         26,   50,   86,   134,  206,  314,  482, 734,
                                         1106, 1670, 2510, 3770, 5666, 8510};
  clsCInts ints;
  // clsCInts starts with room for one entry, while the plain list below starts at 0. Both reach 1
  // on the first append, so their steps agree.
  EXPECT_EQ(ints.GetCapacity(), 1);
  EXPECT_EQ(CapacitySteps(ints, 6000), expected);
  EXPECT_EQ(ints.GetCount(), 6000);

  // A list built without reservation passes through the same capacities.
  clsPCollection<int> plain(true);
  EXPECT_EQ(plain.GetCapacity(), 0);
  EXPECT_EQ(CapacitySteps(plain, 6000), expected);
}

// 3000 single appends end at capacity 3770, because at count 2510, 2510 / 8 * 12 + 14 = 3770. A
// bulk append must land on the same value.
TEST(PCollectionGrowthTest, BulkAppendsEndAtTheCapacityOfSingleAppends) {
  clsCInts bulk;
  EXPECT_EQ(bulk.AddValues(7, 3000), 0);
  clsCInts single;
  for (int i = 0; i < 3000; ++i) single.AddValues(7, 1);
  EXPECT_EQ(bulk.GetCapacity(), single.GetCapacity());

  clsCInts gap;
  // On an empty list, ClearAt(2999) appends nulls up to that index, giving a count of 3000 and the
  // same capacity.
  EXPECT_TRUE(gap.ClearAt(2999));
  EXPECT_EQ(gap.GetCapacity(), single.GetCapacity());
}

TEST(PCollectionGrowthTest, ReserveNeverShrinks) {
  clsCInts ints;
  ints.AddValues(1, 5);
  EXPECT_FALSE(ints.Reserve(4));  // below the count
  EXPECT_TRUE(ints.Reserve(6));   // within the capacity: unchanged
  EXPECT_EQ(ints.GetCapacity(), 6);
  // Reserve sets exactly the capacity asked for, here 40, not a value from the growth rule. The
  // existing entries are kept, and slots past the count stay out of ItemAt's reach.
  EXPECT_TRUE(ints.Reserve(40));
  EXPECT_EQ(ints.GetCapacity(), 40);
  EXPECT_EQ(*ints.ItemAt(4), 1);
  EXPECT_EQ(ints.ItemAt(5), nullptr);
}

// Insert returns the index where the pointer went. Entries from that index onward move up by one.
TEST(PCollectionTest, InsertAndItsRefusals) {
  clsCInts ints;
  ints.AddValues(0, 1);
  ints.AddValues(2, 1);
  EXPECT_EQ(ints.Insert(new int(1), 1), 1);
  EXPECT_EQ(ints.Insert(new int(3), -1), 3);  // negative: append
  EXPECT_EQ(ints.Insert(new int(4), 4), 4);   // at the count: append
  ASSERT_EQ(ints.GetCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*ints.ItemAt(i), i);

  int outside = 9;
  clsPCollection<int> borrowed;
  // The borrowed list is empty, so index 1 lies past its count of 0.
  EXPECT_EQ(borrowed.Insert(&outside, 1), -1);  // past the count
  EXPECT_EQ(ints.Insert(&outside, 6), -1);
  EXPECT_EQ(ints.Insert(&outside, INT_MAX), -1);
  EXPECT_EQ(ints.GetCount(), 5);
}

// ItemAt returns null for a negative index, for an index at or past the count, and on an empty
// list.
TEST(PCollectionTest, ItemAtRefusesBadIndexes) {
  clsCInts ints;
  EXPECT_EQ(ints.ItemAt(0), nullptr);
  ints.AddValues(5, 2);
  EXPECT_EQ(ints.ItemAt(-1), nullptr);
  EXPECT_EQ(ints.ItemAt(2), nullptr);
  EXPECT_EQ(*ints.ItemAt(1), 5);
}

// Builds a non-owning list from a pattern: a letter is a pointer into
// letters, '.' a null entry.
std::string Pattern(const clsPCollection<char>& list) {
  // Builds the pattern of a list: each entry becomes its letter, and each null entry becomes '.'.
  std::string text;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    text += list.ItemAt(i) == nullptr ? '.' : *list.ItemAt(i);
  }
  return text;
}

// before and after are patterns of the list, index is passed to RemoveAt, and result is what
// RemoveAt must return.
struct EntryCase {
  const char* before;
  int32_t index;
  bool result;
  const char* after;
};

class RemoveAtTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(RemoveAtTest, ClosesTheGapAndDropsTrailingNulls) {
  // The array is static, so the pointers into it stay valid in every parameter case.
  static char letters[] = "abcdefgh";
  const EntryCase& c = GetParam();
  clsPCollection<char> list;
  for (const char* p = c.before; *p != '\0'; ++p) {
    list.Add(*p == '.' ? nullptr : &letters[*p - 'a']);
  }
  EXPECT_EQ(list.RemoveAt(c.index), c.result);
  EXPECT_EQ(Pattern(list), c.after);
}

// Traced: removing index 1 from "a.b." leaves "ab.", and trimming the trailing null gives "ab". An
// index outside the list returns false and leaves the list unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveAtTest,
    ::testing::Values(EntryCase{"a.b.", 1, true, "ab"}, EntryCase{"ab..", 0, true, "b"},
                      EntryCase{"abc", 2, true, "ab"}, EntryCase{"a", 0, true, ""},
                      EntryCase{"abc", 3, false, "abc"}, EntryCase{"abc", -1, false, "abc"},
                      EntryCase{"", 0, false, ""}),
    [](const auto& info) { return CaseName(std::string(info.param.before) + "_at_" + std::to_string(info.param.index), info.index); });

// DeleteAt deletes the element and leaves a null slot, so the count stays 3. Deleting index 2 then
// leaves [0, null, null], and both trailing nulls go, so the count drops to 1.
TEST_F(TrackedTest, DeleteAtReleasesInPlace) {
  clsPCollection<Tracked> list(true);
  for (int i = 0; i < 3; ++i) list.Add(new Tracked(i));
  EXPECT_TRUE(list.DeleteAt(1));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.ItemAt(1), nullptr);
  EXPECT_EQ(Tracked::live, 2);
  EXPECT_TRUE(list.DeleteAt(2));  // the last: count drops past the hole
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_FALSE(list.DeleteAt(1));
  EXPECT_FALSE(list.DeleteAt(-1));
  EXPECT_EQ(Tracked::live, 1);
}

// DeleteAt returns true on a non-owning list but leaves the pointer in place. RemoveAt then moves
// &b down to index 0, and ClearAt nulls that slot.
TEST_F(TrackedTest, NonOwningListNeverReleases) {
  Tracked a(1), b(2);
  {
    clsPCollection<Tracked> list(false);
    list.Add(&a);
    list.Add(&b);
    EXPECT_TRUE(list.DeleteAt(0));
    EXPECT_EQ(list.ItemAt(0), &a);  // the pointer stays
    EXPECT_TRUE(list.RemoveAt(0));
    EXPECT_TRUE(list.ClearAt(0));
    EXPECT_EQ(list.ItemAt(0), nullptr);
  }
  EXPECT_EQ(Tracked::live, 2);
}

// ClearAt past the count pads the list with nulls up to that index. Unlike DeleteAt, clearing the
// last entry keeps the count at 7.
TEST_F(TrackedTest, ClearAtAppendsNullsThenReleases) {
  clsPCollection<Tracked> list(true);
  EXPECT_TRUE(list.ClearAt(5));
  EXPECT_EQ(list.GetCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list.ItemAt(i), nullptr);

  list.Add(new Tracked);
  EXPECT_TRUE(list.ClearAt(6));
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(list.GetCount(), 7);
}

// PutAt accepts only a null slot below the count. A refused PutAt leaves kept alive and unplaced.
TEST_F(TrackedTest, PutAtFillsOnlyANullSlotBelowTheCount) {
  clsPCollection<Tracked> list(true);
  for (int i = 0; i < 3; ++i) list.Add(new Tracked(i));
  EXPECT_TRUE(list.DeleteAt(1));
  Tracked* kept = new Tracked(7);
  EXPECT_FALSE(list.PutAt(0, kept));  // holds an entry
  EXPECT_FALSE(list.PutAt(3, kept));  // at the count
  EXPECT_FALSE(list.PutAt(-1, kept));
  EXPECT_TRUE(list.PutAt(1, kept));
  EXPECT_EQ(list.ItemAt(1), kept);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Tracked::live, 3);
}

// kMaxCount is refused like INT_MAX. Each refusal leaves the count, the capacity and the entries
// as they were.
TEST(PCollectionTest, ClearAtRefusesNegativeAndHugeIndexes) {
  clsCInts ints;
  ints.AddValues(1, 2);
  for (int32_t index : {-1, INT_MIN, INT_MAX, clsCInts::kMaxCount}) {
    EXPECT_FALSE(ints.ClearAt(index)) << index;
    EXPECT_EQ(ints.GetCount(), 2);
    EXPECT_EQ(ints.GetCapacity(), 2);
    EXPECT_EQ(*ints.ItemAt(1), 1);
  }
}

// A count of zero, a negative count or a count too large returns -1. A success returns the index
// of the first copy, here 0 and then 2.
TEST(PCollectionTest, AddCopiesRefusals) {
  clsCInts ints;
  EXPECT_EQ(ints.AddValues(1, 0), -1);
  EXPECT_EQ(ints.AddValues(1, -5), -1);
  EXPECT_EQ(ints.AddValues(1, INT_MAX), -1);  // beyond any list: nothing added
  EXPECT_EQ(ints.GetCount(), 0);
  EXPECT_EQ(ints.AddValues(4, 2), 0);
  EXPECT_EQ(ints.AddValues(5, 1), 2);
  EXPECT_EQ(*ints.ItemAt(1), 4);
  EXPECT_NE(ints.ItemAt(0), ints.ItemAt(1));  // separate copies
}

// Compact drops the null entries and keeps the order of the rest. Clear(false) releases the
// storage, so the capacity becomes 0, but it deletes no element. Clear(true) deletes the elements.
TEST_F(TrackedTest, CompactClearAndDestructorRelease) {
  clsPCollection<Tracked> list(true);
  list.Add(nullptr);
  list.Add(new Tracked(1));
  list.Add(nullptr);
  list.Add(new Tracked(2));
  list.Compact();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.ItemAt(0)->value, 1);
  EXPECT_EQ(list.ItemAt(1)->value, 2);
  EXPECT_EQ(list.ItemAt(2), nullptr);

  Tracked* kept = list.ItemAt(0);
  Tracked* other = list.ItemAt(1);
  list.Clear(false);  // the caller takes the elements over
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);
  EXPECT_EQ(Tracked::live, 2);
  delete kept;
  delete other;

  list.Add(new Tracked);
  list.Clear(true);
  EXPECT_EQ(Tracked::live, 0);

  clsPCollection<Tracked>* heap = new clsPCollection<Tracked>(true);
  heap->Add(new Tracked);
  heap->Add(new Tracked);
  delete heap;
}

// AssignPointers replaces the view's single entry with the owner's three pointers, null included.
// The view does not own them, so after it is destroyed both objects are still alive.
TEST_F(TrackedTest, AssignPointersSharesTheObjects) {
  clsPCollection<Tracked> owner(true);
  owner.Add(new Tracked(1));
  owner.Add(nullptr);
  owner.Add(new Tracked(2));
  {
    clsPCollection<Tracked> view(false);
    view.Add(owner.ItemAt(2));
    view.AssignPointers(owner);
    ASSERT_EQ(view.GetCount(), 3);
    EXPECT_EQ(view.ItemAt(0), owner.ItemAt(0));
    EXPECT_EQ(view.ItemAt(1), nullptr);
    EXPECT_EQ(view.ItemAt(2), owner.ItemAt(2));
  }
  EXPECT_EQ(Tracked::live, 2);

  owner.AssignPointers(owner);  // a list assigned to itself keeps its objects
  ASSERT_EQ(owner.GetCount(), 3);
  EXPECT_EQ(owner.ItemAt(2)->value, 2);
}

// Assign skips the null entry, so a source of three entries gives a copy of two. Each copy points
// to a new int, and the four earlier entries are gone.
TEST(CIntsTest, AssignCopiesNonNullEntries) {
  clsCInts source;
  source.AddValues(1, 1);
  source.Add(nullptr);
  source.AddValues(3, 1);
  clsCInts copy;
  copy.AddValues(9, 4);
  EXPECT_TRUE(copy.Assign(source));
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(*copy.ItemAt(0), 1);
  EXPECT_EQ(*copy.ItemAt(1), 3);
  EXPECT_NE(copy.ItemAt(0), source.ItemAt(0));

  EXPECT_TRUE(copy.Assign(copy));
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(*copy.ItemAt(1), 3);
}

// A null entry maps to "<null>" and a string with no buffer maps to "", so the two cases stay
// distinguishable.
std::vector<std::string> Items(const clsCStrings& list) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const clsString* item = list.ItemAt(i);
    items.push_back(item == nullptr                ? "<null>"
                    : item->GetBuffer() == nullptr ? ""
                                                   : item->GetBuffer());
  }
  return items;
}

using Pieces = std::vector<std::string>;

// A trailing bar adds no empty piece, but an empty text still yields one empty piece. SetBarList
// yields none for "".
TEST(CStringsTest, ConstructorSplitsAtBars) {
  const struct {
    const char* text;
    Pieces pieces;
  } cases[] = {
      {"a||b|", {"a", "", "b"}},
      {"", {""}},
      {"select |from ", {"select ", "from "}},
      {"x", {"x"}},
  };
  for (const auto& c : cases) {
    clsCStrings list{clsString(c.text)};
    EXPECT_EQ(Items(list), c.pieces) << c.text;
  }
}

// Join writes a null entry and an empty string alike as empty text, which gives "a, , , b". GetAt
// returns an empty string for a null entry and for an index outside the list.
TEST(CStringsTest, GetAtTakeLastAndJoin) {
  clsCStrings list;
  EXPECT_EQ(list.TakeLast().GetLength(), 0);
  EXPECT_EQ(list.Join(", ").GetLength(), 0);
  list.AddCopies(clsString("a"), 1);
  list.AddCopies(clsString(), 1);
  list.Add(nullptr);
  list.AddCopies(clsString("b"), 1);
  EXPECT_STREQ(list.Join(", ").GetBuffer(), "a, , , b");
  EXPECT_STREQ(list.Join("").GetBuffer(), "ab");
  EXPECT_STREQ(list.GetAt(0).GetBuffer(), "a");
  EXPECT_EQ(list.GetAt(2).GetLength(), 0);
  EXPECT_EQ(list.GetAt(4).GetLength(), 0);
  EXPECT_EQ(list.GetAt(-1).GetLength(), 0);

  EXPECT_STREQ(list.TakeLast().GetBuffer(), "b");
  // The null entry that became the last goes with it; the empty one stays.
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.TakeLast().GetLength(), 0);
  EXPECT_EQ(list.GetCount(), 1);
}

// "<missing>" keeps a file that cannot be opened apart from a file that is empty.
std::string ReadFile(const char* name) {
  std::string bytes;
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return "<missing>";
  for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(file);
  return bytes;
}

// Each item is written followed by the suffix. Saving an empty list leaves the file empty, since
// its earlier contents do not survive.
TEST(CStringsTest, SaveToFileWritesItemAndSuffixPairs) {
  const char* name = "pcollection_test_save.txt";
  clsCStrings list{clsString("a|b")};
  ASSERT_TRUE(list.SaveToFile(name, "\r\n"));
  EXPECT_EQ(ReadFile(name), "a\r\nb\r\n");

  list.AddCopies(clsString(), 1);  // an empty pair writes nothing
  ASSERT_TRUE(list.SaveToFile(name, ""));
  EXPECT_EQ(ReadFile(name), "ab");

  clsCStrings empty;
  ASSERT_TRUE(empty.SaveToFile(name, "\r\n"));
  EXPECT_EQ(ReadFile(name), "");
  std::remove(name);
}

TEST(CStringsTest, SaveToFileReportsFailures) {
  clsCStrings list{clsString("line")};
  EXPECT_FALSE(list.SaveToFile("no_such_directory/x.txt", "\r\n"));
  // An empty name is refused like a path that cannot be opened.
  EXPECT_FALSE(list.SaveToFile(clsString(), "\r\n"));
  // Opens fine, but no byte can be written.
  EXPECT_FALSE(list.SaveToFile("/dev/full", "\r\n"));
}

// SetBarList returns the number of pieces and refills gBarList, so each case sees only its own
// pieces. A leading bar gives an empty first piece, and a trailing bar gives no last one.
TEST(CStringsTest, SetBarListRefillsTheGlobalList) {
  const struct {
    const char* text;
    Pieces pieces;
  } cases[] = {
      {"x|y", {"x", "y"}},
      {"", {}},
      {"x|", {"x"}},
      {"|a||b", {"", "a", "", "b"}},
      {"select |from |where |order by |having ",
       {"select ", "from ", "where ", "order by ", "having "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clsCStrings::SetBarList(c.text), static_cast<int32_t>(c.pieces.size()));
    EXPECT_EQ(Items(gBarList), c.pieces) << c.text;
  }
}

}  // namespace
}  // namespace dovrbase
