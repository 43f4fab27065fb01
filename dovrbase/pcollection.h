// clsPCollection<T>: a growable array of pointers to T with an owns flag.
// An owning list deletes its elements when they are removed or cleared and
// when the list is destroyed; a non-owning one only forgets the pointers.
// Entries below the count may be null.
//
// Growth: whenever an append finds count + 1 >= capacity, the capacity
// becomes count + 1 (count < 3), count + 2 (count < 8), otherwise
// count / 8 * 12 + 14. From capacity 1 the capacities run 1, 2, 3, 5, 6,
// 7, 8, 9, 26, 50, 86, 134, ... Growing by half, however long the list,
// keeps n appends at O(n) copied pointers. A list never holds more than
// kMaxCount entries.
//
// Failures are return values: appends give -1 and leave the list as it
// was, index arguments outside their range are refused (false, -1, null or
// no change). The only throws are the C strings "memory error" (the
// splitting constructor of clsCStrings) and "not enough memory"
// (AssignPointers).
//
// clsC<T> is the thin base of the two concrete lists: clsCStrings (strings,
// with '|' splitting, joining and saving) and clsCInts (heap-held ints).
// Both are built owning with capacity 1.
//
// Thread safety: not synchronised; a list is used by one thread at a time
// (the owners of shared lists guard them with their own mutexes).

#ifndef DOVRBASE_PCOLLECTION_H_
#define DOVRBASE_PCOLLECTION_H_

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "dovrbase/meter.h"
#include "dovrbase/string.h"

namespace dovrbase {

template <typename T>
class clsPCollection {
 public:
  // Refusing longer lists keeps a wild index (ClearAt) or copy count
  // (AddCopies) from exhausting memory.
  static constexpr int32_t kMaxCount = 1 << 26;

  explicit clsPCollection(bool owns = false) : mOwns(owns ? 1 : 0) {}
  virtual ~clsPCollection() { DeleteAll(); }

  clsPCollection(const clsPCollection&) = delete;
  clsPCollection& operator=(const clsPCollection&) = delete;

  // Makes room for exactly n pointers when n exceeds the capacity. False
  // when n < count or the array cannot be allocated (the old one stays).
  bool Reserve(int32_t n);

  // Makes room for n more appends by the growth rule, so that they cannot
  // fail; false (the list as it was) when the array cannot grow.
  bool ReserveAppends(int32_t n) { return n < 1 || GrowFor(int64_t{GetCount()} + n); }

  // Appends item; returns its index, or -1 when the list cannot grow.
  int32_t Add(T* item);
  // Stores item at index, moving the entries from index on up by one; a
  // negative index appends. Returns the index, or -1 for an index above
  // the count or when the list cannot grow.
  int32_t Insert(T* item, int32_t index);
  // Appends n new heap copies of value; returns the index of the first, or
  // -1 (nothing appended) when n < 1 or the list or a copy cannot grow.
  int32_t AddCopies(const T& value, int32_t n);
  // AddCopies for lists of int.
  int32_t AddValues(int value, int32_t n) requires std::is_same_v<T, int> {
    return AddCopies(value, n);
  }

  // Removes the entry at index (released when owning) and closes the gap;
  // trailing null entries are then dropped from the count.
  bool RemoveAt(int32_t index);
  // Releases the entry at index when owning and nulls its slot (a
  // non-owning list keeps the pointer); no shift. Trailing null entries
  // are then dropped from the count.
  bool DeleteAt(int32_t index);
  // Appends null entries until index lies below the count, then releases
  // the entry at index when owning and nulls its slot. False (no change)
  // for a negative index or when the list cannot grow that far.
  bool ClearAt(int32_t index);
  // Stores item in the null slot at index, below the count. False (no
  // change) for an index outside the count or a slot that holds an entry.
  bool PutAt(int32_t index, T* item);
  // Drops null entries, keeping the order.
  void Compact();
  // Exchanges the entries of two lists, array and all, without copying or
  // allocating; each keeps its owns flag.
  void Swap(clsPCollection& other) noexcept {
    std::swap(mItems, other.mItems);
    std::swap(mCount, other.mCount);
    std::swap(mCapacity, other.mCapacity);
  }
  // Frees the array; the elements are released only when the list owns
  // them and deleteItems is set.
  void Clear(bool deleteItems);
  // Releases the elements when owning and frees the array.
  void DeleteAll();

