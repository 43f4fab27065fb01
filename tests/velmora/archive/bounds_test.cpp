// Statements under the meter and the row bound: a limit met anywhere
// inside a statement, or an allocation the machine refuses, fails it
// whole, at every point it can be met; a result of too many rows is
// refused; a script that re-selects a table it grows ends at the work
// budget.

#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>

#include "dovrbase/meter.h"
#include "sql_fixture.h"
#include "tests/velmora/meter_limits.h"
#include "tests/watchdog.h"
#include "velmora/archive/limits.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/parser.h"

namespace velmora::testing {
namespace {

// A statement on F(Code, v, t) with rows v = 1 to 10, t empty but in row
// 2 ("two"), and the filter "v>5" switched on, and the rows it leaves when
// it succeeds: v, and ":" and t where t is not empty (a text longer than
// 16 shown by its first character, "*" and its length).
struct ChangeCase {
  const char* statement;
  const char* after;
};

constexpr const char* kBefore = "1,2:two,3,4,5,6,7,8,9,10";

// An update that stores a text of 300 characters in the rows v > 8.
const std::string kLongUpdate = "update F set t='" + std::string(300, 'x') + "' where v>8";

const ChangeCase kChanges[] = {
    {"delete from F", "1,2:two,3,4,5"},
    {"delete from F where v<{FLEN('abcdefgh')}", "1,2:two,3,4,5,8,9,10"},
    {"update F set v=v+100", "1,2:two,3,4,5,106,107,108,109,110"},
    {"update F set v=v*FLEN('ab') where v<8", "1,2:two,3,4,5,12,14,8,9,10"},
    {"insert into F(v) values(77)", "1,2:two,3,4,5,6,7,8,9,10,77"},
    // The texts a statement stores are made under the meter and copied
    // into their cells: a copy cut short would leave a cell neither old
    // nor new.
    {"insert into F(v,t) values(77,'seventy-seven')", "1,2:two,3,4,5,6,7,8,9,10,77:seventy-seven"},
    {kLongUpdate.c_str(), "1,2:two,3,4,5,6,7,8,9:x*300,10:x*300"},
};

class StatementBoundsTest : public SqlFixture {
 protected:
  // A new archive with the table F.
  static void Fill(clsArchivio& store) {
    clsTableDef definition("F", "Code,v,t", "LLT", "", "", clsString(), 2, 0, 0, clsString(),
                           "");
    definition.filterFormula = "\"v>5\"";
    definition.filterOn = 1;
    ASSERT_TRUE(store.CreateTable(definition));
    clsRowSet* table = store.FindTable(clsString("F"));
    for (int32_t v = 1; v <= 10; ++v) {
      clsRowData* row = table->NewRowData();
      row->SetInt(1, v, 0);
      if (v == 2) row->SetString(2, clsString("two"), 0);
    }
  }
  // The rows of F that are not deleted, in row order, as ChangeCase shows
  // them.
  static std::string Values(clsArchivio& store) {
    const clsRowSet* table = store.FindTable(clsString("F"));
    std::string text;
    for (int32_t r = 0; r < table->GetRowCount(); ++r) {
      const clsRow* row = table->GetRow(r);
      if (row == nullptr || row->IsDeleted()) continue;
      if (!text.empty()) text += ",";
      text += std::to_string(row->GetInt(1, 0));
      const std::string t = Str(row->GetString(2, 0));
      if (t.empty()) continue;
      text += ':';
      if (t.size() > 16) {
        text += t.front();
        text += '*';
        text += std::to_string(t.size());
      } else {
        text += t;
      }
    }
    return text;
  }
  // Runs statement on a new F under a meter of the given limits, which
  // refuses the allocation failAt allocations into the statement as the
  // machine would (-1: none): the statement's result, cause, the values it
  // left and the meter's use.
  struct Outcome {
    int32_t result;
    SqlRefusal cause;
    std::string values;
    int64_t work;  // as the statement ends: closing its result is charged apart
    int64_t peak;
    bool spent;
    int64_t allocations;  // as the statement ends
  };
  static Outcome RunUnder(const char* statement, int64_t work, int64_t memory,
                          int64_t failAt = -1) {
    clsArchivio store;
    Fill(store);
    dovrbase::clsMeter meter(MeterLimits(work, memory));
    meter.FailAllocation(failAt);
    Outcome outcome{};
    {
      const dovrbase::clsMeterScope scope(&meter);
      clsSql sql(&store);
      outcome.result = sql.Execute(clsString(statement), clsString(), false);
      outcome.cause = sql.GetRefusal();
      outcome.work = meter.GetWork();
      outcome.peak = meter.GetPeak();
      outcome.spent = meter.Spent() != dovrbase::clsMeter::kNone;
      outcome.allocations = meter.GetAllocations();
    }
    outcome.values = Values(store);
    return outcome;
  }
  // Sweeps the point where the meter is spent over every charge (or every
  // hold of memory) the statement makes: each run either does all the
  // statement says or fails for the meter and changes nothing. A charge
  // or hold that fails is counted before the meter refuses it, so a run
  // cut short at one shows the work or peak at which it passes: the next
  // limit.
  static void Sweep(const ChangeCase& c, bool memory) {
    const Outcome full = RunUnder(c.statement, kAmple, kAmple);
    ASSERT_GE(full.result, 0);
    ASSERT_EQ(full.values, c.after);
    const int64_t end = memory ? full.peak : full.work;
    ASSERT_GT(end, 0);
    int32_t failed = 0;
    for (int64_t limit = 0; limit <= end;) {
      const Outcome o = memory ? RunUnder(c.statement, kAmple, limit)
                               : RunUnder(c.statement, limit, kAmple);
      if (o.result >= 0) {
        EXPECT_EQ(o.values, c.after) << "limit " << limit;
        break;
      }
      ++failed;
      EXPECT_EQ(o.result, -1) << "limit " << limit;
      EXPECT_EQ(o.cause, SqlRefusal::kMeterSpent) << "limit " << limit;
      ASSERT_EQ(o.values, kBefore) << "limit " << limit;
      const int64_t next = memory ? o.peak : o.work;
      ASSERT_GT(next, limit);
      limit = next;
    }
    EXPECT_GT(failed, 0);
  }
};

// One statement swept over its work or its memory: the cases run apart,
// so that the sweeps share the machine's cores, after the fast suite
// (StatementEndTest below shows a fault of a statement's end at once).
class StatementSweepTest : public StatementBoundsTest,
                           public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(StatementSweepTest, EveryPointOfExhaustionFailsTheStatementWhole) {
  // The filter, a formula constant of the where clause and the set clause
  // were each computed as the statement went; one cut short by the meter
  // read as no filter or an empty value, and the delete took every row.
  const ChangeCase& c = kChanges[std::get<0>(GetParam())];
  SCOPED_TRACE(c.statement);
  Sweep(c, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Statements, StatementSweepTest,
    ::testing::Combine(::testing::Range(size_t{0}, std::size(kChanges)), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
      return "statement" + std::to_string(std::get<0>(info.param)) +
             (std::get<1>(info.param) ? "_memory" : "_work");
    });

// One statement with each allocation it makes refused in turn, as the
// machine refuses one beneath the meter's limits: each run does all the
// statement says, the refusal met after its changes, or fails and changes
// nothing, and spends the meter for memory either way.
class StatementAllocationSweepTest : public StatementBoundsTest,
                                     public ::testing::WithParamInterface<size_t> {};

TEST_P(StatementAllocationSweepTest, EveryFailedAllocationFailsTheStatementWhole) {
  const ChangeCase& c = kChanges[GetParam()];
  SCOPED_TRACE(c.statement);
  Watchdog dog(20, c.statement);
  const Outcome full = RunUnder(c.statement, kAmple, kAmple);
  ASSERT_GE(full.result, 0);
  ASSERT_EQ(full.values, c.after);
  int32_t failed = 0;
  for (int64_t n = 0; n < full.allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const Outcome o = RunUnder(c.statement, kAmple, kAmple, n);
    ASSERT_TRUE(o.spent);
    if (o.result >= 0) {
      ASSERT_EQ(o.values, c.after);
      continue;
    }
    ++failed;
    ASSERT_EQ(o.result, -1);
    ASSERT_TRUE(o.cause == SqlRefusal::kMeterSpent || o.cause == SqlRefusal::kOutOfMemory)
        << SqlRefusalText(o.cause);
    ASSERT_EQ(o.values, kBefore);
  }
  EXPECT_GT(failed, 0);
  const Outcome whole = RunUnder(c.statement, kAmple, kAmple, full.allocations);
  EXPECT_FALSE(whole.spent);
  EXPECT_EQ(whole.values, c.after);
}

INSTANTIATE_TEST_SUITE_P(Statements, StatementAllocationSweepTest,
                         ::testing::Range(size_t{0}, std::size(kChanges)));

// The last units of work and bytes of memory of a statement, where a
// change makes its changes (a delete's rows, an update's writes, an
// insert's row) and a select hands back its result: the changes are made
// only after the last check and are not charged themselves, so every
// limit met there fails the statement whole; a select that ends with its
// meter spent fails, whatever it found. The sweeps above cover every
// point; these few hundred runs show a fault of the end at once.
constexpr int64_t kLastUnits = 160;

class StatementEndTest : public StatementBoundsTest,
                         public ::testing::WithParamInterface<size_t> {};

TEST_P(StatementEndTest, ALimitMetAtTheEndOfAChangeFailsItWhole) {
  const ChangeCase& c = kChanges[GetParam()];
  SCOPED_TRACE(c.statement);
  const Outcome full = RunUnder(c.statement, kAmple, kAmple);
  ASSERT_GE(full.result, 0);
  ASSERT_EQ(full.values, c.after);
  for (const bool memory : {false, true}) {
    const int64_t end = memory ? full.peak : full.work;
    for (int64_t limit = end - 1; limit >= 0 && limit >= end - kLastUnits; --limit) {
      SCOPED_TRACE((memory ? "memory " : "work ") + std::to_string(limit));
      const Outcome o = memory ? RunUnder(c.statement, kAmple, limit)
                               : RunUnder(c.statement, limit, kAmple);
      if (o.result >= 0) {
        ASSERT_EQ(o.values, c.after);  // a limit met after its last check
      } else {
        ASSERT_EQ(o.cause, SqlRefusal::kMeterSpent);
        ASSERT_EQ(o.values, kBefore);
      }
    }
  }
}

// The delete with a formula constant, both updates and the text insert.
INSTANTIATE_TEST_SUITE_P(Changes, StatementEndTest, ::testing::Values(1, 2, 5, 6));

TEST_F(StatementBoundsTest, ASelectThatEndsWithItsMeterSpentFails) {
  const char* const selects[] = {
      "select * from F",
      "select v,t from F where v<{FLEN('abcdefgh')} order by t,v",
  };
  for (const char* statement : selects) {
    SCOPED_TRACE(statement);
    const Outcome full = RunUnder(statement, kAmple, kAmple);
    ASSERT_GE(full.result, 0);
    for (const bool memory : {false, true}) {
      const int64_t end = memory ? full.peak : full.work;
      for (int64_t limit = end - 1; limit >= 0 && limit >= end - kLastUnits; --limit) {
        SCOPED_TRACE((memory ? "memory " : "work ") + std::to_string(limit));
        const Outcome o = memory ? RunUnder(statement, kAmple, limit)
                                 : RunUnder(statement, limit, kAmple);
        ASSERT_TRUE(o.spent);
        ASSERT_EQ(o.result, -1);
        ASSERT_EQ(o.cause, SqlRefusal::kMeterSpent);
      }
    }
  }
}

TEST_F(StatementBoundsTest, AFilterCutShortFailsTheStatement) {
  // Run without a meter of its own, the statement computes its filter
  // under the filter's own meter; a filter that holds more texts at once
  // than the memory budget allows is cut short, and the delete is refused
  // instead of running unfiltered.
  clsArchivio store;
  Fill(store);
  std::string holding = "FSS(''";
  for (int64_t held = 0; held <= kMemoryBudget; held += kMaxTextLength) {
    holding += ",FFILL('',16777216,'x')";
  }
  static_assert(kMaxTextLength == 16777216);
  store.FindTable(clsString("F"))->GetDefinition().filterFormula =
      clsString((holding + ")").c_str());
  {
    clsSql sql(&store);
    EXPECT_EQ(sql.Execute(clsString("delete from F"), clsString(), false), -1);
    EXPECT_EQ(sql.GetRefusal(), SqlRefusal::kMeterSpent);
  }
  EXPECT_EQ(Values(store), kBefore);
  // At the nesting bound the filter cannot be computed at all.
  store.FindTable(clsString("F"))->GetDefinition().filterFormula = "\"v>5\"";
  clsUser* user = store.GetCurrentUser();
  int32_t pushed = 0;
  while (user->PushState() >= 0) ++pushed;
  {
    clsSql sql(&store);
    EXPECT_EQ(sql.Execute(clsString("delete from F"), clsString(), false), -1);
    EXPECT_EQ(sql.GetRefusal(), SqlRefusal::kNestedTooDeep);
  }
  for (; pushed > 0; --pushed) user->PopState();
  EXPECT_EQ(Values(store), kBefore);
  // A filter that fails by itself still filters nothing, as it always did.
  store.FindTable(clsString("F"))->GetDefinition().filterFormula = "FNOSUCH(1)";
  clsSql sql(&store);
  EXPECT_EQ(sql.Execute(clsString("select v from F"), clsString(), false), 10);
}

TEST_F(StatementBoundsTest, ASpentComputationLeavesTheNextStatementItsWholeFilter) {
  // A computation that spent its budget is over when its Compute returns:
  // a statement run next by a caller computes its filter under a meter of
  // its own and selects only the rows the filter keeps.
  clsArchivio store;
  Fill(store);
  clsUser& user = *store.GetCurrentUser();
  clsString result;
  ASSERT_EQ(user.Compute(clsString("FMACROADD('r2','FMACRO(^^r2^^)&FMACRO(^^r2^^)')"), result,
                         false),
            0);
  {
    Watchdog dog(20, "FMACRO('r2')");
    EXPECT_EQ(user.Compute(clsString("FMACRO('r2')"), result, false), kErrWorkBudget);
  }
  EXPECT_EQ(dovrbase::CurrentMeter(), nullptr);
  clsSql sql(&store);
  EXPECT_EQ(sql.Execute(clsString("select v from F"), clsString(), false), 5);
  EXPECT_EQ(sql.GetRefusal(), SqlRefusal::kNone);
}

TEST_F(StatementBoundsTest, AJoinBeyondTheRowBoundIsRefused) {
  // Every row of K has the same key, so K joined with itself makes the
  // square of its rows: one row past the bound refuses the statement
  // before a row is copied.
  clsRowSet* table = Table("K", "Code,Key", "LL");
  const int32_t side = 1025;
  static_assert(int64_t{1025} * 1025 > kMaxResultRows && 1024 * 1024 <= kMaxResultRows);
  for (int32_t i = 0; i < side; ++i) table->NewRowData()->SetInt(1, 7, 0);
  const uint32_t live = LiveSqlCount();
  const StatementCase cases[] = {
      {"join past the bound", "select * from K join K on K.Key=K.Key", "-1",
       SqlRefusal::kTooManyRows},
      {"key that matches one row", "select K.Code from K join K on K.Code=K.Code where K.Code=3",
       "3"},
  };
  CheckStatements(cases);
  EXPECT_EQ(LiveSqlCount(), live);
  // Asked for one value under a formula's meter, the same join ends at
  // the work budget before the bound: its rows cost more than the budget.
  static_assert((kCostRowProduced + 2 * kCostCellCopied) * kMaxResultRows > kWorkBudget);
  clsString result;
  EXPECT_EQ(archive.GetCurrentUser()->Compute(
                clsString("FGET('select * from K join K on K.Key=K.Key')"), result, false),
            kErrWorkBudget);
}

TEST_F(StatementBoundsTest, ASelectBeyondTheRowBoundIsRefused) {
  // A table of one row more than a result may hold (Code counts from 1):
  // selecting all of it is refused, selecting all but one row is not.
  clsRowSet* table = Table("K", "Code", "L");
  for (int32_t i = 0; i <= kMaxResultRows; ++i) ASSERT_NE(table->NewRowData(), nullptr);
  EXPECT_EQ(archive.OpenRowSet(clsString("select Code from K"), clsString(), false), -1);
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kTooManyRows);
  const int32_t handle =
      archive.OpenRowSet(clsString("select Code from K where Code>1"), clsString(), false);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(archive.GetRecordCount(handle), kMaxResultRows);
  EXPECT_EQ(archive.CloseRowSet(handle), 1);
}

TEST_F(StatementBoundsTest, ScriptThatReselectsATableItGrowsEndsAtTheWorkBudget) {
  // Each pass adds a row and selects the table twice: the passes were
  // bounded by the statement bound, the rows each pass read were not.
  const char* line =
      "FSCRIPT('print 1'&CR&'query q as ''select * from ZSYSFOLDERS'''&CR&'new q'&CR&'next q')";
  Watchdog dog(30, line);
  clsString result;
  EXPECT_EQ(archive.GetCurrentUser()->Compute(clsString(line), result, false), kErrWorkBudget);
  EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), 0);
}

}  // namespace
}  // namespace velmora::testing
