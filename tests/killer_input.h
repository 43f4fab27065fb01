// The worst input of a comparison sort, built by running that very sort
// against McIlroy's adversary: a comparison that decides the order of the
// items lazily. Every item starts as "gas" (above every decided item, not
// yet ordered among the gas); when two gas items meet, the one the sort
// last compared (its likely pivot) is frozen to the next decided value, so
// each pivot turns out as small as it can be. The values the adversary
// gave, with the items still gas numbered after them, are an input on
// which the sort makes exactly the same comparisons again.
//
// The sorts take plain function pointers, so the adversary in use is held
// in a static; one at a time, on one thread (test and benchmark code).

#ifndef KORVAN_TESTS_KILLER_INPUT_H_
#define KORVAN_TESTS_KILLER_INPUT_H_

#include <cmath>
#include <cstdint>
#include <vector>

#include "dovrbase/collection.h"
#include "dovrbase/meter.h"
#include "dovrbase/vcollection.h"

class KillerAdversary {
 public:
  // Items are the ids 0..n-1; the adversary is the one the static
  // comparisons consult until it goes.
  explicit KillerAdversary(int32_t n) : value_(n, kGas), previous_(installed_) {
    installed_ = this;
  }
  ~KillerAdversary() { installed_ = previous_; }
  KillerAdversary(const KillerAdversary&) = delete;
  KillerAdversary& operator=(const KillerAdversary&) = delete;

  // The comparisons of two item ids for the sorts' compare functions.
  static int CompareInts(const int* a, const int* b) { return installed_->Compare(*a, *b); }
  static int CompareValues(const uint64_t* a, const uint64_t* b) {
    return installed_->Compare(static_cast<int32_t>(*a), static_cast<int32_t>(*b));
  }

  // After the sort: the value of every item id, a permutation of 0..n-1.
  std::vector<int32_t> Input() const {
    std::vector<int32_t> input(value_.size());
    int32_t next = frozen_;
    for (size_t i = 0; i < value_.size(); ++i) {
      input[i] = value_[i] == kGas ? next++ : value_[i];
    }
    return input;
  }

 private:
  static constexpr int32_t kGas = INT32_MAX;

  int Compare(int32_t x, int32_t y) {
    if (value_[x] == kGas && value_[y] == kGas) value_[x == candidate_ ? x : y] = frozen_++;
    if (value_[x] == kGas) {
      candidate_ = x;
    } else if (value_[y] == kGas) {
      candidate_ = y;
    }
    return value_[x] < value_[y] ? -1 : (value_[x] > value_[y] ? 1 : 0);
  }

  static inline KillerAdversary* installed_ = nullptr;
  std::vector<int32_t> value_;
  KillerAdversary* previous_;
  int32_t frozen_ = 0;
  int32_t candidate_ = -1;
};

// A meter that counts every comparison of a sort as one unit, and nothing
// else (the bytes of copied texts cost nothing).
constexpr dovrbase::clsMeter::Limits kCountComparisons = {INT64_MAX, INT64_MAX, INT64_MAX, 1, 0, 0};

// The bound on a sort's comparisons, in units of n log2(n). The quadratic
// sorts made n^2 / 4 comparisons or more on the adversary's order (n^2 / 2
// on sorted input, split around the last value). Now a level of partition
// passes compares each item at most twice, 3 log2(n) levels at most, then
// the heap sort 2 n log2(n): at most 8 n log2(n) in all.
constexpr double kComparisonsPerNLogN = 8;

inline double NLogN(int32_t n) { return n * std::log2(static_cast<double>(n)); }

// Runs a sort of n items against its adversary. With withinBound, under
// a meter that counts its comparisons and stops it at
// kComparisonsPerNLogN n log2(n), telling whether the sort stayed within:
// a quadratic sort then fails its test at once instead of running for
// seconds. Without, the sort runs to its end, as a benchmark that shows a
// quadratic sort's time wants it.
template <typename Sort>
void SortAgainstAdversary(int32_t n, bool* withinBound, Sort sort) {
  if (withinBound == nullptr) {
    sort();
    return;
  }
  dovrbase::clsMeter::Limits limits = kCountComparisons;
  limits.work = static_cast<int64_t>(kComparisonsPerNLogN * NLogN(n));
  dovrbase::clsMeter meter(limits);
  {
    const dovrbase::clsMeterScope scope(&meter);
    sort();
  }
  *withinBound = meter.Spent() == dovrbase::clsMeter::kNone;
}

// The values 0..n-1 in the order the adversary builds against
// clsCollection's QuickSort, run through a compare function (FSORT's list
// and the key sort split the same way).
inline std::vector<int32_t> CollectionKillerOrder(int32_t n, bool* withinBound = nullptr) {
  std::vector<int> ids(n);
  for (int32_t i = 0; i < n; ++i) ids[i] = i;
  KillerAdversary adversary(n);
  dovrbase::clsCollection<int> c(false);
  for (int& id : ids) c.AddObject(&id);
  c.SetCompareFunction(KillerAdversary::CompareInts);
  SortAgainstAdversary(n, withinBound, [&] { c.QuickSort(0, n - 1); });
  return adversary.Input();
}

// The values 0..n-1 in the order the adversary builds against
// clsVCollection::Sort.
inline std::vector<int32_t> VCollectionKillerOrder(int32_t n, bool* withinBound = nullptr) {
  KillerAdversary adversary(n);
  dovrbase::clsVCollection c;
  for (int32_t i = 0; i < n; ++i) c.Append(static_cast<uint64_t>(i) + 1);
  // Sort drops zero values: the ids are shifted by one while it runs.
  SortAgainstAdversary(n, withinBound, [&] {
    c.Sort([](const uint64_t* a, const uint64_t* b) {
      const uint64_t x = *a - 1;
      const uint64_t y = *b - 1;
      return KillerAdversary::CompareValues(&x, &y);
    });
  });
  return adversary.Input();
}

#endif  // KORVAN_TESTS_KILLER_INPUT_H_
