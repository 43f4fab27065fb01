// clsMeter: the allowance of work and memory of one computation. Work is
// counted in units, never read from a clock, so the same computation on
// the same data meets its limit at the same point on any machine.
//
// A computation installs its meter on its thread with clsMeterScope; the
// choke points that all work passes through charge the installed meter:
// the base library's text buffers charge the bytes they copy and hold the
// bytes they allocate; its comparisons, searches, matches, hashes and
// conversions charge the bytes they examine (ChargeRead) and its file
// reads the bytes they will read (ChargeFile); sorts charge their
// comparisons, and the data library charges evaluations and rows itself
// (ChargeWork). A loop whose trip count depends on its input stops at the
// first charge refused. Without an installed meter every charge is free
// and every allocation allowed.
//
// Once a limit is met the meter stays spent: every later charge fails and,
// when the memory limit was met, every later allocation is refused the way
// a failed allocation is (an empty text, a -1 append). The computation
// then ends with the error of the limit it met (Spent()).
//
// The machine may refuse memory beneath the meter's limits (an address
// space that ends, a cap on it). Every allocation of the libraries is
// made by NewBuffer (texts), NewObject and NewArray below, or is a
// standard container's whose std::bad_alloc is caught: a failed one
// spends the installed meter for memory (AllocationFailed), so that the
// computation ends as one the meter refused does, with the memory error,
// never with an empty or shortened value taken for a true one. The meter
// also counts the allocations it sees, and a test may have it refuse the
// nth (FailAllocation) to step a refusal across a computation.
//
// Thread safety: a meter belongs to the thread that installed it; the
// installed meter is a per-thread pointer, so computations on other
// threads neither see nor charge it.

#ifndef DOVRBASE_METER_H_
#define DOVRBASE_METER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace dovrbase {

class clsMeter {
 public:
  // Which limit a spent meter met.
  enum Limit : int32_t { kNone = 0, kWork = 1, kMemory = 2 };

  struct Limits {
    int64_t work;            // units of work in all
    int64_t memory;          // bytes held at once (text buffers, rows)
    int64_t bytesPerUnit;    // bytes copied or examined for one unit
    int64_t comparisonCost;  // units one comparison of a sort costs
    int64_t bufferCost;      // units a text buffer costs to make, besides its bytes
    int64_t fileByteCost;    // units one byte read from a file costs
  };

  explicit clsMeter(const Limits& limits) : mLimits(limits) {}
  clsMeter(const clsMeter&) = delete;
  clsMeter& operator=(const clsMeter&) = delete;

  // Adds units of work; false once the work limit is met (or the meter
  // was already spent).
  bool Charge(int64_t units) {
    if (mSpent != kNone) return false;
    mWork += units;
    if (mWork <= mLimits.work) return true;
    mSpent = kWork;
    return false;
  }
  bool ChargeBytes(int64_t bytes) { return Charge(bytes / mLimits.bytesPerUnit); }
  bool ChargeBuffer(int64_t bytes) {
    return Charge(mLimits.bufferCost + bytes / mLimits.bytesPerUnit);
  }
  bool ChargeComparisons(int64_t n) { return Charge(n * mLimits.comparisonCost); }
  // Bytes examined by a comparison, search, match, hash or conversion:
  // rounded up, so that no examination is free however short.
  bool ChargeRead(int64_t bytes) {
    const int64_t per = mLimits.bytesPerUnit;
    return Charge(bytes / per + (bytes % per != 0 ? 1 : 0));
  }
  // Bytes a file read is about to read.
  bool ChargeFile(int64_t bytes) { return Charge(bytes * mLimits.fileByteCost); }
  // Takes bytes of memory from the allowance; false, nothing taken and
  // the meter spent, when they would pass the memory limit; false also
  // once the memory limit has been met before. Like a refused charge, a
  // refused hold counts towards the peak: a computation refused for
  // memory shows the limit at which its refused request passes.
  bool Hold(int64_t bytes) {
    if (mSpent == kMemory) return false;
    if (mHeld + bytes > mLimits.memory) {
      mSpent = kMemory;
      if (mHeld + bytes > mPeak) mPeak = mHeld + bytes;
      return false;
    }
    mHeld += bytes;
    if (mHeld > mPeak) mPeak = mHeld;
    return true;
  }
  // An allocation the machine refused: the meter is spent for memory
  // (unless a limit was met before, which stays the one it met).
  void RefuseMemory() {
    if (mSpent == kNone) mSpent = kMemory;
  }
  // Counts an allocation about to be made; false for the one a test chose
  // to fail, which the caller then fails as if the machine had refused it.
  bool Allocate() { return mAllocations++ != mFailAt; }
  // For tests: the allocation n allocations from now (0: the next one) is
  // refused; a negative n refuses none.
  void FailAllocation(int64_t n) { mFailAt = n < 0 ? -1 : mAllocations + n; }
  int64_t GetAllocations() const { return mAllocations; }
  // Gives bytes back. Buffers made before the meter was installed may be
  // freed under it, so the count may go below 0: memory that existed
  // before the computation is not its own.
  void Free(int64_t bytes) { mHeld -= bytes; }

