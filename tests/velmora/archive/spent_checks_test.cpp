// Cells, column lists, rows and statements under a spent meter: every
// text a step would make on the way is refused, and a step that went on
// with what the refusal left would empty a cell, garble a loaded text,
// find columns by names the list no longer holds, or report a statement
// it could not copy as an unknown one. Each leaves what it holds as it was.
// The cells, column lists and rows also with one allocation refused as
// the machine would refuse it, at each allocation they make: each spends
// the meter for memory and leaves every value old or new (statements are
// swept so in bounds_test.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "row_fixture.h"
#include "tests/velmora/meter_limits.h"
#include "tests/watchdog.h"
#include "velmora/archive/cell.h"
#include "velmora/archive/row.h"
#include "velmora/archive/sql/refusal.h"
#include "velmora/archive/sql/sql.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/limits.h"

namespace velmora::testing {
namespace {

// A meter that has met its work limit: every later charge and buffer is
// refused.
class SpentMeter {
 public:
  SpentMeter() : mMeter(MeterLimits(0, kAmple)) { mMeter.Charge(1); }
  dovrbase::clsMeter* get() { return &mMeter; }

 private:
  dovrbase::clsMeter mMeter;
};

// What a step leaves in the values it may change, one text each.
using Probes = std::vector<std::string>;

// Steps a failed allocation across every allocation a step makes: run
// sets fresh data up, runs the step under the meter it is given (of ample
// limits) and reads the probes. First run with every allocation allowed,
// the step makes the new values; then each of its allocations in turn is
// refused, which must spend the meter for memory and leave each probe
// with its old or its new value; a refusal past the last one is none.
void EveryAllocationFails(const Probes& old,
                          const std::function<Probes(dovrbase::clsMeter&)>& run) {
  // A few hundred runs of a few microseconds to a millisecond each.
  Watchdog dog(20, "a step with an allocation refused");  // restarted at each run
  dovrbase::clsMeter ample(MeterLimits(kAmple, kAmple));
  const Probes now = run(ample);
  ASSERT_EQ(ample.Spent(), dovrbase::clsMeter::kNone);
  ASSERT_EQ(now.size(), old.size());
  const int64_t total = ample.GetAllocations();
  for (int64_t n = 0; n <= total && !::testing::Test::HasFailure(); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    dovrbase::clsMeter meter(MeterLimits(kAmple, kAmple));
    meter.FailAllocation(n);
    dog.Restart();
    const Probes left = run(meter);
    ASSERT_EQ(left.size(), old.size());
    if (n == total) {
      EXPECT_EQ(meter.Spent(), dovrbase::clsMeter::kNone);
      EXPECT_EQ(left, now);
      break;
    }
    EXPECT_EQ(meter.Spent(), dovrbase::clsMeter::kMemory);
    for (size_t i = 0; i < old.size(); ++i) {
      EXPECT_TRUE(left[i] == old[i] || left[i] == now[i])
          << "probe " << i << ": [" << left[i] << "]; old [" << old[i] << "], new [" << now[i]
          << "]";
    }
  }
}

// ---- Cells ----

// The setters' texts are made before the meter is spent.
const clsString kList("new,list");
const clsString kComma(",");

const struct {
  const char* name;
  char letter;
  std::function<void(clsField&)> set;
} kCellSetters[] = {
    {"a number into a list", 't', [](clsField& c) { c.SetDouble(2.5, 0); }},
    {"a date into a list", 't', [](clsField& c) { c.SetDateTime(clsDateTime(45000.0), 0); }},
    {"an amount into a list", 't', [](clsField& c) { c.SetCurrency(clsCurrency(3.25), 0); }},
    // Fewer pieces than the list holds need no room: each refused piece
    // would replace an element.
    {"a list's text cut at its separator", 't', [](clsField& c) { c.SetText(kList, kComma); }},
    // A text whose buffer was refused keeps what it held, and would be
    // unscrambled in place.
    {"a text loaded from a scrambled record", 'T',
     [](clsField& c) { c.LoadFixed(5, reinterpret_cast<const uint8_t*>("scrambled"), 9); }},
};

TEST(SpentCells, ASetterUnderASpentMeterKeepsTheCell) {
  for (const auto& c : kCellSetters) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<clsField> cell(clsField::Create(c.letter));
    ASSERT_NE(cell, nullptr);
    cell->SetText(clsString(c.letter == 't' ? "old,two,three" : "old"), kComma);
    const std::string before = Str(cell->GetText(kComma));
    SpentMeter meter;
    {
      const dovrbase::clsMeterScope scope(meter.get());
      c.set(*cell);
    }
    EXPECT_EQ(Str(cell->GetText(kComma)), before);
    // With the meter allowing it, the setter does change the cell.
    c.set(*cell);
    EXPECT_NE(Str(cell->GetText(kComma)), before);
  }
}

TEST(SpentCells, ASetterWhoseAllocationFailsLeavesTheCellOldOrNew) {
  for (const auto& c : kCellSetters) {
    SCOPED_TRACE(c.name);
    // A new cell holding its old text, and the step under meter (none:
    // no step); the cell's text.
    auto run = [&c](dovrbase::clsMeter* meter) {
      std::unique_ptr<clsField> cell(clsField::Create(c.letter));
      if (cell == nullptr) return Probes{"no cell"};
      cell->SetText(clsString(c.letter == 't' ? "old,two,three" : "old"), kComma);
      if (meter != nullptr) {
        const dovrbase::clsMeterScope scope(meter);
        c.set(*cell);
      }
      return Probes{Str(cell->GetText(kComma))};
    };
    EveryAllocationFails(run(nullptr), [&run](dovrbase::clsMeter& meter) { return run(&meter); });
  }
}

TEST(SpentCells, AColumnListCopiedUnderASpentMeterFindsWhatItHolds) {
  // The names' copies are refused: an index taken over with them would
  // find columns by names the list no longer holds, and miss the ones it
  // does.
  clsColumnList source;
  source.SetList(clsString("Code,Alpha,Beta"));
  ASSERT_EQ(source.FindIndex(clsString("Beta")), 2);
  const clsString names[] = {clsString("Code"), clsString("Alpha"), clsString("Beta"),
                             clsString()};
  clsColumnList copy;
  SpentMeter meter;
  {
    const dovrbase::clsMeterScope scope(meter.get());
    copy.Assign(source);
  }
  for (const clsString& name : names) {
    int32_t first = -1;
    for (int32_t i = copy.GetCount() - 1; i >= 0; --i) {
      if (copy.GetAt(i).CompareNoCase(name) == 0) first = i;
    }
    EXPECT_EQ(copy.FindIndex(name), first) << Str(name);
  }
}

TEST(SpentCells, AColumnListWhoseCopyFailsFindsWhatItHolds) {
  // A copy cut short holds part of the names (a statement that made it
  // fails whole); its index must not come over with it.
  clsColumnList source;
  source.SetList(clsString("Code,Alpha,Beta"));
  ASSERT_EQ(source.FindIndex(clsString("Beta")), 2);
  const clsString names[] = {clsString("Code"), clsString("Alpha"), clsString("Beta"),
                             clsString("Delta"), clsString()};
  // Whether every name is found where the list first holds it, or not at
  // all when it holds none.
  auto findsWhatItHolds = [&names](const clsColumnList& list) {
    std::string wrong;
    for (const clsString& name : names) {
      int32_t first = -1;
      for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
        if (list.GetAt(i).CompareNoCase(name) == 0) first = i;
      }
      if (list.FindIndex(name) != first) wrong += Str(name) + " ";
    }
    return Probes{wrong.empty() ? "finds what it holds" : "finds wrongly " + wrong};
  };
  EveryAllocationFails({"finds what it holds"}, [&](dovrbase::clsMeter& meter) {
    clsColumnList copy;
    copy.SetList(clsString("Delta"));
    {
      const dovrbase::clsMeterScope scope(&meter);
      copy.Assign(source);
    }
    return findsWhatItHolds(copy);
  });
}

