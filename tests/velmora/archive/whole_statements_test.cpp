// Statements with one allocation refused at a time, where the meter sees
// it and where it does not (the writes a statement once made with no meter
// installed, and statements run outside any computation): each is refused
// and leaves every row and cell as it was, or succeeds and leaves all it
// says. Never Ok with a cell kept old, never an emptied cell, a row half
// made or a key counter moved for a row not added. The same for a console
// line that stores a variable and updates rows: it answers Ok with every
// value new, or the memory error with each value old or new.

#include "tests/velmora/throwing_new.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "dovrbase/meter.h"
#include "dovrbase/pcollection.h"
#include "tests/dovrbase/forked_run.h"
#include "tests/velmora/meter_limits.h"
#include "tests/velmora/test_util.h"
#include "tests/watchdog.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/cell_formula.h"
#include "velmora/archive/sql/refusal.h"
#include "velmora/archive/sql/sql.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/parser.h"

namespace velmora::testing {
namespace {

// W(Code, Name, Value, N, Day, Tags, Calc): a key counted up, a text, a
// 32-bit number, a date, a list of texts and a computed column (whose
// cells store a text), in rows r0 to r3. X(Code, Name) removes the rows
// it deletes; a select over it stays open, so that a delete takes the
// references that show its rows.
void Fill(clsArchivio& store) {
  ASSERT_TRUE(store.CreateTable(clsTableDef("W", "Code,Name,Value,N,Day,Tags,Calc", "LTTLDt=",
                                            "", "", clsString(), 2, 0, 0, clsString(), "")));
  clsTableDef removing("X", "Code,Name", "LT", "", "", clsString(), 2, 0, 0, clsString(), "");
  removing.removeRows = 1;
  ASSERT_TRUE(store.CreateTable(removing));
  for (int32_t r = 0; r < 4; ++r) {
    const std::string digit = std::to_string(r);
    std::string insert = "insert into W(Name,Value,N,Day,Tags) values('r";
    insert.append(digit).append("','old',7,'01/02/2020','a,b')");
    ASSERT_TRUE(store.Exec(clsString(insert.c_str())));
    insert = "insert into X(Name) values('x";
    insert.append(digit).append("')");
    ASSERT_TRUE(store.Exec(clsString(insert.c_str())));
  }
  ASSERT_GE(store.OpenRowSet(clsString("select * from X"), clsString(), false), 0);
}

// Every slot of W and X (its row id, cells, and "deleted"), each key
// counter, and the rows the open select shows.
std::string Snapshot(clsArchivio& store) {
  std::string text;
  for (const char* name : {"W", "X"}) {
    const clsRowSet* table = store.FindTable(clsString(name));
    text += std::string(name) + " key " +
            std::to_string(table->GetDefinition().autoIncrementCounter) + ":";
    for (int32_t r = 0; r < table->GetRowCount(); ++r) {
      const clsRow* row = table->GetRow(r);
      if (row == nullptr) {
        text += " |-";
        continue;
      }
      text.append(" |").append(std::to_string(row->GetRowId()));
      for (int32_t c = 0; c < table->GetDefinition().columns.GetCount(); ++c) {
        const clsField* cell = row->GetField(c);
        const auto* computed = dynamic_cast<const clsTFormulaField<clsString>*>(cell);
        text.append(",").append(cell == nullptr         ? "(none)"
                                : computed != nullptr ? Str(computed->GetStoredText())
                                                      : Str(cell->GetText(clsString(";"))));
      }
      if (row->IsDeleted()) text += " deleted";
    }
    text += "\n";
  }
  const clsRowSet* shown = nullptr;
  for (int32_t h = 0; h < store.GetRowSets().GetCount(); ++h) {
    const clsRowSet* rowset = store.GetRowSets().ItemAt(h);
    if (rowset != nullptr && rowset->GetSource() == store.FindTable(clsString("X"))) shown = rowset;
  }
  text += "shown:";
  for (int32_t r = 0; shown != nullptr && r < shown->GetRowCount(); ++r) {
    text.append(" ").append(shown->GetRow(r) != nullptr ? Str(shown->GetFieldText(1, r)) : "-");
  }
  return text;
}

// How an allocation of the statement is refused: by its meter
// (FailAllocation), beneath a meter among the allocations no meter sees
// (the writes once made so), or with no meter installed at all.
enum class Refusal { kMetered, kUnmetered, kNoMeter };

struct Outcome {
  int32_t result = 0;
  SqlRefusal cause = SqlRefusal::kNone;
  bool spent = false;
  int64_t allocations = 0;  // the meter saw
  int64_t unmetered = 0;    // no meter saw
  std::string rows;
};

// Runs statement on a new archive as OpenRowSet runs it (in a result and
// a scope of its own, made first; an exception that leaves it is a
// refusal for memory), with the allocation failAt of the kind how refused
// (-1: none).
Outcome RunStatement(const char* statement, Refusal how, int64_t failAt) {
  clsArchivio store;
  Fill(store);
  const clsString text(statement);
  clsSql sql(&store);
  Outcome outcome;
  dovrbase::clsMeter meter(MeterLimits(kAmple, kAmple));
  if (how == Refusal::kMetered) meter.FailAllocation(failAt);
  {
    const clsScopeFrame frame(*store.GetCurrentUser());
    const dovrbase::clsMeterScope scope(how == Refusal::kNoMeter ? nullptr : &meter);
    dovrbase::CountUnmeteredAllocations(how == Refusal::kMetered ? -1 : failAt);
    try {
      outcome.result = sql.Execute(text, clsString(), false);
      outcome.cause = sql.GetRefusal();
    } catch (...) {
      dovrbase::AllocationFailed();
      outcome.result = -1;
      outcome.cause = SqlRefusal::kOutOfMemory;
    }
    outcome.unmetered = dovrbase::StopCountingUnmeteredAllocations();
  }
  outcome.spent = meter.Spent() != dovrbase::clsMeter::kNone;
  outcome.allocations = meter.GetAllocations();
  outcome.rows = Snapshot(store);
  return outcome;
}

const char* const kStatements[] = {
    "update W set Value='new'",
    "update W set Value='new' where Name='r1'",
    // A cell of every class: the text, the number, the date, the list's
    // element 0 and the text a computed cell stores.
    "update W set Value='a new text',N=N+1,Day='03/04/2021',Tags='z',Calc='stored' where N=7",
    "insert into W(Name,Value,N,Day,Tags,Calc) values('r9','new',9,'03/04/2021','z','stored')",
    "insert into W(DummyROWID,Name,Value) values(900,'r9','new')",
    "delete from W where Name='r1'",
    "delete from X where Name<>'x2'",
};

class WholeStatementTest : public ::testing::TestWithParam<size_t> {
 protected:
  // Refuses each allocation of the kind how in turn: the statement is
  // refused and changes nothing, or does all it says. A meter it runs
  // under is spent for memory by a refusal it sees; no refusal at all
  // leaves it whole.
  static void EachRefused(const char* statement, Refusal how) {
    Watchdog dog(20, statement);  // restarted at each run
    const std::string before = RunStatement("select * from W where Name='none'", how, -1).rows;
    const Outcome full = RunStatement(statement, how, -1);
    ASSERT_GE(full.result, 0) << SqlRefusalText(full.cause);
    ASSERT_FALSE(full.spent);
    ASSERT_NE(full.rows, before);
    const int64_t total = how == Refusal::kMetered ? full.allocations : full.unmetered;
    for (int64_t n = 0; n < total; ++n) {
      dog.Restart();
      const Outcome o = RunStatement(statement, how, n);
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
      if (o.result < 0) {
        EXPECT_EQ(o.rows, before) << "refused for " << SqlRefusalText(o.cause);
      } else {
        EXPECT_EQ(o.rows, full.rows) << "answered " << o.result;
      }
      if (how == Refusal::kMetered) {
        EXPECT_TRUE(o.spent);
        EXPECT_TRUE(o.result >= 0 || o.cause == SqlRefusal::kMeterSpent ||
                    o.cause == SqlRefusal::kOutOfMemory)
            << SqlRefusalText(o.cause);
      }
      // Outside a computation the refusal is the memory's.
      if (how == Refusal::kNoMeter && o.result < 0) {
        EXPECT_EQ(o.cause, SqlRefusal::kOutOfMemory) << SqlRefusalText(o.cause);
      }
      if (::testing::Test::HasFailure()) return;  // the first run that fails, not each one after
    }
  }
};

TEST_P(WholeStatementTest, EachRefusedAllocationTheMeterSeesFailsItWhole) {
  const char* statement = kStatements[GetParam()];
  SCOPED_TRACE(statement);
  EachRefused(statement, Refusal::kMetered);
}

TEST_P(WholeStatementTest, EachRefusedAllocationNoMeterSeesFailsItWhole) {
  // The writes were made with no meter installed: a cell whose copy the
  // machine refused kept its old text, and the update answered Ok.
  const char* statement = kStatements[GetParam()];
  SCOPED_TRACE(statement);
  EachRefused(statement, Refusal::kUnmetered);
}

TEST_P(WholeStatementTest, EachRefusedAllocationOutsideAComputationFailsItWhole) {
  const char* statement = kStatements[GetParam()];
  SCOPED_TRACE(statement);
  EachRefused(statement, Refusal::kNoMeter);
}

INSTANTIATE_TEST_SUITE_P(Statements, WholeStatementTest,
                         ::testing::Range(size_t{0}, std::size(kStatements)));

// ---- A console line ----

// Rows r0 to r7 of ZSYSVARS hold "old", and the variable big a text of
// 300 characters; the line runs under a meter of ample limits that refuses
// the allocation failAt of the kind how (-1: none). Its code, result, the
// variable keep and the rows' values.
struct LineOutcome {
  int code = 0;
  std::string result;
  std::string keep;
  std::string rows;
  int64_t allocations = 0;
  int64_t unmetered = 0;
};

LineOutcome RunLine(const char* line, Refusal how, int64_t failAt) {
  clsArchivio store;
  clsParser& parser = *store.GetCurrentUser();
  for (int32_t r = 0; r < 8; ++r) {
    std::string insert = "insert into ZSYSVARS(Name,Value) values('r";
    insert.append(std::to_string(r)).append("','old')");
    EXPECT_TRUE(store.Exec(clsString(insert.c_str())));
  }
  clsString result;
  EXPECT_EQ(parser.Compute(clsString("FSET('big',FFILL('',300,'b'))"), result, false), 0);
  LineOutcome outcome;
  dovrbase::clsMeter meter(MeterLimits(kAmple, kAmple));
  if (how == Refusal::kMetered) meter.FailAllocation(failAt);
  {
    const dovrbase::clsMeterScope scope(&meter);
    dovrbase::CountUnmeteredAllocations(how == Refusal::kMetered ? -1 : failAt);
    outcome.code = parser.Compute(clsString(line), result, false);
    outcome.unmetered = dovrbase::StopCountingUnmeteredAllocations();
  }
  outcome.allocations = meter.GetAllocations();
  outcome.result = Str(result);
  clsFormulaValue keep;
  outcome.keep = parser.GetVariable(clsString("keep"), keep) ? Str(keep.GetText()) : "(none)";
  const clsRowSet* vars = store.FindTable(clsString("ZSYSVARS"));
  const int32_t name = vars->GetDefinition().GetColumnIndex(clsString("Name"));
  const int32_t value = vars->GetDefinition().GetColumnIndex(clsString("Value"));
  for (int32_t r = 0; r < vars->GetRowCount(); ++r) {
    const clsRow* row = vars->GetRow(r);
    if (row == nullptr || row->IsDeleted()) continue;
    const std::string text = Str(row->GetString(name, 0));
    if (text.size() != 2 || text[0] != 'r') continue;
    const std::string v = Str(row->GetString(value, 0));
    outcome.rows += text + "=" + (v.size() > 16 ? std::to_string(v.size()) : v) + " ";
  }
  return outcome;
}

const char* const kLines[] = {
    "FS(FSET('keep','new1'),FSCRIPT('query q as \"update ZSYSVARS set Value=''new'' where "
    "Name=''r1''\"'))",
    "FS(FSET('keep','new1'),FSCRIPT('query q as \"update ZSYSVARS set Value=big\"'))",
};

// The select keyword list, as its first select makes it.
const char* const kSelectKeywords[] = {"select ", "from ", "where ", "order by ", "having "};

// Whether the select keyword list is made whole.
bool SelectKeywordsWhole() {
  if (dovrbase::gBarList.GetCount() != static_cast<int32_t>(std::size(kSelectKeywords))) {
    return false;
  }
  for (int32_t i = 0; i < dovrbase::gBarList.GetCount(); ++i) {
    const clsString* keyword = dovrbase::gBarList.ItemAt(i);
    if (keyword == nullptr || Str(*keyword) != kSelectKeywords[i]) return false;
  }
  return true;
}

// The first select of a process, which makes the select keyword list, is
// one that an archive's construction runs. How many allocations where no
// meter runs the construction has made once the list is whole: found by
// refusing every allocation from a point on, which from that count on
// still leaves the list whole, and from any earlier one leaves it short or
// not made. -1 when no construction makes it whole.
int64_t SelectKeywordsMadeBefore() {
  const auto wholeRefusingFrom = [](int64_t n) {
    const dovrbase::ChildRun run = dovrbase::RunInChild([n] {
      dovrbase::CountUnmeteredAllocations(n, INT64_MAX / 2);
      { const clsArchivio store; }
      dovrbase::StopCountingUnmeteredAllocations();
      std::printf("%s", SelectKeywordsWhole() ? "whole" : "short");
    });
    return run.output == "whole";
  };
  int64_t low = 0;         // refusals from here on leave the list short
  int64_t high = 1 << 16;  // and from here on whole
  if (wholeRefusingFrom(low) || !wholeRefusingFrom(high)) return -1;
  while (high - low > 1) {
    const int64_t middle = (low + high) / 2;
    (wholeRefusingFrom(middle) ? high : low) = middle;
  }
  return high;
}

// Insert, update and select make their keyword lists once for the
// process, with no meter installed. A list that an allocation left short
// is not kept: the statement that met it is refused, and the one after it
// works. Each refusal is tried in a fresh process, whose lists are not
// made yet.
TEST(StatementKeywords, AListAnAllocationLeftShortIsMadeAgain) {
  for (int64_t n = 0; n < 40; ++n) {
    const dovrbase::ChildRun run = dovrbase::RunInChild([n] {
      clsArchivio store;
      store.CreateTable(clsTableDef("K", "Name", "T", "", "", clsString(), 2, 0, 0, clsString(), ""));
      for (const char* text : {"insert into K(Name) values('a')", "update K set Name='b'"}) {
        const clsString statement(text);
        dovrbase::CountUnmeteredAllocations(n);
        store.Exec(statement);
        dovrbase::StopCountingUnmeteredAllocations();
        if (!store.Exec(statement)) std::printf("refused again: %s\n", text);
      }
      const clsRowSet* table = store.FindTable(clsString("K"));
      const clsRow* row = table != nullptr ? table->GetRow(table->GetRowCount() - 1) : nullptr;
      std::printf("%s\n", row != nullptr ? Str(row->GetField(0)->GetText(clsString(";"))).c_str() : "");
    });
    ASSERT_TRUE(dovrbase::ExitedNormally(run)) << "allocation " << n;
    EXPECT_EQ(run.output, "\"b\"\n") << "allocation " << n;
  }
  // Select's list is made while an archive is built: each allocation of
  // that fill refused in turn, then a select on another archive that needs
  // every keyword (a short list once refused it, or took its clauses for
  // others).
  const int64_t made = SelectKeywordsMadeBefore();
  ASSERT_GT(made, 0);
  for (int64_t n = std::max<int64_t>(0, made - 40); n < made; ++n) {
    const dovrbase::ChildRun run = dovrbase::RunInChild([n] {
      dovrbase::CountUnmeteredAllocations(n);
      { const clsArchivio first; }
      dovrbase::StopCountingUnmeteredAllocations();
      clsArchivio store;
      const int32_t handle = store.OpenRowSet(
          clsString("select Name from ZSYSFOLDERS where Parent=1 order by Name having Code=0"),
          clsString(), false);
      const clsRowSet* rows = store.GetRowSet(handle);
      if (handle < 0 || rows == nullptr) {
        std::printf("refused\n");
        return;
      }
      for (int32_t r = 0; r < rows->GetRowCount(); ++r) {
        std::printf("%s;", Str(rows->GetFieldText(0, r)).c_str());
      }
      std::printf("\n");
    });
    ASSERT_TRUE(dovrbase::ExitedNormally(run)) << "allocation " << n;
    EXPECT_EQ(run.output, "Application;System;User;\n") << "allocation " << n << " of the first";
  }
}

TEST(WholeStatementLine, AnUpdateLineAnswersOkWithEveryValueNewOrTheMemoryError) {
  // A refused copy of a cell's text left the row old under a line that
  // answered Ok.
  Watchdog dog(20, "a line that updates rows");  // restarted at each run
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    const LineOutcome old = RunLine("FLEN('')", Refusal::kMetered, -1);
    const LineOutcome now = RunLine(line, Refusal::kMetered, -1);
    ASSERT_EQ(now.code, 0);
    ASSERT_EQ(now.keep, "new1");
    ASSERT_NE(now.rows, old.rows);
    for (const Refusal how : {Refusal::kMetered, Refusal::kUnmetered}) {
      const int64_t total = how == Refusal::kMetered ? now.allocations : now.unmetered;
      for (int64_t n = 0; n < total && !::testing::Test::HasFailure(); ++n) {
        dog.Restart();
        const LineOutcome o = RunLine(line, how, n);
        SCOPED_TRACE((how == Refusal::kMetered ? "metered allocation " : "unmetered allocation ") +
                     std::to_string(n) + " of " + std::to_string(total));
        if (o.code == 0) {
          EXPECT_EQ(o.keep, now.keep);
          EXPECT_EQ(o.rows, now.rows);
          continue;
        }
        EXPECT_EQ(o.code, kErrMemoryBudget);
        EXPECT_EQ(o.result, "");
        EXPECT_TRUE(o.keep == old.keep || o.keep == now.keep) << o.keep;
        // Each row old or new: a line cut short may have run its update
        // whole before the refusal.
        EXPECT_TRUE(o.rows == old.rows || o.rows == now.rows) << o.rows;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::testing
