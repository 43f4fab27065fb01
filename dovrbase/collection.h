// clsCollection<T>: the keyed list. An ordered array of nodes, each with an
// optional clsString key and a pointer to a T that the node may own (an
// owned object is deleted when its node is destroyed or its object
// replaced). Key lookups ignore case; after Sort they use binary search.
//
// Slots below the count may be empty after Remove without shift; FindIndex,
// ItemAt and Compact allow for such holes. Slots at and beyond the count
// are always empty.
//
// Growth: the first Add allocates the requested initial capacity (2 when
// none was requested); a capacity below 10 then grows by one, a larger one
// to capacity * 10 / 8 + 2. Add grows whenever count + 1 >= capacity, so
// from an empty collection the capacities run 2, 3, 4, ... 10, 14, 19, 25,
// 33, 43, 55, 70, 89, ... Growing by a quarter, however long the list,
// keeps n Adds at O(n) copied pointers; a fixed step would copy O(n^2).
//
// The sorted flag is a promise that only Sort makes (callers that sort with
// their own compare function may set it themselves) and every Add
// withdraws. Index arguments outside [0, count) are refused (false, null,
// or no change); allocation failures make Add return -1.
//
// The sort is a quicksort around the middle node of each range that heap
// sorts a range once its partitions have nested past SortDepthLimit, so it
// makes O(n log n) comparisons on any input (an order built against the
// middle pivot would take O(n^2)); inputs that never reach the limit keep
// the order of equal nodes they always had. Its comparisons are charged to
// the installed meter (meter.h), a pass at a time. A meter spent meanwhile
// stops the sort where it is: a million items take seconds of comparisons
// that miss the cache, and the computation has failed anyway. Every node
// is still there, but the sorted flag stays clear.
//
// Thread safety: not synchronised; a collection is used by one thread at a
// time.

#ifndef DOVRBASE_COLLECTION_H_
#define DOVRBASE_COLLECTION_H_

#include <algorithm>
#include <cstdint>
#include <new>

#include "dovrbase/heap_sort.h"
#include "dovrbase/meter.h"
#include "dovrbase/string.h"

namespace dovrbase {

class clsNodoBase {
 public:
  clsNodoBase() = default;
  virtual ~clsNodoBase() { delete mKey; }

  clsNodoBase(const clsNodoBase&) = delete;
  clsNodoBase& operator=(const clsNodoBase&) = delete;

  // A key holding text is copied into the node's key string (made on first
  // use); an empty key leaves the node without key.
  void SetKey(const clsString& key) {
    if (key.GetLength() == 0) {
      delete mKey;
      mKey = nullptr;
      return;
    }
    if (&key == mKey) return;
    if (mKey == nullptr) {
      mKey = NewObject<clsString>(key);
    } else {
      *mKey = key;
    }
  }
  // The key, or null for a node without key.
  const clsString* GetKey() const { return mKey; }

 private:
  clsString* mKey = nullptr;
};

template <typename T>
class clsNodo : public clsNodoBase {
 public:
  clsNodo() = default;
  ~clsNodo() override {
    if (mOwns) delete mObject;
  }

  // Stores object under key; the old object is released when the node owns
  // it and it is not the object being stored.
  void Set(const clsString& key, T* object, bool owns) {
    if (mOwns && mObject != object) delete mObject;
    mObject = object;
    SetKey(key);
    mOwns = owns ? 1 : 0;
  }

  T* GetObject() const { return mObject; }
  bool GetOwns() const { return mOwns != 0; }
  void SetOwns(bool owns) { mOwns = owns ? 1 : 0; }

 private:
  T* mObject = nullptr;
  uint8_t mOwns = 0;
};

template <typename T>
class clsCollection {
 public:
  // Larger arrays are refused, so that a wild initial capacity cannot
  // exhaust memory.
  static constexpr int32_t kMaxCount = 1 << 26;

  // Orders two objects (either may be null): <0, 0 or >0.
  using CompareFunction = int (*)(const T* a, const T* b);

  // No array is allocated before the first Add, which allocates
  // initialCapacity node slots (2 when it is below 1).
  explicit clsCollection(bool owns, int32_t initialCapacity = 0)
      : mCapacity(initialCapacity), mOwns(owns ? 1 : 0) {}
  virtual ~clsCollection() { Clear(true); }

  clsCollection(const clsCollection&) = delete;
  clsCollection& operator=(const clsCollection&) = delete;

