// Select and the where dialect over the default folder table, whose rows
// (Code, Name, Parent, Type) are:
//   1 Tables 0, 2 User 1, 3 Application 1, 4 System 1, 5 ZSYSCOPY 4,
//   6 ZSYSTRASH 4.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "sql_fixture.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/limits.h"

namespace velmora::testing {
namespace {

class SelectTest : public SqlFixture {};

const StatementCase kSelects[] = {
    {"all rows in table order", "select Name from ZSYSFOLDERS",
     "Tables|User|Application|System|ZSYSCOPY|ZSYSTRASH"},
    {"star gives every column", "select * from ZSYSFOLDERS where Code=5", "5,ZSYSCOPY,4,0"},
    {"column list in its order", "select Parent, Name from ZSYSFOLDERS where Code=2", "1,User"},
    {"keywords and names ignore case", "SELECT name FROM zsysfolders WHERE CODE=1", "Tables"},
    {"table prefix", "select ZSYSFOLDERS.Name from ZSYSFOLDERS where Code=2", "User"},
    {"other prefix", "select X.Name from ZSYSFOLDERS", "-1", SqlRefusal::kUnknownColumn},
    {"count as column", "select count(*)as Name from ZSYSFOLDERS where Code=1", "Tables"},
    {"count as missing column", "select count(*)as Total from ZSYSFOLDERS",
     "-1", SqlRefusal::kUnknownColumn},
    {"empty item", "select Name,,Code from ZSYSFOLDERS", "-1", SqlRefusal::kUnknownColumn},
    {"comma at the end", "select Name, from ZSYSFOLDERS where Code=1", "Tables"},
    {"no from", "select *", "-1", SqlRefusal::kMissingSection},
    {"no columns", "select from ZSYSFOLDERS", "-1", SqlRefusal::kMissingSection},
    {"unknown table", "select * from Unknown", "-1", SqlRefusal::kUnknownTable},
    {"unknown column", "select Missing from ZSYSFOLDERS", "-1", SqlRefusal::kUnknownColumn},
    {"not a statement", "show ZSYSFOLDERS", "-1", SqlRefusal::kBadOpening},
    {"text before the keyword", "s select * from ZSYSFOLDERS", "-1", SqlRefusal::kBadOpening},
    {"tab after select", "select\tName from ZSYSFOLDERS", "-1", SqlRefusal::kBadOpening},
    {"line ends are blanks", "select Name\r\nfrom ZSYSFOLDERS\r\nwhere Code=3", "Application"},
    {"no match is a success", "select Name from ZSYSFOLDERS where Code=99", ""},
    {"join on unqualified keys", "select * from ZSYSFOLDERS left ZSYSVARS on Name=Name",
     "-1", SqlRefusal::kUnknownColumn},
    {"having is ignored", "select Name from ZSYSFOLDERS where Code=1 having Code=2", "Tables"},
    // order by
    {"ascending", "select Name from ZSYSFOLDERS order by Name",
     "Application|System|Tables|User|ZSYSCOPY|ZSYSTRASH"},
    {"descending", "select Name from ZSYSFOLDERS order by Name desc",
     "ZSYSTRASH|ZSYSCOPY|User|Tables|System|Application"},
    {"two keys", "select Code,Parent from ZSYSFOLDERS order by Parent desc, Code",
     "5,4|6,4|2,1|3,1|4,1|1,0"},
    {"order column not selected", "select Name from ZSYSFOLDERS order by Parent",
     "-1", SqlRefusal::kUnknownColumn},
    {"descending spelled out is ascending", "select Code from ZSYSFOLDERS order by Code descending",
     "1|2|3|4|5|6"},
    {"unknown order column", "select * from ZSYSFOLDERS order by Missing",
     "-1", SqlRefusal::kUnknownColumn},
    {"unknown order column, one row", "select Name from ZSYSFOLDERS where Code=1 order by Missing",
     "Tables"},
    // comparisons
    {"equal number", "select Name from ZSYSFOLDERS where Code=5", "ZSYSCOPY"},
    {"constant typed by its column", "select Name from ZSYSFOLDERS where Code=05", "ZSYSCOPY"},
    {"different", "select Code from ZSYSFOLDERS where Code<>1", "2|3|4|5|6"},
    {"not equal", "select Code from ZSYSFOLDERS where Code!=1", "2|3|4|5|6"},
    {"less or equal", "select Code from ZSYSFOLDERS where Code<=2", "1|2"},
    {"greater or equal", "select Code from ZSYSFOLDERS where Code>=5", "5|6"},
    {"not less", "select Code from ZSYSFOLDERS where Code!<5", "5|6"},
    {"always true", "select Code from ZSYSFOLDERS where Code==1", "1|2|3|4|5|6"},
    {"text equal ignores case", "select Code from ZSYSFOLDERS where Name='user'", "2"},
    {"contains", "select Code from ZSYSFOLDERS where Name#'sys'", "4|5|6"},
    {"does not contain", "select Code from ZSYSFOLDERS where Name!#'sys'", "1|2|3"},
    {"starts with", "select Code from ZSYSFOLDERS where Name#<'Ap'", "3"},
    {"ends with", "select Code from ZSYSFOLDERS where Name#>'es'", "1"},
    {"column matches pattern", "select Code from ZSYSFOLDERS where Name#%/'%ys%'", "4|5|6"},
    {"constant matches column pattern", "select Code from ZSYSFOLDERS where Name#%'%ys%'", ""},
    {"double quotes", "select Code from ZSYSFOLDERS where Name=\"System\"", "4"},
    {"equal with text match", "select * from ZSYSFOLDERS where Code#=1",
     "-1", SqlRefusal::kEqualWithMatch},
    {"equal with like", "select * from ZSYSFOLDERS where Code=%1",
     "-1", SqlRefusal::kEqualWithMatch},
    {"percent alone", "select * from ZSYSFOLDERS where Code%1", ""},
    {"two columns", "select Code from ZSYSFOLDERS where Code Parent<1", ""},
    // connectors, left to right
    {"or", "select Code from ZSYSFOLDERS where Code=1 or Code=2", "1|2"},
    {"upper-case connector", "select Code from ZSYSFOLDERS where CODE=1 OR CODE=2", "1|2"},
    {"short or", "select Code from ZSYSFOLDERS where Code=1;2;3", "1|2|3"},
    {"short and repeats the operator", "select Code from ZSYSFOLDERS where Code>1:4", "5|6"},
    {"xor", "select Code from ZSYSFOLDERS where Code<3 xor Parent=1", "1|3|4"},
    {"short xor", "select Code from ZSYSFOLDERS where Code=1^2", "1|2"},
    {"or then and", "select Code from ZSYSFOLDERS where Code=1 or Code=2 and Parent=1", "2"},
    {"and then or", "select Code from ZSYSFOLDERS where Code=1 and Parent=1 or Code=5", "5"},
    {"missing connector", "select * from ZSYSFOLDERS where Code=1 Parent=0",
     "-1", SqlRefusal::kIncompleteClause},
    {"extra operand", "select Code from ZSYSFOLDERS where Code=1 5", "1"},
    {"short connector into another column", "select * from ZSYSFOLDERS where Code=1;Name=2",
     "-1", SqlRefusal::kIncompleteClause},
    {"leading negation", "select * from ZSYSFOLDERS where !Code=1",
     "-1", SqlRefusal::kIncompleteClause},
    {"unquoted word is a column", "select * from ZSYSFOLDERS where Name=abc",
     "-1", SqlRefusal::kUnknownColumn},
    // formula constants
    {"formula per row", "select Code from ZSYSFOLDERS where Code={Parent+1}", "1|2|5"},
    {"formula with table prefix", "select Code from ZSYSFOLDERS where Code={ZSYSFOLDERS.Parent+2}",
     "3|6"},
};

TEST_F(SelectTest, Statements) { CheckStatements(kSelects); }

TEST_F(SelectTest, ResultTakesTheTableSpellingAndLetters) {
  const int32_t handle =
      archive.OpenRowSet(clsString("select name, CODE from zsysfolders"), clsString(), false);
  ASSERT_GE(handle, 0);
  const clsTableDef& definition = archive.GetRowSet(handle)->GetDefinition();
  EXPECT_EQ(Str(definition.GetColumnList()), "Name,Code");
  EXPECT_EQ(Str(definition.types), "TL");
  EXPECT_EQ(Str(definition.name), "");
  EXPECT_EQ(archive.GetRowSet(handle)->GetCursor(), 0);
  archive.CloseRowSet(handle);
}

TEST_F(SelectTest, ResultRowsShowTheTableRows) {
  const int32_t handle = archive.OpenRowSet(
      clsString("select Name from ZSYSFOLDERS where Code=2"), clsString(), false);
  ASSERT_GE(handle, 0);
  archive.GetRowSet(handle)->SetFieldString(0, clsString("Mine"));
  archive.CloseRowSet(handle);
  EXPECT_EQ(Rows("select Name from ZSYSFOLDERS where Code=2"), "Mine");
}

TEST_F(SelectTest, ElementOfAListColumn) {
  // The sheets table starts empty; its first row is the one inserted.
  clsRowSet* table = archive.FindTable(clsString("ZSYST_SHEETS"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->GetRowCount(), 0);
  EXPECT_EQ(Run("insert into ZSYST_SHEETS(Name) values('s')"), 1);
  table->GetRow(0)->SetInt(5, 7, 2);  // ColumnWidths[2] = 7
  EXPECT_EQ(Rows("select ColumnWidths[2], Name from ZSYST_SHEETS"), "7,s");
  EXPECT_EQ(Rows("select ColumnWidths[99999999999] from ZSYST_SHEETS"), "-1");
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kBadElement);
}

TEST_F(SelectTest, FirstOnlyStopsAtTheFirstMatch) {
  EXPECT_EQ(archive.QueryInt(clsString("select Code from ZSYSFOLDERS where Parent=1")), 2);
  const int32_t handle =
      archive.OpenRowSet(clsString("select Code from ZSYSFOLDERS where Parent=1"), clsString(),
                         true);
  EXPECT_EQ(archive.GetRecordCount(handle), 1);
  archive.CloseRowSet(handle);
  // Without a clause, or with an order list, every row is taken.
  const int32_t all =
      archive.OpenRowSet(clsString("select Code from ZSYSFOLDERS where Parent=1 order by Code desc"),
                         clsString(), true);
  EXPECT_EQ(RowsOf(all), "4|3|2");
  archive.CloseRowSet(all);
}

// A table K of 300 rows with a column of every kind of sort key, filled
// from small sets of values so that keys repeat: numbers of four classes
// (negative values, -0, infinities and the ends of the ranges among them),
// texts in several cases, with high bytes and with long common beginnings,
// cells compared through CompareValue (unsigned, currency), and a column
// that mixes text and integer cells and has missing cells.
class OrderTest : public SqlFixture {
 protected:
  static constexpr int32_t kRows = 300;
  static constexpr int32_t kMix = 8;  // the last column

