#include "dovrbase/platform.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace dovrbase {
namespace {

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
