// Value arrays: growth, insertion, removal with and without shift, the
// owning release of values (each exactly once, no dangling slot), sorting,
// and the paged array.

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "dovrbase/meter.h"
#include "dovrbase/vcollection.h"
#include "forked_run.h"
#include "../killer_input.h"

namespace dovrbase {
namespace {

std::vector<uint64_t> Values(clsVCollection& c) {
  std::vector<uint64_t> values;
  for (int32_t i = 0; i < c.GetCount(); ++i) values.push_back(*c.ItemPtr(i));
  return values;
}

void Fill(clsVCollection& c, const std::vector<uint64_t>& values) {
  for (uint64_t v : values) ASSERT_GE(c.Append(v), 0);
}

int Ascending(const uint64_t* a, const uint64_t* b) {
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

// An owning collection of heap ints whose free function counts what it
// releases and, like a careless free function, leaves the slot as it is.
class OwningTest : public ::testing::Test {
 protected:
  static void FreeInt(uint64_t* slot) {
    ++freed_;
    delete reinterpret_cast<int*>(static_cast<uintptr_t>(*slot));
  }
  static uint64_t NewInt(int v) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(new int(v)));
  }
  static int At(clsVCollection& c, int32_t i) {
    return *reinterpret_cast<int*>(static_cast<uintptr_t>(*c.ItemPtr(i)));
  }
  void SetUp() override { freed_ = 0; }

  static int freed_;
};

int OwningTest::freed_ = 0;

TEST(VCollection, GrowsByTheSharedRule) {
  clsVCollection c(nullptr, false, 1);
  std::vector<int32_t> capacities;
  for (int i = 1; i <= 10; ++i) {
    c.Append(i);
    capacities.push_back(c.GetCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8, 9, 26, 26}));
  for (int i = 11; i <= 27; ++i) c.Append(i);
  EXPECT_EQ(c.GetCapacity(), 50);
  EXPECT_EQ(c.GetCount(), 27);
  // Far past a thousand values the array still grows by half, so n
  // appends copy O(n) values: a step capped at a fixed size would copy
  // O(n^2).
  int32_t last = c.GetCapacity();
  int32_t grown = 0;
  for (int i = 28; i <= 200000; ++i) {
    c.Append(i);
    if (c.GetCapacity() == last) continue;
    ++grown;
    EXPECT_GE(c.GetCapacity(), last / 2 * 3) << "grown from " << last;
    last = c.GetCapacity();
  }
  EXPECT_LE(grown, 20);
}

TEST(VCollection, InsertMovesTheRestUp) {
  clsVCollection c;
  Fill(c, {1, 2, 3});
  EXPECT_EQ(c.Insert(9, 1), 1);
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{1, 9, 2, 3}));
  EXPECT_EQ(c.Insert(7, 4), 4);  // at the count: appends
  EXPECT_EQ(c.Insert(5, -1), 5);
  EXPECT_EQ(c.Insert(8, 0), 0);
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{8, 1, 9, 2, 3, 7, 5}));
  EXPECT_EQ(c.Insert(6, 8), -1);  // beyond the count
  EXPECT_EQ(c.GetCount(), 7);
}

TEST(VCollection, RemoveWithAndWithoutShift) {
  clsVCollection c;
  Fill(c, {1, 2, 3});
  EXPECT_TRUE(c.Remove(0, false));
  EXPECT_EQ(c.GetCount(), 3);
  EXPECT_TRUE(c.Remove(0, true));
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{2, 3}));
  EXPECT_TRUE(c.Remove(1, false));  // the last one always goes
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{2}));
  EXPECT_FALSE(c.Remove(1, true));
  EXPECT_FALSE(c.Remove(-1, true));
  EXPECT_EQ(c.GetCount(), 1);
}

TEST(VCollection, SlotsFreedByRemovalReadAsZeroWhenGrownAgain) {
  clsVCollection c;
  Fill(c, {1, 2, 3});
  ASSERT_TRUE(c.Remove(2, true));
  c.SetAt(3, 9, true);
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{1, 2, 0, 9}));
  ASSERT_TRUE(c.Remove(0, true));
  ASSERT_TRUE(c.Reserve(40));
  c.SetAt(5, 4, true);
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{2, 0, 9, 0, 0, 4}));
}

