// The archive under the meter: what its comparisons, name lookups and the
// loops of its statements charge, counted by the meter (never a clock);
// the column index against a scan of the names; and cells that a spent
// meter leaves whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "sql_fixture.h"
#include "tests/velmora/meter_limits.h"
#include "tests/watchdog.h"
#include "velmora/archive/cell_list.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/limits.h"
#include "velmora/formula/limits.h"

namespace velmora::testing {
namespace {

// The console's meter with ample limits.
dovrbase::clsMeter::Limits Ample() {
  return {kAmple, kAmple, kBytesPerWorkUnit, kCostComparison, kCostBuffer, kCostFileByte};
}

// Ample limits where a comparison is free: what is left is the archive's
// own charges and the bytes examined.
dovrbase::clsMeter::Limits FreeComparisons() {
  return {kAmple, kAmple, kBytesPerWorkUnit, 0, kCostBuffer, kCostFileByte};
}

// The work run charges under a new meter of limits.
int64_t WorkOf(const std::function<void()>& run,
               const dovrbase::clsMeter::Limits& limits = Ample()) {
  dovrbase::clsMeter meter(limits);
  const dovrbase::clsMeterScope scope(&meter);
  run();
  return meter.GetWork();
}

std::string Repeat(const std::string& item, int32_t n, const char* separator = ",") {
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) text += separator;
    text += item;
  }
  return text;
}

clsString Text(const std::string& text) {
  clsString s;
  s.Set(text.data(), static_cast<int32_t>(text.size()));
  return s;
}

// ---- The column index ----

// What the index must answer: the first column whose name equals name
// ignoring case, by a scan of the names in order (a column without a name
// is never found).
int32_t ScanFor(const clsColumnList& list, const clsString& name) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const clsString* item = list.ItemAt(i);
    if (item != nullptr && item->GetLength() > 0 && item->CompareNoCase(name) == 0) return i;
  }
  return -1;
}

void ExpectAgreement(const clsColumnList& list, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const clsString text = Text(name);
    EXPECT_EQ(list.FindIndex(text), ScanFor(list, text)) << "name of " << name.size() << " bytes";
  }
}

TEST(ColumnIndex, FindsTheFirstEqualNameAsAScanDoes) {
  // Short names from a few characters in both cases (a byte above 127 and
  // a NUL among them, after which CompareNoCase reads no further) give
  // many names equal ignoring case; empty pieces give columns without a
  // name. The index must agree with the scan after every kind of change.
  std::mt19937 random(20240611);
  const std::string alphabet = std::string("aAbB_\xC3") + '\0';
  auto name = [&] {
    std::string text(1 + random() % 3, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return random() % 10 == 0 ? std::string() : text;
  };
  std::vector<std::string> names;
  for (int32_t i = 0; i < 300; ++i) names.push_back(name());
  std::vector<std::string> asked = names;
  for (int32_t i = 0; i < 300; ++i) asked.push_back(name());
  asked.push_back("");
  asked.push_back("abc");

  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ',';
    list += names[i];
  }
  clsTableDef definition;
  definition.columns.SetList(Text(list));
  ASSERT_EQ(definition.columns.GetCount(), 300);
  ExpectAgreement(definition.columns, asked);
  for (int32_t i = 0; i < 40; ++i) {
    const std::string added = name();
    definition.columns.Add(Text(added));
    asked.push_back(added);
  }
  ExpectAgreement(definition.columns, asked);
  const clsTableDef copy = definition;
  ExpectAgreement(copy.columns, asked);
  for (int32_t i = 0; i < 300; i += 7) definition.columns.Rename(i, Text(name()));
  ExpectAgreement(definition.columns, asked);
  ExpectAgreement(copy.columns, asked);
  definition.QualifyNames(clsString("T."));
  std::vector<std::string> qualified;
  for (const std::string& n : asked) qualified.push_back("t." + n);
  ExpectAgreement(definition.columns, qualified);
  // AddColumn refuses a name the index finds.
  for (const char* added : {"T.ABC", "t.a", "T.Zz"}) {
    const bool present = ScanFor(definition.columns, clsString(added)) >= 0;
    EXPECT_EQ(definition.AddColumn(clsString(added), 'T') < 0, present) << added;
    EXPECT_EQ(definition.columns.FindIndex(clsString(added)),
              ScanFor(definition.columns, clsString(added)));
  }
}

