// Exact charges of the archive, one kind at a time: one more statement,
// row visited, row produced, cell copied, row scanned or item of a link
// list adds exactly its named cost to the meter's work, and one more row,
// byte of a sort key or pending write adds exactly its bytes to what the
// meter holds. Each figure is a difference
// of two counts (n + 1 against n), so what every run shares cancels out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dovrbase/meter.h"
#include "sql_fixture.h"
#include "tests/velmora/meter_limits.h"
#include "velmora/archive/cell.h"
#include "velmora/archive/limits.h"

namespace velmora::testing {
namespace {

// Ample limits where comparisons and text buffers are free and any
// examination of bytes, however long, is one unit: what is left is the
// archive's own charges and a unit for each text examined.
dovrbase::clsMeter::Limits Quiet() { return {kAmple, kAmple, kAmple, 0, 0, 0}; }

// What run charges under a new meter: its work, the bytes it still holds
// at its end and the most it held at once.
struct Count {
  int64_t work;
  int64_t held;
  int64_t peak;
};

Count CountOf(const std::function<void()>& run,
              const dovrbase::clsMeter::Limits& limits = Quiet()) {
  dovrbase::clsMeter meter(limits);
  const dovrbase::clsMeterScope scope(&meter);
  run();
  return {meter.GetWork(), meter.GetHeld(), meter.GetPeak()};
}

// An archive with tables of integer columns, filled unmetered.
class Tables {
 public:
  // Table name of the columns (each "L"), with rows of Code 0, 1, ...
  clsRowSet* Add(const char* name, const std::string& columns, int32_t rows) {
    const size_t commas = static_cast<size_t>(std::count(columns.begin(), columns.end(), ','));
    const std::string types(commas + 1, 'L');
    EXPECT_TRUE(archive.CreateTable(clsTableDef(name, columns.c_str(), types.c_str(), "", "",
                                                clsString(), 2, -1, 0, clsString(), "")));
    clsRowSet* table = archive.FindTable(clsString(name));
    for (int32_t i = 0; i < rows; ++i) table->NewRowData()->SetInt(0, i, 0);
    return table;
  }
  int32_t Open(const char* statement) {
    const int32_t handle = archive.OpenRowSet(clsString(statement), clsString(), false);
    EXPECT_GE(handle, 0) << statement;
    return handle;
  }
  // The count of a statement opened and closed.
  Count OfStatement(const char* statement) {
    Count count{};
    int32_t handle = -1;
    count = CountOf([&] { handle = Open(statement); });
    archive.CloseRowSet(handle);
    return count;
  }

