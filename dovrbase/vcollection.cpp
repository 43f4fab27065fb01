#include "dovrbase/vcollection.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "dovrbase/heap_sort.h"
#include "dovrbase/meter.h"

namespace dovrbase {

clsVCollection::clsVCollection(FreeFunction free, bool owns, int32_t capacity)
    : values_(nullptr), free_(free), count_(0), capacity_(0),
      owns_(owns ? 1 : 0) {
  if (capacity > 0) Reserve(capacity);
}

clsVCollection::~clsVCollection() { Clear(true); }

void clsVCollection::Release(uint64_t* slot) {
  if (owns_ != 0 && free_ != nullptr && *slot != 0) {
    free_(slot);
    *slot = 0;
  }
}

void clsVCollection::Assign(const clsVCollection& other) {
  if (&other == this) return;
  Clear(true);
  for (int32_t i = 0; i < other.GetCount(); ++i) {
    Append(other.values_[i]);
  }
}

uint64_t* clsVCollection::ItemPtr(int32_t index) {
  if (values_ == nullptr || index < 0 || index >= count_) return nullptr;
  return values_ + index;
}

bool clsVCollection::Reserve(int32_t n) {
  if (n < count_) return false;
  if (n <= capacity_) return true;
  uint64_t* grown = NewArray<uint64_t>(n);
  if (grown == nullptr) return false;
  std::copy(values_, values_ + GetCount(), grown);
  delete[] values_;
  values_ = grown;
  capacity_ = n;
  return true;
}

void clsVCollection::Clear(bool free) {
  if (free) {
    for (int32_t i = 0; i < GetCount(); ++i) Release(ItemPtr(i));
  }
  delete[] values_;
  values_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

bool clsVCollection::Remove(int32_t index, bool shift) {
  uint64_t* slot = ItemPtr(index);
  if (slot == nullptr) return false;
  Release(slot);
  if (!shift && index != count_ - 1) return true;
  for (int32_t i = index; i + 1 < count_; ++i) *ItemPtr(i) = *ItemPtr(i + 1);
  *ItemPtr(count_ - 1) = 0;
  --count_;
  return true;
}

void clsVCollection::Compact() {
  int32_t kept = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const uint64_t value = *ItemPtr(i);
    if (value != 0) *ItemPtr(kept++) = value;
  }
  for (int32_t i = kept; i < GetCount(); ++i) *ItemPtr(i) = 0;
  count_ = kept;
}

bool clsVCollection::Swap(int32_t i, int32_t j) {
  uint64_t* a = ItemPtr(i);
  uint64_t* b = ItemPtr(j);
  if (a == nullptr || b == nullptr) return false;
  std::swap(*a, *b);
  return true;
}

bool clsVCollection::Move(int32_t from, int32_t to) {
  if (ItemPtr(from) == nullptr || ItemPtr(to) == nullptr || from == to) {
    return false;
  }
  const uint64_t value = *ItemPtr(from);
  if (from < to) {
    for (int32_t i = from; i < to; ++i) *ItemPtr(i) = *ItemPtr(i + 1);
  } else {
    for (int32_t i = from; i > to; --i) *ItemPtr(i) = *ItemPtr(i - 1);
  }
  *ItemPtr(to) = value;
  return true;
}

int32_t clsVCollection::Insert(uint64_t value, int32_t index) {
  const int32_t count = GetCount();
  if (index > count || count == INT32_MAX) return -1;
  if (count + 1 >= capacity_) {
    int64_t grown = count < 3   ? count + 1
                    : count < 8 ? count + 2
                                : int64_t{count} / 8 * 12 + 14;
    grown = std::min<int64_t>(grown, INT32_MAX);
    if (!Reserve(static_cast<int32_t>(grown))) return -1;
  }
  if (index < 0) index = count;
  ++count_;
  for (int32_t i = count; i > index; --i) *ItemPtr(i) = *ItemPtr(i - 1);
  *ItemPtr(index) = value;
  return index;
}

void clsVCollection::SetAt(int32_t index, uint64_t value, bool grow) {
  if (index < 0 || (index >= GetCount() && !grow)) return;
  while (GetCount() <= index) {
    if (Append(0) < 0) return;
  }
  uint64_t* slot = ItemPtr(index);
  if (*slot == value) return;
  Release(slot);
  *slot = value;
}

int32_t clsVCollection::IndexOf(uint64_t value) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (*ItemPtr(i) == value) return i;
  }
  return -1;
}

int32_t clsVCollection::Append(uint64_t value) { return Insert(value, -1); }

void clsVCollection::Sort(CompareFunction compare) {
  if (GetCount() < 2) return;
  Compact();
  if (GetCount() > 1) QuickSort(0, GetCount() - 1, compare);
}

void clsVCollection::QuickSort(int32_t low, int32_t high,
                               CompareFunction compare) {
  if (low < high) SortRange(low, high, compare, SortDepthLimit(high - low + 1));
}

void clsVCollection::SortRange(int32_t low, int32_t high, CompareFunction compare,
                               int32_t depth) {
  auto at = [this](int32_t i) -> uint64_t& { return *ItemPtr(i); };
  // The smaller part is sorted by recursion and the larger one by the loop,
  // so that the stack stays logarithmic even for sorted input.
  while (low < high) {
    // A range whose recursion met a spent meter goes no further either.
    if (MeterSpent()) return;
    if (high - low == 1) {
      if (!ChargeComparisons(1)) return;
      if (compare(&at(high), &at(low)) < 0) std::swap(at(low), at(high));
      return;
    }
    if (depth == 0) {
      HeapSort(
          low, high, [&](int32_t a, int32_t b) { return compare(&at(a), &at(b)); },
          [&](int32_t a, int32_t b) { std::swap(at(a), at(b)); }, ChargeComparisons);
      return;
    }
    --depth;
    // The comparisons of the pass, charged once it is done.
    int64_t comparisons = 0;
    auto counted = [&](const uint64_t* a, const uint64_t* b) {
      ++comparisons;
      return compare(a, b);
    };
    // Split-end partitioning around the last value v: during the scan the
    // values equal to v gather at both ends (low..p and q..high-1), the
    // smaller ones after low..p and the greater ones before q..high-1.
    const uint64_t pivot = at(high);
    int32_t i = low - 1;
    int32_t j = high;
    int32_t p = low - 1;
    int32_t q = high;
    for (;;) {
      // at(high) is v, which stops the scan unless compare is inconsistent.
      while (++i < high && counted(&at(i), &pivot) < 0) {
      }
      while (counted(&pivot, &at(--j)) < 0) {
        if (j == low) break;
      }
      if (i >= j) break;
      std::swap(at(i), at(j));
      if (counted(&at(i), &pivot) == 0) std::swap(at(++p), at(i));
      if (counted(&pivot, &at(j)) == 0) std::swap(at(j), at(--q));
    }
    // A spent meter ends the sort here: the values are all still there.
    if (!ChargeComparisons(comparisons)) return;
    // v goes to i; then the equal values from both ends move next to it.
    std::swap(at(i), at(high));
    j = i - 1;
    i = i + 1;
    for (int32_t k = low; k <= p; ++k, --j) std::swap(at(k), at(j));
    // i stays within the range unless compare is inconsistent.
    for (int32_t k = high - 1; k >= q && i <= high; --k, ++i) {
      std::swap(at(i), at(k));
    }
    // Now low..j are below v and i..high above it.
    if (j - low < high - i) {
      SortRange(low, j, compare, depth);
      low = i;
    } else {
      SortRange(i, high, compare, depth);
      high = j;
    }
  }
}

}  // namespace dovrbase
