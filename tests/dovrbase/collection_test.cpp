#include "dovrbase/collection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "gtest/gtest.h"
#include "tracked.h"
#include "../killer_input.h"
#include "../watchdog.h"
#include "../case_names.h"

namespace dovrbase {
namespace {

std::string KeyAt(const clsCollection<int>& c, int32_t i) {
  const clsNodo<int>* node = c.NodeAt(i);
  if (node == nullptr) return "<hole>";
  if (node->GetKey() == nullptr) return "<none>";
  return node->GetKey()->GetBuffer();
}

std::vector<std::string> Keys(const clsCollection<int>& c) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < c.GetCount(); ++i) keys.push_back(KeyAt(c, i));
  return keys;
}

// A collection of borrowed ints keyed as given.
class Keyed {
 public:
  explicit Keyed(const std::vector<std::string>& keys) : values_(keys.size()) {
    for (size_t i = 0; i < keys.size(); ++i) {
      values_[i] = static_cast<int>(i);
      c.AddKey(keys[i].c_str(), &values_[i]);
    }
  }
  clsCollection<int> c{false};

 private:
  std::vector<int> values_;
};

TEST(CollectionGrowthTest, CapacitiesFollowTheGrowthRule) {
  // 2 slots first, +1 below 10, then capacity * 10 / 8 + 2 however long
  // the list (a step of a fixed size would make n Adds copy O(n^2)).
  const std::vector<int32_t> expected = {2,    3,    4,    5,    6,    7,    8,   9,    10,   14,
                                         19,   25,   33,   43,   55,   70,   89,  113,  143,  180,
                                         227,  285,  358,  449,  563,  705,  883, 1105, 1383, 1730,
                                         2164, 2707, 3385, 4233, 5293, 6618, 8274};
  int value = 0;
  clsCollection<int> c(false);
  std::vector<int32_t> steps;
  for (int i = 0; i < 7000; ++i) {
    ASSERT_EQ(c.AddObject(&value), i);
    if (steps.empty() || steps.back() != c.GetCapacity()) steps.push_back(c.GetCapacity());
  }
  EXPECT_EQ(steps, expected);
}

TEST(CollectionGrowthTest, EleventhAddFindsRoomAfterTheTenthGrew) {
  clsCollection<int> c(true);
  for (int i = 0; i < 11; ++i) {
    c.AddKey(std::to_string(i).c_str(), new int(i));
    if (i == 8) {
      EXPECT_EQ(c.GetCapacity(), 10);
    }
  }
  EXPECT_EQ(c.GetCapacity(), 14);
  EXPECT_EQ(c.GetCount(), 11);
}

TEST(CollectionGrowthTest, FirstAddAllocatesTheRequestedCapacity) {
  int value = 0;
  clsCollection<int> requested(false, 5);
  EXPECT_EQ(requested.GetCapacity(), 5);
  EXPECT_EQ(requested.GetCount(), 0);
  requested.AddObject(&value);
  EXPECT_EQ(requested.GetCapacity(), 5);

  clsCollection<int> wild(false, INT_MAX);  // refused: no array, no crash
  EXPECT_EQ(wild.AddObject(&value), -1);
  EXPECT_EQ(wild.GetCount(), 0);
  EXPECT_EQ(wild.ItemAt(0), nullptr);
}

TEST(CollectionFindTest, IgnoresCaseInLinearAndSortedSearch) {
  Keyed k({"abc", "x1", "x2", "x3", "x4", "x5", "x6"});
  EXPECT_EQ(k.c.FindIndex("ABC"), 0);
  EXPECT_EQ(k.c.FindIndex("X6"), 6);
  EXPECT_EQ(k.c.FindIndex("ab"), -1);
  EXPECT_EQ(k.c.FindIndex(""), -1);
  k.c.Sort();
  ASSERT_TRUE(k.c.IsSorted());
  EXPECT_EQ(k.c.FindIndex("ABC"), 0);
  EXPECT_EQ(k.c.FindIndex("X3"), 3);
  EXPECT_EQ(k.c.FindIndex("abcd"), -1);
  EXPECT_EQ(k.c.FindIndex("zz"), -1);
  EXPECT_EQ(k.c.FindIndex(""), -1);
  int other = 0;
  k.c.AddKey("b", &other);  // every Add withdraws the sorted promise
  EXPECT_FALSE(k.c.IsSorted());
}