  void SetUp() override {
    clsRowSet* table = Table("K", "Code,Num,Small,Real,Single,Name,Big,Money,Mix", "LLIFSTUCT");
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t nums[] = {-5, 0, 3, 7, INT32_MIN, INT32_MAX};
    const int32_t smalls[] = {-3, 0, 2};
    const double reals[] = {-1.5, -0.0, 0.0, 2.25, 1e300, -inf, inf, -1e-300};
    const double singles[] = {-1.5, 0.5, 3};
    const char* names[] = {"", "a", "A", "ab", "longprefix-1", "LongPrefix-2", "longprefix-10",
                           "longprefix-1x", "\xC3\xA9t\xC3\xA9", "zz", "a\xC3", "Longprefix-1"};
    const char* bigs[] = {"0", "5", "18446744073709551615"};
    const double moneys[] = {1.25, -3, 0};
    std::mt19937 random(21);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int32_t i = 0; i < kRows; ++i) {
      clsRowData* row = table->NewRowData();
      ASSERT_NE(row, nullptr);
      row->SetInt(1, nums[pick(std::size(nums))], 0);
      row->SetInt(2, smalls[pick(std::size(smalls))], 0);
      row->SetDouble(3, reals[pick(std::size(reals))], 0);
      row->SetDouble(4, singles[pick(std::size(singles))], 0);
      row->SetString(5, clsString(names[pick(std::size(names))]), 0);
      row->SetString(6, clsString(bigs[pick(std::size(bigs))]), 0);
      row->SetDouble(7, moneys[pick(std::size(moneys))], 0);
      // Digits read the same as texts and as numbers, so the mixed column
      // still has one order.
      const int32_t digit = static_cast<int32_t>(pick(9)) + 1;
      switch (pick(4)) {
        case 0:  // a missing cell
          ASSERT_TRUE(row->RemoveField(kMix));
          break;
        case 1:
          ASSERT_TRUE(row->RemoveField(kMix));
          ASSERT_EQ(row->AddField(new clsTField<int32_t>(digit)), kMix);
          break;
        default:
          row->SetString(kMix, clsString(std::to_string(digit).c_str()), 0);
          break;
      }
    }
    rows = table;
  }

