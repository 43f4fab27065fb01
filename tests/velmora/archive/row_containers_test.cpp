// A row read from a text line whose list cell holds its new elements in a
// standard container: when the machine refuses that container's memory
// (throwing_new.h makes operator new ask the meter), the read spends the
// line's meter for memory, as every refused allocation does, so that the
// line ends with the memory error; and it leaves each cell old or new.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "dovrbase/meter.h"
#include "tests/velmora/meter_limits.h"
#include "tests/velmora/test_util.h"
#include "tests/velmora/throwing_new.h"
#include "tests/watchdog.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/cell.h"
#include "velmora/archive/row.h"
#include "velmora/archive/table_def.h"

namespace velmora {
namespace {

// The list cell's text and the number after a read of "x|y|z\t9" into a
// row of R(A list of texts, N 32-bit number) that holds "a|b" and 7, run
// under the meter.
std::pair<std::string, std::string> ReadLine(dovrbase::clsMeter& meter) {
  clsArchivio store;
  if (!store.CreateTable(
          clsTableDef("R", "A,N", "tL", "", "", clsString(), 3, -1, 0, clsString(), ""))) {
    return {"no table", ""};
  }
  const clsString bar("|");
  clsRow* row = store.FindTable(clsString("R"))->NewRowData();
  row->GetField(0)->SetText(clsString("a|b"), bar);
  row->SetInt(1, 7, 0);
  {
    const dovrbase::clsMeterScope scope(&meter);
    row->ReadTextLine(clsString("x|y|z\t9"), false, bar, false, nullptr, -1);
  }
  return {Str(row->GetField(0)->GetText(bar)), std::to_string(row->GetInt(1, 0))};
}

TEST(RowContainerTest, ALineReadIntoAListWhoseContainerIsRefusedSpendsTheMeterForMemory) {
  Watchdog dog(20, "a line read with an allocation refused");  // restarted at each run
  const std::pair<std::string, std::string> old{"a|b", "7"}, now{"x|y|z", "9"};
  dovrbase::clsMeter ample(MeterLimits(kAmple, kAmple));
  ASSERT_EQ(ReadLine(ample), now);
  const int64_t total = ample.GetAllocations();
  ASSERT_GT(total, 0);
  for (int64_t n = 0; n < total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    dog.Restart();
    dovrbase::clsMeter meter(MeterLimits(kAmple, kAmple));
    meter.FailAllocation(n);
    const std::pair<std::string, std::string> left = ReadLine(meter);
    EXPECT_EQ(meter.Spent(), dovrbase::clsMeter::kMemory);
    EXPECT_TRUE(left.first == old.first || left.first == now.first) << left.first;
    EXPECT_TRUE(left.second == old.second || left.second == now.second) << left.second;
  }
}

}  // namespace
}  // namespace velmora