// Every pattern of emptied slots in sorted collections of 6 to 12 nodes:
// each remaining key is found and no removed one.
TEST(CollectionFindTest, SortedSearchStepsOverAnyHoles) {
  for (int n = 6; n <= 12; ++n) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back(std::to_string(100 + i));
    for (int holes = 0; holes < (1 << n); ++holes) {
      Keyed k(keys);
      k.c.Sort();
      for (int i = 0; i < n; ++i) {
        if (holes >> i & 1) k.c.Remove(i, false, false, false);
      }
      ASSERT_TRUE(k.c.IsSorted());
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(k.c.FindIndex(keys[i].c_str()), (holes >> i & 1) ? -1 : i)
            << "n " << n << " holes " << holes << " key " << keys[i];
      }
      ASSERT_EQ(k.c.FindIndex("1"), -1);
      ASSERT_EQ(k.c.FindIndex("099"), -1);
      ASSERT_EQ(k.c.FindIndex("999"), -1);
    }
  }
}

// Sort puts nodes without key first (as empty text); the binary search
// must agree, or keys behind them are missed.
TEST(CollectionFindTest, SortedSearchFindsKeysBehindNodesWithoutKey) {
  Keyed k({"d", "", "b", "", "a", "c", "", "e", "f", "g"});
  k.c.Sort();
  EXPECT_EQ(Keys(k.c), (std::vector<std::string>{"<none>", "<none>", "<none>", "a", "b", "c", "d",
                                                 "e", "f", "g"}));
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g"}) {
    EXPECT_EQ(KeyAt(k.c, k.c.FindIndex(key)), key);
  }
}

TEST(CollectionSortTest, CaseInsensitiveKeyOrder) {
  Keyed k({"b", "A", "c", "a", "B"});
  k.c.Sort();
  const std::vector<std::string> keys = Keys(k.c);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_TRUE((keys[0] == "A" && keys[1] == "a") || (keys[0] == "a" && keys[1] == "A"));
  EXPECT_TRUE((keys[2] == "B" && keys[3] == "b") || (keys[2] == "b" && keys[3] == "B"));
  EXPECT_EQ(keys[4], "c");
  EXPECT_EQ(KeyAt(k.c, k.c.FindIndex("C")), "c");
}

TEST(CollectionSortTest, ManyRepeatedKeys) {
  Keyed k({"1", "3", "0", "3", "2", "4", "3", "0", "2", "4", "3"});
  k.c.Sort();
  EXPECT_EQ(Keys(k.c),
            (std::vector<std::string>{"0", "0", "1", "2", "2", "3", "3", "3", "3", "4", "4"}));

  // Larger ranges with few distinct keys, all partition paths.
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back(std::to_string((i * 7919) % 5));
  Keyed many(keys);
  many.c.Sort();
  for (int32_t i = 1; i < 1000; ++i) ASSERT_LE(KeyAt(many.c, i - 1), KeyAt(many.c, i)) << i;
}

TEST(CollectionSortTest, SortDropsHolesAndNodesWithoutObject) {
  Keyed k({"c", "a", "d", "b"});
  k.c.Remove(2, false, false, false);
  k.c.AddKey("e", nullptr);
  k.c.Sort();
  EXPECT_EQ(Keys(k.c), (std::vector<std::string>{"a", "b", "c"}));
}

int CompareValues(const int* a, const int* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return (*a > *b) - (*a < *b);
}

TEST(CollectionSortTest, CompareFunctionAndDescending) {
  std::vector<int> values = {5, 1, 4, 1, 3, 9, 2};
  clsCollection<int> c(false);
  for (int& v : values) c.AddObject(&v);
  c.SetCompareFunction(CompareValues);
  c.SetDescending(true);
  c.QuickSort(0, c.GetCount() - 1);
  std::vector<int> order;
  for (int32_t i = 0; i < c.GetCount(); ++i) order.push_back(*c.ItemAt(i));
  EXPECT_EQ(order, (std::vector<int>{9, 5, 4, 3, 2, 1, 1}));
  EXPECT_GT(c.CompareAt(6, 0), 0);
  EXPECT_FALSE(c.SwapAt(0, 6));  // already in descending order
  EXPECT_TRUE(c.SwapAt(6, 0));
  EXPECT_FALSE(c.SwapAt(0, 7));  // outside the count
  EXPECT_FALSE(c.SwapAt(-1, 0));
}