  // The codes of the rows of K ordered as the rows compare cell by cell
  // (clsRow::CompareFieldWith), equal rows in table order.
  std::vector<int32_t> Expected(const std::vector<std::pair<int32_t, int>>& keys) {
    std::vector<const clsRow*> order;
    for (int32_t r = 0; r < rows->GetRowCount(); ++r) order.push_back(rows->GetRow(r));
    std::stable_sort(order.begin(), order.end(), [&](const clsRow* a, const clsRow* b) {
      for (const auto& [column, sign] : keys) {
        const int c = a->CompareFieldWith(column, b, column);
        if (c != 0) return c * sign < 0;
      }
      return false;
    });
    std::vector<int32_t> codes;
    for (const clsRow* row : order) codes.push_back(row->GetInt(0, 0));
    return codes;
  }

  std::vector<int32_t> Codes(const std::string& statement) {
    std::vector<int32_t> codes;
    const int32_t handle = archive.OpenRowSet(clsString(statement.c_str()), clsString(), false);
    if (handle < 0) return codes;
    const clsRowSet* result = archive.GetRowSet(handle);
    for (int32_t r = 0; r < result->GetRowCount(); ++r) {
      codes.push_back(result->GetRow(r)->GetInt(0, 0));
    }
    archive.CloseRowSet(handle);
    return codes;
  }