  Limit Spent() const { return mSpent; }
  int64_t GetWork() const { return mWork; }
  int64_t GetHeld() const { return mHeld; }
  int64_t GetPeak() const { return mPeak; }

 private:
  Limits mLimits;
  int64_t mWork = 0;
  int64_t mHeld = 0;
  int64_t mPeak = 0;
  int64_t mAllocations = 0;
  int64_t mFailAt = -1;
  Limit mSpent = kNone;
};

// The meter installed on the calling thread (null: none). Read on every
// text buffer made, so it is an inline thread-local rather than a call.
inline thread_local clsMeter* tInstalledMeter = nullptr;

// The meter installed on the calling thread, or null.
inline clsMeter* CurrentMeter() { return tInstalledMeter; }

// Installs a meter on the calling thread for the life of a block and puts
// back the one installed before (null: none) when it goes.
class clsMeterScope {
 public:
  explicit clsMeterScope(clsMeter* meter) : mPrevious(tInstalledMeter) { tInstalledMeter = meter; }
  ~clsMeterScope() { tInstalledMeter = mPrevious; }
  clsMeterScope(const clsMeterScope&) = delete;
  clsMeterScope& operator=(const clsMeterScope&) = delete;

 private:
  clsMeter* mPrevious;
};

// The meter a block runs under: the one installed on the thread, or, when
// none is, a meter of the block's own (the block is then a top-level
// computation), installed for the life of the block.
class clsTopMeter {
 public:
  explicit clsTopMeter(const clsMeter::Limits& limits)
      : mOwn(limits),
        mMeter(CurrentMeter() != nullptr ? CurrentMeter() : &mOwn),
        mScope(mMeter) {}
  ~clsTopMeter();
  clsTopMeter(const clsTopMeter&) = delete;
  clsTopMeter& operator=(const clsTopMeter&) = delete;

  clsMeter& meter() { return *mMeter; }
  // Whether the block is a top-level computation with a meter of its own.
  bool IsTop() const { return mMeter == &mOwn; }

 private:
  clsMeter mOwn;
  clsMeter* mMeter;
  clsMeterScope mScope;
};

// Units charged by the top-level computations that have ended on the
// calling thread: a profiler's view of the meter, which a fuzz target
// checks against the thread's CPU time.
inline thread_local int64_t tTopWork = 0;
inline clsTopMeter::~clsTopMeter() {
  if (IsTop()) tTopWork += mOwn.GetWork();
}
inline int64_t TopWorkCharged() { return tTopWork; }