// A comparison that decides the order of still undecided items as it goes
// (McIlroy's adversary), so as to make every pivot an extreme. Reversed by
// the descending flag, each pivot becomes the largest of its range, which
// leaves nearly the whole range in the part below it. It records the
// lowest stack address it runs at.
struct Adversary {
  static std::vector<int> rank;
  static int undecided;
  static int decided;
  static int candidate;
  static uintptr_t lowestStack;

  static int Compare(const int* a, const int* b) {
    volatile char mark = 0;
    const uintptr_t here = reinterpret_cast<uintptr_t>(&mark);
    if (here < lowestStack) lowestStack = here;
    const int x = *a;
    const int y = *b;
    if (rank[x] == undecided && rank[y] == undecided) rank[x == candidate ? x : y] = decided++;
    if (rank[x] == undecided) {
      candidate = x;
    } else if (rank[y] == undecided) {
      candidate = y;
    }
    return rank[x] - rank[y];
  }
};
std::vector<int> Adversary::rank;
int Adversary::undecided = 0;
int Adversary::decided = 0;
int Adversary::candidate = 0;
uintptr_t Adversary::lowestStack = 0;

TEST(CollectionSortTest, StackDepthStaysLogarithmicOnWorstCaseInput) {
  const int n = 4000;
  std::vector<int> ids(n);
  Adversary::rank.assign(n, n);
  Adversary::undecided = n;
  Adversary::decided = 0;
  clsCollection<int> c(false);
  for (int i = 0; i < n; ++i) {
    ids[i] = i;
    c.AddObject(&ids[i]);
  }
  c.SetCompareFunction(Adversary::Compare);
  c.SetDescending(true);
  volatile char base = 0;
  Adversary::lowestStack = reinterpret_cast<uintptr_t>(&base);
  c.QuickSort(0, n - 1);
  // One frame per element (nearly 0.5 MB here) before the smaller part was
  // the one recursed into; now about 12 frames.
  EXPECT_LT(reinterpret_cast<uintptr_t>(&base) - Adversary::lowestStack, 32u * 1024u);
  for (int32_t i = 1; i < n; ++i) {
    ASSERT_GE(Adversary::rank[*c.ItemAt(i - 1)], Adversary::rank[*c.ItemAt(i)]) << i;
  }
}

TEST(CollectionSortTest, MillionSortedEqualAndReversedItems) {
  const int32_t n = 1000000;
  std::vector<int> values(n);
  clsCollection<int> c(false);
  for (int32_t i = 0; i < n; ++i) c.AddObject(&values[i]);
  c.SetCompareFunction(CompareValues);
  for (int input = 0; input < 3; ++input) {
    // Written through the nodes, so that the list holds them in this order.
    for (int32_t i = 0; i < n; ++i) *c.ItemAt(i) = input == 0 ? i : input == 1 ? 7 : n - i;
    c.QuickSort(0, n - 1);
    for (int32_t i = 1; i < n; ++i) ASSERT_LE(*c.ItemAt(i - 1), *c.ItemAt(i)) << input;
  }
}

// ---- Worst-case input, comparison counts and the meter ----

// The comparisons made, and those made while the installed meter was spent.
int64_t gCompared = 0;
int64_t gComparedWhileSpent = 0;
int CountedCompare(const int* a, const int* b) {
  ++gCompared;
  if (MeterSpent()) ++gComparedWhileSpent;
  return CompareValues(a, b);
}

std::string SevenDigits(int32_t v) { return std::to_string(1000000 + v); }

// A meter of the given limits whose work stops at the sorts' bound for n
// items: a quadratic sort is stopped there instead of run to its end.
clsMeter::Limits CappedAtTheBound(clsMeter::Limits limits, int32_t n) {
  limits.work = static_cast<int64_t>(kComparisonsPerNLogN * NLogN(n));
  return limits;
}