  clsRowSet* rows = nullptr;
};

TEST_F(OrderTest, OrderFollowsTheCellComparisonForEveryKindOfKey) {
  const struct {
    const char* order;
    std::vector<std::pair<int32_t, int>> keys;  // column and direction
  } cases[] = {
      {"Num", {{1, 1}}},
      {"Num desc, Code", {{1, -1}, {0, 1}}},
      {"Small, Real desc", {{2, 1}, {3, -1}}},
      {"Real", {{3, 1}}},
      {"Single desc, Num", {{4, -1}, {1, 1}}},
      {"Name", {{5, 1}}},
      {"Name desc", {{5, -1}}},
      {"Name, Num desc", {{5, 1}, {1, -1}}},
      {"Big desc, Name", {{6, -1}, {5, 1}}},
      {"Money, Small", {{7, 1}, {2, 1}}},
      {"Mix", {{8, 1}}},
      {"Mix desc, Name desc", {{8, -1}, {5, -1}}},
      {"Real desc, Name desc, Num", {{3, -1}, {5, -1}, {1, 1}}},
  };
  // The keys are taken by the scan (without a clause and with one), or
  // after it when the clause computes a formula for each row.
  const char* scans[] = {"select * from K", "select * from K where Code>0",
                         "select * from K where Code>{0}"};
  for (const auto& c : cases) {
    const std::vector<int32_t> expected = Expected(c.keys);
    for (const char* scan : scans) {
      const std::string statement = std::string(scan) + " order by " + c.order;
      SCOPED_TRACE(statement);
      EXPECT_EQ(Codes(statement), expected);
    }
  }
}

// A table D whose Day column holds dates, and a text column Note:
//   Code Day                  Note
//   1    15/03/2021           15/3/2021
//   2    01/12/2020           1-12-20
//   3    15/03/2021 10:30:00  15/03/2021 10:30
//   4    (empty date)         x
//   5    31/01/2022           01/02/2022
//   6    (29/02/2021: none)   not a date
// A constant after a date column is read as a date; a text cell compared
// with a date cell is read as a date too (text that is no date, as the
// empty date). Dates compare in time order, the empty date first.
class DateTest : public SqlFixture {
 protected:
  void SetUp() override {
    Table("D", "Code,Day,Note", "LDT");
    for (const char* values :
         {"'15/03/2021','15/3/2021'", "'01/12/2020','1-12-20'",
          "'15/03/2021 10:30:00','15/03/2021 10:30'", "'','x'", "'31/01/2022','01/02/2022'",
          "'29/02/2021','not a date'"}) {
      ASSERT_EQ(Run(std::string("insert into D(Day,Note) values(") + values + ")"), 1);
    }
  }
};

const StatementCase kDates[] = {
    {"stored, in time order", "select Code,Day from D order by Day",
     "4,|6,|2,01/12/2020|1,15/03/2021|3,15/03/2021 10:30:00|5,31/01/2022"},
    {"equal", "select Code from D where Day='15/03/2021'", "1"},
    {"equal, another spelling", "select Code from D where Day='15-3-21'", "1"},
    {"equal with a time of day", "select Code from D where Day='15/03/2021 10:30:00'", "3"},
    {"different", "select Code from D where Day<>'15/03/2021'", "2|3|4|5|6"},
    {"less, the empty date first", "select Code from D where Day<'01/01/2021'", "2|4|6"},
    {"greater, a time of day later", "select Code from D where Day>'15/03/2021'", "3|5"},
    {"greater or equal", "select Code from D where Day>='15/03/2021'", "1|3|5"},
    {"between", "select Code from D where Day>'01/01/2021' and Day<'01/01/2022'", "1|3"},
    {"short or", "select Code from D where Day='15/03/2021';'31/01/2022'", "1|5"},
    {"text that is no date is the empty date", "select Code from D where Day='notadate'",
     "4|6"},
    {"unquoted date", "select Code from D where Day=15/03/2021", "-1",
     SqlRefusal::kIncompleteClause},
    // Text against date.
    {"text constant before the column", "select Code from D where '15/03/2021'=Day", "1"},
    {"text constant greater", "select Code from D where '01/01/2021'>Day", "2|4|6"},
    {"text column equal", "select Code from D where Note=Day", "1|2|3|4|6"},
    {"text column less", "select Code from D where Day<Note", "5"},
    {"text column greater", "select Code from D where Note>Day", "5"},
    {"text match on the date's text", "select Code from D where Day#'15/03/2021'", "1|3"},
    // The constant of a text match is read as a date too: "2021" is day
    // 2021, in year 5.
    {"text match of a part", "select Code from D where Day#'2021'", ""},
};

TEST_F(DateTest, ComparisonsReadDates) { CheckStatements(kDates); }

// ---- Mended faults ----

TEST_F(SelectTest, CellsOfDifferentClassesCompareByTheirCommonReading) {
  // A constant before any column is text; compared with a number column
  // it is read as a number, not as the other's bytes.
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where 5=Code"), "5");
  // A number column against a text column: both read as numbers.
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Code Name=1"), "");
}

TEST_F(SelectTest, IncompleteComparisonsAreRefused) {
  for (const char* clause : {"Code>", "=1", "Code=1 and Parent=", "Code=1;", "Code=1 and",
                             "Code=1 >", "Code"}) {
    SCOPED_TRACE(clause);
    EXPECT_EQ(Rows(std::string("select * from ZSYSFOLDERS where ") + clause), "-1");
    EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kIncompleteClause);
  }
}

