// The archive's costs against the floors they were measured at: a unit of
// the meter is at most about a nanosecond of this machine's time, so a
// cost set below the nanoseconds its work takes lets a statement run past
// the time its budget stands for. The other tests count each charge in
// units of the named cost itself, so they cannot see a cost lowered (or
// set to nothing); these floors can. Then the charges no other fast test
// shows one by one: numbers read from texts, a text's signature, a list
// cell's clone and its setting from text, a bound row's columns, the
// items of a statement's lists, the tokens of a where clause and its
// comparisons on each row, its sections' search, and the comparisons of
// a join's sides, charged as they are made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "dovrbase/meter.h"
#include "sql_fixture.h"
#include "tests/velmora/meter_limits.h"
#include "tests/watchdog.h"
#include "velmora/archive/cell.h"
#include "velmora/archive/cell_list.h"
#include "velmora/archive/limits.h"
#include "velmora/formula/limits.h"

namespace velmora::testing {
namespace {

TEST(ArchiveCostFloors, EachNamedCostIsAtLeastWhatItsWorkWasMeasuredAt) {
  const struct {
    const char* what;
    int64_t cost;
    int64_t floor;  // nanoseconds measured for one, or bytes held for one
  } kCosts[] = {
      {"kCostStatement: a statement read, split and run", kCostStatement, 4000},
      {"kCostRowVisited: a row a scan visits", kCostRowVisited, 10},
      {"kCostRowProduced: a row a result adds", kCostRowProduced, 50},
      {"kCostCellCopied: a cell a join row copies", kCostCellCopied, 200},
      {"kRowBytes: the bytes a row holds", kRowBytes, 64},
      {"kCellBytes: the bytes a cell of a row holds", kCellBytes, 48},
      {"kCostListItem: a name of a statement's list cut, looked up, entered", kCostListItem, 250},
      {"kCostToken: a token of a where clause, a word of a join, a binding", kCostToken, 10},
      {"kCostNameLookup: a probe of the column index", kCostNameLookup, 20},
      {"kCostConditionTested: a comparison of a where program on a row", kCostConditionTested,
       3},
      {"kCostKeyTaken: a key cell a sort takes", kCostKeyTaken, 10},
      {"kCostKeyCompared: a key column compared beyond the first", kCostKeyCompared, 2},
      {"kCostElementCompared: a pair of list elements compared", kCostElementCompared, 2},
      {"kCostElementAdded: an element a list cell grows by", kCostElementAdded, 30},
      {"kElementBytes: the bytes an element holds", kElementBytes, 40},
      {"kCostRowPassed: a row a search by address passes", kCostRowPassed, 1},
  };
  for (const auto& c : kCosts) EXPECT_GE(c.cost, c.floor) << c.what;
}

dovrbase::clsMeter::Limits Limits(int64_t work, int64_t comparisonCost) {
  return {work, kAmple, kBytesPerWorkUnit, comparisonCost, kCostBuffer, kCostFileByte};
}

// The units run charges under a meter where texts cost their bytes alone,
// four a unit, and comparisons nothing.
int64_t BytesOf(const std::function<void()>& run) {
  dovrbase::clsMeter meter({kAmple, kAmple, kBytesPerWorkUnit, 0, 0, kCostFileByte});
  const dovrbase::clsMeterScope scope(&meter);
  run();
  return meter.GetWork();
}

TEST(ArchiveCharges, NumbersReadFromTextsChargeTheirBytes) {
  const clsString spaced((std::string(1000, ' ') + "5").c_str());
  EXPECT_EQ(BytesOf([&] { EXPECT_EQ(TextToInt(spaced), 5); }), 251)
      << "TextToInt: 1000 blanks, the digit and the byte after it";
  const clsString ones(std::string(1000, '1').c_str());
  EXPECT_EQ(BytesOf([&] { TextToInt64(ones); }), 250) << "TextToInt64: every byte";
}

TEST(ArchiveCharges, ATextSignatureChargesTheBytesItHashes) {
  const auto signatureOf = [](int32_t n) {
    clsArchivio store;
    EXPECT_TRUE(store.CreateTable(
        clsTableDef("S", "Id,Name", "LT", "", "", clsString(), 2, 0, 0, clsString(), "")));
    clsRowData* row = store.FindTable(clsString("S"))->NewRowData();
    row->SetString(1, clsString(std::string(static_cast<size_t>(n), 'x').c_str()), 0);
    return BytesOf([&] { row->GetTextSignature(1); });
  };
  // Four more bytes: copied out of the cell, then hashed.
  EXPECT_EQ(signatureOf(1004) - signatureOf(1000), 1 + 1);
}

TEST(ArchiveCharges, AListCellsCloneChargesEachElement) {
  const auto cloneOf = [](int32_t n) {
    clsFieldCollection<int32_t> list;
    for (int32_t i = 0; i < n; ++i) list.SetInt(i, i);
    return BytesOf([&] { delete list.Clone(); });
  };
  EXPECT_EQ(cloneOf(41) - cloneOf(40), kCostElementAdded);
}

TEST(ArchiveCharges, AListCellSetFromTextChargesAndHoldsEachElementItGrowsBy) {
  // An empty list set from n pieces grows by n elements: each costs its
  // making and holds its bytes until the computation ends, beside the two
  // reads of its piece, cut and converted (a unit each here, every text
  // examined costing one).
  struct Grown {
    int64_t work;
    int64_t held;
  };
  const auto setFrom = [](int32_t n) {
    std::string text = "7";
    for (int32_t i = 1; i < n; ++i) text.append(",7");
    clsFieldCollection<int32_t> list;
    dovrbase::clsMeter meter({kAmple, kAmple, INT64_MAX, 0, 0, kCostFileByte});
    const dovrbase::clsMeterScope scope(&meter);
    list.SetText(clsString(text.c_str()), clsString(","));
    EXPECT_EQ(list.Count(), n);
    return Grown{meter.GetWork(), meter.GetHeld()};
  };
  for (const int32_t n : {3, 40}) {
    const Grown more = setFrom(n + 1);
    const Grown fewer = setFrom(n);
    EXPECT_EQ(more.work - fewer.work, kCostElementAdded + 2) << "at " << n;
    EXPECT_EQ(more.held - fewer.held, kElementBytes) << "at " << n;
  }
}

TEST(Binding, EachColumnARowBindsIsAToken) {
  // A row bound as variables steps through its columns, each a token of
  // the meter's, so that a row of thousands of columns stops at the first
  // refusal; a computed column (type '=') is stepped over unbound. Each
  // count on an archive of its own, so that each binds into the same
  // variables.
  const auto workOf = [](int32_t computed) {
    std::string names = "Id", types = "L";
    for (int32_t c = 0; c < computed; ++c) {
      names.append(",C").append(std::to_string(c));
      types.append("=");
    }
    clsArchivio store;
    EXPECT_TRUE(store.CreateTable(clsTableDef("T", names.c_str(), types.c_str(), "", "",
                                              clsString(), 2, 0, 0, clsString(), "")));
    clsRowSet* rowset = store.FindTable(clsString("T"));
    rowset->NewRowData();
    dovrbase::clsMeter meter({kAmple, kAmple, kBytesPerWorkUnit, 0, 0, kCostFileByte});
    const dovrbase::clsMeterScope scope(&meter);
    rowset->BindRowVariables(clsString("T"), 0);
    return meter.GetWork();
  };
  const int64_t two = workOf(2);
  const int64_t three = workOf(3);
  EXPECT_EQ(three - two, kCostToken);
}

// Texts cost nothing and a read of any length one unit: what is left is
// the statement's own charges and a unit for each text it examines.
constexpr dovrbase::clsMeter::Limits kReadsOnly = {kAmple, kAmple, INT64_MAX, 0, 0,
                                                   kCostFileByte};

class StatementCostTest : public SqlFixture {
 protected:
  // The work of a statement under limits.
  int64_t WorkOf(const std::string& statement, const dovrbase::clsMeter::Limits& limits) {
    dovrbase::clsMeter meter(limits);
    const dovrbase::clsMeterScope scope(&meter);
    const int32_t handle = archive.OpenRowSet(clsString(statement.c_str()), clsString(), false);
    if (handle >= 0) archive.CloseRowSet(handle);
    return meter.GetWork();
  }
};

TEST_F(StatementCostTest, EachTokenOfAWhereClauseIsCharged) {
  // Texts cost nothing here and a read of any length a unit: one more
  // comparison of a where clause adds its tokens and their reads, and one
  // more " +1" of a formula in braces its two tokens (the blank is one),
  // each with the read that looks for the closing brace (on a table
  // without rows, where the formula is never computed).
  Table("W", "Id,Code", "LL");
  const auto where = [](int32_t n) {
    std::string clause = "select Code from W where Code=1";
    for (int32_t i = 0; i < n; ++i) clause.append(" or Code=1");
    return clause;
  };
  EXPECT_EQ(WorkOf(where(11), kReadsOnly) - WorkOf(where(10), kReadsOnly), 95);
  const auto braces = [](int32_t n) {
    std::string clause = "select Code from W where Code={1";
    for (int32_t i = 0; i < n; ++i) clause.append(" +1");
    return clause + "}";
  };
  EXPECT_EQ(WorkOf(braces(11), kReadsOnly) - WorkOf(braces(10), kReadsOnly),
            2 * (kCostToken + 1));
}

TEST_F(StatementCostTest, EachComparisonIsChargedOnEveryRowItTests) {
  // "Code=1 and Code=1 and ...": on a row whose code is 1 every
  // comparison runs, on one whose code is 5 only the first. One more
  // comparison of the clause adds the same tokens over either table, and
  // over T its test on each row besides, the last row's included (whose
  // tests are charged after the scan, with no next visit to carry them).
  clsRowSet* ones = Table("T", "Id,Code", "LL");
  clsRowSet* fives = Table("F", "Id,Code", "LL");
  const auto more = [this](const char* table) {
    const auto where = [table](int32_t n) {
      std::string clause = std::string("select Code from ") + table + " where Code=1";
      for (int32_t i = 0; i < n; ++i) clause.append(" and Code=1");
      return clause;
    };
    const int64_t fewer = WorkOf(where(10), kReadsOnly);
    return WorkOf(where(11), kReadsOnly) - fewer;
  };
  for (int32_t rows = 1; rows <= 3; ++rows) {
    ones->NewRowData()->SetInt(1, 1, 0);
    fives->NewRowData()->SetInt(1, 5, 0);
    // Whatever the first scans over rows do only once is done before
    // the counts.
    more("T");
    more("F");
    EXPECT_EQ(more("T") - more("F"), rows * kCostConditionTested) << "on " << rows << " rows";
  }
}

TEST_F(StatementCostTest, TheSearchForItsSectionsChargesTheBytesItPasses) {
  // Four bytes more of a quoted literal, at four bytes a unit: passed by
  // each search for a section's keyword, then copied and compared.
  Table("V", "Id,Name,Value", "LTT");
  const dovrbase::clsMeter::Limits bytes = {kAmple, kAmple, kBytesPerWorkUnit, 0, 0, kCostFileByte};
  const auto select = [](int32_t n) {
    return "select Value from V where Name='" + std::string(static_cast<size_t>(n), 'q') + "'";
  };
  EXPECT_EQ(WorkOf(select(1004), bytes) - WorkOf(select(1000), bytes), 31);
  // Four bytes more of the name of a join's key column, on archives that
  // differ in that name alone: passed by the same searches, read where
  // the join takes the blanks beside its "=" out, and read again each
  // time the join cuts its words and each time a list or lookup copies
  // or compares the name.
  const auto joinOn = [&bytes](int32_t n) {
    const std::string key(static_cast<size_t>(n), 'k');
    clsArchivio store;
    EXPECT_TRUE(store.CreateTable(
        clsTableDef("L", "Id,a", "LL", "", "", clsString(), 2, 0, 0, clsString(), "")));
    EXPECT_TRUE(store.CreateTable(clsTableDef("R", ("Id," + key).c_str(), "LL", "", "",
                                              clsString(), 2, 0, 0, clsString(), "")));
    dovrbase::clsMeter meter(bytes);
    const dovrbase::clsMeterScope scope(&meter);
    const std::string statement = "select * from L inner join R on L.a=R." + key;
    const int32_t handle = store.OpenRowSet(clsString(statement.c_str()), clsString(), false);
    EXPECT_GE(handle, 0);
    if (handle >= 0) store.CloseRowSet(handle);
    return meter.GetWork();
  };
  EXPECT_EQ(joinOn(1004) - joinOn(1000), 65);
}

TEST_F(StatementCostTest, EachKeyPairOfAJoinIsCharged) {
  // One more key pair of a join's "on" adds its list item and its reads.
  Table("L", "Id,a", "LL");
  Table("R", "Id,b", "LL");
  const auto join = [](int32_t n) {
    std::string statement = "select * from L inner join R on L.a=R.b";
    for (int32_t i = 0; i < n; ++i) statement.append(" L.a=R.b");
    return statement;
  };
  EXPECT_EQ(WorkOf(join(11), kReadsOnly) - WorkOf(join(10), kReadsOnly), 316);
}

TEST_F(StatementCostTest, EachItemOfAStatementsListIsCharged) {
  // Texts cost nothing here and a read of any length a unit: one more
  // column of a select list, an order list or an insert, or one more
  // assignment of an update, adds its list items, its lookups and its
  // reads.
  Table("V", "Id,Name,Value", "LTT");
  const auto repeat = [](const char* item, int32_t n) {
    std::string text = item;
    for (int32_t i = 1; i < n; ++i) text.append(",").append(item);
    return text;
  };
  const struct {
    const char* what;
    std::function<std::string(int32_t)> statement;
    int64_t units;
  } kLists[] = {
      {"a column of a select list",
       [&](int32_t n) { return "select " + repeat("Value", n) + " from V"; }, 278},
      {"a key of an order list",
       [&](int32_t n) { return "select Value from V order by " + repeat("Value", n); }, 525},
      {"a column of an insert",
       [&](int32_t n) {
         return "insert into V(" + repeat("Name", n) + ") values(" + repeat("'a'", n) + ")";
       },
       276},
      {"an assignment of an update",
       [&](int32_t n) { return "update V set " + repeat("Value='a'", n) + " where Name='none'"; },
       273},
  };
  for (const auto& list : kLists) {
    EXPECT_EQ(WorkOf(list.statement(11), kReadsOnly) - WorkOf(list.statement(10), kReadsOnly),
              list.units)
        << list.what;
  }
}

class JoinSortTest : public SqlFixture {
 protected:
  // Two tables of kRows rows whose keys come in opposite orders, so that
  // each side's sort compares.
  void SetUp() override {
    clsRowSet* left = Table("L", "Id,a", "LL");
    clsRowSet* right = Table("R", "Id,b", "LL");
    for (int32_t i = 0; i < kRows; ++i) {
      left->NewRowData()->SetInt(1, (i * 7919) % kRows, 0);
      right->NewRowData()->SetInt(1, kRows - 1 - i, 0);
    }
  }
  // The work of the join under a meter of the given limits.
  int64_t WorkOf(const dovrbase::clsMeter::Limits& limits) {
    dovrbase::clsMeter meter(limits);
    const dovrbase::clsMeterScope scope(&meter);
    const int32_t handle = archive.OpenRowSet(clsString(kJoin), clsString(), false);
    if (handle >= 0) archive.CloseRowSet(handle);
    return meter.GetWork();
  }
  static constexpr int32_t kRows = 2000;
  static constexpr const char* kJoin = "select * from L inner join R on L.a=R.b";
};

TEST_F(JoinSortTest, EachComparisonIsChargedAsItIsMade) {
  // The comparisons of the two sides' sorts cost kCostComparison each,
  // charged as each is made: a meter whose limit falls inside a sort stops
  // it at the comparison that passes the limit, however many are left.
  Watchdog dog(20, "a join of two sides of 2,000 rows under a meter");
  const int64_t free = WorkOf(Limits(kAmple, 0));
  const int64_t whole = WorkOf(Limits(kAmple, kCostComparison));
  const int64_t compared = (whole - free) / kCostComparison;
  EXPECT_GT(compared, 2 * kRows * 8) << "each side sorted in n log n comparisons";
  // Limits across the whole statement: none is passed by more than one of
  // its charges (the statement's own, 4,000 units, the largest).
  int64_t passed = 0;
  for (int32_t k = 1; k < 40; ++k) {
    const int64_t limit = whole * k / 40;
    passed = std::max(passed, WorkOf(Limits(limit, kCostComparison)) - limit);
  }
  EXPECT_LE(passed, kCostStatement);
}

}  // namespace
}  // namespace velmora::testing