TEST(CollectionSortTest, OrderBuiltAgainstThePivotSortsInNLogNComparisons) {
  const int32_t n = 20000;
  bool withinBound = false;
  const std::vector<int32_t> input = CollectionKillerOrder(n, &withinBound);
  ASSERT_TRUE(withinBound) << "the sort passed 8 n log2(n) comparisons against its adversary";

  // Through a compare function: the meter is charged every comparison.
  std::vector<int> values(input.begin(), input.end());
  clsCollection<int> c(false);
  for (int& v : values) c.AddObject(&v);
  c.SetCompareFunction(CountedCompare);
  gCompared = 0;
  clsMeter meter(CappedAtTheBound(kCountComparisons, n));
  {
    const clsMeterScope scope(&meter);
    c.QuickSort(0, n - 1);
  }
  ASSERT_EQ(meter.Spent(), clsMeter::kNone) << "the sort passed its bound";
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(*c.ItemAt(i), i);
  EXPECT_LT(gCompared, kComparisonsPerNLogN * NLogN(n));
  EXPECT_EQ(meter.GetWork(), gCompared);

  // Through the keys, seven-digit numbers as FSORT gets them. Each key
  // comparison charges the bytes it reads, one unit at a rate of INT64_MAX
  // bytes a unit, so a meter whose comparisons are free counts them.
  std::vector<std::string> keys;
  for (int32_t v : input) keys.push_back(SevenDigits(v));
  Keyed k(keys);
  clsMeter keyMeter(CappedAtTheBound({0, INT64_MAX, INT64_MAX, /*comparisonCost=*/0, 0, 0}, n));
  {
    const clsMeterScope scope(&keyMeter);
    k.c.Sort();
  }
  ASSERT_EQ(keyMeter.Spent(), clsMeter::kNone) << "the key sort passed its bound";
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(KeyAt(k.c, i), SevenDigits(i));
  EXPECT_GT(keyMeter.GetWork(), n);
}

// A meter spent in the middle of a sort stops it: no comparison is made
// once the meter is spent, every node is still there, and the list does
// not claim to be sorted. Comparisons are charged a pass at a time, so
// the pass that spends the meter is the last one; the limits fall in the
// partition passes and, late in the sort, in the heap sort that the
// adversary's order reaches.
TEST(CollectionSortTest, SpentMeterStopsTheSortAndKeepsEveryNode) {
  constexpr int32_t kItems = 3000;
  // The adversary's order, whose every pass leaves a part of one item, and
  // a shuffled one, whose passes nest.
  std::vector<int32_t> shuffled(kItems);
  for (int32_t i = 0; i < kItems; ++i) shuffled[i] = i;
  uint32_t x = 11;
  for (int32_t i = kItems - 1; i > 0; --i) {
    x = x * 1103515245u + 12345u;
    std::swap(shuffled[i], shuffled[(x >> 8) % static_cast<uint32_t>(i + 1)]);
  }
  const std::vector<int32_t> inputs[] = {CollectionKillerOrder(kItems), shuffled};
  for (const std::vector<int32_t>& input : inputs) {
    SCOPED_TRACE(&input == inputs ? "adversarial" : "shuffled");
    // The comparisons of the whole sort.
    std::vector<int> values(input.begin(), input.end());
    clsCollection<int> whole(false);
    for (int& v : values) whole.AddObject(&v);
    whole.SetCompareFunction(CountedCompare);
    gCompared = 0;
    whole.QuickSort(0, kItems - 1);
    const int64_t all = gCompared;
    for (const int64_t limit : {int64_t{1000}, all / 2, all * 9 / 10, all - 2}) {
      SCOPED_TRACE(limit);
      std::vector<int> items(input.begin(), input.end());
      clsCollection<int> c(false);
      for (int& v : items) c.AddObject(&v);
      c.SetCompareFunction(CountedCompare);
      gCompared = 0;
      gComparedWhileSpent = 0;
      clsMeter meter({limit, INT64_MAX, INT64_MAX, 1, 0, 0});
      {
        const clsMeterScope scope(&meter);
        c.QuickSort(0, kItems - 1);
      }
      EXPECT_EQ(meter.Spent(), clsMeter::kWork);
      EXPECT_EQ(gComparedWhileSpent, 0) << "comparisons after the meter was spent";
      EXPECT_LT(gCompared, limit + 2 * kItems);  // the pass that spent it, at most
      ASSERT_EQ(c.GetCount(), kItems);
      std::vector<int> held;
      for (int32_t i = 0; i < kItems; ++i) held.push_back(*c.ItemAt(i));
      std::sort(held.begin(), held.end());
      for (int32_t i = 0; i < kItems; ++i) ASSERT_EQ(held[i], i);
    }
  }

  // Sorted by their keys: the flag stays clear and the keys are left out
  // of order, where a sort that ran on would have put them in order.
  std::vector<std::string> keys;
  for (int32_t v : shuffled) keys.push_back(SevenDigits(v));
  Keyed k(keys);
  clsMeter meter({1000, INT64_MAX, INT64_MAX, 1, 0, 0});
  {
    const clsMeterScope scope(&meter);
    k.c.Sort();
  }
  EXPECT_EQ(meter.Spent(), clsMeter::kWork);
  EXPECT_FALSE(k.c.IsSorted());
  ASSERT_EQ(k.c.GetCount(), kItems);
  std::vector<std::string> held;
  for (int32_t i = 0; i < kItems; ++i) held.push_back(KeyAt(k.c, i));
  EXPECT_FALSE(std::is_sorted(held.begin(), held.end()));
  std::sort(held.begin(), held.end());
  for (int32_t i = 0; i < kItems; ++i) ASSERT_EQ(held[i], SevenDigits(i));
}