TEST_F(SelectTest, ProgramBeyondItsArraysIsAnError) {
  std::string many = "select Code from ZSYSFOLDERS where Code=1";
  for (int i = 0; i < 1000; ++i) many += ";1";
  EXPECT_EQ(Rows(many), "1");
  for (int i = 0; i < 100; ++i) many += ";1";
  EXPECT_EQ(Rows(many), "-1");
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kClauseTooLong);
}

TEST_F(SelectTest, KeywordsOutOfPlaceFail) {
  const StatementCase cases[] = {
      {"second where", "select Name from ZSYSFOLDERS where Code=1 order by Name where Code=2", "-1",
       SqlRefusal::kKeywordOutOfPlace},
      {"where alone", "select Name from ZSYSFOLDERS where", "-1", SqlRefusal::kEmptyWhere},
      // The misspelt keyword leaves more than a table name: a join.
      {"misspelt where", "select Name from ZSYSFOLDERS wher Code=1", "-1", SqlRefusal::kBadJoin},
      // A keyword inside quotes or inside a word is no keyword.
      {"where in quotes", "select Code from ZSYSFOLDERS where Name#'where '", ""},
      {"order by in quotes", "select Code from ZSYSFOLDERS where Name#'order by x'", ""},
  };
  CheckStatements(cases);
}