  // Appends object under key (an empty key: no key). The node owns the
  // object as the collection does, unless noOwn is set. Returns the new
  // index, or -1 when the array cannot be allocated or grown or the key
  // cannot be copied (the object is then not stored).
  virtual int32_t Add(const clsString& key, T* object, bool noOwn = false);
  virtual int32_t AddKey(const char* key, T* object, bool noOwn = false);
  // Appends the key and object of node (null: -1), owned as Add owns:
  // an owning collection takes the object over from the caller.
  virtual int32_t AddNode(const clsNodo<T>* node);
  // Appends object without key.
  virtual int32_t AddObject(T* object, bool noOwn = false);
  // The index of key when present (object is not stored then), else Add.
  virtual int32_t FindOrAdd(const clsString& key, T* object, bool noOwn = false);
  // Replaces the object stored under key and respells the key, or Adds.
  virtual int32_t Set(const clsString& key, T* object);
  // Moves the node at from to index to; the nodes between shift by one.
  virtual bool Move(int32_t from, int32_t to);
  // Destroys the node at index (keepObject: without releasing its object)
  // and closes the hole with the last node (swapLast, unless keepObject),
  // by shifting (shift) or not at all. Returns the count.
  virtual int32_t Remove(int32_t index, bool shift, bool keepObject, bool swapLast);
  virtual int32_t RemoveKey(const clsString& key, bool shift, bool keepObject, bool swapLast);
  // Removes the first node holding that very pointer. Returns the count, or
  // -1 for a null object or one not held.
  virtual int32_t RemoveObject(T* object, bool shift, bool keepObject, bool swapLast);
  // Keeps the first n nodes and destroys the rest (n < 1: Clear(true)).
  // Returns the count.
  virtual int32_t Truncate(int32_t n, bool shift, bool keepObject, bool swapLast);
  // Drops empty slots and nodes without object, keeping the order.
  virtual int32_t Compact();
  // Frees the array; deleteNodes destroys the nodes (and owned objects),
  // otherwise the caller has taken them over.
  virtual void Clear(bool deleteNodes);

  // The index of the node whose key equals key ignoring case, or -1.
  int32_t FindIndex(const clsString& key) const;
  // The object at index, or null for a bad index or an empty slot.
  T* ItemAt(int32_t index) const {
    const clsNodo<T>* node = NodeAt(index);
    return node == nullptr ? nullptr : node->GetObject();
  }
  // The node at index, or null for a bad index or an empty slot.
  clsNodo<T>* NodeAt(int32_t index) const {
    return (mNodes == nullptr || index < 0 || index >= mCount) ? nullptr : mNodes[index];
  }

  // Compares the nodes at i and j: their objects through the compare
  // function when one is set, else their keys (kCompareOrder; a missing
  // key as empty text). Negated when descending is set.
  int CompareAt(int32_t i, int32_t j) const;
  // Exchanges the nodes at i and j when CompareAt(i, j) > 0.
  bool SwapAt(int32_t i, int32_t j);
  // Sorts the nodes in [low, high] into ascending CompareAt order in
  // O(n log n) comparisons, charged to the installed meter.
  void QuickSort(int32_t low, int32_t high);
  // Compacts, sorts by key ascending and sets the sorted flag.
  void Sort();

  int32_t GetCount() const { return mNodes == nullptr ? 0 : mCount; }
  int32_t GetCapacity() const { return mCapacity; }
  bool GetOwns() const { return mOwns != 0; }
  void SetOwns(bool owns) { mOwns = owns ? 1 : 0; }
  bool IsSorted() const { return mSorted != 0; }
  void SetSorted(bool sorted) { mSorted = sorted ? 1 : 0; }
  bool IsDescending() const { return mDescending != 0; }
  void SetDescending(bool descending) { mDescending = descending ? 1 : 0; }
  void SetCompareFunction(CompareFunction compare) { mCompare = compare; }

 protected:
  // Replaces the array by one of n zeroed slots (2 when n < 1).
  bool Allocate(int32_t n);
  // Enlarges the array by the growth rule.
  bool Grow();