  // Makes this list refer to the very objects of other (null entries
  // included), after releasing its own elements when owning. Throws the C
  // string "not enough memory" when the array cannot be allocated.
  // Assigning a list to itself changes nothing.
  void AssignPointers(const clsPCollection<T>& other);

  int32_t GetCount() const { return (mItems == nullptr || mCount < 0) ? 0 : mCount; }
  int32_t GetCapacity() const { return mCapacity; }
  bool GetOwns() const { return mOwns != 0; }
  void SetOwns(bool owns) { mOwns = owns ? 1 : 0; }
  // The entry at index, or null for an index outside [0, count).
  T* ItemAt(int32_t index) const {
    return (index < 0 || index >= GetCount()) ? nullptr : mItems[index];
  }

 protected:
  // Grows the array by the growth rule so that count can reach target
  // through single appends. The capacity ends exactly where appending one
  // by one would leave it, but the array is reallocated only once.
  bool GrowFor(int64_t target);
  // Drops trailing null entries from the count.
  void TrimNulls() {
    while (mCount > 0 && mItems[mCount - 1] == nullptr) --mCount;
  }
  static void Release(T* item) { delete item; }

  T** mItems = nullptr;
  int32_t mCount = 0;
  int32_t mCapacity = 0;
  uint8_t mOwns;
};

template <typename T>
bool clsPCollection<T>::Reserve(int32_t n) {
  if (n < mCount) return false;
  if (n <= mCapacity) return true;
  if (n > kMaxCount) return false;
  T** items = NewArray<T*>(n);
  if (items == nullptr) return false;
  std::copy(mItems, mItems + mCount, items);
  std::fill(items + mCount, items + n, nullptr);
  delete[] mItems;
  mItems = items;
  mCapacity = n;
  return true;
}

template <typename T>
bool clsPCollection<T>::GrowFor(int64_t target) {
  if (target > kMaxCount) return false;
  int64_t capacity = mCapacity;
  int64_t count = mCount;
  for (;;) {
    // Appends while count + 1 < capacity need no growth: skip them.
    if (count < capacity - 1) count = capacity - 1;
    if (count >= target) break;
    int64_t grown;
    if (count < 3) {
      grown = count + 1;
    } else if (count < 8) {
      grown = count + 2;
    } else {
      grown = count / 8 * 12 + 14;
    }
    if (grown > capacity) capacity = grown;
    ++count;
  }
  if (capacity > kMaxCount) capacity = kMaxCount;
  return Reserve(static_cast<int32_t>(capacity));
}

template <typename T>
int32_t clsPCollection<T>::Add(T* item) {
  if (!GrowFor(int64_t{mCount} + 1)) return -1;
  mItems[mCount] = item;
  return mCount++;
}

template <typename T>
int32_t clsPCollection<T>::Insert(T* item, int32_t index) {
  if (index < 0) return Add(item);
  if (index > GetCount()) return -1;
  if (!GrowFor(int64_t{mCount} + 1)) return -1;
  for (int32_t i = mCount; i > index; --i) mItems[i] = mItems[i - 1];
  mItems[index] = item;
  ++mCount;
  return index;
}

template <typename T>
int32_t clsPCollection<T>::AddCopies(const T& value, int32_t n) {
  if (n < 1) return -1;
  const int32_t first = mCount;
  if (!GrowFor(int64_t{first} + n)) return -1;
  for (int32_t i = 0; i < n; ++i) {
    T* copy = NewObject<T>(value);
    if (copy == nullptr) {
      // Take back the copies made so far: the list stays as it was.
      while (mCount > first) {
        --mCount;
        Release(mItems[mCount]);
        mItems[mCount] = nullptr;
      }
      return -1;
    }
    mItems[mCount++] = copy;
  }
  return first;
}

template <typename T>
bool clsPCollection<T>::RemoveAt(int32_t index) {
  if (index < 0 || index >= GetCount()) return false;
  if (mOwns) Release(mItems[index]);
  for (int32_t i = index + 1; i < mCount; ++i) mItems[i - 1] = mItems[i];
  mItems[--mCount] = nullptr;
  TrimNulls();
  return true;
}

template <typename T>
bool clsPCollection<T>::DeleteAt(int32_t index) {
  if (index < 0 || index >= GetCount()) return false;
  if (mOwns) {
    Release(mItems[index]);
    mItems[index] = nullptr;
  }
  TrimNulls();
  return true;
}

template <typename T>
bool clsPCollection<T>::ClearAt(int32_t index) {
  if (index < 0) return false;
  if (index >= mCount) {
    // The new entries are null already: the array is zeroed past count.
    if (!GrowFor(int64_t{index} + 1)) return false;
    mCount = index + 1;
  }
  if (mOwns) Release(mItems[index]);
  mItems[index] = nullptr;
  return true;
}

template <typename T>
bool clsPCollection<T>::PutAt(int32_t index, T* item) {
  if (index < 0 || index >= GetCount() || mItems[index] != nullptr) return false;
  mItems[index] = item;
  return true;
}

template <typename T>
void clsPCollection<T>::Compact() {
  const int32_t count = GetCount();
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (mItems[i] != nullptr) mItems[kept++] = mItems[i];
  }
  for (int32_t i = kept; i < count; ++i) mItems[i] = nullptr;
  mCount = kept;
}

