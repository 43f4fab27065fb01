// Joins over two small tables: T1(a, x) with a = 1, 2, 2 and T2(b, y) with
// b = 2, 2, 3, plus tables whose key columns have other types.

#include <string>

#include "sql_fixture.h"

namespace velmora::testing {
namespace {

// Fixture whose four tables have no autoincrement column, so joined rows show only the inserted
// values. T3's key holds the numbers as quoted text and T4's holds a double, for the cases that
// compare keys of unlike types.
class JoinTest : public SqlFixture {
 protected:
  // Runs before each test, so every case sees the same rows. a=2 appears twice in T1 and b=2 twice
  // in T2, so an inner join on a=b gives 2*2=4 rows; a left join adds one for a=1, and a right
  // join adds one for b=3.
  void SetUp() override {
    Plain("T1", "a,x", "LT");
    Plain("T2", "b,y", "LT");
    Plain("T3", "c,z", "TT");
    Plain("T4", "d,w", "FT");
    for (const char* values : {"1,'p'", "2,'q'", "2,'r'"}) Insert("T1", "a,x", values);
    for (const char* values : {"2,'s'", "2,'t'", "3,'u'"}) Insert("T2", "b,y", values);
    for (const char* values : {"'2','m'", "'3','n'"}) Insert("T3", "c,z", values);
    Insert("T4", "d,w", "2.0,'v'");
  }
  // A table without autoincrement column.
  void Plain(const char* name, const char* columns, const char* types) {
    // ASSERT_TRUE inside a void helper returns only from the helper: a refused table fails the
    // test, but the caller goes on with its next step.
    ASSERT_TRUE(archive.CreateTable(clsTableDef(name, columns, types, "", "", clsString(), 2, -1,
                                                0, clsString(), "")));
  }
  // Values go into the statement as written, so text needs its own quotes, as in 'p'.
  void Insert(const char* table, const char* columns, const char* values) {
    ASSERT_TRUE(archive.Insert(clsString(table), clsString(columns), clsString(values)));
  }
  // Gives the result's column list as one string, or "-1" when the statement opens no handle; the
  // handle is closed before returning, so no result outlives the call.
  std::string Columns(const std::string& statement) {
    const int32_t handle = archive.OpenRowSet(clsString(statement.c_str()), clsString(), false);
    if (handle < 0) return "-1";
    const std::string names = Str(archive.GetRowSet(handle)->GetColumnList());
    archive.CloseRowSet(handle);
    return names;
  }
};

// Each case holds a name, a statement, the expected rows (cells by commas, rows by bars) and, for
// failures, "-1" with the refusal. A cell with no partner shows 0 for an integer and nothing for
// text, as in 1,p,0,. A right join lists rows in T2's order, so both 2,s rows come before the 2,t
// rows. The self join on a gives 1+2+2=5 rows: 1 meets itself, and each 2 meets both rows that
// hold 2.
const StatementCase kJoins[] = {
    {"inner: each 2 with each 2", "select * from T1 inner join T2 on T1.a=T2.b",
     "2,q,2,s|2,q,2,t|2,r,2,s|2,r,2,t"},
    {"left: lone left row with empty cells", "select * from T1 left join T2 on T1.a=T2.b",
     "1,p,0,|2,q,2,s|2,q,2,t|2,r,2,s|2,r,2,t"},
    {"right: right order, lone right row", "select * from T1 right join T2 on T1.a=T2.b",
     "2,q,2,s|2,r,2,s|2,q,2,t|2,r,2,t|0,,3,u"},
    {"type word without join", "select * from T1 left T2 on T1.a=T2.b",
     "1,p,0,|2,q,2,s|2,q,2,t|2,r,2,s|2,r,2,t"},
    {"join alone is inner", "select * from T1 join T2 on T1.a=T2.b",
     "2,q,2,s|2,q,2,t|2,r,2,s|2,r,2,t"},
    {"blanks around equals", "select * from T1 inner join T2 on T1.a = T2.b",
     "2,q,2,s|2,q,2,t|2,r,2,s|2,r,2,t"},
    {"keywords ignore case", "SELECT * FROM T1 INNER JOIN T2 ON t1.A=t2.B",
     "2,q,2,s|2,q,2,t|2,r,2,s|2,r,2,t"},
    {"two key pairs", "select * from T1 inner join T2 on T1.a=T2.b T1.x=T2.y", ""},
    {"and between key pairs", "select * from T1 inner join T1 on T1.a=T1.a and T1.x=T1.x",
     "1,p|2,q|2,r"},
    {"self join keeps one set of columns", "select * from T1 inner join T1 on T1.a=T1.a",
     "1,p|2,q|2,q|2,r|2,r"},
    {"chained joins", "select * from T1 inner join T2 on T1.a=T2.b left join T3 on T2.b=T3.c",
     "2,q,2,s,2,m|2,q,2,t,2,m|2,r,2,s,2,m|2,r,2,t,2,m"},
    {"shared column names in the list", "select * from T3 inner join T3 on T3.c=T3.c",
     "2,m|3,n"},
    // Where and order apply to the joined rows under qualified names.
    {"where on a left column", "select * from T1 inner join T2 on T1.a=T2.b where T1.x='q'",
     "2,q,2,s|2,q,2,t"},
    {"where on a right column", "select * from T1 right join T2 on T1.a=T2.b where T2.y='u'",
     "0,,3,u"},
    {"having serves as where", "select * from T1 left join T2 on T1.a=T2.b having T1.a=1",
     "1,p,0,"},
    {"order by a joined column", "select * from T1 inner join T2 on T1.a=T2.b order by T2.y desc, T1.x",
     "2,q,2,t|2,r,2,t|2,q,2,s|2,r,2,s"},
    // Keys of different types.
    {"integer with text", "select * from T1 inner join T3 on T1.a=T3.c", "2,q,2,m|2,r,2,m"},
    {"integer with double", "select * from T1 inner join T4 on T1.a=T4.d",
     "2,q,2,v|2,r,2,v"},
    // Failures.
    {"unqualified where name", "select * from T1 inner join T2 on T1.a=T2.b where x='q'",
     "-1", SqlRefusal::kUnknownColumn},
    {"where that does not compile", "select * from T1 inner join T2 on T1.a=T2.b where T1.a=",
     "-1", SqlRefusal::kIncompleteClause},
    {"unknown order column", "select * from T1 inner join T2 on T1.a=T2.b order by x",
     "-1", SqlRefusal::kUnknownColumn},
    {"unqualified left key", "select * from T1 left join T2 on a=T2.b",
     "-1", SqlRefusal::kUnknownColumn},
    {"unqualified right key", "select * from T1 left join T2 on T1.a=b",
     "-1", SqlRefusal::kUnknownColumn},
    {"unknown left key, one row", "select * from T4 left join T2 on T4.nope=T2.b",
     "-1", SqlRefusal::kUnknownColumn},
    {"unknown joined table", "select * from T1 left join T9 on T1.a=T9.b",
     "-1", SqlRefusal::kUnknownTable},
    {"unknown first table", "select * from T9 left join T1 on T9.a=T1.a",
     "-1", SqlRefusal::kUnknownTable},
    {"column of one table only", "select T1.x from T1 inner join T2 on T1.a=T2.b",
     "-1", SqlRefusal::kUnknownColumn},
    {"no key pair", "select * from T1 left join T2 on", "-1", SqlRefusal::kBadJoin},
    {"word that is no join", "select * from T1 outer T2 on T1.a=T2.b", "-1", SqlRefusal::kBadJoin},
    {"half a key pair", "select * from T1 left join T2 on T1.a=", "-1", SqlRefusal::kBadJoin},
    {"two keys against one", "select * from T1 join T2 on T1.a,T1.x=T2.b", "-1",
     SqlRefusal::kJoinKeyCount},
};

TEST_F(JoinTest, Statements) { CheckStatements(kJoins); }

// Each column name carries its table, in the order the tables appear, which is why where and order
// by in kJoins must qualify their names.
TEST_F(JoinTest, ColumnNamesAreQualified) {
  EXPECT_EQ(Columns("select * from T1 left join T2 on T1.a=T2.b"), "T1.a,T1.x,T2.b,T2.y");
  EXPECT_EQ(Columns("select * from T1 inner join T2 on T1.a=T2.b left join T3 on T2.b=T3.c"),
            "T1.a,T1.x,T2.b,T2.y,T3.c,T3.z");
}

// A join without on gives -3, apart from the -1 of the other refusals.
TEST_F(JoinTest, MissingOnGivesMinusThree) {
  EXPECT_EQ(Run("select * from T1 left join T2 T1.a=T2.b"), -3);
  EXPECT_EQ(refusal, SqlRefusal::kJoinWithoutOn);
  EXPECT_EQ(Run("select * from T1 left join T2"), -3);
  // Also when the first table has no rows to join.
  Plain("E", "e", "L");
  EXPECT_EQ(Run("select * from E inner join T2 T1.a=T2.b"), -3);
  EXPECT_EQ(refusal, SqlRefusal::kJoinWithoutOn);
  // A join that runs gives its row count, 4 here, and clears the cause left by the refusals above.
  EXPECT_EQ(Run("select * from T1 inner join T2 on T1.a=T2.b"), 4);
  EXPECT_EQ(refusal, SqlRefusal::kNone);
}

// With E empty, the right join keeps each T2 row and fills E.e with 0, the left join has nothing
// to keep, and an unknown key is refused even though no row would be compared.
TEST_F(JoinTest, EmptyFirstTableStillJoinsRight) {
  Plain("E", "e", "L");
  EXPECT_EQ(Rows("select * from E right join T2 on E.e=T2.b"), "0,2,s|0,2,t|0,3,u");
  EXPECT_EQ(Rows("select * from E left join T2 on E.e=T2.b"), "");
  EXPECT_EQ(Rows("select * from E left join T2 on E.nope=T2.b"), "-1");
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kUnknownColumn);
}

TEST_F(JoinTest, JoinIsAReadAndChangesNothing) {
  // A table with an autoincrement key: the join's rows take no value from
  // its counter, and writing a joined row changes only the copy.
  ASSERT_NE(Table("A", "id,b", "LL"), nullptr);
  Insert("A", "b", "2");
  Insert("A", "b", "3");
  clsRowSet* table = archive.FindTable(clsString("A"));
  const int32_t counter = table->GetDefinition().autoIncrementCounter;
  const int32_t handle =
      archive.OpenRowSet(clsString("select * from A inner join T2 on A.b=T2.b"), clsString(), false);
  ASSERT_GE(handle, 0);
  // A holds ids 1 and 2 with b=2 and b=3; b=2 meets two T2 rows and b=3 meets one, giving three
  // joined rows.
  EXPECT_EQ(RowsOf(handle), "1,2,2,s|1,2,2,t|2,3,3,u");
  clsRowSet* result = archive.GetRowSet(handle);
  // The join result reads from no source rowset, so a write to it stays in the result.
  EXPECT_EQ(result->GetSource(), nullptr);
  result->SetCursor(0);
  // SetFieldString gives 0 and the result shows 9, while A still reads 2 below.
  EXPECT_EQ(result->SetFieldString(1, clsString("9")), 0);
  EXPECT_EQ(Str(result->GetFieldText(1, 0)), "9");
  archive.CloseRowSet(handle);
  EXPECT_EQ(table->GetDefinition().autoIncrementCounter, counter);
  EXPECT_EQ(table->GetRowCount(), 2);
  EXPECT_EQ(Rows("select b from A"), "2|3");
}

// Run gives -1, and T1 keeps all three of its rows.
TEST_F(JoinTest, DeleteOverAJoinIsRefused) {
  EXPECT_EQ(Run("delete from T1 inner join T2 on T1.a=T2.b"), -1);
  EXPECT_EQ(refusal, SqlRefusal::kDeleteOverJoin);
  EXPECT_EQ(Rows("select a from T1"), "1|2|2");
}

}  // namespace
}  // namespace velmora::testing