// ---- Rows ----

const clsString kLine("new\t9");
const clsString kNoText;
const clsString kFormula("FFILL('',20,'n')");

// A step on row 0 of table R(A text, N 32-bit number), which holds "old"
// and 7.
const struct {
  const char* name;
  std::function<void(clsRowSet&)> step;
} kRowSteps[] = {
    // The number piece needs no buffer: read on, it would be stored.
    {"a text line read into the row",
     [](clsRowSet& r) { r.GetRow(0)->ReadTextLine(kLine, false, kNoText, false, nullptr, -1); }},
    // No formula: the empty text would be stored as its value.
    {"a cell computed from no formula",
     [](clsRowSet& r) {
       r.GetRow(0)->ComputeField(r.GetArchive(), 'T', kNoText, false, false, 0);
     }},
    // Cut short, the formula's empty text would be stored as its value.
    {"a cell computed from a formula",
     [](clsRowSet& r) {
       r.GetRow(0)->ComputeField(r.GetArchive(), 'T', kFormula, false, false, 0);
     }},
};

class SpentRowTest : public ArchiveFixture {};

TEST_F(SpentRowTest, AStepUnderASpentMeterKeepsEveryCellOfTheRow) {
  for (const auto& c : kRowSteps) {
    SCOPED_TRACE(c.name);
    clsRowSet* table = Table(c.name, "A,N", "TL");
    clsRow* row = table->NewRowData();
    row->SetString(0, clsString("old"), 0);
    row->SetInt(1, 7, 0);
    SpentMeter meter;
    {
      const dovrbase::clsMeterScope scope(meter.get());
      c.step(*table);
    }
    EXPECT_EQ(Str(row->GetString(0, 0)), "old");
    EXPECT_EQ(row->GetInt(1, 0), 7);
  }
}