// Charges the installed meter; true without one. A loop whose trip count
// depends on its input charges each trip so and stops once it answers
// false.
inline bool ChargeWork(int64_t units) {
  clsMeter* meter = CurrentMeter();
  return meter == nullptr || meter->Charge(units);
}
inline bool ChargeComparisons(int64_t n) {
  clsMeter* meter = CurrentMeter();
  return meter == nullptr || meter->ChargeComparisons(n);
}
inline bool ChargeRead(int64_t bytes) {
  clsMeter* meter = CurrentMeter();
  return meter == nullptr || meter->ChargeRead(bytes);
}
inline bool ChargeFile(int64_t bytes) {
  clsMeter* meter = CurrentMeter();
  return meter == nullptr || meter->ChargeFile(bytes);
}
// An allocation that failed (a null from new, a std::bad_alloc caught):
// spends the installed meter for memory; without one there is no
// computation to end, and the caller's own failure is all.
inline void AllocationFailed() {
  clsMeter* meter = CurrentMeter();
  if (meter != nullptr) meter->RefuseMemory();
}
// For tests: the allocations made where no meter is installed (a
// statement's writes, an archive or parser being built, a save, a
// destructor), on any thread, counted from CountUnmeteredAllocations; the
// failAt-th of them (0: the next one) and the count - 1 after it are
// refused as the machine would refuse them, a negative failAt refuses
// none. Off until a test turns it on, when an allocation without a meter
// costs one load.
namespace detail {
inline std::atomic<bool> gCountingUnmetered{false};
inline std::atomic<int64_t> gUnmeteredMade{0};
inline std::atomic<int64_t> gUnmeteredFailAt{-1};
inline std::atomic<int64_t> gUnmeteredFailEnd{-1};
}  // namespace detail
inline void CountUnmeteredAllocations(int64_t failAt, int64_t count = 1) {
  detail::gUnmeteredMade.store(0);
  detail::gUnmeteredFailAt.store(failAt);
  detail::gUnmeteredFailEnd.store(failAt < 0 ? -1 : failAt + count);
  detail::gCountingUnmetered.store(true);
}
// Stops counting; returns how many were counted.
inline int64_t StopCountingUnmeteredAllocations() {
  detail::gCountingUnmetered.store(false);
  return detail::gUnmeteredMade.load();
}

// Whether an allocation made with no meter installed may be made: true
// unless a test refuses it (CountUnmeteredAllocations).
inline bool UnmeteredAllocationAllowed() {
  if (!detail::gCountingUnmetered.load(std::memory_order_relaxed)) return true;
  const int64_t made = detail::gUnmeteredMade.fetch_add(1);
  return made < detail::gUnmeteredFailAt.load() || made >= detail::gUnmeteredFailEnd.load();
}
// Asks the installed meter whether an allocation may be made (a test may
// refuse it), or UnmeteredAllocationAllowed without one. A refused one is
// failed by its caller.
inline bool AllocationAllowed() {
  clsMeter* meter = CurrentMeter();
  return meter != nullptr ? meter->Allocate() : UnmeteredAllocationAllowed();
}
// A new T made from args, or null when the allocation failed or was
// refused (the meter then spent for memory). A constructor that could not
// allocate what it makes (a standard container's std::bad_alloc) fails
// the same way: its members are undone and its memory given back.
template <typename T, typename... Args>
T* NewObject(Args&&... args) {
  T* made = nullptr;
  try {
    if (AllocationAllowed()) made = new (std::nothrow) T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
  }
  if (made == nullptr) AllocationFailed();
  return made;
}
// An array of n value-initialised T, or null as NewObject.
template <typename T>
T* NewArray(size_t n) {
  T* made = nullptr;
  try {
    if (AllocationAllowed()) made = new (std::nothrow) T[n]();
  } catch (const std::bad_alloc&) {
  }
  if (made == nullptr) AllocationFailed();
  return made;
}

// Whether the installed meter is spent (false without one).
inline bool MeterSpent() {
  const clsMeter* meter = CurrentMeter();
  return meter != nullptr && meter->Spent() != clsMeter::kNone;
}

}  // namespace dovrbase

#endif  // DOVRBASE_METER_H_