TEST(ColumnIndex, ALookupChargesItsNameNotThePlaceOfItsColumn) {
  // A scan passed over every column before the one it found: in a
  // result of 20,000 columns the last cost 20,000 comparisons.
  constexpr int32_t kColumns = 20000;
  std::string list;
  for (int32_t i = 0; i < kColumns; ++i) {
    if (i > 0) list += ',';
    list += 'c';
    list += std::to_string(100000 + i);
  }
  clsColumnList columns;
  columns.SetList(Text(list));
  // The first lookup makes the index: every name's bytes once.
  const int64_t made = WorkOf([&] { EXPECT_EQ(columns.FindIndex(clsString("c100000")), 0); });
  EXPECT_GE(made, int64_t{kColumns} * 7 / kBytesPerWorkUnit);
  const clsString firstName("C100000");
  const clsString lastName("c119999");
  const int64_t first = WorkOf([&] { EXPECT_EQ(columns.FindIndex(firstName), 0); });
  const int64_t last = WorkOf([&] { EXPECT_EQ(columns.FindIndex(lastName), kColumns - 1); });
  EXPECT_EQ(first, last);
  EXPECT_LT(last, kCostNameLookup + 10);
}

// ---- Each charge, one more at a time ----

// A charge and the measure of it at size n (the meter's work, or its
// peak of bytes held): one more unit of n adds exactly the named cost.
struct CostCase {
  const char* charge;
  int64_t named;
  std::function<int64_t(int32_t)> measure;
};

