// The fuzz targets' check of the meter against the thread's CPU clock: a
// clsWorkClock is made before an input's top-level computations run and
// checked after they end. An input that took more CPU time than
// kSlowInputNs and more than kNsPerUnit for each unit its meters charged
// (dovrbase::TopWorkCharged) did work the meter did not see: the check
// prints the input's size, CPU milliseconds and units and traps, so that
// libFuzzer keeps the input. Setting KORVAN_WORK_CLOCK in the environment
// prints those figures for every input (to compare the trees' costs).
//
// Fuzz target code only: one thread, its own clock.

#ifndef TESTS_VELMORA_FUZZ_CLOCK_H_
#define TESTS_VELMORA_FUZZ_CLOCK_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dovrbase/meter.h"

namespace velmora {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KORVAN_FUZZ_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KORVAN_FUZZ_SANITIZED 1
#endif

// How many times slower the sanitized -O1 fuzz tree computes than the
// optimised one: the seed inputs measured 8 to 30 times slower there (15
// typically), up to 45 where texts are made and freed by the thousand,
// and reached 130 ns a unit there; 25 puts the bound (500 ns a unit)
// near four times above that, and the time floor (5 s) well below
// scripts/test.sh's -timeout.
#ifdef KORVAN_FUZZ_SANITIZED
constexpr int64_t kSanitizerFactor = 25;
#else
constexpr int64_t kSanitizerFactor = 1;
#endif

// The meter's calibration aims at a unit of at most about a nanosecond of
// work in an optimised build, and the costliest seed input (FMD5 of 16 MB)
// costs 8 ns a unit: an input past twenty spent most of its time in work
// it was not charged for.
constexpr int64_t kNsPerUnit = 20 * kSanitizerFactor;

// CPU time below which an input is never reported: short inputs are
// dominated by the fixed costs of a computation (a parser state, an
// archive's first use) and by the clock's own jitter, which no unit
// count describes.
constexpr int64_t kSlowInputNs = int64_t{200000000} * kSanitizerFactor;

// CPU time the calling thread has used, in nanoseconds.
inline int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

class clsWorkClock {
 public:
  clsWorkClock() : mUnits(dovrbase::TopWorkCharged()), mStart(ThreadCpuNs()) {}

  // Traps when the work since the clock was made was slow for its units;
  // size is the input's, for the report.
  void Check(size_t size) const {
    const int64_t ns = ThreadCpuNs() - mStart;
    const int64_t units = dovrbase::TopWorkCharged() - mUnits;
    static const bool verbose = std::getenv("KORVAN_WORK_CLOCK") != nullptr;
    const bool slow = ns > kSlowInputNs && ns > units * kNsPerUnit;
    if (!slow && !verbose) return;
    std::fprintf(stderr, "%s: %zu bytes, %.1f ms of CPU, %lld units, %.2f ns a unit\n",
                 slow ? "work the meter did not see" : "work clock", size, ns / 1e6,
                 static_cast<long long>(units),
                 units > 0 ? static_cast<double>(ns) / static_cast<double>(units) : 0.0);
    if (slow) __builtin_trap();
  }

 private:
  int64_t mUnits;
  int64_t mStart;
};

}  // namespace velmora

#endif  // TESTS_VELMORA_FUZZ_CLOCK_H_
