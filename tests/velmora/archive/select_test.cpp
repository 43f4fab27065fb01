// Select and the where dialect over the default folder table, whose rows
// (Code, Name, Parent, Type) are:
//   1 Tables 0, 2 User 1, 3 Application 1, 4 System 1, 5 ZSYSCOPY 4,
//   6 ZSYSTRASH 4.

#include <string>

#include "sql_fixture.h"

namespace velmora::testing {
namespace {

struct Case {
  const char* name;
  const char* statement;
  const char* rows;  // "-1" for a failing statement
};

class SelectTest : public SqlFixture {};

const Case kSelects[] = {
    {"all rows in table order", "select Name from ZSYSFOLDERS",
     "Tables|User|Application|System|ZSYSCOPY|ZSYSTRASH"},
    {"star gives every column", "select * from ZSYSFOLDERS where Code=5", "5,ZSYSCOPY,4,0"},
    {"column list in its order", "select Parent, Name from ZSYSFOLDERS where Code=2", "1,User"},
    {"keywords and names ignore case", "SELECT name FROM zsysfolders WHERE CODE=1", "Tables"},
    {"table prefix", "select ZSYSFOLDERS.Name from ZSYSFOLDERS where Code=2", "User"},
    {"other prefix", "select X.Name from ZSYSFOLDERS", "-1"},
    {"count as column", "select count(*)as Name from ZSYSFOLDERS where Code=1", "Tables"},
    {"count as missing column", "select count(*)as Total from ZSYSFOLDERS", "-1"},
    {"empty item", "select Name,,Code from ZSYSFOLDERS", "-1"},
    {"comma at the end", "select Name, from ZSYSFOLDERS where Code=1", "Tables"},
    {"no from", "select *", "-1"},
    {"no columns", "select from ZSYSFOLDERS", "-1"},
    {"unknown table", "select * from Unknown", "-1"},
    {"unknown column", "select Missing from ZSYSFOLDERS", "-1"},
    {"not a statement", "show ZSYSFOLDERS", "-1"},
    {"text before the keyword", "s select * from ZSYSFOLDERS", "-1"},
    {"tab after select", "select\tName from ZSYSFOLDERS", "-1"},
    {"line ends are blanks", "select Name\r\nfrom ZSYSFOLDERS\r\nwhere Code=3", "Application"},
    {"no match is a success", "select Name from ZSYSFOLDERS where Code=99", ""},
    {"join on unqualified keys", "select * from ZSYSFOLDERS left ZSYSVARS on Name=Name", "-1"},
    {"having is ignored", "select Name from ZSYSFOLDERS where Code=1 having Code=2", "Tables"},
    // order by
    {"ascending", "select Name from ZSYSFOLDERS order by Name",
     "Application|System|Tables|User|ZSYSCOPY|ZSYSTRASH"},
    {"descending", "select Name from ZSYSFOLDERS order by Name desc",
     "ZSYSTRASH|ZSYSCOPY|User|Tables|System|Application"},
    {"two keys", "select Code,Parent from ZSYSFOLDERS order by Parent desc, Code",
     "5,4|6,4|2,1|3,1|4,1|1,0"},
    {"order column not selected", "select Name from ZSYSFOLDERS order by Parent", "-1"},
    {"descending spelled out is ascending", "select Code from ZSYSFOLDERS order by Code descending",
     "1|2|3|4|5|6"},
    {"unknown order column", "select * from ZSYSFOLDERS order by Missing", "-1"},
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
    {"equal with text match", "select * from ZSYSFOLDERS where Code#=1", "-1"},
    {"equal with like", "select * from ZSYSFOLDERS where Code=%1", "-1"},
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
    {"missing connector", "select * from ZSYSFOLDERS where Code=1 Parent=0", "-1"},
    {"extra operand", "select Code from ZSYSFOLDERS where Code=1 5", "1"},
    {"short connector into another column", "select * from ZSYSFOLDERS where Code=1;Name=2",
     "-1"},
    {"leading negation", "select * from ZSYSFOLDERS where !Code=1", "-1"},
    {"unquoted word is a column", "select * from ZSYSFOLDERS where Name=abc", "-1"},
    // formula constants
    {"formula per row", "select Code from ZSYSFOLDERS where Code={Parent+1}", "1|2|5"},
    {"formula with table prefix", "select Code from ZSYSFOLDERS where Code={ZSYSFOLDERS.Parent+2}",
     "3|6"},
};

TEST_F(SelectTest, Statements) {
  for (const Case& c : kSelects) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(c.statement), c.rows) << c.statement;
  }
}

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
  clsRowSet* sheets = archive.FindTable(clsString("ZST_SHEETS"));
  EXPECT_EQ(sheets, nullptr);
  EXPECT_EQ(Run("insert into ZSYST_SHEETS(Name) values('s')"), 1);
  clsRowSet* table = archive.FindTable(clsString("ZSYST_SHEETS"));
  table->GetRow(0)->SetInt(5, 7, 2);  // ColumnWidths[2] = 7
  EXPECT_EQ(Rows("select ColumnWidths[2], Name from ZSYST_SHEETS"), "7,s");
  EXPECT_EQ(Rows("select ColumnWidths[99999999999] from ZSYST_SHEETS"), "-1");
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
  }
}

TEST_F(SelectTest, ProgramBeyondItsArraysIsAnError) {
  std::string many = "select Code from ZSYSFOLDERS where Code=1";
  for (int i = 0; i < 1000; ++i) many += ";1";
  EXPECT_EQ(Rows(many), "1");
  for (int i = 0; i < 100; ++i) many += ";1";
  EXPECT_EQ(Rows(many), "-1");
}

TEST_F(SelectTest, KeywordsOutOfPlaceFail) {
  EXPECT_EQ(Rows("select Name from ZSYSFOLDERS where Code=1 order by Name where Code=2"), "-1");
  EXPECT_EQ(Rows("select Name from ZSYSFOLDERS where"), "-1");
  EXPECT_EQ(Rows("select Name from ZSYSFOLDERS wher Code=1"), "-1");
  // A keyword inside quotes or inside a word is no keyword.
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Name#'where '"), "");
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Name#'order by x'"), "");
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
  }
  auto* database = new CountingDatabase;
  archive.GetOdbcDatabases().Add(clsString("Remote"), database);
  for (const char* statement : statements) {
    database->refused = 0;
    EXPECT_EQ(Run(statement), -1) << statement;
    EXPECT_EQ(database->refused, 1) << statement;
  }
  EXPECT_EQ(Rows("select * from ZSYSFOLDERS"), "-1");
  definition.dataSource = "";
  EXPECT_EQ(Rows("select * from ZSYSFOLDERS"), rows);
}

}  // namespace
}  // namespace velmora::testing