TEST(SpentRows, AStepWhoseAllocationFailsLeavesEachCellOldOrNew) {
  for (const auto& c : kRowSteps) {
    SCOPED_TRACE(c.name);
    // Each run on a new archive: one whose user has computed before makes
    // fewer allocations.
    EveryAllocationFails({"old", "7"}, [&c](dovrbase::clsMeter& meter) {
      clsArchivio store;
      if (!store.CreateTable(
              clsTableDef("R", "A,N", "TL", "", "", clsString(), 3, -1, 0, clsString(), ""))) {
        return Probes{"no table", ""};
      }
      clsRowSet* table = store.FindTable(clsString("R"));
      clsRow* row = table->NewRowData();
      row->SetString(0, clsString("old"), 0);
      row->SetInt(1, 7, 0);
      {
        const dovrbase::clsMeterScope scope(&meter);
        c.step(*table);
      }
      return Probes{Str(row->GetString(0, 0)), std::to_string(row->GetInt(1, 0))};
    });
  }
}

TEST_F(SpentRowTest, ACellWhoseQuotedCopyIsRefusedKeepsItsText) {
  // The quoted copy of a megabyte is the one buffer a limit of half of
  // one refuses, once the meter has let the step begin.
  const std::string text(1000000, 'q');
  clsRowSet* table = Table("R", "A", "T");
  clsRow* row = table->NewRowData();
  row->SetString(0, clsString(text.c_str()), 0);
  dovrbase::clsMeter meter(MeterLimits(kAmple, 500000));
  {
    const dovrbase::clsMeterScope scope(&meter);
    EXPECT_EQ(row->ComputeField(&archive, 'T', kNoText, false, true, 0), -1);
  }
  EXPECT_NE(meter.Spent(), dovrbase::clsMeter::kNone);
  EXPECT_TRUE(Str(row->GetString(0, 0)) == text) << row->GetString(0, 0).GetLength();
}

// ---- Statements ----

// F(Code, v, t): v = 1 to 5, t "two" in row 2.
void Fill(clsArchivio& store) {
  ASSERT_TRUE(store.CreateTable(
      clsTableDef("F", "Code,v,t", "LLT", "", "", clsString(), 2, 0, 0, clsString(), "")));
  clsRowSet* table = store.FindTable(clsString("F"));
  for (int32_t v = 1; v <= 5; ++v) {
    clsRowData* row = table->NewRowData();
    row->SetInt(1, v, 0);
    if (v == 2) row->SetString(2, clsString("two"), 0);
  }
}

// The rows of F that are not deleted: v, ":" and the length of t.
std::string Values(clsArchivio& store) {
  const clsRowSet* table = store.FindTable(clsString("F"));
  std::string text;
  for (int32_t r = 0; r < table->GetRowCount(); ++r) {
    const clsRow* row = table->GetRow(r);
    if (row == nullptr || row->IsDeleted()) continue;
    text += std::to_string(row->GetInt(1, 0)) + ":" +
            std::to_string(row->GetString(2, 0).GetLength()) + " ";
  }
  return text;
}

TEST(SpentStatements, AStatementWhoseCopyIsRefusedFailsForTheMeter) {
  // The statement's own copy is its first buffer, a megabyte that a limit
  // of half of one refuses: the empty text it leaves is no unknown
  // statement.
  const clsString statement(("delete from F where t<>'" + std::string(1000000, 'x') + "'").c_str());
  const clsString noUser;
  for (const int64_t memory : {int64_t{500000}, kAmple}) {
    SCOPED_TRACE(memory);
    clsArchivio store;
    Fill(store);
    dovrbase::clsMeter meter(MeterLimits(kAmple, memory));
    int32_t result = 0;
    SqlRefusal refusal = SqlRefusal::kNone;
    {
      const dovrbase::clsMeterScope scope(&meter);
      clsSql sql(&store);
      result = sql.Execute(statement, noUser, false);
      refusal = sql.GetRefusal();
    }
    if (memory == kAmple) {
      EXPECT_GE(result, 0);
      EXPECT_EQ(Values(store), "");
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(refusal, SqlRefusal::kMeterSpent);
      EXPECT_EQ(Values(store), "1:0 2:3 3:0 4:0 5:0 ");
    }
  }
}

}  // namespace
}  // namespace velmora::testing
