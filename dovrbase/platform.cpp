#include "dovrbase/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"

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

// The resident pages that the statm file at `path` states (its second
// field), or 0 when it cannot be read. Capped where their charge would
// pass INT64_MAX.
int64_t ResidentPagesAt(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[192];  // seven decimal counts
  ssize_t got;
  do {
    got = ::read(fd, text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* second = std::strchr(text, ' ');  // behind the size
  if (second == nullptr) return 0;
  const long long pages = std::strtoll(second, nullptr, 10);
  return std::clamp<int64_t>(pages, 0, INT64_MAX / kPageWalkBytes);
}

// The file systems other than the process file system whose files the
// kernel makes as they are read, by the f_type that fstatfs gives them: a
// read runs kernel code over what the machine holds (every task of a
// control group, every tracepoint, every object pinned), whatever few
// bytes it gives. Wherever they are mounted.
constexpr uint32_t kKernelFileSystems[] = {
    0x62656572,  // sysfs
    0x0027e0eb,  // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x62656570,  // configfs
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0xde5e81e4,  // efivarfs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x42494e4d,  // binfmt_misc
    0x65735543,  // fusectl
    0x07655821,  // resctrl
    0x6c6f6f70,  // binderfs
    0x19800202,  // mqueue
};

bool IsKernelFileSystem(uint32_t type) {
  return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), type) !=
         std::end(kKernelFileSystems);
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

bool ChargeKernelFile(int fd) {
  if (CurrentMeter() == nullptr) return true;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  // f_type is a signed word of either width: the magic is its low 32 bits.
  const uint32_t type = static_cast<uint32_t>(fs.f_type);
  if (IsKernelFileSystem(type)) return ChargeRead(kKernelFileBytes);
  if (type != PROC_SUPER_MAGIC) return true;
  // The path the kernel resolved for the file: /proc/self and
  // /proc/thread-self read as /proc/<pid> and /proc/<pid>/task/<tid>,
  // whose statm states the process's resident pages; a folder of the
  // process file system without one (its root, /proc/sys, /proc/<pid>/net)
  // is no process's.
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX + sizeof "statm"];
  const ssize_t n = ::readlink(link, path, PATH_MAX);
  if (n <= 0 || n >= PATH_MAX) return ChargeRead(kKernelFileBytes);
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ChargeRead(kKernelFileBytes);
  std::memcpy(slash + 1, "statm", sizeof "statm");
  const int64_t pages = ResidentPagesAt(path);
  return ChargeRead(pages > 0 ? pages * kPageWalkBytes : kKernelFileBytes);
}

}  // namespace dovrbase