template <typename T>
void clsPCollection<T>::Clear(bool deleteItems) {
  if (mOwns && deleteItems) {
    for (int32_t i = 0; i < GetCount(); ++i) Release(mItems[i]);
  }
  delete[] mItems;
  mItems = nullptr;
  mCount = 0;
  mCapacity = 0;
}

template <typename T>
void clsPCollection<T>::DeleteAll() {
  Clear(true);
}

template <typename T>
void clsPCollection<T>::AssignPointers(const clsPCollection<T>& other) {
  if (&other == this) return;
  DeleteAll();
  const int32_t count = other.GetCount();
  if (!Reserve(count)) throw "not enough memory";
  for (int32_t i = 0; i < count; ++i) {
    if (Add(other.mItems[i]) < 0) throw "not enough memory";
  }
}

template <typename T>
class clsC : public clsPCollection<T> {
 public:
  using clsPCollection<T>::clsPCollection;
};

// An owning list of strings.
class clsCStrings : public clsC<clsString> {
 public:
  clsCStrings() : clsC<clsString>(true) { Reserve(1); }
  // The pieces of text cut at '|' (empty pieces kept, no empty last piece
  // after a trailing '|'; an empty text gives one empty string). Throws the
  // C string "memory error" when a piece cannot be appended.
  explicit clsCStrings(const clsString& text);

  // A copy of the string at index; empty for a bad index or a null entry.
  clsString GetAt(int32_t index) const;
  // A copy of the last string, which is removed; empty when the list is.
  clsString TakeLast();
  // The items with separator between every two neighbours (null items as
  // empty text).
  clsString Join(const clsString& separator) const;
  // Writes every item followed by suffix to the file, which is created or
  // emptied. False when it cannot be opened or written.
  bool SaveToFile(const clsString& fileName, const clsString& suffix) const;

  // Refills gBarList with the pieces of text cut at '|' (no empty last
  // piece; an empty text gives an empty list). Returns the new count, or
  // -1 when an append fails.
  static int32_t SetBarList(const clsString& text);
};

// An owning list of heap-held ints.
class clsCInts : public clsC<int> {
 public:
  clsCInts() : clsC<int>(true) { Reserve(1); }
  // Replaces the contents with copies of the non-null entries of other.
  // False when an entry could not be copied.
  bool Assign(const clsCInts& other);
};

// The keyword list of the SQL dialect; written only by SetBarList.
extern clsCStrings gBarList;

}  // namespace dovrbase

#endif  // DOVRBASE_PCOLLECTION_H_
