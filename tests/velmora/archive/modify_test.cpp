// Insert, update and delete over a table T(Code, Name, Price) whose Code
// is its autoincrement column.

#include <string>

#include "sql_fixture.h"

namespace velmora::testing {
namespace {

// Each test starts from three rows whose autoincrement Code follows the order of insertion: 1 is
// b, 2 is a, 3 is c.
class ModifyTest : public SqlFixture {
 protected:
  void SetUp() override {
    table = Table("T", "Code,Name,Price", "LTF");
    ASSERT_EQ(Run("insert into T(Name,Price) values('b',2)"), 1);
    ASSERT_EQ(Run("insert into T(Name,Price) values('a',3.5)"), 1);
    ASSERT_EQ(Run("insert into T(Name,Price) values('c',1)"), 1);
  }
  // Every row of T, cells by commas and rows by bars, so one string checks the whole table.
  std::string All() { return Rows("select * from T"); }

  // Set by SetUp, so tests can read rows and change the definition directly, beside the SQL.
  clsRowSet* table = nullptr;
};

TEST_F(ModifyTest, InsertFillsTheNamedColumns) {
  EXPECT_EQ(All(), "1,b,2|2,a,3.5|3,c,1");
  EXPECT_EQ(Run("insert into T (Price, Name) values(7,'d')"), 1);
  // An empty column list takes the values in table order, so Code is given 9 and the fourth value
  // is dropped.
  EXPECT_EQ(Run("insert into T() values(9,'e',8,'extra')"), 1);
  // Columns that get no value read empty for text and 0 for Price, here and in the next statement.
  EXPECT_EQ(Run("insert into T(Name) values()"), 1);
  EXPECT_EQ(Run("INSERT INTO T(Name,Price) values('f')"), 1);
  // The given Code 9 does not raise the counter: the rows after it take 6 and 7, so 5 was passed
  // over for the row given 9.
  EXPECT_EQ(Rows("select * from T where Code>3"), "4,d,7|9,e,8|6,,0|7,f,0");
}

// A doubled quote inside quotes stands for one; commas and the other quote sign inside quotes
// stay; blanks around a value go; unquoted text stays as written; only the first value reaches
// Name; and an unclosed quote is kept as text.
TEST_F(ModifyTest, InsertValues) {
  const struct {
    const char* values;
    const char* stored;
  } cases[] = {
      {"'O''Neil'", "O'Neil"},    {"'x,y'", "x,y"},        {" 'x,y' ", "x,y"},
      {"'a\"b'", "a\"b"},         {"x\"y", "x\"y"},        {"\"q\"\"r\"", "q\"r"},
      {"'it''s', 'x'", "it's"},   {"'unclosed", "'unclosed"}, {"''", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    ASSERT_EQ(Run(std::string("insert into T(Name) values(") + c.values + ")"), 1);
    EXPECT_EQ(Str(table->GetFieldText(1, table->GetRowCount() - 1)), c.stored);
  }
}

TEST_F(ModifyTest, InsertRowId) {
  // DummyROWID sets the row id rather than a column, and the archive's counter rises to at least
  // that id.
  EXPECT_EQ(Run("insert into T(DummyROWID,Name) values(50000,'x')"), 1);
  EXPECT_EQ(table->GetRow(3)->GetRowId(), 50000u);
  EXPECT_GE(archive.GetRowIdCounter(), 50000u);
  const uint32_t counter = archive.GetRowIdCounter();
  // The name matches in any case, and 0 asks for a fresh id above the counter.
  EXPECT_EQ(Run("insert into T(dummyrowid,Name) values(0,'y')"), 1);
  EXPECT_GT(table->GetRow(4)->GetRowId(), counter);  // a new id of its own
}

// ---- Mended faults of insert ----

TEST_F(ModifyTest, InsertRefusesWhatItCannotStore) {
  // Neither -1 nor 4294967296, one past the largest 32-bit unsigned value, is taken as a row id; a
  // doubled blank after insert already breaks the opening.
  const RefusalCase cases[] = {
      {"insert into T(Name,Missing) values('x',1)", SqlRefusal::kUnknownColumn},
      {"insert into T(Nme) values('x')", SqlRefusal::kUnknownColumn},  // misspelt
      // No column list: the parenthesis of values opens it.
      {"insert into T values(1)", SqlRefusal::kMissingSection},
      {"insert into Nothing(a) values(1)", SqlRefusal::kUnknownTable},
      {"insert into T(DummyROWID) values(-1)", SqlRefusal::kBadRowId},
      {"insert into T(DummyROWID) values(4294967296)", SqlRefusal::kBadRowId},
      {"insert into T(Name) values('x') and more", SqlRefusal::kTextAfterEnd},
      {"insert into T(Name)", SqlRefusal::kMissingSection},
      {"insert  into T(Name) values('x')", SqlRefusal::kBadOpening},
      {"inserted into T(Name) values('x')", SqlRefusal::kBadOpening},
  };
  CheckRefusals(cases);
  EXPECT_EQ(table->GetRowCount(), 3);
}

TEST_F(ModifyTest, InsertTrimsColumnNames) {
  EXPECT_EQ(Run("insert into T(Name, Price) values('x', 4)"), 1);
  EXPECT_EQ(Rows("select Name,Price from T where Name='x'"), "x,4");
}

TEST_F(ModifyTest, InsertOfARowThatCannotBeMadeFails) {
  // With the counter at its largest value no key can follow, so the row is not made and the table
  // keeps its three rows.
  table->GetDefinition().autoIncrementCounter = INT32_MAX;
  EXPECT_EQ(Run("insert into T(Name) values('x')"), -1);
  EXPECT_EQ(refusal, SqlRefusal::kRowNotMade);
  EXPECT_EQ(table->GetRowCount(), 3);
}

TEST_F(ModifyTest, Update) {
  // Only Code 2 matches, so its Price becomes 3.5*2=7; the return is the count of rows changed.
  EXPECT_EQ(Run("update T set Price=Price*2 where Code=2"), 1);
  EXPECT_EQ(All(), "1,b,2|2,a,7|3,c,1");
  EXPECT_EQ(Run("update T set Price=1 where Code=99"), 0);
  // $ROW_INDEX counts rows in the order by Name, so a gets 10, b gets 11 and c gets 12.
  EXPECT_EQ(Run("update T set Code=$ROW_INDEX+10 order by Name"), 3);
  EXPECT_EQ(All(), "11,b,2|10,a,7|12,c,1");
  // A later assignment sees the new value of an earlier one.
  EXPECT_EQ(Run("update T set Price=1, Name=Price+1"), 3);
  EXPECT_EQ(All(), "11,2,1|10,2,1|12,2,1");
  EXPECT_EQ(Run("UPDATE T SET Name='q' WHERE Code=10"), 1);
  EXPECT_EQ(Rows("select Name from T where Code=10"), "q");
  EXPECT_EQ(Run("update Nothing set a=1"), -1);
  EXPECT_EQ(refusal, SqlRefusal::kUnknownTable);
  EXPECT_EQ(Run("update T set Price=1 where Missing=1"), -1);
  EXPECT_EQ(refusal, SqlRefusal::kUnknownColumn);
}

// Both Settings and ASSET contain the letters of set, yet the statement still updates as intended.
TEST_F(ModifyTest, UpdateKeywordsAreWholeWords) {
  Table("ASSET", "Id,Settings", "LT");
  EXPECT_EQ(Run("insert into ASSET(Settings) values('x')"), 1);
  EXPECT_EQ(Run("update ASSET set Settings='y'"), 1);
  EXPECT_EQ(Rows("select Settings from ASSET"), "y");
}

// ---- Mended faults of update ----

TEST_F(ModifyTest, UpdateWithWhereBeforeOrderByFails) {
  // Order by may not follow where; an empty where, a missing set section or a misspelt update is
  // each refused.
  const RefusalCase cases[] = {
      {"update T set Price=1 where Code=2 order by Name", SqlRefusal::kKeywordOutOfPlace},
      {"update T set Price=1 where", SqlRefusal::kEmptyWhere},
      {"update T where Code=1", SqlRefusal::kMissingSection},
      {"update T set", SqlRefusal::kMissingSection},
      {"updated T set Price=1", SqlRefusal::kBadOpening},
  };
  CheckRefusals(cases);
  EXPECT_EQ(All(), "1,b,2|2,a,3.5|3,c,1");
}

TEST_F(ModifyTest, FailedComputationChangesNothing) {
  // Row 3 (Price 1) divides by zero: no row is written.
  EXPECT_EQ(Run("update T set Name='z', Price=1/(Price-1)"), -1);
  // Rows 1 and 2 would compute, yet none is written: the statement fails as a whole.
  EXPECT_EQ(refusal, SqlRefusal::kFormulaFailed);
  EXPECT_EQ(All(), "1,b,2|2,a,3.5|3,c,1");
  EXPECT_EQ(Run("update T set Price=Unknown+1"), -1);
  EXPECT_EQ(refusal, SqlRefusal::kFormulaFailed);
  EXPECT_EQ(All(), "1,b,2|2,a,3.5|3,c,1");
}

TEST_F(ModifyTest, Delete) {
  // Delete gives 0 even when a row goes, unlike update, which gives its count.
  EXPECT_EQ(Run("delete from T where Code=2"), 0);
  EXPECT_EQ(All(), "1,b,2|3,c,1");
  // The row stays in the table marked deleted, so selects skip it but index 1 still holds it.
  EXPECT_TRUE(table->GetRow(1)->IsDeleted());
  EXPECT_EQ(Run("delete from T where Code=99"), 0);
  EXPECT_EQ(Run("DELETE FROM T"), 0);
  EXPECT_EQ(All(), "");
  EXPECT_EQ(Run("delete from Nothing"), -1);
  EXPECT_EQ(refusal, SqlRefusal::kUnknownTable);
}

TEST_F(ModifyTest, DeleteRemovesRowsWhenTheTableAsksForIt) {
  // With removeRows set the row is taken out instead, and index 1 of the table reads null.
  table->GetDefinition().removeRows = 1;
  const int32_t handle = archive.OpenRowSet(clsString("select * from T"), clsString(), false);
  EXPECT_EQ(Run("delete from T where Name='a'"), 0);
  EXPECT_EQ(table->GetRow(1), nullptr);
  // The open result lost its reference with the row.
  EXPECT_EQ(archive.GetRowSet(handle)->GetRow(1), nullptr);
  EXPECT_EQ(All(), "1,b,2|3,c,1");
  archive.CloseRowSet(handle);
}

TEST_F(ModifyTest, DeleteValueHoldingTheKeywordsStaysAsWritten) {
  // The quoted value is data, not a second delete.
  EXPECT_EQ(Run("insert into T(Name) values('delete from x')"), 1);
  EXPECT_EQ(Run("delete from T where Name='delete from x'"), 0);
  EXPECT_EQ(All(), "1,b,2|2,a,3.5|3,c,1");
}

// ---- Mended faults of delete ----

TEST_F(ModifyTest, DeleteWithTextItDoesNotUnderstandDeletesNothing) {
  const RefusalCase cases[] = {
      {"delete from T where", SqlRefusal::kEmptyWhere},
      // The misspelt keyword leaves more than a table name: a join.
      {"delete from T wher Code=5", SqlRefusal::kDeleteOverJoin},
      {"delete from T having Code=5", SqlRefusal::kDeleteWithHaving},
      {"delete from T where Code>", SqlRefusal::kIncompleteClause},
      {"delete T where Code=1", SqlRefusal::kBadOpening},
      {"delete from T where Code=1 x=2", SqlRefusal::kUnknownColumn},
  };
  CheckRefusals(cases);
  // All three rows survive every refused delete.
  EXPECT_EQ(All(), "1,b,2|2,a,3.5|3,c,1");
}

TEST_F(ModifyTest, DeletedRowsAreInvisibleToRowSearches) {
  // The row is marked deleted, not removed, and each search below must pass it by.
  EXPECT_EQ(Run("delete from T where Name='a'"), 0);
  clsStrings values;
  values.Add(clsString("a"));
  clsCInts ids;
  EXPECT_FALSE(table->FindRows(clsString("Name"), values, ids, clsString::kCompareEqual));
  EXPECT_FALSE(table->FindRows(clsString(), values, ids, clsString::kCompareEqual));
  EXPECT_FALSE(table->AnyRowMatches(clsString("T.Price=3.5")));
  // Row 1 with Price 2 is still found, so the searches do see rows that are not deleted.
  EXPECT_TRUE(table->AnyRowMatches(clsString("T.Price=2")));
  clsStrings names;
  clsCInts found;
  EXPECT_EQ(
      archive.SearchTables(clsString("Name"), values, names, found, clsString::kCompareEqual), 0);
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

TEST_F(ModifyTest, OrderByFollowsTheCellOrderAndKeepsEqualRowsInPlace) {
  // Texts: case folded, bytes above 127 before the end of a shorter text,
  // the empty text first; equal names in the order the rows were made.
  for (const char* name : {"B", "", "ab", "a\xC3", "A", "b", "a", "zz", "Ab"}) {
    // Codes 4 to 12 go to the names in list order: B 4, empty 5, ab 6, the text ending in a byte
    // above 127 is 7, A 8, b 9, a 10, zz 11, Ab 12.
    ASSERT_EQ(Run(std::string("insert into T(Name,Price) values('") + name + "',1)"), 1);
  }
  // The empty name comes first, then 7 before A and a; equal names follow in Code order, so A 8
  // precedes a 10, ab 6 precedes Ab 12, and B 4 precedes b 9.
  EXPECT_EQ(Rows("select Code,Name from T where Code>3 order by Name"),
            "5,|7,a\xC3|8,A|10,a|6,ab|12,Ab|4,B|9,b|11,zz");
  // Descending reverses the names, but equal names keep their Code order, so B 4 still precedes b
  // 9.
  EXPECT_EQ(Rows("select Code,Name from T where Code>3 order by Name desc"),
            "11,zz|4,B|9,b|6,ab|12,Ab|8,A|10,a|7,a\xC3|5,");
  // Numbers, and two keys.
  EXPECT_EQ(Rows("select Code,Price from T where Code<4 order by Price desc, Code"),
            "2,3.5|1,2|3,1");
  // Three rows share Price 1, so Name descending orders them c, B, empty, before Prices 2 and 3.5.
  EXPECT_EQ(Rows("select Code,Price,Name from T where Code<6 order by Price, Name desc"),
            "3,1,c|4,1,B|5,1,|1,2,b|2,3.5,a");
}

}  // namespace
}  // namespace velmora::testing