TEST_F(SelectTest, FormulaConstantsSeeTheRowTested) {
  // The cursor of the table stays where it was and is not what the
  // formula reads.
  clsRowSet* folders = archive.FindTable(clsString("ZSYSFOLDERS"));
  folders->SetCursor(3);
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Name={Name}"), "1|2|3|4|5|6");
  EXPECT_EQ(folders->GetCursor(), 3);
}

TEST_F(SelectTest, FilterFormulaIsItsOwnCondition) {
  clsTableDef& definition = archive.FindTable(clsString("ZSYSFOLDERS"))->GetDefinition();
  definition.filterOn = 1;
  definition.filterFormula = "\"Parent=1\"";
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS"), "2|3|4");
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Code=2 or Code=5"), "2");
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Code>3"), "4");
  definition.filterOn = 0;
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Code=2 or Code=5"), "2|5");
}

TEST_F(SelectTest, OrderByNumbersSortsKeysTakenOncePerRow) {
  // The keys of a number column are taken once per row as the scan adds
  // it and sorted without a comparison of cells; a sort that compared the
  // cells would make some n log2(n) of them. The meter counts rows, keys
  // and comparisons, a comparison weighing as much as several keys: the
  // order by may add the keys taken, and no comparison of cells.
  clsRowSet* table = Table("Big", "Code,Value", "LL");
  static constexpr int32_t kRows = 50000;
  static constexpr int64_t kComparisonWeight = 64;
  for (int32_t i = 0; i < kRows; ++i) table->NewRowData()->SetInt(1, (i * 7919) % kRows, 0);
  auto work = [this](const char* statement) {
    dovrbase::clsMeter meter({INT64_MAX / 2, INT64_MAX / 2, INT64_MAX, kComparisonWeight, 0, 0});
    const dovrbase::clsMeterScope scope(&meter);
    const int32_t handle = archive.OpenRowSet(clsString(statement), clsString(), false);
    EXPECT_GE(handle, 0) << statement;
    EXPECT_EQ(archive.GetRowSet(handle)->GetRowCount(), kRows);
    if (std::string(statement).find("order") != std::string::npos) {
      for (int32_t r = 0; r < kRows; ++r) {
        EXPECT_EQ(archive.GetRowSet(handle)->GetRow(r)->GetInt(1, 0), r);
      }
    }
    archive.CloseRowSet(handle);
    return meter.GetWork();
  };
  const int64_t scanned = work("select Code,Value from Big");
  const int64_t ordered = work("select Code,Value from Big order by Value");
  EXPECT_LT(ordered - scanned, kRows * (kCostKeyTaken + 1)) << scanned << " without the order";
}