 private:
  // The key order of the sort (kCompareOrder), used by the binary
  // search too so that it agrees with Sort also for characters above 127.
  static int CompareKeys(const clsString& a, const clsString& b) {
    return a.CompareEx(b.GetBuffer(), clsString::kCompareOrder, b.GetLength());
  }
  void Exchange(int32_t i, int32_t j) {
    clsNodo<T>* node = mNodes[i];
    mNodes[i] = mNodes[j];
    mNodes[j] = node;
  }
  // QuickSort of [low, high]; entry selects the small-range shortcuts that
  // apply when a range is sorted on its own (not as the upper part left
  // over from a partition); depth counts the partition passes left before
  // the range is heap sorted instead.
  void SortRange(int32_t low, int32_t high, bool entry, int32_t depth);

  clsNodo<T>** mNodes = nullptr;
  int32_t mCount = 0;
  int32_t mCapacity;
  uint8_t mOwns;
  uint8_t mSorted = 0;
  uint8_t mDescending = 0;
  CompareFunction mCompare = nullptr;
};

// A keyed list of owned, heap-held ints.
class clsIntegers : public clsCollection<int> {
 public:
  clsIntegers() : clsCollection<int>(true) {}
};

// ---- Implementation ----

template <typename T>
bool clsCollection<T>::Allocate(int32_t n) {
  mNodes = nullptr;
  if (n < 1) n = 2;
  if (n > kMaxCount) return false;
  clsNodo<T>** nodes = NewArray<clsNodo<T>*>(n);
  if (nodes == nullptr) return false;
  mNodes = nodes;
  mCapacity = n;
  return true;
}

template <typename T>
bool clsCollection<T>::Grow() {
  int64_t capacity = mCapacity;
  if (capacity < 10) {
    capacity += 1;
  } else {
    capacity = capacity * 10 / 8 + 2;
  }
  if (capacity > kMaxCount) capacity = kMaxCount;
  if (capacity <= mCapacity) return false;
  clsNodo<T>** old = mNodes;
  const int32_t oldCapacity = mCapacity;
  if (!Allocate(static_cast<int32_t>(capacity))) {
    mNodes = old;
    mCapacity = oldCapacity;
    return false;
  }
  std::copy(old, old + mCount, mNodes);
  delete[] old;
  return true;
}

template <typename T>
int32_t clsCollection<T>::Add(const clsString& key, T* object, bool noOwn) {
  if (mNodes == nullptr) {
    const int32_t requested = mCapacity;
    Clear(true);
    if (!Allocate(requested)) {
      mCapacity = requested;
      return -1;
    }
  }
  if (mCount + 1 >= mCapacity && !Grow()) return -1;
  clsNodo<T>*& slot = mNodes[mCount];
  if (slot == nullptr) {
    slot = NewObject<clsNodo<T>>();
    if (slot == nullptr) return -1;
  }
  slot->Set(key, object, noOwn ? false : mOwns != 0);
  // A node whose key could not be copied is not added: it would hold its
  // object under no name, where a look-up by the name misses it. The
  // object stays the caller's.
  const clsString* copied = slot->GetKey();
  if (key.GetLength() > 0 && (copied == nullptr || copied->GetLength() != key.GetLength())) {
    slot->SetOwns(false);
    slot->Set(gEmptyText, nullptr, false);
    return -1;
  }
  mSorted = 0;
  return mCount++;
}

template <typename T>
int32_t clsCollection<T>::AddKey(const char* key, T* object, bool noOwn) {
  return Add(clsString(key), object, noOwn);
}

template <typename T>
int32_t clsCollection<T>::AddNode(const clsNodo<T>* node) {
  if (node == nullptr) return -1;
  const clsString* key = node->GetKey();
  return Add(key == nullptr ? gEmptyText : *key, node->GetObject(), false);
}

template <typename T>
int32_t clsCollection<T>::AddObject(T* object, bool noOwn) {
  return Add(gEmptyString, object, noOwn);
}

template <typename T>
int32_t clsCollection<T>::FindOrAdd(const clsString& key, T* object, bool noOwn) {
  const int32_t index = FindIndex(key);
  return index >= 0 ? index : Add(key, object, noOwn);
}

template <typename T>
int32_t clsCollection<T>::Set(const clsString& key, T* object) {
  const int32_t index = FindIndex(key);
  if (index < 0) return Add(key, object, false);
  mNodes[index]->Set(key, object, mOwns != 0);
  return index;
}

template <typename T>
bool clsCollection<T>::Move(int32_t from, int32_t to) {
  const int32_t count = GetCount();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return false;
  clsNodo<T>* node = mNodes[from];
  if (from < to) {
    for (int32_t i = from; i < to; ++i) mNodes[i] = mNodes[i + 1];
  } else {
    for (int32_t i = from; i > to; --i) mNodes[i] = mNodes[i - 1];
  }
  mNodes[to] = node;
  return true;
}

template <typename T>
int32_t clsCollection<T>::Remove(int32_t index, bool shift, bool keepObject, bool swapLast) {
  if (mNodes == nullptr || index < 0 || index >= mCount) return GetCount();
  clsNodo<T>* node = mNodes[index];
  if (node != nullptr && keepObject) node->SetOwns(false);
  delete node;
  mNodes[index] = nullptr;
  if (swapLast && !keepObject) {
    --mCount;
    mNodes[index] = mNodes[mCount];
    mNodes[mCount] = nullptr;
  } else if (shift) {
    --mCount;
    for (int32_t i = index; i < mCount; ++i) mNodes[i] = mNodes[i + 1];
    mNodes[mCount] = nullptr;
  }
  return mCount;
}

template <typename T>
int32_t clsCollection<T>::RemoveKey(const clsString& key, bool shift, bool keepObject,
                                    bool swapLast) {
  return Remove(FindIndex(key), shift, keepObject, swapLast);
}

template <typename T>
int32_t clsCollection<T>::RemoveObject(T* object, bool shift, bool keepObject, bool swapLast) {
  if (object == nullptr) return -1;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (mNodes[i] != nullptr && mNodes[i]->GetObject() == object) {
      return Remove(i, shift, keepObject, swapLast);
    }
  }
  return -1;
}