TEST(VCollection, CompactSwapMoveAndIndexOf) {
  clsVCollection c;
  Fill(c, {0, 5, 0, 7});
  c.Compact();
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{5, 7}));
  Fill(c, {1, 2, 3});  // 5 7 1 2 3
  EXPECT_TRUE(c.Swap(0, 4));
  EXPECT_FALSE(c.Swap(0, 5));
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{3, 7, 1, 2, 5}));
  EXPECT_TRUE(c.Move(0, 3));
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{7, 1, 2, 3, 5}));
  EXPECT_TRUE(c.Move(4, 1));
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{7, 5, 1, 2, 3}));
  EXPECT_FALSE(c.Move(2, 2));
  EXPECT_FALSE(c.Move(-1, 2));
  EXPECT_FALSE(c.Move(1, 5));
  EXPECT_EQ(c.IndexOf(2), 3);
  EXPECT_EQ(c.IndexOf(4), -1);
}

TEST(VCollection, ReserveAssignAndSetAt) {
  clsVCollection c;
  Fill(c, {4, 5, 6});
  EXPECT_FALSE(c.Reserve(2));
  EXPECT_TRUE(c.Reserve(100));
  EXPECT_EQ(c.GetCapacity(), 100);
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{4, 5, 6}));
  c.SetAt(3, 1, false);  // outside without grow: nothing
  c.SetAt(-1, 1, true);
  c.SetAt(1, 8, false);
  EXPECT_EQ(Values(c), (std::vector<uint64_t>{4, 8, 6}));
  clsVCollection copy;
  Fill(copy, {9});
  copy.Assign(c);
  EXPECT_EQ(Values(copy), (std::vector<uint64_t>{4, 8, 6}));
  EXPECT_EQ(c.ItemPtr(3), nullptr);
  EXPECT_EQ(c.ItemPtr(-1), nullptr);
}

TEST(VCollection, SortDropsZerosAndOrdersWithManyEqualValues) {
  clsVCollection c;
  std::vector<uint64_t> expected;
  uint32_t x = 7;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245 + 12345;
    const uint64_t v = (x >> 16) % 13;  // zeros and long runs of equals
    c.Append(v);
    if (v != 0) expected.push_back(v);
  }
  std::sort(expected.begin(), expected.end());
  c.Sort(&Ascending);
  EXPECT_EQ(Values(c), expected);
  c.Sort(&Ascending);  // already sorted
  EXPECT_EQ(Values(c), expected);
  clsVCollection pair;
  Fill(pair, {9, 3});
  pair.Sort(&Ascending);
  EXPECT_EQ(Values(pair), (std::vector<uint64_t>{3, 9}));
}

// Sorted input makes every partition as lopsided as it can be. Recursing
// into the smaller part keeps the stack flat; recursing into the larger one
// would nest once per value and overflow the small stack of this thread.
TEST(VCollection, SortOfSortedInputKeepsTheStackFlat) {
  const ChildRun run = RunInChild([] {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    auto body = [](void*) -> void* {
      clsVCollection c;
      constexpr uint64_t kCount = 12000;
      for (uint64_t v = 1; v <= kCount; ++v) c.Append(v);
      c.Sort(&Ascending);
      bool sorted = c.GetCount() == static_cast<int32_t>(kCount);
      for (int32_t i = 0; sorted && i < c.GetCount(); ++i) sorted = *c.ItemPtr(i) == uint64_t(i) + 1;
      std::printf(sorted ? "sorted" : "out of order");
      return nullptr;
    };
    if (pthread_create(&thread, &attributes, body, nullptr) == 0) pthread_join(thread, nullptr);
  });
  EXPECT_TRUE(ExitedNormally(run)) << "the sort overflowed a 128 KB stack (status "
                                   << run.status << ")";
  EXPECT_EQ(run.output, "sorted");
}

// ---- Worst-case input, comparison counts and the meter ----

// The comparisons made, and those made while the installed meter was spent.
int64_t compared = 0;
int64_t comparedWhileSpent = 0;
int CountedAscending(const uint64_t* a, const uint64_t* b) {
  ++compared;
  if (MeterSpent()) ++comparedWhileSpent;
  return Ascending(a, b);
}

