// Cells, column lists, rows and statements under a spent meter: every
// text a step would make on the way is refused, and a step that went on
// with what the refusal left would empty a cell, garble a loaded text,
// find columns by names the list no longer holds, or report a statement
// it could not copy as an unknown one. Each leaves what it holds as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dovrbase/meter.h"
#include "row_fixture.h"
#include "tests/velmora/meter_limits.h"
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

// ---- Rows ----

const clsString kLine("new\t9");
const clsString kNoText;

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
