// Open handles by count: opening, finding and closing a result costs the
// same however many results the user holds open, the first opened or the
// last, and a statement's table costs the same whether its name sorts
// first or last among many. Counted by the meter (never a clock): every
// statement, row, name comparison and byte examined on the way is charged
// there, so a scan of the open results or of the table names that any of
// them ran would show as more work beside more results or tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "dovrbase/meter.h"
#include "sql_fixture.h"
#include "tests/velmora/meter_limits.h"
#include "tests/watchdog.h"
#include "velmora/archive/limits.h"
#include "velmora/formula/limits.h"

namespace velmora::testing {
namespace {

// The work run charges under a new meter with the console's costs.
int64_t WorkOf(const std::function<void()>& run) {
  dovrbase::clsMeter meter(
      {kAmple, kAmple, kBytesPerWorkUnit, kCostComparison, kCostBuffer, kCostFileByte});
  const dovrbase::clsMeterScope scope(&meter);
  run();
  return meter.GetWork();
}

class HandlesCountTest : public SqlFixture {
 protected:
  int32_t Open(const char* statement) {
    return archive.OpenRowSet(clsString(statement), clsString(), false);
  }
  // Holds results open until the user holds n, unmetered.
  void HoldOpen(int32_t n) {
    while (archive.GetCurrentUser()->GetOpenHandles().GetCount() < n) {
      const int32_t handle = Open("select Code from ZSYSFOLDERS where Code=1");
      ASSERT_GE(handle, 0);
      held.push_back(handle);
    }
  }
  // The work of opening a result, finding it, reading it and closing it.
  int64_t OpenFindClose() {
    return WorkOf([&] {
      const int32_t handle = Open("select Code,Name from ZSYSFOLDERS where Code=2");
      ASSERT_GE(handle, 0);
      EXPECT_EQ(archive.GetFieldInt(handle, clsString("Code")), 2);
      EXPECT_EQ(archive.GetRecordCount(handle), 1);
      EXPECT_EQ(archive.CloseRowSet(handle), 1);
    });
  }
  // The work of closing the handle held at index and opening its
  // replacement there.
  int64_t CloseAndReopen(size_t index) {
    return WorkOf([&] {
      EXPECT_EQ(archive.CloseRowSet(held[index]), 1);
      held[index] = Open("select Code from ZSYSFOLDERS where Code=1");
      EXPECT_GE(held[index], 0);
    });
  }

  std::vector<int32_t> held;  // the results held open, in the order opened
};

TEST_F(HandlesCountTest, AResultCostsTheSameBesideAThousandOrTenThousandOpen) {
  Watchdog dog(10, "a result beside 10,000 open results");
  HoldOpen(1000);
  const int64_t thousand = OpenFindClose();
  const int64_t thousandFirst = CloseAndReopen(0);
  const int64_t thousandLast = CloseAndReopen(held.size() - 1);
  HoldOpen(10000);
  EXPECT_EQ(OpenFindClose(), thousand);
  // The handle opened first and the one opened last, among 10,000.
  EXPECT_EQ(CloseAndReopen(0), thousandFirst);
  EXPECT_EQ(CloseAndReopen(held.size() - 1), thousandLast);
  EXPECT_EQ(CloseAndReopen(held.size() / 2), thousandLast);
  EXPECT_GT(thousand, kCostStatement);
}

TEST_F(HandlesCountTest, AStatementCostsTheSameOnTheTableThatSortsFirstOrLast) {
  // Tables are found by name in a sorted dictionary: a search of it
  // compares about log2 of the names, so among 20 times the tables (500 against 25) a
  // statement may compare a few names more (log2 20 < 5), never a scan's
  // thousands.
  Watchdog dog(20, "statements among 500 tables");
  auto addTables = [this](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "M%d", 100000 + i);
      ASSERT_TRUE(archive.CreateTable(clsTableDef(name, "Code", "L", "", "", clsString(),
                                                  2, -1, 0, clsString(), "")));
    }
  };
  // The names sort between "A0" and "Z9".
  for (const char* name : {"A0", "Z9"}) {
    ASSERT_TRUE(archive.CreateTable(
        clsTableDef(name, "Code", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  }
  auto statementWork = [this](const char* statement) {
    return WorkOf([&] {
      const int32_t handle = Open(statement);
      ASSERT_GE(handle, 0);
      EXPECT_EQ(archive.CloseRowSet(handle), 1);
    });
  };
  addTables(0, 25);
  statementWork("select Code from A0");  // the dictionary sorted once
  const int64_t first = statementWork("select Code from A0");
  const int64_t last = statementWork("select Code from Z9");
  addTables(25, 500);
  statementWork("select Code from A0");
  // A comparison of two names: its own cost and the bytes of both.
  const int64_t comparison = kCostComparison + 2;
  EXPECT_LE(statementWork("select Code from A0") - first, 5 * comparison);
  EXPECT_LE(statementWork("select Code from Z9") - last, 5 * comparison);
}

}  // namespace
}  // namespace velmora::testing