// The values 1..n in the order the adversary builds against Sort; false
// in withinBound when the sort passed its bound against the adversary.
std::vector<uint64_t> KillerOrder(int32_t n, bool* withinBound = nullptr) {
  std::vector<uint64_t> order;
  for (int32_t v : VCollectionKillerOrder(n, withinBound)) {
    order.push_back(static_cast<uint64_t>(v) + 1);
  }
  return order;
}

TEST(VCollection, SortedAndAdversarialInputsSortInNLogNComparisons) {
  const int32_t n = 20000;
  std::vector<uint64_t> sorted(n);
  for (int32_t i = 0; i < n; ++i) sorted[i] = static_cast<uint64_t>(i) + 1;
  bool withinBound = false;
  const std::vector<uint64_t> killer = KillerOrder(n, &withinBound);
  ASSERT_TRUE(withinBound) << "the sort passed 8 n log2(n) comparisons against its adversary";
  const std::vector<uint64_t> inputs[] = {sorted, killer};
  for (const std::vector<uint64_t>& input : inputs) {
    clsVCollection c;
    Fill(c, input);
    compared = 0;
    // Stopped at the bound: a quadratic sort fails here at once.
    clsMeter::Limits limits = kCountComparisons;
    limits.work = static_cast<int64_t>(kComparisonsPerNLogN * NLogN(n));
    clsMeter meter(limits);
    {
      const clsMeterScope scope(&meter);
      c.Sort(&CountedAscending);
    }
    ASSERT_EQ(meter.Spent(), clsMeter::kNone) << "the sort passed its bound: " << (&input - inputs);
    EXPECT_EQ(Values(c), sorted);
    EXPECT_LT(compared, kComparisonsPerNLogN * NLogN(n)) << (&input - inputs);
    EXPECT_EQ(meter.GetWork(), compared) << "every comparison is charged";
  }
}

// A meter spent in the middle of a sort stops it: no comparison is made
// once the meter is spent, and every value is still there. Comparisons
// are charged a pass at a time, so the pass that spends the meter is the
// last one. The adversary's order leaves a part of one value at every
// pass and reaches the heap sort late; a shuffled order's passes nest.
TEST(VCollection, SpentMeterStopsTheSortAndKeepsEveryValue) {
  constexpr int32_t kValues = 3000;
  std::vector<uint64_t> shuffled(kValues);
  for (int32_t i = 0; i < kValues; ++i) shuffled[i] = static_cast<uint64_t>(i) + 1;
  uint32_t x = 11;
  for (int32_t i = kValues - 1; i > 0; --i) {
    x = x * 1103515245u + 12345u;
    std::swap(shuffled[i], shuffled[(x >> 8) % static_cast<uint32_t>(i + 1)]);
  }
  std::vector<uint64_t> expected = shuffled;
  std::sort(expected.begin(), expected.end());
  const std::vector<uint64_t> inputs[] = {KillerOrder(kValues), shuffled};
  for (const std::vector<uint64_t>& input : inputs) {
    SCOPED_TRACE(&input == inputs ? "adversarial" : "shuffled");
    // The comparisons of the whole sort.
    clsVCollection whole;
    Fill(whole, input);
    compared = 0;
    whole.Sort(&CountedAscending);
    const int64_t all = compared;
    for (const int64_t limit : {int64_t{1000}, all / 2, all * 9 / 10, all - 2}) {
      SCOPED_TRACE(limit);
      clsVCollection c;
      Fill(c, input);
      compared = 0;
      comparedWhileSpent = 0;
      clsMeter meter({limit, INT64_MAX, INT64_MAX, 1, 0, 0});
      {
        const clsMeterScope scope(&meter);
        c.Sort(&CountedAscending);
      }
      EXPECT_EQ(meter.Spent(), clsMeter::kWork);
      EXPECT_EQ(comparedWhileSpent, 0) << "comparisons after the meter was spent";
      EXPECT_LT(compared, limit + 2 * kValues);  // the pass that spent it, at most
      std::vector<uint64_t> held = Values(c);
      std::sort(held.begin(), held.end());
      EXPECT_EQ(held, expected);
    }
  }
}

