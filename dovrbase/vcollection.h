// clsVCollection is a growable array of 64-bit values (plain numbers or
// pointers held as integers) with an optional free function.  With the owns
// flag set, removing, replacing and clearing call the free function for
// every non-zero value they drop, and the dropped slot is left 0; no slot
// behind the count ever holds a value.  Assign copies values as they stand,
// so two owning collections must not share pointers.
//
// clsTArray<T> is a paged array of T (pages of 10000 entries) over a
// clsTCollection of owned clsTPage<T> pointers; entry i lives in page
// i / page size at i % page size, and reading a missing entry gives T(-1).
//
// Not synchronised: one thread at a time.

#ifndef DOVRBASE_VCOLLECTION_H_
#define DOVRBASE_VCOLLECTION_H_

#include <cstdint>
#include <new>
#include "dovrbase/meter.h"

namespace dovrbase {

class clsVCollection {
 public:
  // Releases what the value in *slot refers to.
  using FreeFunction = void (*)(uint64_t* slot);
  // Orders the values in two slots: negative, 0 or positive.
  using CompareFunction = int (*)(const uint64_t* a, const uint64_t* b);

  explicit clsVCollection(FreeFunction free = nullptr, bool owns = false,
                          int32_t capacity = 0);
  clsVCollection(const clsVCollection&) = delete;
  clsVCollection& operator=(const clsVCollection&) = delete;

  // The virtual operations, in table order.
  // Clear(true), then Append of every value of other in order.
  virtual void Assign(const clsVCollection& other);
  // Clear(true).
  virtual ~clsVCollection();
  // The address of slot index for 0 <= index < count, else null.
  virtual uint64_t* ItemPtr(int32_t index);
  // Room for n values: false when n < count or the array cannot be grown
  // (the values stay).
  virtual bool Reserve(int32_t n);
  // Frees the array (and the values, with free and owns); count and
  // capacity become 0.
  virtual void Clear(bool free);
  // Releases the value at index (with owns); with shift, or at the last
  // index, the values behind it move down, otherwise the slot stays.
  virtual bool Remove(int32_t index, bool shift);
  // Drops the zero values, keeping the order of the others.
  virtual void Compact();
  virtual bool Swap(int32_t i, int32_t j);
  // Takes the value at from out and puts it at to, shifting the values
  // between by one; false for a bad index or from equal to to.
  virtual bool Move(int32_t from, int32_t to);
  // Stores value at index (a negative index appends), moving the values
  // from index on up by one.  Returns the index, or -1 when index > count
  // or the array cannot grow.
  virtual int32_t Insert(uint64_t value, int32_t index);
  // Replaces the value at index (releasing a different old one, with
  // owns); with grow, zero values are first appended up to index.
  virtual void SetAt(int32_t index, uint64_t value, bool grow);
  virtual int32_t IndexOf(uint64_t value);
  virtual int32_t Append(uint64_t value);
  // Compact, then sort ascending by compare, in O(n log n) comparisons
  // charged to the installed meter (meter.h) a pass at a time.  Each range
  // is split around its last value, which input already in order makes
  // the largest every time: once the partitions nest past SortDepthLimit
  // (heap_sort.h) the range is heap sorted instead.  A meter spent
  // meanwhile stops the sort where it is, every value still there.
  virtual void Sort(CompareFunction compare);

  int32_t GetCount() const { return count_; }
  int32_t GetCapacity() const { return capacity_; }

 protected:
  // Sorts the slots low..high with split-end three-way partitioning.
  void QuickSort(int32_t low, int32_t high, CompareFunction compare);

 private:
  // QuickSort of low..high with depth partition passes left before the
  // range is heap sorted instead.
  void SortRange(int32_t low, int32_t high, CompareFunction compare, int32_t depth);
  // Calls the free function for a non-zero value with owns, then zeroes
  // the slot.
  void Release(uint64_t* slot);

  uint64_t* values_;
  FreeFunction free_;
  int32_t count_;
  int32_t capacity_;
  uint8_t owns_;
};

// A value collection of pointers to T.
template <typename T>
class clsTCollection : public clsVCollection {
 public:
  using clsVCollection::clsVCollection;
  ~clsTCollection() override = default;
};

// One page of a paged array: its entries and their number.
template <typename T>
class clsTPage {
 public:
  // A page of n value-initialised entries (none when n < 1 or when they
  // cannot be allocated).
  explicit clsTPage(int32_t n);
  virtual ~clsTPage() { delete[] entries_; }

  clsTPage(const clsTPage&) = delete;
  clsTPage& operator=(const clsTPage&) = delete;

  T* GetEntries() { return entries_; }
  int32_t GetCount() const { return count_; }

 private:
  T* entries_;
  int32_t count_;
};

template <typename T>
class clsTArray {
 public:
  static constexpr int32_t kPageSize = 10000;

  clsTArray() : pages_(&FreePage, true, 1), pageSize_(kPageSize), count_(0) {}
  virtual ~clsTArray() = default;

  clsTArray(const clsTArray&) = delete;
  clsTArray& operator=(const clsTArray&) = delete;

  // The pages, held as pointers; the array owns and deletes them.
  clsTCollection<clsTPage<T>>& Pages() { return pages_; }

  int32_t GetPageSize() const { return pageSize_; }
  int64_t GetCount() const { return count_; }

  // Entry i, or T(-1) (all bits set) when its page or entry is missing.
  T GetAt(int64_t i) {
    const int64_t pageIndex = i / pageSize_;
    if (i < 0 || pageIndex > INT32_MAX) return static_cast<T>(-1);
    const uint64_t* slot = pages_.ItemPtr(static_cast<int32_t>(pageIndex));
    if (slot == nullptr || *slot == 0) return static_cast<T>(-1);
    auto* page = reinterpret_cast<clsTPage<T>*>(static_cast<uintptr_t>(*slot));
    const int64_t at = i % pageSize_;
    if (at >= page->GetCount()) return static_cast<T>(-1);
    return page->GetEntries()[at];
  }

 private:
  static void FreePage(uint64_t* slot) {
    delete reinterpret_cast<clsTPage<T>*>(static_cast<uintptr_t>(*slot));
    *slot = 0;
  }

  clsTCollection<clsTPage<T>> pages_;
  int32_t pageSize_;
  int64_t count_;
};

template <typename T>
clsTPage<T>::clsTPage(int32_t n) : entries_(nullptr), count_(0) {
  if (n < 1) return;
  entries_ = NewArray<T>(n);
  if (entries_ != nullptr) count_ = n;
}

}  // namespace dovrbase

#endif  // DOVRBASE_VCOLLECTION_H_
