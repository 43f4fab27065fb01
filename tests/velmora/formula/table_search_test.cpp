// Table searches, row counts and sums over sheet ranges, computed by an
// archive's current user over its system tables and two small tables.

#include <cstdint>
#include <string>

#include "dovrbase/meter.h"
#include "formula_cases.h"
#include "../../watchdog.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/table_def.h"

namespace velmora {
namespace {

class TableSearchTest : public FormulaTest {
 protected:
  void SetUp() override {
    Create("A", "n", "L");
    Exec("insert into A(n) values(1)");
    Exec("insert into A(n) values(2)");
    Create("B", "m", "L");
    Exec("insert into B(m) values(5)");
  }
  void Create(const char* name, const char* columns, const char* types) {
    ASSERT_TRUE(archive.CreateTable(
        clsTableDef(name, columns, types, "", "", clsString(), 2, -1, 0, clsString(), "")));
  }
  void Exec(const std::string& statement) {
    ASSERT_TRUE(archive.Exec(clsString(statement.c_str()))) << statement;
  }
  // A sheet with its cells, each "row,column,value".
  void Sheet(const char* code, std::initializer_list<const char*> cells) {
    Exec(std::string("insert into ZSYST_SHEETS(Code,Name) values('") + code + "','" + code + "')");
    const int32_t id = archive.QueryInt(
        clsString((std::string("select idSheet from ZSYST_SHEETS where Code='") + code + "'").c_str()));
    ASSERT_GT(id, 0);
    for (const char* cell : cells) {
      std::string row(cell);
      const size_t last = row.rfind(',');
      Exec("insert into ZSYST_CELLS(idSheet,Row,Column,Value) values(" + std::to_string(id) + "," +
           row.substr(0, last) + ",'" + row.substr(last + 1) + "')");
    }
  }
};

TEST_F(TableSearchTest, SearchModes) {
  const FormulaCase cases[] = {
      {"FSEARCH('folder')", "#folder#", 0},
      {"FSEARCH('nosuch')", "", kErrParameterCount},
      {"FSEARCH()", "", kErrParameterCount},
      {"FSEARCH('table')", "", kErrParameterCount},
      {"FSEARCH('table', 'ZSYSFOLDERS')", "Tables.System", 0},
      {"FSEARCH('table', 'Nosuch')", "", 0},
      {"FSEARCH('tables formula')", "", kErrParameterCount},
      {"FSEARCH('value', 'n')", "", kErrParameterCount},
      {"FSEARCH('value', 'n', 2)", "A", 0},
      {"FSEARCH('value', 'n', 2, 1)", "A", 0},
      {"FSEARCH('value', 'n', 2, 3)", "", 0},
      {"FSEARCH('tables formula', 'B.m=5')", "B", 0},
      {"FSEARCH('tables formula', 'A.n>1')", "A", 0},
      {"FTSEARCH()", "", kErrParameterCount},
      {"FSETOPT('FT_FIELD', 'm')&FTSEARCH(5)", "mB", 0},
  };
  Check(cases);
  const std::string tables = Result("FSEARCH('tables')");
  EXPECT_NE(tables.find("ZSYSFOLDERS"), std::string::npos) << tables;
  EXPECT_NE(("," + tables + ",").find(",A,"), std::string::npos) << tables;
  EXPECT_NE(("," + tables + ",").find(",B,"), std::string::npos) << tables;
}

TEST_F(TableSearchTest, TablesFormulaSeesOneTableAtATime) {
  // The row variables of A are gone when B and the later tables are
  // tested, and after the search.
  EXPECT_EQ(Result("FSEARCH('tables formula', \"FVAROK('A.n')\")"), "A");
  EXPECT_EQ(Result("FVAROK('A.n')"), "0");
}

TEST_F(TableSearchTest, RowCounts) {
  const FormulaCase cases[] = {
      {"FRCOUNT('A', '')", "2", 0},      {"FRCOUNT('A', 'n=2')", "1", 0},
      {"FRCOUNT('A', 'n>5')", "0", 0},   {"FRCOUNT('A')", "", kErrParameterCount},
      {"FRCOUNT('Nosuch', '')", "", kErrParameterCount},
      {"FRCOUNT('A', 'zz=1')", "", kErrParameterCount},
      {"FRADD(7, 8, 9)", "7", 0},        {"FRZERO('x')", "x", 0},
  };
  Check(cases);
}

TEST_F(TableSearchTest, SheetRanges) {
  Sheet("S1", {"1,1,1", "1,2,2", "2,1,4", "2,2,8", "3,1,16"});
  Sheet("S2", {"1,1,100"});
  const FormulaCase cases[] = {
      {"SUM(S1.A1:B2)", "15", 0},
      {"SUM(S1.A1:A3)", "21", 0},
      {"SUM(5, S1.A1:A1)", "6", 0},
      {"SUM($S2$.A1:A1)", "100", 0},
      {"SUM(S9.A1:B2)", "0", 0},
      {"SUM(S1.C1:C9)", "0", 0},
      // Lower-case letters and ranges written last cell first.
      {"SUM(S1.a1:b2)", "15", 0},
      {"SUM(S1.B2:A1)", "15", 0},
      {"SUM(S1.B1:A1)", "3", 0},
      {"SUM(S1.A3:A1)", "21", 0},
      // References clamp to 32 bits (a '!' after the row's digits reads
      // as a digit below 0): a range of about 2^64 cells holds every cell
      // of the sheet, and counting them must not overflow.
      {"SUM(S1.@@@@@@@@1!!!!!!!!!!!!!!!!!!!!:ZZZZZZZZ9999999999)", "31", 0},
  };
  Check(cases);
}

TEST_F(TableSearchTest, CellStoredTwiceCountsUntilTheRangeIsFull) {
  Sheet("S1", {"1,1,1", "1,1,1000", "1,2,2"});
  const FormulaCase cases[] = {
      {"SUM(S1.A1:A1)", "1", 0},
      {"SUM(S1.A1:B1)", "1001", 0},
  };
  Check(cases);
}

TEST_F(TableSearchTest, FilterFormulaQueryingItsOwnTableIsBounded) {
  Watchdog dog(5, "a filter formula counting the rows of its own table");
  // Every scan of F computes its filter, which counts the rows of F. The
  // count inside the filter reads F unfiltered (2 rows), so the filter is
  // v>1 and F shows 1 row. Were the filter computed again inside itself,
  // each level would see the count of the level below (2, then 1, then 0),
  // and F would show no row.
  Create("F", "v", "L");
  Exec("insert into F(v) values(1)");
  Exec("insert into F(v) values(2)");
  clsTableDef& definition = archive.FindTable(clsString("F"))->GetDefinition();
  definition.filterFormula = "'v>'&(3-FRCOUNT('F', ''))";
  definition.filterOn = 1;
  std::string result;
  EXPECT_EQ(Run("FRCOUNT('F', '')", result), 0);
  EXPECT_EQ(result, "1");
  EXPECT_EQ(Result("FRCOUNT('F', 'v>0')"), "1");
  EXPECT_EQ(parser.GetDepth(), 0);
}

TEST_F(TableSearchTest, ARowPassedCostsItsVisit) {
  // Under a meter where texts, reads and comparisons are free, one more
  // row that a search passes without computing anything (a deleted row, a
  // cell of another sheet) adds exactly a row's visit.
  auto workOf = [this](const std::string& formula) {
    dovrbase::clsMeter meter({INT64_MAX / 2, INT64_MAX / 2, INT64_MAX, 0, 0, 0});
    const dovrbase::clsMeterScope scope(&meter);
    std::string result;
    EXPECT_EQ(Run(formula, result), 0) << formula;
    return meter.GetWork();
  };
  Create("D", "n", "L");
  clsRowSet* d = archive.FindTable(clsString("D"));
  const std::string search = "FSEARCH('tables formula', 'D.n>100')";
  int64_t before = workOf(search);
  for (int32_t k = 0; k < 2; ++k) {
    Exec("insert into D(n) values(" + std::to_string(k) + ")");
    ASSERT_EQ(d->DeleteRow(d->GetRowCount() - 1), 1);
    const int64_t after = workOf(search);
    EXPECT_EQ(after - before, kCostRowVisited) << search;
    before = after;
  }
  // A range none of whose cells is stored is looked for in every cell.
  Sheet("S1", {"1,1,5"});
  const std::string sum = "SUM(S1.B9:B9)";
  before = workOf(sum);
  for (int32_t k = 0; k < 2; ++k) {
    Exec("insert into ZSYST_CELLS(idSheet,Row,Column,Value) values(0,1,1,'9')");
    const int64_t after = workOf(sum);
    EXPECT_EQ(after - before, kCostRowVisited) << sum;
    before = after;
  }
}

}  // namespace
}  // namespace velmora
