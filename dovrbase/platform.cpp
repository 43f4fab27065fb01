#include "dovrbase/platform.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace dovrbase {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The start stamp is taken on first use; the initialiser below makes that
// first use happen while the process starts, whichever global or thread
// reads the clock first.
SteadyClock::time_point StartStamp() {
  static const SteadyClock::time_point start = SteadyClock::now();
  return start;
}

[[maybe_unused]] const SteadyClock::time_point gStartStamp = StartStamp();

// Linear congruential generator (multiplier and increment from Numerical
// Recipes) with a full period of 2^32.  Its low bits cycle with short
// periods, so a value is taken from the top 15 bits of the state.
std::atomic<uint32_t> gRandState{1};

constexpr uint32_t NextRandState(uint32_t state) {
  return state * 1664525u + 1013904223u;
}

}  // namespace

int64_t Clock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             SteadyClock::now() - StartStamp())
      .count();
}

void Sleep(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int32_t Rand() {
  uint32_t state = gRandState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = NextRandState(state);
  } while (!gRandState.compare_exchange_weak(state, next,
                                             std::memory_order_relaxed));
  return static_cast<int32_t>(next >> 17);
}

void SeedRand(uint32_t seed) {
  gRandState.store(seed, std::memory_order_relaxed);
}

}  // namespace dovrbase
