// Tracked counts its live instances, so that collection tests see what a
// collection released: TrackedTest fails a test that leaks or double-frees.

#ifndef KORVAN_TESTS_DOVRBASE_TRACKED_H_
#define KORVAN_TESTS_DOVRBASE_TRACKED_H_

#include "gtest/gtest.h"

namespace dovrbase {

struct Tracked {
  static inline int live = 0;
  explicit Tracked(int v = 0) : value(v) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  ~Tracked() { --live; }
  int value;
};

class TrackedTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::live = 0; }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "leaked or double-freed"; }
};

}  // namespace dovrbase

#endif  // KORVAN_TESTS_DOVRBASE_TRACKED_H_
