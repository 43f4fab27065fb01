// The table lookup functions over small grid tables: the statements they
// build (the "?" suffix), the values they find, their error values and
// FINTER's interpolation.

#include <string>

#include "formula_cases.h"
#include "velmora/archive/table_def.h"

namespace velmora {
namespace {

class TableLookupTest : public FormulaTest {
 protected:
  // G's rows (1,1,a), (1,2,b), (2,1,c) and (3,3,d) fix the answers in Lookups: FMIN('G', 9) takes
  // the largest X not above 9, which is 3, giving d; FMAX('G', 0) takes the smallest X from 0 up,
  // which is 1, giving a.
  void SetUp() override {
    // The types text carries one letter per column, in the order the columns are listed.
    Create("G", "X,Y,Valore", "LLT");
    Exec("insert into G(X,Y,Valore) values(1,1,'a')");
    Exec("insert into G(X,Y,Valore) values(1,2,'b')");
    Exec("insert into G(X,Y,Valore) values(2,1,'c')");
    Exec("insert into G(X,Y,Valore) values(3,3,'d')");
    Create("K", "X,Valore", "TT");
    Exec("insert into K(X,Valore) values('a','A')");
    // The two points FINTER interpolates between: 10 maps to 100 and 20 to 200.
    Create("I", "X,Valore", "LL");
    Exec("insert into I(X,Valore) values(10,100)");
    Exec("insert into I(X,Valore) values(20,200)");
    // R's single row, keyed 'k', is what FLIST's last arguments name in the Lookups and
    // StatementTexts cases.
    Create("R", "Valore,X,Y", "TLL");
    Exec("insert into R(Valore,X,Y) values('k',2,5)");
  }
  // An ASSERT inside a helper returns only from the helper, so a failed create is reported but the
  // calling SetUp goes on.
  void Create(const char* name, const char* columns, const char* types) {
    ASSERT_TRUE(archive.CreateTable(
        clsTableDef(name, columns, types, "", "", clsString(), 2, -1, 0, clsString(), "")));
  }
  void Exec(const char* statement) { ASSERT_TRUE(archive.Exec(clsString(statement))); }
};

// A table name ending in '?' makes each function return the statement it builds rather than run
// it. FT, FTY, FMIN, FMAX and FGETV quote their values as text ('3'), while FGETX and FGETF insert
// them as written.
TEST_F(TableLookupTest, StatementTexts) {
  // SetUp leaves keyConditions unset, so every test that needs key columns sets them. Their order
  // pairs the columns with FT's value arguments: here 3 and 4 become X='3' and Y='4'.
  archive.FindTable(clsString("G"))->GetDefinition().keyConditions = "X=, Y=";
  const FormulaCase cases[] = {
      {"FT('G?', 3)", "select @0,X from G where X='3'", 0},
      {"FT('G?', 3, 4)", "select @0,X,Y from G where X='3' and Y='4'", 0},
      {"FTY('G?', 'n', 3, 4)", "select @0[n],X,Y from G where X='3' and Y='4'", 0},
      {"FMIN('G?', 5)", "select @0,X from G where X<='5' order by X desc", 0},
      {"FMIN('G?', 5, 6)", "select @0,X,Y from G where X<='5' and Y<='6' order by X desc,Y desc",
       0},
      {"FMAX('G?', 5, 6)", "select @0,X,Y from G where X>='5' and Y>='6' order by X asc,Y asc",
       0},
      {"FGET('G?', 'Valore', 'X=1')", "select Valore from G where X=1", 0},
      {"FGET('G?', 'Valore', 'X=1', 0, 'Y')", "select Valore,Y from G where X=1", 0},
      {"FGET('select * from G?')", "select * from G", 0},
      {"FGETX('G?', 'Valore', 'X=', 2, 'Y=', 1)", "select Valore from G where X=2 and Y=1", 0},
      {"FGETX('T?', 'Name', 'Code=', \"'A'\", 'Type=', 2)",
       "select Name from T where Code='A' and Type=2", 0},
      {"FGETF('G?', 'Valore', 1, 2)", "select Valore from G where X=1 and Y=2", 0},
      {"FGETV('G?', 1, 2)", "select Valore from G where X='1' and Y='2'", 0},
      {"FGETV('Nosuch?', 'A', 1)", "select A from Nosuch where 'A''1'", 0},
      {"FLIST('G?', 'A,B', 'C=1', ';')", "select A,B from G where C=1", 0},
      {"FLIST('G?', 'A', 'C=1', ';', 'K', 'R', 'k')", "select A,K from G where C=1", 0},
      // The FT_FIELD option names the value column.
      {"FSETOPT('FT_FIELD', 'Valore')&FT('G?', 1)", "Valoreselect Valore,X from G where X='1'", 0},
  };
  Check(cases);
}

TEST_F(TableLookupTest, Lookups) {
  archive.FindTable(clsString("G"))->GetDefinition().keyConditions = "X=,Y=";
  const FormulaCase cases[] = {
      {"FT('G', 2)", "c", 0},
      {"FT('G', 1, 2)", "b", 0},
      {"FT('G', 7)", "", kErrFunction},
      {"FMIN('G', 9)", "d", 0},
      {"FMIN('G', 2, 2)", "c", 0},
      {"FMAX('G', 0)", "a", 0},
      {"FMAX('G', 4)", "", kErrFunction},
      {"FGET('G', 'Valore', 'X=2')", "c", 0},
      {"FGET('select Valore from G where X=3')", "d", 0},
      {"FGET('G', 'Valore', 'X=9')", "", kErrFunction},
      {"FGET('G', 'Nosuch', 'X=1')", "", kErrFunction},
      {"FGETX('G', 'Valore', 'X=', 2, 'Y=', 1)", "c", 0},
      {"FGETF('G', 'Valore', 1, 2)", "b", 0},
      {"FGETV('G', 1, 2)", "b", 0},
      {"FLIST('G', 'X,Valore', 'Y=1', ';')", "1;a;2;c", 0},
      {"FLIST('G', 'Valore', 'Y==1', ',', 'X', 'R', 'k')", "c,d", 0},
      {"FLIST('G', 'Valore', 'Y=9', ',')", "", kErrFunction},
      {"IF(FT('G', 7)=1, 'y', 'n')", "n", 0},
  };
  Check(cases);
}

// Each case lacks a table, a value or arguments, or passes an error value. The Run check below
// shows that an error inside a larger formula becomes the result of the whole formula, and that
// ErrorText quotes the failing call.
TEST_F(TableLookupTest, ErrorValues) {
  const FormulaCase cases[] = {
      {"FT('', 3)", "", kErrFunction},      {"FT('G')", "", kErrFunction},
      {"FT('?', 1)", "", kErrFunction},     {"FTY('G', 'n')", "", kErrFunction},
      {"FGET('G', 'Valore')", "", kErrFunction}, {"FLIST('G', 'A', 'B', ';', 'C')", "", kErrFunction},
      {"FGETX('G')", "", kErrFunction},     {"FT('Nosuch', 1)", "", kErrFunction},
      {"FT('G', 1, 1/0)", "", kErrFunction},
  };
  Check(cases);
  std::string result;
  EXPECT_EQ(Run("1+FT('G', 7)", result), kErrFunction);
  EXPECT_EQ(ErrorText(), "Error in Function: FT('G', 7)");
}

TEST_F(TableLookupTest, LookupValuesCannotChangeTheStatement) {
  // The value is one literal of the dialect, its quotes doubled: it is
  // looked up as the text it is and matches no other row.
  const FormulaCase before[] = {
      {"FT('K?', \"9' or X>'0\")", "select @0,X from K where X='9'' or X>''0'", 0},
      {"FT('K', \"9' or X>'0\")", "", kErrFunction},
      {"FGETV('K', \"9' or X>'0\")", "", kErrFunction},
  };
  Check(before);
  // The insert doubles the quotes, so the stored key is exactly the looked-up text; afterwards
  // both lookups find Q while 'a' still finds only A.
  Exec("insert into K(X,Valore) values('9'' or X>''0','Q')");
  const FormulaCase after[] = {
      {"FT('K', \"9' or X>'0\")", "Q", 0},
      {"FGETV('K', \"9' or X>'0\")", "Q", 0},
      {"FT('K', 'a')", "A", 0},
  };
  Check(after);
}

// With a single value, FGETF fills only the first key column. For an unknown table, which has no
// key columns, the where clause is left empty.
TEST_F(TableLookupTest, FgetfReadsNoMoreValuesThanGiven) {
  archive.FindTable(clsString("G"))->GetDefinition().keyConditions = "X=,Y=";
  const FormulaCase cases[] = {
      {"FGETF('G?', 'Valore', 2)", "select Valore from G where X=2", 0},
      {"FGETF('G', 'Valore', 2)", "c", 0},
      {"FGETF('Nosuch?', 'Valore', 2)", "select Valore from Nosuch where ", 0},
  };
  Check(cases);
}

TEST_F(TableLookupTest, FgetRunsItsStatementAsWritten) {
  // The one-argument form runs any statement; an insert finds no row, so
  // the value is an error, but the row is there.
  std::string result;
  EXPECT_EQ(Run("FGET(\"insert into K(X,Valore) values('b','B')\")", result), kErrFunction);
  EXPECT_EQ(Result("FT('K', 'b')"), "B");
}

// Between the points FINTER follows the line, so 15 gives 150 and 14.99 gives 149 with the
// fraction dropped. Below 10 the line is extended (5 gives 50), while above 20 the result stays at
// 200.
TEST_F(TableLookupTest, Finter) {
  const FormulaCase cases[] = {
      {"FINTER('I', 15)", "150", 0},   {"FINTER('I', 5)", "50", 0},
      {"FINTER('I', 25)", "200", 0},   {"FINTER('I', 12.5)", "125", 0},
      {"FINTER('I', 14.99)", "149", 0}, {"FINTER('I', 10)", "100", 0},
      {"FINTER('I', 20)", "200", 0},   {"FINTER('I')", "", kErrParameterCount},
      {"FINTER('I', 1, 2)", "", kErrParameterCount},
      {"FINTER('Nosuch', 1)", "", kErrFINTER},
  };
  Check(cases);
}

}  // namespace
}  // namespace velmora
