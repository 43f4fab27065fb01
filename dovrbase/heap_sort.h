// What the quicksorts of the collections share to stay O(n log n) on any
// input: the depth of partition passes after which a range is heap sorted
// instead (introsort), and that heap sort, over positions, so that each
// collection keeps its own way of comparing and exchanging its items.
//
// Thread safety: plain functions over the caller's data.

#ifndef DOVRBASE_HEAP_SORT_H_
#define DOVRBASE_HEAP_SORT_H_

#include <cstdint>

namespace dovrbase {

// Partition passes a quicksort of n items may nest before it heap sorts
// what is left: three times the depth of even splits. Every level of
// passes compares each item at most twice, so the passes cost O(n log n).
// A random order's deepest range lies near 3 log2(n) only asymptotically;
// at twice the depth the heap sort already took over small ranges of most
// random inputs of 1,000 items or more and changed the order of their
// equal items, at three times it took over none of thousands: such inputs
// keep the order they always had.
inline int32_t SortDepthLimit(int32_t n) {
  int32_t depth = 0;
  for (; n > 1; n >>= 1) depth += 3;
  return depth;
}

// Sorts the positions low..high ascending by compare(i, j) (<0, 0 or >0 for
// the items at positions i and j), moving items only by exchange(i, j).
// After each item moved into place it hands the comparisons made since to
// charge(n), at most about 2 n log2(n) in all, and stops when charge
// returns false: the items are then a permutation of what they were, not
// sorted. An inconsistent compare leaves some permutation too, and the
// sort still ends.
template <typename Compare, typename Exchange, typename Charge>
void HeapSort(int32_t low, int32_t high, Compare compare, Exchange exchange, Charge charge) {
  const int64_t n = int64_t{high} - low + 1;
  int64_t comparisons = 0;
  // Moves the item at root of the heap [0, size) down below every larger
  // child; positions are counted from low.
  auto siftDown = [&](int64_t root, int64_t size) {
    for (;;) {
      int64_t child = 2 * root + 1;
      if (child >= size) return;
      if (child + 1 < size) {
        ++comparisons;
        if (compare(static_cast<int32_t>(low + child), static_cast<int32_t>(low + child + 1)) < 0) {
          ++child;
        }
      }
      ++comparisons;
      if (compare(static_cast<int32_t>(low + root), static_cast<int32_t>(low + child)) >= 0) return;
      exchange(static_cast<int32_t>(low + root), static_cast<int32_t>(low + child));
      root = child;
    }
  };
  // Hands on what was counted; false when the sort must stop.
  auto charged = [&]() {
    const bool go = charge(comparisons);
    comparisons = 0;
    return go;
  };
  for (int64_t root = n / 2 - 1; root >= 0; --root) {
    siftDown(root, n);
    if (!charged()) return;
  }
  for (int64_t end = n - 1; end > 0; --end) {
    exchange(low, static_cast<int32_t>(low + end));
    siftDown(0, end);
    if (!charged()) return;
  }
}

}  // namespace dovrbase

#endif  // DOVRBASE_HEAP_SORT_H_