// Work of a statement over a table W of n rows of one integer, comparisons
// free.
int64_t StatementOverRows(const char* statement, int32_t n) {
  clsArchivio archive;
  EXPECT_TRUE(archive.CreateTable(
      clsTableDef("W", "Code", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  clsRowSet* table = archive.FindTable(clsString("W"));
  for (int32_t i = 0; i < n; ++i) table->NewRowData()->SetInt(0, i, 0);
  int32_t handle = -1;
  const int64_t work = WorkOf(
      [&] { handle = archive.OpenRowSet(clsString(statement), clsString(), false); },
      FreeComparisons());
  EXPECT_GE(handle, 0) << statement;
  return work;
}

// A row of a rowset with columns of the type letters, outside the
// archive's rowset list.
struct LooseRow {
  explicit LooseRow(const char* columns, const char* letters) : rowset(nullptr) {
    EXPECT_TRUE(rowset.SetDefinition(
        clsTableDef("R", columns, letters, "", "", clsString(), 2, -1, 0, clsString(), "")));
    row = rowset.NewRowData();
  }
  clsRowSet rowset;
  clsRowData* row = nullptr;
};

// Sort keys of n order keys, each on column 0.
std::unique_ptr<clsSortKeys> KeysOnColumnZero(int32_t n) {
  clsCInts keys;
  keys.AddValues(1, n);
  return std::make_unique<clsSortKeys>(keys);
}

TEST(ArchiveCosts, OneMoreAddsItsNamedCost) {
  const CostCase kCases[] = {
      {"a missing name of 4 bytes looked up", kCostNameLookup + 1,
       [](int32_t n) {
         clsColumnList columns;
         columns.SetList(clsString("Code,Name,Value"));
         columns.FindIndex(clsString("Code"));  // the index made
         const clsString name("zzzz");
         return WorkOf([&] {
           for (int32_t i = 0; i < n; ++i) EXPECT_EQ(columns.FindIndex(name), -1);
         });
       }},
      {"4 more bytes of a name looked up", 1,
       [](int32_t n) {
         clsColumnList columns;
         columns.SetList(clsString("Code,Name,Value"));
         columns.FindIndex(clsString("Code"));  // the index made
         const clsString name = Text(std::string(4 * static_cast<size_t>(n), 'z'));
         return WorkOf([&] { EXPECT_EQ(columns.FindIndex(name), -1); });
       }},
      {"an element pair a list comparison compares", kCostElementCompared,
       [](int32_t n) {
         clsFieldCollection<int32_t> a;
         clsFieldCollection<int32_t> b;
         for (int32_t i = 0; i < n; ++i) {
           a.SetInt(i, i);
           b.SetInt(i, i);
         }
         return WorkOf([&] { EXPECT_EQ(a.CompareValue(&b), 0); }, FreeComparisons());
       }},
      {"an element a list grows by", kCostElementAdded,
       [](int32_t n) {
         clsFieldCollection<int32_t> list;
         return WorkOf([&] { list.SetInt(7, n); });
       }},
      {"bytes an element a list grows by holds", kElementBytes,
       [](int32_t n) {
         clsFieldCollection<int32_t> list;
         dovrbase::clsMeter meter(Ample());
         const dovrbase::clsMeterScope scope(&meter);
         list.SetInt(7, n);
         return meter.GetPeak();
       }},
      {"a key a sort takes", kCostKeyTaken,
       [](int32_t n) {
         LooseRow loose("Code", "L");
         const auto keys = KeysOnColumnZero(n);
         return WorkOf([&] { EXPECT_TRUE(keys->Take(loose.row)); });
       }},
      {"4 more bytes of a text key taken", 1,
       [](int32_t n) {
         LooseRow loose("Name", "T");
         loose.row->SetString(0, Text(std::string(4 * static_cast<size_t>(n), 'k')), 0);
         const auto keys = KeysOnColumnZero(1);
         return WorkOf([&] { EXPECT_TRUE(keys->Take(loose.row)); });
       }},
      {"a number key a sort compares beyond the first", kCostKeyCompared,
       [](int32_t n) {
         // Two equal rows: one comparison, through every key.
         LooseRow loose("Code", "L");
         const auto keys = KeysOnColumnZero(n + 1);
         keys->Take(loose.row);
         keys->Take(loose.row);
         std::vector<uint32_t> order;
         return WorkOf([&] { EXPECT_TRUE(keys->Sort(order)); }, FreeComparisons());
       }},
      {"4 more bytes of equal text keys compared", 1,
       [](int32_t n) {
         LooseRow loose("Name", "T");
         loose.row->SetString(0, Text(std::string(4 * static_cast<size_t>(n), 'k')), 0);
         const auto keys = KeysOnColumnZero(1);
         keys->Take(loose.row);
         keys->Take(loose.row);
         std::vector<uint32_t> order;
         return WorkOf([&] { EXPECT_TRUE(keys->Sort(order)); }, FreeComparisons());
       }},
      {"a row a where clause of one comparison visits", kCostRowVisited + kCostConditionTested,
       [](int32_t n) { return StatementOverRows("select Code from W where Code<0", n); }},
      {"a row a where clause of two comparisons visits",
       kCostRowVisited + 2 * kCostConditionTested,
       [](int32_t n) {
         return StatementOverRows("select Code from W where Code>=0 and Code<0", n);
       }},
      {"a row passed looking for a row by its address", kCostRowPassed,
       [](int32_t n) {
         clsRowSet rowset(nullptr);
         rowset.SetDefinition(
             clsTableDef("R", "Code", "L", "", "", clsString(), 2, -1, 0, clsString(), ""));
         for (int32_t i = 0; i <= n; ++i) rowset.NewRowData();
         const clsRow* row = rowset.GetRow(n);
         return WorkOf([&] { EXPECT_EQ(rowset.IndexOf(row), n); });
       }},
  };
  for (const CostCase& c : kCases) {
    SCOPED_TRACE(c.charge);
    for (const int32_t n : {3, 40}) {
      EXPECT_EQ(c.measure(n + 1) - c.measure(n), c.named) << "at " << n;
    }
  }
}

// ---- Lists of any length cost linearly ----

// A statement shape of size n and the least a unit of n must add: each
// doubling of n may double its work, no more.
struct ListShape {
  const char* name;
  std::function<std::string(int32_t)> statement;
  int64_t perItem;
};

class ListCostTest : public SqlFixture {
 protected:
  int64_t StatementWork(const std::string& statement) {
    return WorkOf([&] {
      const int32_t handle =
          archive.OpenRowSet(clsString(statement.c_str()), clsString(), false);
      if (handle >= 0) archive.CloseRowSet(handle);
    });
  }
  // The work at n, 2n and 4n grows by at least perItem a unit and no more
  // than linearly (a lookup by a scan of the names would quadruple it).
  void ExpectLinear(const char* name, const std::function<int64_t(int32_t)>& work, int32_t n,
                    int64_t perItem) {
    SCOPED_TRACE(name);
    const int64_t w1 = work(n);
    const int64_t w2 = work(2 * n);
    const int64_t w4 = work(4 * n);
    EXPECT_GE(w2 - w1, n * perItem);
    EXPECT_LE(w4 - w2, 2 * (w2 - w1) + (w2 - w1) / 8) << w1 << " " << w2 << " " << w4;
  }
};

TEST_F(ListCostTest, StatementListsCostLinearlyInTheirLength) {
  Watchdog dog(30, "lists of thousands of names");
  const ListShape kShapes[] = {
      {"select list and an order list of the result's names",
       [](int32_t n) {
         return "select " + Repeat("Value", n) + ",Name from ZSYSOPTIONS order by " +
                Repeat("Name", n);
       },
       2 * kCostListItem},
      {"where clause tokens",
       [](int32_t n) {
         return "select Name from ZSYSOPTIONS where " + Repeat("!", n, "") + "Name=Value";
       },
       kCostToken},
      {"where program comparisons",
       [](int32_t n) {
         return "select Name from ZSYSOPTIONS where " + Repeat("Name==Value", n / 4, " and ");
       },
       0},
      {"join words",
       [](int32_t n) { return "select * from ZSYSOPTIONS join " + Repeat("x", n, " "); },
       kCostToken},
      {"insert columns",
       [](int32_t n) {
         return "insert into ZSYSVARS(" + Repeat("Name", n) + ") values(" + Repeat("'a'", n) +
                ")";
       },
       kCostListItem},
      {"update assignments",
       [](int32_t n) {
         return "update ZSYSVARS set " + Repeat("Value='a'", n) + " where Name='none'";
       },
       kCostListItem},
  };
  for (const ListShape& shape : kShapes) {
    ExpectLinear(
        shape.name, [&](int32_t n) { return StatementWork(shape.statement(n)); }, 1000,
        shape.perItem);
  }
  // The names of a result looked up one by one (FLIST, FGET by name):
  // every lookup of the last name passed over the columns before it.
  ExpectLinear(
      "result columns looked up by name",
      [&](int32_t n) {
        const std::string statement =
            "select " + Repeat("Value", n) + "," + Repeat("Name", n) + " from ZSYSOPTIONS";
        const int32_t handle =
            archive.OpenRowSet(clsString(statement.c_str()), clsString(), false);
        EXPECT_GE(handle, 0);
        archive.GetFieldIndex(handle, clsString("Name"));  // the index made
        const int64_t work = WorkOf([&] {
          for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(archive.GetFieldIndex(handle, clsString("Name")), n);
          }
        });
        archive.CloseRowSet(handle);
        return work;
      },
      1000, 1);
}

// ---- Texts compared cost by their bytes ----

class TextCostTest : public SqlFixture {
 protected:
  // Rows of ZSYSOPTIONS whose Name is n bytes of 'a' and whose Value is the
  // same and one more character.
  void LongOptions(int32_t rows, int32_t n) {
    clsRowSet* table = archive.FindTable(clsString("ZSYSOPTIONS"));
    const clsString name = Text(std::string(static_cast<size_t>(n), 'a'));
    const clsString value = Text(std::string(static_cast<size_t>(n), 'a') + "b");
    for (int32_t r = 0; r < rows; ++r) {
      clsRowData* row = table->NewRowData();
      row->SetString(0, name, 0);
      row->SetString(1, value, 0);
    }
  }
  int64_t StatementWork(const char* statement) {
    return WorkOf([&] {
      const int32_t handle = archive.OpenRowSet(clsString(statement), clsString(), false);
      EXPECT_GE(handle, 0) << statement;
      archive.CloseRowSet(handle);
    });
  }
};

TEST(TextCost, ComparingTwoCellsCostsByTheirBytes) {
  // A comparison of two cells was one charge whatever their length.
  constexpr int32_t n = 40000;
  auto compare = [](int32_t length) {
    clsTField<clsString> a(Text(std::string(static_cast<size_t>(length), 'q')));
    clsTField<clsString> b(Text(std::string(static_cast<size_t>(length), 'Q')));
    return WorkOf([&] { EXPECT_EQ(a.CompareValue(&b), 0); });
  };
  EXPECT_GE(compare(2 * n) - compare(n), n / kBytesPerWorkUnit);
  auto compareLists = [](int32_t length) {
    clsFieldCollection<clsString> a;
    clsFieldCollection<clsString> b;
    for (int32_t i = 0; i < 4; ++i) {
      a.SetString(Text(std::string(static_cast<size_t>(length), 'q')), i);
      b.SetString(Text(std::string(static_cast<size_t>(length), 'q')), i);
    }
    return WorkOf([&] { EXPECT_EQ(a.CompareValue(&b), 0); });
  };
  EXPECT_GE(compareLists(2 * n) - compareLists(n), 4 * n / kBytesPerWorkUnit);
}

TEST_F(TextCostTest, WhereAndOrderByCostByTheBytesTheyCompare) {
  // 10 rows whose Name and Value agree for n bytes: each test of the where
  // clause compares n bytes, and the order by takes and compares keys of
  // n bytes. Both were a fixed cost a row, whatever n.
  constexpr int32_t kRows = 10;
  constexpr int32_t n = 20000;
  LongOptions(kRows, n);
  const int64_t where = StatementWork("select Name from ZSYSOPTIONS where Name=Value");
  const int64_t order = StatementWork("select Name from ZSYSOPTIONS order by Name");
  LongOptions(kRows, n);
  const int64_t where2 = StatementWork("select Name from ZSYSOPTIONS where Name=Value");
  const int64_t order2 = StatementWork("select Name from ZSYSOPTIONS order by Name");
  // Twice the rows of the same length: the second scan compares 10 more
  // rows of n bytes.
  EXPECT_GE(where2 - where, kRows * n / kBytesPerWorkUnit);
  // Each row's key is taken (n bytes) and compared at least once more.
  EXPECT_GE(order2 - order, 2 * kRows * n / kBytesPerWorkUnit);
}

// ---- A spent meter ----

// A meter that is spent, installed for the life of the object.
class SpentMeter {
 public:
  SpentMeter() : mMeter({0, kAmple, kBytesPerWorkUnit, kCostComparison, kCostBuffer, 1}),
                 mScope(&mMeter) {
    mMeter.Charge(1);
  }

 private:
  dovrbase::clsMeter mMeter;
  dovrbase::clsMeterScope mScope;
};

const std::string kLong(200, 'n');

TEST(SpentMeter, CellSettersLeaveTheOldValue) {
  // Under a spent meter every new text buffer is refused. A setter that
  // converted through a refused text stored what the refusal left (an
  // empty text, an empty date); a list grew for a value it then could not
  // hold. Each cell below holds "7" (or a date) before. The texts handed
  // to the setters are made before the meter is spent.
  const clsString longText = Text(kLong);
  const clsString quoted = Text("\"" + kLong + "\"");
  const clsString pieces = Text(kLong + "," + kLong);
  const clsString date("12/11/2026");
  const clsString bar("|");
  const clsString comma(",");
  const clsCurrency amount(1999, 2);
  const clsDateTime day(740324.0);
  const struct {
    char letter;
    std::function<void(clsField&)> set;
  } kCases[] = {
      {'T', [&](clsField& f) { f.SetString(longText, 0); }},
      {'T', [](clsField& f) { f.SetInt(123456, 0); }},
      {'T', [](clsField& f) { f.SetDouble(2.5, 0); }},
      {'T', [](clsField& f) { f.SetInt64(99, 0); }},
      {'T', [&](clsField& f) { f.SetCurrency(amount, 0); }},
      {'T', [&](clsField& f) { f.SetDateTime(day, 0); }},
      {'T', [&](clsField& f) { f.SetText(quoted, bar); }},
      {'D', [&](clsField& f) { f.SetString(date, 0); }},
      {'L', [&](clsField& f) { f.SetCurrency(amount, 0); }},
      {'t', [&](clsField& f) { f.SetString(longText, 0); }},
      {'t', [&](clsField& f) { f.SetString(longText, 3); }},
      {'t', [](clsField& f) { f.SetInt(5, 2); }},
      {'t', [&](clsField& f) { f.SetText(pieces, comma); }},
      {'l', [](clsField& f) { f.SetInt(5, 9); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(1, c.letter) + " case " + std::to_string(&c - kCases));
    std::unique_ptr<clsField> cell(clsField::Create(c.letter));
    cell->SetString(clsString(c.letter == 'D' ? "10/12/2026" : "7"), 0);
    const std::string before = Str(cell->GetText(clsString(",")));
    const int32_t count = cell->Count();
    {
      const SpentMeter spent;
      c.set(*cell);
    }
    EXPECT_EQ(Str(cell->GetText(clsString(","))), before);
    EXPECT_EQ(cell->Count(), count);
  }
  // A copy whose text was refused is no copy.
  clsTField<clsString> text(Text(kLong));
  clsFieldCollection<clsString> list;
  list.SetString(Text(kLong), 0);
  const SpentMeter spent;
  EXPECT_EQ(std::unique_ptr<clsField>(text.Clone()).get(), nullptr);
  EXPECT_EQ(std::unique_ptr<clsField>(list.Clone()).get(), nullptr);
}

TEST(SpentMeter, RowsKeepTheirValues) {
  clsArchivio archive;
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("P", "Code,Name", "LT", "", "", clsString(), 2, -1, 0, clsString(), "")));
  clsRowSet* table = archive.FindTable(clsString("P"));
  clsRowData* first = table->NewRowData();
  first->SetInt(0, 1, 0);
  first->SetString(1, Text(kLong), 0);
  clsRowData* second = table->NewRowData();
  second->SetInt(0, 2, 0);
  second->SetString(1, clsString("two"), 0);
  table->SetCursor(1);
  {
    const SpentMeter spent;
    // The text handed in may be what a refused copy left.
    EXPECT_EQ(table->SetFieldString(1, clsString()), -1);
    EXPECT_EQ(table->CopyRow(0, 1), -1);
    second->CopyFrom(first, 0, false);
    EXPECT_EQ(second->ComputeField(&archive, 'T', clsString(), false, true, 1), -1);
    EXPECT_FALSE(second->TrimStringFields());
  }
  EXPECT_EQ(second->GetInt(0, 0), 1);  // an integer needs no buffer
  EXPECT_EQ(Str(second->GetString(1, 0)), "two");
}

// A text cell that counts the comparisons made of it.
class CountingCell : public clsTField<clsString> {
 public:
  explicit CountingCell(int64_t* count) : mCount(count) {}
  int CompareValue(const clsField* other) const override {
    ++*mCount;
    return clsTField<clsString>::CompareValue(other);
  }

 private:
  int64_t* mCount;
};

TEST(SpentMeter, ASortStopsComparingAtTheFirstRefusal) {
  // 2,000 equal keys of a class of their own are compared as cells; a
  // sort that ran on under a spent meter made its n log n comparisons,
  // each examining the whole key, for a result that fails anyway.
  constexpr int32_t kRows = 2000;
  int64_t compared = 0;
  LooseRow loose("Key", "T");
  loose.row->RemoveField(0);
  auto* cell = new CountingCell(&compared);
  cell->SetString(Text(std::string(400, 'k')), 0);
  loose.row->AddField(cell);
  const auto keys = KeysOnColumnZero(1);
  for (int32_t r = 0; r < kRows; ++r) ASSERT_TRUE(keys->Take(loose.row));
  std::vector<uint32_t> order;
  int64_t full = 0;
  {
    dovrbase::clsMeter meter(Ample());
    const dovrbase::clsMeterScope scope(&meter);
    EXPECT_TRUE(keys->Sort(order));
    full = compared;
  }
  ASSERT_GT(full, 4 * kRows);
  compared = 0;
  dovrbase::clsMeter meter({1000, kAmple, kBytesPerWorkUnit, kCostComparison, kCostBuffer, 1});
  const dovrbase::clsMeterScope scope(&meter);
  EXPECT_FALSE(keys->Sort(order));
  EXPECT_LT(compared, 1000 / kCostComparison + 1);
  // Every row is still in the order once.
  std::vector<bool> seen(kRows, false);
  for (const uint32_t r : order) seen[r] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kRows);
}

}  // namespace
}  // namespace velmora::testing