// Inputs that split fairly keep the order of equal values the sort always
// gave them. The fingerprint is of the order before the depth limit
// existed; this input nests its partitions past 2 log2(n), so a tighter
// limit would heap sort part of it.
TEST(VCollection, EqualValuesKeepTheirOrderOnAShuffledInput) {
  clsVCollection c;
  uint32_t x = 2;
  for (int32_t i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    // The compare sees the upper part only (1000 keys), the lower part
    // tells equal values apart.
    c.Append(uint64_t{(x >> 8) % 1000} << 16 | static_cast<uint64_t>(i + 1));
  }
  c.Sort([](const uint64_t* a, const uint64_t* b) {
    return (*a >> 16 > *b >> 16) - (*a >> 16 < *b >> 16);
  });
  uint64_t fingerprint = 1469598103934665603u;
  for (int32_t i = 0; i < c.GetCount(); ++i) {
    fingerprint ^= static_cast<uint32_t>(*c.ItemPtr(i) & 0xFFFF);
    fingerprint *= 1099511628211u;
  }
  EXPECT_EQ(fingerprint, 0xa385d66bf8002713u);
}

TEST(VCollection, SortSurvivesAnInconsistentCompare) {
  clsVCollection c;
  for (int i = 1; i <= 200; ++i) c.Append(static_cast<uint64_t>(i % 17 + 1));
  c.Sort([](const uint64_t*, const uint64_t*) { return -1; });
  c.Sort([](const uint64_t*, const uint64_t*) { return 1; });
  EXPECT_EQ(c.GetCount(), 200);
}

TEST_F(OwningTest, ReleasesEachDroppedValueOnceAndZeroesItsSlot) {
  {
    clsVCollection c(&FreeInt, true, 1);
    for (int i = 0; i < 5; ++i) c.Append(NewInt(i));
    ASSERT_TRUE(c.Remove(1, false));  // slot stays, value released
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(*c.ItemPtr(1), 0u);
    ASSERT_TRUE(c.Remove(0, true));
    EXPECT_EQ(freed_, 2);
    EXPECT_EQ(At(c, 1), 2);
    c.SetAt(1, NewInt(7), false);  // replaces and releases the 2
    EXPECT_EQ(freed_, 3);
    EXPECT_EQ(At(c, 1), 7);
    c.SetAt(1, *c.ItemPtr(1), false);  // the same value: nothing released
    EXPECT_EQ(freed_, 3);
    c.Compact();  // drops the zero slot left by Remove
    EXPECT_EQ(c.GetCount(), 3);
  }
  EXPECT_EQ(freed_, 6);  // 7, 3 and 4 at destruction; nothing twice
}

TEST_F(OwningTest, ClearReleasesOnlyWhenAsked) {
  clsVCollection c(&FreeInt, true);
  const uint64_t kept = NewInt(1);
  c.Append(kept);
  c.Clear(false);
  EXPECT_EQ(freed_, 0);
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(c.GetCapacity(), 0);
  c.Append(kept);
  c.Append(NewInt(2));
  c.Clear(true);
  EXPECT_EQ(freed_, 2);
}

TEST(TArray, ReadsEntriesThroughItsPages) {
  clsTArray<unsigned int> array;
  EXPECT_EQ(array.GetPageSize(), 10000);
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_EQ(array.GetAt(0), 0xFFFFFFFFu);
  auto* first = new clsTPage<unsigned int>(10000);
  first->GetEntries()[5] = 55;
  first->GetEntries()[9999] = 99;
  array.Pages().Append(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(first)));
  EXPECT_EQ(array.GetAt(5), 55u);
  EXPECT_EQ(array.GetAt(9999), 99u);
  EXPECT_EQ(array.GetAt(10000), 0xFFFFFFFFu);  // no second page
  EXPECT_EQ(array.GetAt(-1), 0xFFFFFFFFu);
  array.Pages().Append(0);  // a missing page
  auto* third = new clsTPage<unsigned int>(3);
  third->GetEntries()[2] = 7;
  array.Pages().Append(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(third)));
  EXPECT_EQ(array.GetAt(10001), 0xFFFFFFFFu);
  EXPECT_EQ(array.GetAt(20002), 7u);
  EXPECT_EQ(array.GetAt(20003), 0xFFFFFFFFu);  // beyond the page's entries
  EXPECT_EQ(array.GetAt(INT64_MAX), 0xFFFFFFFFu);
}  // the array deletes its pages; the leak check sees any left

}  // namespace
}  // namespace dovrbase
