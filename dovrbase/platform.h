// The few services of the operating system that the rest of the system uses
// directly: a process clock, a sleep, a small random generator and the
// charge for the kernel's work behind a file the kernel makes.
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

// Charges the installed meter (meter.h), before the first read of the file
// open on `fd`, for the work the kernel does to make it beside its bytes.
// A file that sits in the folder of a process or of one of its threads in
// the process file system (/proc/<pid>/, /proc/<pid>/task/<tid>/, reached
// through /proc/self or /proc/thread-self too) costs that process's
// resident pages at kPageWalkBytes bytes examined each (limits.h): smaps,
// smaps_rollup and numa_maps are made by a walk over every page the process
// has resident, which no byte count shows, and the other files of the
// folder are charged alike rather than named one by one. Any other file of
// the process file system (/proc/net/tcp, /proc/meminfo), one whose process
// cannot be told, and any file of another file system whose files the
// kernel makes as they are read (sysfs, cgroup and cgroup2, debugfs,
// tracefs, securityfs, configfs, bpf and their kin, told by the file
// system itself wherever it is mounted) costs kKernelFileBytes: its kernel
// code's work follows what the machine holds (a control group's tasks
// file sorts every task of the group), not what the file gives. A file of
// any other file system costs nothing here. Returns false once the meter
// refuses; true without a meter.
bool ChargeKernelFile(int fd);

}  // namespace dovrbase

#endif  // DOVRBASE_PLATFORM_H_