// Keys of two letters in mixed case from a fixed pseudo-random sequence:
// about six per key ignoring case, so the sort meets many equal keys.
std::vector<std::string> MixedCaseKeys(int32_t n, uint32_t seed) {
  std::vector<std::string> keys;
  uint32_t x = seed;
  for (int32_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = x >> 8;
    std::string key = {static_cast<char>('a' + r % 26), static_cast<char>('a' + r / 26 % 26)};
    if (r & 0x10000) key[0] = static_cast<char>(key[0] - 'a' + 'A');
    if (r & 0x20000) key[1] = static_cast<char>(key[1] - 'a' + 'A');
    keys.push_back(key);
  }
  return keys;
}

uint64_t Fingerprint(const std::vector<int>& order) {
  uint64_t h = 1469598103934665603u;
  for (int v : order) {
    h ^= static_cast<uint32_t>(v);
    h *= 1099511628211u;
  }
  return h;
}

// Inputs that split fairly keep the order of equal keys the sort always
// gave them (users see it in FSORT's output). The fingerprint is of the
// order before the depth limit existed; this input nests its partitions
// past 2 log2(n), so a tighter limit would heap sort part of it.
TEST(CollectionSortTest, EqualKeysKeepTheirOrderOnAShuffledInput) {
  Keyed k(MixedCaseKeys(4000, 7));
  k.c.Sort();
  std::vector<int> order;
  for (int32_t i = 0; i < k.c.GetCount(); ++i) order.push_back(*k.c.ItemAt(i));
  EXPECT_EQ(Fingerprint(order), 0x280e9a642600dda3u);
}

TEST_F(TrackedTest, OwnedObjectsAreReleasedUnlessNoOwn) {
  Tracked borrowed;
  {
    clsCollection<Tracked> c(true);
    c.AddKey("a", new Tracked);
    c.AddObject(&borrowed, true);
    c.AddObject(new Tracked);
    EXPECT_FALSE(c.NodeAt(1)->GetOwns());
    EXPECT_EQ(Tracked::live, 3);
    c.Remove(0, true, false, false);
    EXPECT_EQ(Tracked::live, 2);
  }
  EXPECT_EQ(Tracked::live, 1);
}

TEST_F(TrackedTest, SetReplacesAndRespellsTheKey) {
  clsCollection<Tracked> c(true);
  c.AddKey("Name", new Tracked(1));
  EXPECT_EQ(c.Set("NAME", new Tracked(2)), 0);
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_EQ(Tracked::live, 1);
  EXPECT_EQ(c.ItemAt(0)->value, 2);
  EXPECT_STREQ(c.NodeAt(0)->GetKey()->GetBuffer(), "NAME");
  EXPECT_EQ(c.Set("other", new Tracked(3)), 1);
  EXPECT_EQ(c.GetCount(), 2);
}

TEST_F(TrackedTest, SetOfTheObjectANodeHoldsKeepsIt) {
  clsCollection<Tracked> c(true);
  Tracked* object = new Tracked(7);
  c.AddKey("k", object);
  EXPECT_EQ(c.Set("K", object), 0);
  EXPECT_EQ(Tracked::live, 1);
  EXPECT_EQ(c.ItemAt(0)->value, 7);

  clsNodo<Tracked> node;
  Tracked* held = new Tracked(8);
  node.Set("n", held, true);
  node.Set("n", held, true);
  EXPECT_EQ(node.GetObject()->value, 8);
  node.SetKey(*node.GetKey());  // a node's own key string
  EXPECT_STREQ(node.GetKey()->GetBuffer(), "n");
  node.SetKey("");
  EXPECT_EQ(node.GetKey(), nullptr);
}

