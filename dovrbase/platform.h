// The few services of the operating system that the rest of the system uses
// directly: a process clock, a sleep and a small random generator.
//
// Clock() counts wall time from process start on a steady clock, so it never
// jumps with the system time and it keeps counting while a thread sleeps.
// Rand() is a deterministic generator: after SeedRand(s) it always yields the
// same sequence, which lets tests replay anything that draws from it.
//
// Every function may be called from any thread.  Calls of Rand() from
// several threads at once each take a distinct step of the one sequence.

#ifndef DOVRBASE_PLATFORM_H_
#define DOVRBASE_PLATFORM_H_

#include <cstdint>

namespace dovrbase {

// The largest value Rand() returns.
inline constexpr int32_t kRandMax = 32767;

// Milliseconds since the process started.
int64_t Clock();

// Suspends the calling thread for `ms` milliseconds; nothing for ms < 1.
// A cancellation point of the calling thread.
void Sleep(int32_t ms);

// The next value of the random sequence, 0 to kRandMax.
int32_t Rand();

// Restarts the random sequence from `seed`.  The sequence of a process that
// never seeds is that of seed 1.
void SeedRand(uint32_t seed);

}  // namespace dovrbase

#endif  // DOVRBASE_PLATFORM_H_
