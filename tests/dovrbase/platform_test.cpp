#include "dovrbase/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "gtest/gtest.h"

namespace dovrbase {
namespace {

// A mount of the process's mount table: where, and its file system's name.
struct Mount {
  std::string point;
  std::string type;
};

// The mounts /proc/self/mounts lists, their points' escapes (\040 for a
// blank) undone.
std::vector<Mount> Mounts() {
  std::vector<Mount> mounts;
  std::ifstream table("/proc/self/mounts");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    std::string plain;
    for (size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        plain += point[i];
      }
    }
    mounts.push_back({plain, type});
  }
  return mounts;
}

// The work ChargeKernelFile charges for the file at path, four bytes
// examined a unit; -1 when the file cannot be opened.
int64_t KernelFileWork(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  clsMeter meter({INT64_MAX, INT64_MAX, 4, 0, 0, 0});
  {
    const clsMeterScope scope(&meter);
    EXPECT_TRUE(ChargeKernelFile(fd));
  }
  close(fd);
  return meter.GetWork();
}

// Every file system whose files the kernel makes as they are read is known
// by the file system itself, wherever it is mounted: a file of each that
// is mounted here costs the fixed cost before it is read. A control
// group's tasks or cgroup.procs file sorts every task of the group, a
// file of /sys runs its driver's code; a file of an ordinary file system
// costs nothing beside its bytes.
TEST(PlatformTest, AFileOfEveryFileSystemTheKernelMakesCostsTheFixedCost) {
  // Files that such a file system holds at its root, by its name.
  const std::map<std::string, std::vector<std::string>> kFiles = {
      {"sysfs", {"devices/system/cpu/online", "kernel/uevent_seqnum"}},
      {"cgroup", {"cgroup.procs", "tasks"}},
      {"cgroup2", {"cgroup.procs"}},
      {"tracefs", {"README", "trace_clock"}},
      {"debugfs", {"tracing/README"}},
      {"securityfs", {"lsm"}},
  };
  std::set<std::string> charged;
  for (const Mount& mount : Mounts()) {
    const auto files = kFiles.find(mount.type);
    if (files == kFiles.end()) continue;
    for (const std::string& file : files->second) {
      const std::string path = mount.point + "/" + file;
      const int64_t work = KernelFileWork(path);
      if (work < 0) continue;
      EXPECT_EQ(work, kKernelFileBytes / 4) << mount.type << ": " << path;
      charged.insert(mount.type);
      break;
    }
  }
  if (charged.count("sysfs") == 0) GTEST_SKIP() << "no file of sysfs could be opened";
  EXPECT_EQ(KernelFileWork("/dev/null"), 0);
  const char* const kOrdinary = KORVAN_TEST_DATA_DIR "/CMakeLists.txt";
  EXPECT_EQ(KernelFileWork(kOrdinary), 0);
}

TEST(PlatformTest, ClockCountsWallMillisecondsFromProcessStart) {
  const int64_t start = Clock();
  EXPECT_GE(start, 0);
  EXPECT_LT(start, 60000);  // the test process has only just started
  // A processor-time clock would stand still while the thread sleeps.
  Sleep(50);
  const int64_t elapsed = Clock() - start;
  EXPECT_GE(elapsed, 50);
  EXPECT_LT(elapsed, 5000);  // milliseconds, not a finer unit
}

std::vector<int32_t> Draws(uint32_t seed, int n) {
  SeedRand(seed);
  std::vector<int32_t> values(n);
  for (int32_t& v : values) v = Rand();
  return values;
}

TEST(PlatformTest, RandCoversZeroTo32767AndNothingElse) {
  const std::vector<int32_t> values = Draws(12345, 1000000);
  EXPECT_EQ(*std::min_element(values.begin(), values.end()), 0);
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), kRandMax);
}

TEST(PlatformTest, SeedRestartsTheSequence) {
  EXPECT_EQ(Draws(7, 100), Draws(7, 100));
  EXPECT_NE(Draws(7, 100), Draws(8, 100));
}

// Threads drawing at once take distinct steps of the one sequence: together
// they get exactly the values a single thread would have drawn.
TEST(PlatformTest, ConcurrentDrawsShareOneSequence) {
  constexpr int kPerThread = 20000;
  std::vector<int32_t> expected = Draws(99, 2 * kPerThread);
  SeedRand(99);
  std::vector<int32_t> a(kPerThread), b(kPerThread);
  std::thread first([&a] {
    for (int32_t& v : a) v = Rand();
  });
  for (int32_t& v : b) v = Rand();
  first.join();
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(a, expected);
}

}  // namespace
}  // namespace dovrbase