template <typename T>
int32_t clsCollection<T>::Truncate(int32_t n, bool /*shift*/, bool keepObject, bool /*swapLast*/) {
  if (n < 1) {
    Clear(true);
    return 0;
  }
  // Whatever the flags, the first n nodes stay. Removing from the end gets
  // there in one pass; removing at index n without shift or swap would
  // leave a hole there and never reduce the count.
  while (GetCount() > n) Remove(mCount - 1, true, keepObject, false);
  return GetCount();
}

template <typename T>
int32_t clsCollection<T>::Compact() {
  const int32_t count = GetCount();
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    clsNodo<T>* node = mNodes[i];
    if (node != nullptr && node->GetObject() != nullptr) {
      mNodes[kept++] = node;
    } else {
      delete node;
    }
  }
  for (int32_t i = kept; i < count; ++i) mNodes[i] = nullptr;
  if (mNodes != nullptr) mCount = kept;
  return kept;
}

template <typename T>
void clsCollection<T>::Clear(bool deleteNodes) {
  if (mNodes != nullptr && deleteNodes) {
    for (int32_t i = 0; i < mCapacity; ++i) delete mNodes[i];
  }
  delete[] mNodes;
  mNodes = nullptr;
  mCount = 0;
  mCapacity = 0;
}

template <typename T>
int32_t clsCollection<T>::FindIndex(const clsString& key) const {
  if (mNodes == nullptr) return -1;
  if (mSorted && mCount > 5) {
    // Binary search that steps over empty slots: the probe moves down to
    // the nearest node at or above lo, or else up to the nearest one below
    // hi; [lo, hi) shrinks at every probe, so it ends.
    int32_t lo = 0;
    int32_t hi = mCount;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      int32_t probe = mid;
      while (probe > lo && mNodes[probe] == nullptr) --probe;
      if (mNodes[probe] == nullptr) {
        probe = mid + 1;
        while (probe < hi && mNodes[probe] == nullptr) ++probe;
        if (probe == hi) return -1;  // [lo, hi) holds no node
      }
      const clsString* nodeKey = mNodes[probe]->GetKey();
      // A node without key stands as empty text, which sorts first.
      const int r = nodeKey == nullptr ? -1 : CompareKeys(*nodeKey, key);
      if (r == 0) return probe;
      if (r < 0) {
        lo = probe + 1;
      } else {
        hi = probe;
      }
    }
    return -1;
  }
  for (int32_t i = 0; i < mCount; ++i) {
    const clsNodo<T>* node = mNodes[i];
    if (node != nullptr && node->GetKey() != nullptr && node->GetKey()->CompareNoCase(key) == 0) {
      return i;
    }
  }
  return -1;
}