TEST_F(SelectTest, NotANumberSortsBeforeEveryNumber) {
  // NaN is no order for any comparison; a sort that compared it as one
  // ran past the rows. It sorts as a value of its own before the numbers
  // (after them descending), NaNs in table order.
  clsRowSet* table = Table("N", "Code,Value", "LF");
  const double nan = std::nan("");
  // The value itself: read as a number, the text of NaN is 0.
  auto value = [](const clsRowSet* rowset, int32_t r) {
    return static_cast<const clsTField<double>*>(rowset->GetRow(r)->GetField(1))->Value();
  };
  for (int32_t i = 0; i < 60; ++i) {
    clsRowData* row = table->NewRowData();
    ASSERT_NE(row, nullptr);
    row->SetDouble(1, i % 3 == 0 ? nan : (i * 7) % 11, 0);
  }
  const int32_t handle =
      archive.OpenRowSet(clsString("select Code,Value from N order by Value"), clsString(), false);
  ASSERT_GE(handle, 0);
  const clsRowSet* result = archive.GetRowSet(handle);
  ASSERT_EQ(result->GetRowCount(), 60);
  for (int32_t r = 0; r < 20; ++r) {
    EXPECT_TRUE(std::isnan(value(result, r))) << r;
    EXPECT_EQ(result->GetRow(r)->GetInt(0, 0), 3 * r + 1);
  }
  for (int32_t r = 21; r < 60; ++r) {
    EXPECT_LE(value(result, r - 1), value(result, r)) << r;
  }
  archive.CloseRowSet(handle);
  const int32_t down = archive.OpenRowSet(
      clsString("select Code,Value from N order by Value desc"), clsString(), false);
  ASSERT_GE(down, 0);
  const clsRowSet* descending = archive.GetRowSet(down);
  ASSERT_EQ(descending->GetRowCount(), 60);
  EXPECT_EQ(value(descending, 0), 10);
  for (int32_t r = 40; r < 60; ++r) {
    EXPECT_TRUE(std::isnan(value(descending, r))) << r;
    EXPECT_EQ(descending->GetRow(r)->GetInt(0, 0), 3 * (r - 40) + 1);
  }
  archive.CloseRowSet(down);
}

// A data source that counts the statements it refuses: each refusal asks
// it for its error text once.
class CountingDatabase : public hvodbc::clsOdbcDatabase {
 public:
  clsString GetErrorText() const override {
    ++refused;
    return clsString("refused");
  }
  mutable int refused = 0;
};

// A statement on a table linked to a data source is handed to the
// database of that name, once, and fails with -1 when the database refuses
// it; without a registered database it fails with -1 all the same. The
// table's own rows are neither read nor changed.
TEST_F(SelectTest, LinkedTableStatementsGoToTheirDataSource) {
  const char* const statements[] = {
      "select * from ZSYSFOLDERS where Code>1",
      "insert into ZSYSFOLDERS(Name) values('a')",
      "update ZSYSFOLDERS set Name='b' where Code=2",
      "delete from ZSYSFOLDERS",
      // Two blanks hide the table from the first check: the statement is
      // read, and the data source gets the statement as read.
      "insert into  ZSYSFOLDERS() values('a')",
      "update  ZSYSFOLDERS set Name='b'",
      "delete from  ZSYSFOLDERS where Code=2",
  };
  const std::string rows = Rows("select * from ZSYSFOLDERS");
  clsTableDef& definition = archive.FindTable(clsString("ZSYSFOLDERS"))->GetDefinition();
  definition.dataSource = "Remote";
  for (const char* statement : statements) {
    EXPECT_EQ(Run(statement), -1) << "unregistered: " << statement;
    EXPECT_EQ(refusal, SqlRefusal::kNoDataSource) << statement;
  }
  auto* database = new CountingDatabase;
  archive.GetOdbcDatabases().Add(clsString("Remote"), database);
  for (const char* statement : statements) {
    database->refused = 0;
    EXPECT_EQ(Run(statement), -1) << statement;
    EXPECT_EQ(database->refused, 1) << statement;
    EXPECT_EQ(refusal, SqlRefusal::kRefusedBySource) << statement;
  }
  EXPECT_EQ(Rows("select * from ZSYSFOLDERS"), "-1");
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kRefusedBySource);
  definition.dataSource = "";
  EXPECT_EQ(Rows("select * from ZSYSFOLDERS"), rows);
}

}  // namespace
}  // namespace velmora::testing