  clsArchivio archive;
};

// The columns Code,A1,...,A(n-1).
std::string Columns(int32_t n) {
  std::string columns = "Code";
  for (int32_t c = 1; c < n; ++c) columns += ",A" + std::to_string(c);
  return columns;
}

// A charge and its count at size n: one more unit of n adds exactly the
// named figure.
struct ChargeCase {
  const char* charge;
  int64_t named;
  std::function<int64_t(int32_t)> count;
};

// Join rows of W (two columns) with K (width - 2 columns), each row of W
// matching one of K: the work of the statement with rows + 1 rows less
// that with rows rows, so that the join's fixed costs cancel.
int64_t JoinRowWork(int32_t width) {
  auto work = [width](int32_t rows) {
    Tables t;
    t.Add("W", "Code,V", rows);
    t.Add("K", Columns(width - 2), rows);
    return t.OfStatement("select * from W inner join K on W.Code=K.Code").work;
  };
  return work(4) - work(3);
}

TEST(ArchiveCharges, OneMoreAddsExactlyItsNamedCharge) {
  const ChargeCase kCases[] = {
      {"a statement, refused for its kind (its text examined once)", kCostStatement + 1,
       [](int32_t n) {
         Tables t;
         return CountOf([&] {
                  for (int32_t i = 0; i < n; ++i) EXPECT_FALSE(t.archive.Exec(clsString("x")));
                }).work;
       }},
      {"a row a select visits and produces", kCostRowVisited + kCostRowProduced,
       [](int32_t n) {
         Tables t;
         t.Add("W", "Code", n);
         return t.OfStatement("select Code from W").work;
       }},
      {"a deleted row a select visits", kCostRowVisited,
       [](int32_t n) {
         Tables t;
         clsRowSet* table = t.Add("W", "Code", n + 2);
         for (int32_t i = 0; i < n; ++i) EXPECT_EQ(table->DeleteRow(i), 1);
         return t.OfStatement("select Code from W").work;
       }},
      {"a row a seek passes", kCostRowVisited,
       [](int32_t n) {
         Tables t;
         clsRowSet* table = t.Add("W", "Code", n);
         return CountOf([&] { EXPECT_EQ(table->SeekInt(0, -1), clsRowSet::kEnd); }).work;
       }},
      {"a row a join of four columns produces: a row of each side's select, and the join "
       "row's cells",
       2 * (kCostRowVisited + kCostRowProduced) + kCostRowProduced + 4 * kCostCellCopied,
       [](int32_t n) {
         Tables t;
         t.Add("W", "Code,V", n);
         t.Add("J", "Code,A", n);
         return t.OfStatement("select * from W inner join J on W.Code=J.Code").work;
       }},
      {"a cell a join row copies", kCostCellCopied, [](int32_t n) { return JoinRowWork(n + 3); }},
      {"a row of another open result scanned when a result whose rows were shown closes",
       kCostRowVisited,
       [](int32_t n) {
         Tables t;
         t.Add("W", "Code", 3);
         t.Add("V", "Code", n);
         const int32_t closing = t.Open("select Code from W");
         // A reference shows a row of the result, then goes: the result
         // must look for references to its rows when it closes.
         auto* reader = new clsRowSet(&t.archive);
         t.archive.GetRowSets().Add(reader);
         EXPECT_GE(reader->AddRowReference(t.archive.GetRowSet(closing)->GetRow(0)), 0);
         t.archive.GetRowSets().DeleteAt(t.archive.GetRowSets().GetCount() - 1);
         const int32_t beside = t.Open("select Code from V");
         EXPECT_EQ(t.archive.GetRecordCount(beside), n);
         return CountOf([&] { EXPECT_EQ(t.archive.CloseRowSet(closing), 1); }).work;
       }},
      {"a row of a result whose rows were shown, closed", kCostRowVisited,
       [](int32_t n) {
         Tables t;
         t.Add("W", "Code", n);
         const int32_t closing = t.Open("select Code from W");
         auto* reader = new clsRowSet(&t.archive);
         t.archive.GetRowSets().Add(reader);
         EXPECT_GE(reader->AddRowReference(t.archive.GetRowSet(closing)->GetRow(0)), 0);
         t.archive.GetRowSets().DeleteAt(t.archive.GetRowSets().GetCount() - 1);
         return CountOf([&] { EXPECT_EQ(t.archive.CloseRowSet(closing), 1); }).work;
       }},
      {"bytes a row of a table of three columns holds", kRowBytes + 3 * kCellBytes,
       [](int32_t n) {
         Tables t;
         clsRowSet* table = t.Add("W", "Code,A,B", 0);
         return CountOf([&] {
                  for (int32_t i = 0; i < n; ++i) EXPECT_NE(table->NewRowData(), nullptr);
                }).held;
       }},
      {"bytes a row of a join of four columns holds: its own cells, beside the left side's "
       "row reference",
       kRowBytes + (kRowBytes + 4 * kCellBytes),
       [](int32_t n) {
         Tables t;
         t.Add("W", "Code,V", n);
         t.Add("J", "Code,A", n);
         return t.OfStatement("select * from W inner join J on W.Code=J.Code").held;
       }},
      {"bytes a row of a select's result holds", kRowBytes,
       [](int32_t n) {
         Tables t;
         t.Add("W", "Code,A,B", n);
         return t.OfStatement("select Code,A from W").held;
       }},
      {"bytes one more byte of a text key holds while an order by sorts", 1,
       [](int32_t n) {
         Tables t;
         EXPECT_TRUE(t.archive.CreateTable(
             clsTableDef("W", "Code,T", "LT", "", "", clsString(), 2, -1, 0, clsString(), "")));
         clsRowSet* table = t.archive.FindTable(clsString("W"));
         table->NewRowData()->SetString(1, clsString("b"), 0);
         table->NewRowData()->SetString(
             1, clsString(std::string(static_cast<size_t>(n), 'a').c_str()), 0);
         return t.OfStatement("select T from W order by T").peak;
       }},
      {"an empty item of a result's link list", kCostToken + 1 /* its comma examined */,
       [](int32_t n) {
         Tables t;
         t.Add("W", "Code", 1);
         const int32_t handle = t.Open("select Code from W");
         clsRowSet* result = t.archive.GetRowSet(handle);
         result->GetExtraLinkText() = clsString(std::string(static_cast<size_t>(n), ',').c_str());
         const int64_t work = CountOf([&] { result->BuildLinkedFields(); }).work;
         EXPECT_EQ(result->GetLinkedFields().GetCount(), 0);
         t.archive.CloseRowSet(handle);
         return work;
       }},
  };
  for (const ChargeCase& c : kCases) {
    SCOPED_TRACE(c.charge);
    for (const int32_t n : {3, 40}) {
      EXPECT_EQ(c.count(n + 1) - c.count(n), c.named) << "at " << n;
    }
  }
}

TEST(ArchiveCharges, AnOrderByChargesEveryComparisonOfItsSort) {
  // Texts that share their first bytes, so that the sort compares them
  // whole, in falling order sorted rising: at least a comparison a row,
  // at most n log2 n, each at the meter's comparison cost.
  constexpr int32_t kRows = 256;
  constexpr int64_t kCost = 1000;
  auto work = [](int64_t comparisonCost) {
    clsArchivio archive;
    EXPECT_TRUE(archive.CreateTable(
        clsTableDef("W", "Code,T", "LT", "", "", clsString(), 2, -1, 0, clsString(), "")));
    clsRowSet* table = archive.FindTable(clsString("W"));
    for (int32_t i = kRows; i > 0; --i) {
      const std::string text = "a shared prefix " + std::to_string(1000 + i);
      table->NewRowData()->SetString(1, clsString(text.c_str()), 0);
    }
    dovrbase::clsMeter::Limits limits = Quiet();
    limits.comparisonCost = comparisonCost;
    int32_t handle = -1;
    const int64_t units = CountOf([&] {
                            handle = archive.OpenRowSet(clsString("select T from W order by T"),
                                                        clsString(), false);
                          }, limits).work;
    EXPECT_EQ(Str(archive.GetFieldTextByName(handle, clsString("T"))), "a shared prefix 1001");
    return units;
  };
  const int64_t comparisons = (work(kCost) - work(0)) / kCost;
  EXPECT_GE(comparisons, kRows - 1);
  EXPECT_LE(comparisons, kRows * 8);  // log2 256 = 8
}

// The comparisons charged while run runs: its work at a comparison cost
// of 1000 units less its work at none, in thousands.
int64_t ComparisonsOf(const std::function<void()>& run) {
  dovrbase::clsMeter::Limits limits = Quiet();
  const int64_t free = CountOf(run, limits).work;
  limits.comparisonCost = 1000;
  return (CountOf(run, limits).work - free) / 1000;
}

TEST(ArchiveCharges, CellsAndJoinSidesChargeTheirComparisons) {
  constexpr int32_t kRows = 100;
  auto comparisons = [](Tables& t, const char* statement) {
    return ComparisonsOf([&] { t.archive.CloseRowSet(t.Open(statement)); });
  };
  // W(Code, V): V falling as Code rises; J(Code, X) with X a double.
  Tables t;
  clsRowSet* table = t.Add("W", "Code,V", kRows);
  for (int32_t r = 0; r < kRows; ++r) table->GetRow(r)->SetInt(1, kRows - r, 0);
  ASSERT_TRUE(t.archive.CreateTable(
      clsTableDef("J", "Code,X", "LD", "", "", clsString(), 2, -1, 0, clsString(), "")));
  clsRowSet* doubles = t.archive.FindTable(clsString("J"));
  for (int32_t r = 0; r < kRows; ++r) doubles->NewRowData()->SetDouble(1, kRows - r, 0);
  // A where test of two number cells compares them once a row (the test
  // of a row whose cell is missing, if any, excepted).
  const int64_t tests = comparisons(t, "select Code from W where Code=V");
  EXPECT_GE(tests, kRows - 1);
  EXPECT_LE(tests, kRows);
  // A join on an integer key and a double key compares the keys as
  // numbers, which no cell comparison charges: what is left is each
  // side's sort, at least a comparison a row but one.
  EXPECT_GE(comparisons(t, "select * from W inner join J on W.V=J.X"), 2 * (kRows - 1));
  // List cells (the sheets' column widths) compared whole.
  clsRowSet* sheets = t.archive.FindTable(clsString("ZSYST_SHEETS"));
  for (int32_t r = 0; r < kRows; ++r) {
    ASSERT_TRUE(t.archive.Exec(clsString("insert into ZSYST_SHEETS(Name) values('s')")));
    sheets->GetRow(sheets->GetRowCount() - 1)->SetInt(5, r, 2);
  }
  const int64_t lists =
      comparisons(t, "select Name from ZSYST_SHEETS where ColumnWidths=ColumnWidths");
  EXPECT_GE(lists, kRows);
  EXPECT_LE(lists, 2 * kRows);
}

TEST(ArchiveCharges, AResultGivesBackWhatItsRowsHeldWhenItCloses) {
  Tables t;
  t.Add("W", "Code,A", 40);
  dovrbase::clsMeter meter(Quiet());
  const dovrbase::clsMeterScope scope(&meter);
  const int32_t handle = t.Open("select Code from W");
  EXPECT_GE(meter.GetHeld(), 40 * kRowBytes);
  EXPECT_EQ(t.archive.CloseRowSet(handle), 1);
  EXPECT_EQ(meter.GetHeld(), 0);
}

// The writes an update computes are held until it makes them: each its
// text, and their list the room it grows to (room for 8, then twice the
// room each time it is full), for entries of a row, a column, a text and
// the cell made from it.
struct PendingWriteEntry {
  int32_t row;
  int32_t column;
  clsString text;
  std::unique_ptr<clsField> made;
};

TEST(ArchiveCharges, AnUpdateHoldsItsPendingWrites) {
  // The most the update of n rows holds at once: the result's row
  // references and the pending writes.
  auto peak = [](int32_t n) {
    Tables t;
    t.Add("W", "Code,V", n);
    return t.OfStatement("update W set V=5").peak;
  };
  const int64_t text = CountOf([] { const clsString five("5"); }).peak;
  ASSERT_GT(text, 0);
  const int64_t entry = static_cast<int64_t>(sizeof(PendingWriteEntry));
  // Inside the room: a row reference and a text more. (Rows whose indexes
  // have as many digits, so that the row variables bound hold as much.)
  for (const int32_t n : {3, 12, 40}) {
    EXPECT_EQ(peak(n + 1) - peak(n), kRowBytes + text) << "at " << n;
  }
  // From 12 writes to 20 the room grows from 16 entries to 32.
  EXPECT_EQ(peak(20) - peak(12), 8 * (kRowBytes + text) + 16 * entry);
}

}  // namespace
}  // namespace velmora::testing