template <typename T>
int clsCollection<T>::CompareAt(int32_t i, int32_t j) const {
  const clsNodo<T>* a = NodeAt(i);
  const clsNodo<T>* b = NodeAt(j);
  int r;
  if (mCompare != nullptr) {
    r = mCompare(a == nullptr ? nullptr : a->GetObject(), b == nullptr ? nullptr : b->GetObject());
  } else {
    const clsString& keyA =
        a == nullptr ? gEmptyString : (a->GetKey() == nullptr ? gEmptyText : *a->GetKey());
    const clsString& keyB =
        b == nullptr ? gEmptyString : (b->GetKey() == nullptr ? gEmptyText : *b->GetKey());
    r = CompareKeys(keyA, keyB);
  }
  return mDescending ? -r : r;
}

template <typename T>
bool clsCollection<T>::SwapAt(int32_t i, int32_t j) {
  const int32_t count = GetCount();
  if (i == j || i < 0 || i >= count || j < 0 || j >= count) return false;
  if (CompareAt(i, j) <= 0) return false;
  Exchange(i, j);
  return true;
}

template <typename T>
void clsCollection<T>::QuickSort(int32_t low, int32_t high) {
  if (low < 0 || high >= GetCount()) return;
  SortRange(low, high, true, SortDepthLimit(high - low + 1));
}

template <typename T>
void clsCollection<T>::SortRange(int32_t low, int32_t high, bool entry, int32_t depth) {
  for (;;) {
    const int32_t n = high - low + 1;
    // A range whose recursion met a spent meter goes no further either.
    if (n < 2 || MeterSpent()) return;
    if (entry && n == 2) {
      if (ChargeComparisons(1)) SwapAt(low, high);
      return;
    }
    if (entry && n == 3) {
      if (!ChargeComparisons(3)) return;
      SwapAt(low, low + 1);
      SwapAt(low, high);
      SwapAt(low + 1, high);
      return;
    }
    if (depth == 0) {
      HeapSort(
          low, high, [this](int32_t a, int32_t b) { return CompareAt(a, b); },
          [this](int32_t a, int32_t b) { Exchange(a, b); }, ChargeComparisons);
      return;
    }
    --depth;
    int64_t comparisons = 0;
    // Partition: [low, j) holds the nodes not above the pivot, [j, high]
    // those above it; e counts the nodes equal to it.
    int32_t p = low + n / 2;
    int32_t i = low;
    int32_t j = high + 1;
    int32_t e = 0;
    while (i < j) {
      ++comparisons;
      const int r = CompareAt(i, p);
      if (r == 0) {
        ++e;
        ++i;
      } else if (r < 0) {
        ++i;
      } else {
        --j;
        if (i != j) {
          Exchange(i, j);
          if (p == j) {
            p = i;
          } else if (p == i) {
            p = j;
          }
        }
      }
    }
    // Gather the nodes equal to the pivot at the end of the lower part:
    // [mark, j) is then in its final place.
    int32_t mark = j;
    for (int32_t k = low; k < mark && e > 0; ++k) {
      ++comparisons;
      if (CompareAt(k, p) != 0) continue;
      --mark;
      if (k != mark) {
        Exchange(k, mark);
        if (p == mark) {
          p = k;
        } else if (p == k) {
          p = mark;
        }
      }
      --e;
    }
    // A spent meter ends the sort here: every node is still there.
    if (!ChargeComparisons(comparisons)) return;
    // A compare function that does not find the pivot equal to itself can
    // leave one part as large as the range: stop rather than loop.
    if (j == low || mark > high) return;
    // Recurse into the smaller part and loop on the larger one, so that the
    // stack stays below log2(n) frames whatever the keys.
    const int32_t lowerSize = mark - low;
    const int32_t upperSize = high - j + 1;
    if (lowerSize <= upperSize) {
      if (lowerSize > 1) SortRange(low, mark - 1, true, depth);
      if (j >= high) return;
      low = j;
      entry = false;
    } else {
      if (j < high) SortRange(j, high, false, depth);
      high = mark - 1;
      entry = true;
    }
  }
}

template <typename T>
void clsCollection<T>::Sort() {
  Compact();
  mDescending = 0;
  mCompare = nullptr;
  if (mNodes != nullptr && mCount >= 2) QuickSort(0, mCount - 1);
  // A sort that a spent meter cut short left the nodes unsorted.
  mSorted = MeterSpent() ? 0 : 1;
}

}  // namespace dovrbase

#endif  // DOVRBASE_COLLECTION_H_
