// The meter of a computation: work and memory limits that stay met, the
// per-thread installation, and clsString's buffers held against it.

#include "dovrbase/meter.h"

#include <gtest/gtest.h>

#include <thread>

#include "dovrbase/string.h"

namespace dovrbase {
namespace {

constexpr clsMeter::Limits kSmall = {/*work=*/1000, /*memory=*/4096, /*bytesPerUnit=*/4,
                                     /*comparisonCost=*/10, /*bufferCost=*/0,
                                     /*fileByteCost=*/1};

TEST(MeterTest, WorkStopsAtItsLimitAndStaysSpent) {
  clsMeter meter(kSmall);
  EXPECT_TRUE(meter.Charge(600));
  EXPECT_TRUE(meter.ChargeComparisons(40));  // 1000 in all: the limit is met, not passed
  EXPECT_EQ(meter.Spent(), clsMeter::kNone);
  EXPECT_FALSE(meter.ChargeBytes(4));
  EXPECT_EQ(meter.Spent(), clsMeter::kWork);
  EXPECT_FALSE(meter.Charge(0));
  // Work spent does not refuse memory: only the memory limit does.
  EXPECT_TRUE(meter.Hold(100));
}

TEST(MeterTest, MemoryIsHeldAndGivenBack) {
  clsMeter meter(kSmall);
  EXPECT_TRUE(meter.Hold(4000));
  meter.Free(3000);
  EXPECT_TRUE(meter.Hold(3000));
  EXPECT_EQ(meter.GetPeak(), 4000);
  EXPECT_FALSE(meter.Hold(97));  // 4097 > 4096: refused, nothing taken
  EXPECT_EQ(meter.GetHeld(), 4000);
  EXPECT_EQ(meter.GetPeak(), 4097);  // the limit at which it would pass
  EXPECT_EQ(meter.Spent(), clsMeter::kMemory);
  meter.Free(4000);
  EXPECT_FALSE(meter.Hold(1));  // once met, the limit stays met
  EXPECT_FALSE(meter.Charge(1));
}

TEST(MeterTest, ScopesNestAndBelongToTheirThread) {
  clsMeter outer(kSmall);
  clsMeter inner(kSmall);
  EXPECT_EQ(CurrentMeter(), nullptr);
  EXPECT_TRUE(ChargeWork(1 << 30));  // nothing installed: free
  {
    const clsMeterScope a(&outer);
    {
      const clsMeterScope b(&inner);
      EXPECT_EQ(CurrentMeter(), &inner);
      const clsMeter* seen = &inner;
      std::thread([&seen] { seen = CurrentMeter(); }).join();
      EXPECT_EQ(seen, nullptr);
    }
    EXPECT_EQ(CurrentMeter(), &outer);
    EXPECT_FALSE(ChargeWork(1001));
    EXPECT_TRUE(MeterSpent());
  }
  EXPECT_EQ(CurrentMeter(), nullptr);
  EXPECT_FALSE(MeterSpent());
}

TEST(MeterTest, TextBuffersAreHeldChargedAndRefusedAsFailedAllocations) {
  clsMeter meter({/*work=*/100000, /*memory=*/4096, /*bytesPerUnit=*/4, /*comparisonCost=*/10,
                  /*bufferCost=*/0, /*fileByteCost=*/1});
  const clsMeterScope scope(&meter);
  {
    clsString text(' ', 1000);  // 1002 bytes held, about 250 units charged
    EXPECT_EQ(text.GetLength(), 1000);
    EXPECT_EQ(meter.GetHeld(), 1002);
    EXPECT_GE(meter.GetWork(), 250);
    clsString copy(text);
    EXPECT_EQ(meter.GetHeld(), 1002 + 1003);  // a copy keeps one spare byte
  }
  EXPECT_EQ(meter.GetHeld(), 0);
  clsString kept("old");
  clsString big(' ', 3000);
  EXPECT_EQ(big.Append(big.GetBuffer(), 3000), -1);  // would hold 6000 bytes
  EXPECT_EQ(big.GetLength(), 3000);                   // and keeps what it held
  EXPECT_EQ(meter.Spent(), clsMeter::kMemory);
  clsString refused("x");
  EXPECT_EQ(refused.GetLength(), 0);  // the path a failed allocation takes
  kept = big;                         // a refused copy leaves the old text
  EXPECT_STREQ(kept.CharAt(0), "old");
}

TEST(MeterTest, ASpentWorkAllowanceRefusesNewBuffers) {
  clsMeter meter(kSmall);
  const clsMeterScope scope(&meter);
  clsString kept("old");
  EXPECT_FALSE(meter.Charge(1000));
  kept = "a text that needs a new buffer";
  EXPECT_STREQ(kept.CharAt(0), "old");
  EXPECT_EQ(meter.Spent(), clsMeter::kWork);
}

}  // namespace
}  // namespace dovrbase
