// The learning mode while allocations fail where no meter looks (the
// failing allocator of failing_malloc.c): every k-th one, and every one
// from some point on. Each run is checked as protocol_checks.h says: the
// results file gains whole lines only, with their decimal commas, and a
// run that stops short says why; its screen lines are whole; it ends.
//
// A run takes 10 to 20 s of processor time (kLearnTimeoutMs): a slow
// test, its runs side by side, one a core.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol_checks.h"
#include "sweep_runner.h"
#include "../sanitizers.h"

namespace {

// Two players, a millisecond a move, two plies a game; the log and the
// results file of an earlier run there.
const Session kLearnSession{
    "the learning session",
    Script{{"learn 2 1 2", "ping 1", "quit"},
           {{kLogFile, kEarlierLog}, {kValuesFile, kEarlierValues}},
           kLearnTimeoutMs},
    {},
    {},
    2,
};

class LearnSweepTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
  }
};

// Every k-th allocation failed from the first after the program's start,
// for several k, and every one from points spread over the session (each
// one when there are few).
TEST_F(LearnSweepTest, FailedAllocationsLeaveWholeLinesAndAnEnd) {
  const uint64_t first = StartAllocations() + 1;
  const Baseline b = RunBaseline(kLearnSession);
  ASSERT_TRUE(Usable(b));
  std::vector<Launch> launches;
  // A run takes a core for its whole time: a dozen runs in all.
  for (const uint64_t k : {2, 5, 97}) {
    launches.push_back(Launch{.label = "one in " + std::to_string(k) + " from " +
                                       std::to_string(first),
                              .failAt = first,
                              .failEvery = k});
  }
  const uint64_t stride = std::max<uint64_t>(1, (b.allocations - first) / 8);
  for (uint64_t n = first; n <= b.allocations; n += stride) {
    launches.push_back(
        Launch{.label = "every allocation from " + std::to_string(n), .failAt = n, .failCount = 0});
  }
  Sweep(kLearnSession, b, launches, ChildrenPerCore(1),
        "every k-th allocation failed, and every one from points on");
}

}  // namespace