TEST_F(TrackedTest, FindOrAddKeepsAnExistingEntry) {
  clsCollection<Tracked> c(true);
  EXPECT_EQ(c.FindOrAdd("a", new Tracked), 0);
  Tracked* mine = new Tracked;
  EXPECT_EQ(c.FindOrAdd("A", mine), 0);
  EXPECT_EQ(c.GetCount(), 1);
  delete mine;  // not stored: still the caller's
}

TEST_F(TrackedTest, AddNodeTakesKeyAndObject) {
  clsCollection<Tracked> c(true);
  clsNodo<Tracked> node;
  node.Set("key", new Tracked(4), true);
  EXPECT_EQ(c.AddNode(nullptr), -1);
  EXPECT_EQ(c.AddNode(&node), 0);
  node.SetOwns(false);  // handed over to the collection
  EXPECT_EQ(c.ItemAt(0), node.GetObject());
  EXPECT_STREQ(c.NodeAt(0)->GetKey()->GetBuffer(), "key");
}

struct RemoveCase {
  bool shift;
  bool keepObject;
  bool swapLast;
  std::vector<std::string> after;
};

class CollectionRemoveTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(CollectionRemoveTest, FlagsDecideHowTheGapCloses) {
  const RemoveCase& rc = GetParam();
  Tracked::live = 0;
  {
    clsCollection<Tracked> c(true);
    for (const char* key : {"a", "b", "c", "d"}) c.AddKey(key, new Tracked);
    Tracked* removed = c.ItemAt(1);
    EXPECT_EQ(c.Remove(1, rc.shift, rc.keepObject, rc.swapLast),
              static_cast<int32_t>(rc.after.size()));
    std::vector<std::string> keys;
    for (int32_t i = 0; i < c.GetCount(); ++i) {
      const clsNodo<Tracked>* node = c.NodeAt(i);
      keys.push_back(node == nullptr ? "<hole>" : node->GetKey()->GetBuffer());
    }
    EXPECT_EQ(keys, rc.after);
    EXPECT_EQ(Tracked::live, rc.keepObject ? 4 : 3);
    if (rc.keepObject) delete removed;
  }
  EXPECT_EQ(Tracked::live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CollectionRemoveTest,
    ::testing::Values(RemoveCase{false, false, false, {"a", "<hole>", "c", "d"}},
                      RemoveCase{true, false, false, {"a", "c", "d"}},
                      RemoveCase{false, false, true, {"a", "d", "c"}},
                      RemoveCase{true, false, true, {"a", "d", "c"}},
                      RemoveCase{false, true, false, {"a", "<hole>", "c", "d"}},
                      RemoveCase{true, true, false, {"a", "c", "d"}},
                      // Keeping the object turns off the swap.
                      RemoveCase{false, true, true, {"a", "<hole>", "c", "d"}},
                      RemoveCase{true, true, true, {"a", "c", "d"}}),
    [](const auto& info) { return CaseName(std::string(info.param.shift ? "shift" : "hole") + (info.param.keepObject ? "_keep" : "_delete") + (info.param.swapLast ? "_swap" : ""), info.index); });

TEST(CollectionTest, IndexesOutsideTheCountAreRefused) {
  Keyed empty({});
  EXPECT_EQ(empty.c.Remove(0, true, false, false), 0);
  EXPECT_FALSE(empty.c.Move(0, 0));
  EXPECT_EQ(empty.c.ItemAt(0), nullptr);

  Keyed k({"c", "b", "a"});
  for (int32_t bad : {-1, 3, INT_MAX, INT_MIN}) {
    EXPECT_EQ(k.c.Remove(bad, true, false, true), 3) << bad;
    EXPECT_FALSE(k.c.Move(bad, 0)) << bad;
    EXPECT_FALSE(k.c.Move(0, bad)) << bad;
    EXPECT_EQ(k.c.ItemAt(bad), nullptr) << bad;
    EXPECT_EQ(k.c.NodeAt(bad), nullptr) << bad;
  }
  k.c.QuickSort(-1, 2);
  k.c.QuickSort(0, 3);
  EXPECT_EQ(Keys(k.c), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_FALSE(k.c.Move(1, 1));
}

TEST(CollectionTest, MoveShiftsTheNodesBetween) {
  Keyed k({"a", "b", "c", "d"});
  EXPECT_TRUE(k.c.Move(0, 2));
  EXPECT_EQ(Keys(k.c), (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_TRUE(k.c.Move(3, 0));
  EXPECT_EQ(Keys(k.c), (std::vector<std::string>{"d", "b", "c", "a"}));
}

TEST(CollectionTest, RemoveKeyAndRemoveObject) {
  Keyed k({"a", "b", "c"});
  EXPECT_EQ(k.c.RemoveKey("B", true, false, false), 2);
  EXPECT_EQ(k.c.RemoveKey("zz", true, false, false), 2);
  int stranger = 0;
  EXPECT_EQ(k.c.RemoveObject(&stranger, true, false, false), -1);
  EXPECT_EQ(k.c.RemoveObject(nullptr, true, false, false), -1);
  EXPECT_EQ(k.c.RemoveObject(k.c.ItemAt(1), true, false, false), 1);
  EXPECT_EQ(Keys(k.c), (std::vector<std::string>{"a"}));
}

TEST_F(TrackedTest, TruncateEndsForEveryFlagCombination) {
  Watchdog watchdog(10, "Truncate");
  for (int flags = 0; flags < 8; ++flags) {
    const bool shift = flags & 1;
    const bool keepObject = flags & 2;
    const bool swapLast = flags & 4;
    clsCollection<Tracked> c(true);
    std::vector<Tracked*> objects;
    for (int i = 0; i < 6; ++i) {
      objects.push_back(new Tracked(i));
      c.AddObject(objects.back());
    }
    c.Remove(4, false, false, false);  // a hole among the removed ones
    EXPECT_EQ(c.Truncate(2, shift, keepObject, swapLast), 2) << flags;
    EXPECT_EQ(c.ItemAt(0), objects[0]);
    EXPECT_EQ(c.ItemAt(1), objects[1]);
    EXPECT_EQ(Tracked::live, keepObject ? 5 : 2) << flags;
    if (keepObject) {
      delete objects[2];
      delete objects[3];
      delete objects[5];
    }
    EXPECT_EQ(c.Truncate(0, shift, keepObject, swapLast), 0);
    EXPECT_EQ(c.GetCapacity(), 0);
    EXPECT_EQ(Tracked::live, 0);
  }
}

TEST_F(TrackedTest, CompactKeepsNodesWithObjectsInOrder) {
  clsCollection<Tracked> c(true);
  c.AddKey("a", new Tracked);
  c.AddKey("none", nullptr);
  c.AddKey("b", new Tracked);
  c.AddKey("c", new Tracked);
  c.Remove(2, false, false, false);
  EXPECT_EQ(c.GetCount(), 4);
  EXPECT_EQ(c.Compact(), 2);
  EXPECT_STREQ(c.NodeAt(0)->GetKey()->GetBuffer(), "a");
  EXPECT_STREQ(c.NodeAt(1)->GetKey()->GetBuffer(), "c");
  EXPECT_EQ(c.NodeAt(2), nullptr);
  // The freed slots are empty again: the next Add makes a fresh node.
  EXPECT_EQ(c.AddKey("d", new Tracked), 2);
  EXPECT_STREQ(c.NodeAt(2)->GetKey()->GetBuffer(), "d");
}

TEST(CollectionTest, CompareAtTreatsMissingKeysAsEmpty) {
  Keyed k({"b", "", "a"});
  EXPECT_GT(k.c.CompareAt(0, 2), 0);
  EXPECT_LT(k.c.CompareAt(1, 2), 0);  // no key: empty text, first
  EXPECT_EQ(k.c.CompareAt(1, 5), 0);  // outside the count: empty too
  EXPECT_GT(k.c.CompareAt(0, -1), 0);
}

TEST(IntegersTest, IsAnOwningCollection) {
  clsIntegers ints;
  EXPECT_TRUE(ints.GetOwns());
  EXPECT_EQ(ints.AddKey("loop", new int(3)), 0);
  EXPECT_EQ(*ints.ItemAt(ints.FindIndex("LOOP")), 3);
}

}  // namespace
}  // namespace dovrbase
