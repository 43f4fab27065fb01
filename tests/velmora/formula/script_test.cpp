// FSCRIPT scripts over the system tables: queries, loops, next and seek,
// update, copy, new, set, print and printl, the output they produce and
// the tables they change; FEXECUTE's PATCH form.

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "formula_cases.h"
#include "../../watchdog.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/script.h"

namespace velmora {
namespace {

// The folders whose Parent is 1, in table order.
const char kQuery[] = "query q as 'select * from ZSYSFOLDERS where Parent=1'";

class ScriptTest : public FormulaTest {
 protected:
  // Runs the lines; the output lines as "key=text" (or "text" without key).
  std::vector<std::string> Script(std::initializer_list<const char*> lines, int expectedCode = 0) {
    clsStrings script;
    for (const char* line : lines) script.Add(clsString(line));
    clsStrings output;
    EXPECT_EQ(parser.RunScript(script, output), expectedCode);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < output.GetCount(); ++i) {
      const clsString* key = output.NodeAt(i)->GetKey();
      std::string text = key != nullptr && key->GetLength() > 0 ? Text(*key) + "=" : "";
      texts.push_back(text + Text(output.GetAt(i)));
    }
    return texts;
  }
  std::string Column(const std::string& statement) {
    const int32_t handle = archive.OpenRowSet(clsString(statement.c_str()), clsString(), false);
    if (handle < 0) return "-1";
    std::string text;
    clsRowSet* rows = archive.GetRowSet(handle);
    for (int32_t r = 0; r < rows->GetRowCount(); ++r) {
      if (r > 0) text += "|";
      text += Text(rows->GetFieldText(0, r));
    }
    archive.CloseRowSet(handle);
    return text;
  }
  using Lines = std::vector<std::string>;
};

TEST_F(ScriptTest, LoopPrintsOneLinePerRow) {
  EXPECT_EQ(Script({kQuery, "loop on q", "print q.Name", "next q"}),
            (Lines{"User", "Application", "System"}));
  // Tabs are blanks, statement words ignore case, blank lines do nothing.
  EXPECT_EQ(Script({kQuery, "\tLOOP on q ", "", "Print q.Code&'.'", "NEXT q"}),
            (Lines{"2.", "3.", "4."}));
}

TEST_F(ScriptTest, NextWithARowAndWithoutLoop) {
  // "next q 2" moves to the last row before moving on: the loop ends.
  EXPECT_EQ(Script({kQuery, "loop on q", "print q.Name", "next q 2"}), (Lines{"User"}));
  EXPECT_EQ(Script({kQuery, "loop on q", "print q.Name", "next q 0-1"}),
            (Lines{"User", "Application", "System"}));
  // Without a loop mark the script goes back to its second line.
  EXPECT_EQ(Script({kQuery, "printl 'x'", "next q"}), (Lines{"xxx"}));
}

// A loop that never ends (without a loop mark "next" goes back to the
// second line) stops at the step bound (kMaxScriptSteps, 100,000
// statements) with error 1. A script run by a caller is a computation of
// its own, but these steps move a cursor and cost little of its budget:
// the bound it meets is the step bound.
TEST_F(ScriptTest, ALoopThatNeverEndsStopsAtTheStepBound) {
  Watchdog dog(10, "a script loop at the statement bound");
  EXPECT_EQ(Script({"query q as 'select Code from ZSYSFOLDERS'", "next q 0"}, kErrGeneric),
            (Lines{}));
  // The bound is counted in statements: the query, then passes of two.
  clsFormulaValue zero;
  zero.SetInt(0);
  parser.SetVariable(clsString("n"), zero);
  const Lines counted =
      Script({"query q as 'select Code from ZSYSFOLDERS'", "set n = n+1", "next q 0"}, kErrGeneric);
  ASSERT_FALSE(counted.empty());
  EXPECT_EQ(counted.back(), "n=" + std::to_string((kMaxScriptSteps - 1) / 2 + 1));
}

TEST_F(ScriptTest, SeekGoesOnWithTheNextLine) {
  EXPECT_EQ(Script({kQuery, "loop on q", "seek q 2", "print q.Name", "print 'end'"}),
            (Lines{"System", "end"}));
  EXPECT_EQ(Script({kQuery, "seek q", "print q.Name"}), (Lines{"User"}));
}

TEST_F(ScriptTest, LoopOnAnEmptyQuerySkipsItsBody) {
  EXPECT_EQ(Script({"query q as 'select * from ZSYSFOLDERS where Code=99'", "loop on q",
                    "print 'body'", "next q", "print 'after'"}),
            (Lines{"after"}));
  EXPECT_EQ(Script({"query q as 'select * from ZSYSFOLDERS where Code=99'", "loop on q",
                    "print 'body'"}),
            (Lines{}));
}

TEST_F(ScriptTest, LineEnds) {
  for (const char* separator : {"CR", "LF", "CRLF"}) {
    const std::string formula =
        std::string("FSCRIPT('set a = 1'&") + separator + "&'set b = a+1'&" + separator + ")";
    EXPECT_EQ(Result(formula), "0") << separator;
    EXPECT_EQ(Result("FV('b')"), "2") << separator;
    Result("FSET('b', 0)");
  }
  clsStrings lines;
  SplitScriptLines(clsString("a\r\nb\rc\n\nd"), lines);
  EXPECT_EQ(lines.Join(clsString("|"), false).GetBuffer(), std::string("a|b|c||d"));
}

TEST_F(ScriptTest, SetAndPrint) {
  EXPECT_EQ(Script({"set x = 1+1", "printl 'a'", "printl 'b'", "print 'c'", "printl 'd'"}),
            (Lines{"x=2ab", "cd"}));
  EXPECT_EQ(Result("FV('x')"), "2");
  EXPECT_EQ(Script({"printl 'only'"}), (Lines{"only"}));
  // Two blanks make an empty word: the line does nothing.
  EXPECT_EQ(Script({"print  1", "set  y = 1"}), (Lines{}));
  EXPECT_EQ(Script({"set = 1", "set .c = 2", "unknown 1", "set x 3"}), (Lines{}));
}

TEST_F(ScriptTest, UpdateWritesTheTable) {
  EXPECT_EQ(Script({"query q as 'select * from ZSYSFOLDERS where Parent=1'", "loop on q",
                    "update q", "set q.Name = q.Name&'X'", "next q"}),
            (Lines{"UserX", "ApplicationX", "SystemX"}));
  EXPECT_EQ(Column("select Name from ZSYSFOLDERS where Parent=1"), "UserX|ApplicationX|SystemX");
  EXPECT_TRUE(archive.IsModified());
}

TEST_F(ScriptTest, CopyAndNew) {
  ASSERT_TRUE(archive.Exec(clsString("insert into ZSYSVARS(Name,Value) values('a','1')")));
  EXPECT_EQ(Script({"query q as 'select * from ZSYSVARS'", "loop on q", "copy q",
                    "set q.Name = q$.Name&'2'", "next q"}),
            (Lines{"a2"}));
  EXPECT_EQ(Column("select Name from ZSYSVARS order by Name"), "a|a2");
  EXPECT_EQ(Column("select Value from ZSYSVARS where Name='a2'"), "1");
  EXPECT_EQ(Script({"query q as 'select * from ZSYSVARS where Name=''a'''", "loop on q", "new q",
                    "set q.Name = q$.Name&'3'", "next q"}),
            (Lines{"a3"}));
  EXPECT_EQ(Column("select Name from ZSYSVARS order by Name"), "a|a2|a3");
}

TEST_F(ScriptTest, NewOnAnEmptyTableAddsItsFirstRow) {
  ASSERT_EQ(Column("select Name from ZSYSVARS"), "");
  EXPECT_EQ(Script({"query q as 'select * from ZSYSVARS'", "new q", "set q.Name = 'n1'",
                    "set q.Value = 'v1'"}),
            (Lines{"n1", "v1"}));
  EXPECT_EQ(Column("select Value from ZSYSVARS where Name='n1'"), "v1");
  // Without a current row, update and copy do nothing.
  EXPECT_EQ(Script({"query q as 'select * from ZSYSVARS where Name=''none'''", "update q", "copy q",
                    "set q.Name = 'x'"}),
            (Lines{}));
  EXPECT_EQ(Column("select Name from ZSYSVARS"), "n1");
}

TEST_F(ScriptTest, StatementThatIsNoSelectRunsOnce) {
  Script({"query q as \"insert into ZSYSVARS(Name,Value) values('k','v')\""});
  EXPECT_EQ(Column("select Name from ZSYSVARS where Name='k'"), "k");
}

TEST_F(ScriptTest, QueriesCloseTheirHandles) {
  clsUser* user = archive.GetCurrentUser();
  const int32_t open = user->GetOpenHandles().GetCount();
  EXPECT_EQ(Script({kQuery, kQuery, "close q", "close nosuch", kQuery, "loop on q", "next q"}),
            (Lines{}));
  EXPECT_EQ(user->GetOpenHandles().GetCount(), open);
  // A query that cannot be opened has no rows.
  EXPECT_EQ(Script({"query q as 'select * from Nosuch'", "loop on q", "print 'x'", "next q",
                    "print 'y'"}),
            (Lines{"y"}));
  EXPECT_EQ(user->GetOpenHandles().GetCount(), open);
}

// Queries by the ten thousand: each found by its name (in any case) and
// all closed when the run ends; names scanned one by one, or every
// rowset scanned at each close, would not end.
TEST_F(ScriptTest, ManyQueriesAreFoundByNameAndAllClose) {
  constexpr int32_t kQueries = 5000;
  Watchdog dog(20, "a script of 5,000 queries");
  clsUser* user = archive.GetCurrentUser();
  const int32_t open = user->GetOpenHandles().GetCount();
  clsStrings script;
  for (int32_t i = 0; i < kQueries; ++i) {
    script.Add(clsString("query q") + clsString(i) + " as 'select * from ZSYSFOLDERS where Code=" +
               clsString(i % 6 + 1) + "'");
  }
  for (const char* line : {"close Q3", "loop on Q3", "print FVAROK('q3.Name')", "next q3", "loop on Q4995",
                           "print q4995.Name", "next Q4995", "loop on q8", "print Q8.Name",
                           "next q8"}) {
    script.Add(clsString(line));
  }
  clsStrings output;
  EXPECT_EQ(parser.RunScript(script, output), 0);
  EXPECT_EQ(Text(output.Join(clsString(","), false)), "0,System,Application");
  EXPECT_EQ(user->GetOpenHandles().GetCount(), open);
}

// The queries' names are kept in a tree: finding the first, the last, one
// in the middle and a missing one among 20,000 costs O(log n)
// comparisons, where a scan from either end makes thousands. A statement
// costs the same besides its lookup whatever the number of queries, so
// the comparisons that a seek among n queries makes beyond one among 4
// are those the larger tree adds.
TEST_F(ScriptTest, QueryLookupsCostLogarithmicComparisons) {
  constexpr int32_t kQueries = 5000;
  constexpr int32_t kRounds = 250;
  // A meter without limits that counts every text examined as one unit
  // whatever its length (INT64_MAX bytes a unit, rounded up).
  auto workOf = [this](const clsStrings& script) {
    dovrbase::clsMeter meter({INT64_MAX, INT64_MAX, INT64_MAX, 0, 0, 0});
    const dovrbase::clsMeterScope counted(&meter);
    clsStrings output;
    EXPECT_EQ(parser.RunScript(script, output), 0);
    return meter.GetWork();
  };
  // i in five digits.
  auto name = [](int32_t i) { return std::to_string(100000 + i).substr(1); };
  // The work of the seeks of a script that opens n queries first.
  auto seeksAmong = [&](int32_t n, double& perSeek) {
    clsStrings opening;
    for (int32_t i = 0; i < n; ++i) {
      opening.Add(clsString(("query q" + name(i) + " as 'select * from ZSYSVARS'").c_str()));
    }
    clsStrings seeking;
    seeking.Assign(opening);
    for (int32_t round = 0; round < kRounds; ++round) {
      for (const std::string& probe : {name(0), name(n - 1), name(n / 2), std::string("99999")}) {
        seeking.Add(clsString(("seek Q" + probe).c_str()));
      }
    }
    perSeek = static_cast<double>(workOf(seeking) - workOf(opening)) / (4 * kRounds);
  };
  double few = 0;
  double many = 0;
  seeksAmong(4, few);
  seeksAmong(kQueries, many);
  EXPECT_LE(many - few, 2 * std::log2(kQueries) + 4) << few << " a seek among 4 queries";
}

// A script run by a caller outside any computation (no meter installed)
// runs under a meter of its own: one that re-selects a table it grows
// ends with the work error, where it would have run for minutes up to
// the statement bound.
TEST_F(ScriptTest, ScriptGrowingTheTableItSelectsEndsAtTheWorkBudget) {
  Watchdog dog(10, "a script growing the table it selects, run without a meter");
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("G", "v", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  ASSERT_TRUE(archive.Exec(clsString("insert into G(v) values(1)")));
  ASSERT_TRUE(archive.Exec(clsString("insert into G(v) values(2)")));
  ASSERT_EQ(dovrbase::CurrentMeter(), nullptr);
  const int32_t open = archive.GetCurrentUser()->GetOpenHandles().GetCount();
  // "next q 0" goes back to the second line while q has a second row.
  EXPECT_EQ(Script({"query q as 'select * from G'", "query a as \"insert into G(v) values(3)\"",
                    "query r as 'select * from G'", "next q 0"},
                   kErrWorkBudget),
            (Lines{}));
  EXPECT_EQ(dovrbase::CurrentMeter(), nullptr);
  EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), open);
}

// The same by assertion rather than by the clock: a loop over 300 rows
// fills a text of 4 MB at each row, a million units a fill. Under one
// meter the run ends at the work budget; lines metered each on its own
// would never meet it, and the loop would end with the rows.
TEST_F(ScriptTest, AScriptRunByACallerSharesOneMeter) {
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("G", "v", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  clsRowSet* table = archive.FindTable(clsString("G"));
  for (int32_t v = 0; v < 300; ++v) table->NewRowData()->SetInt(0, v, 0);
  ASSERT_EQ(dovrbase::CurrentMeter(), nullptr);
  const int32_t open = archive.GetCurrentUser()->GetOpenHandles().GetCount();
  Script({"query q as 'select * from G'", "loop on q", "set a = FLEN(FFILL('',4000000,'x'))",
          "next q"},
         kErrWorkBudget);
  EXPECT_EQ(dovrbase::CurrentMeter(), nullptr);
  EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), open);
}

TEST_F(ScriptTest, AScriptCutShortAnywhereEndsWithTheMetersError) {
  // A caller's meter stepped from charge to charge cuts the script in
  // each of its statements, its last one included: the script ends with
  // the meter's error wherever the cut falls, never with the code of the
  // statement it cut.
  clsStrings script;
  script.Add(clsString("set a = FLEN('abc')"));
  script.Add(clsString("print a"));
  int32_t cuts = 0;
  for (int64_t limit = 0;; ++cuts) {
    dovrbase::clsMeter meter({limit, INT64_MAX, kBytesPerWorkUnit, kCostComparison, kCostBuffer,
                              kCostFileByte});
    clsStrings output;
    int code = 0;
    {
      const dovrbase::clsMeterScope scope(&meter);
      code = parser.RunScript(script, output);
    }
    if (meter.Spent() == dovrbase::clsMeter::kNone) {
      EXPECT_EQ(code, 0);
      break;
    }
    EXPECT_EQ(code, kErrWorkBudget) << "cut at " << limit;
    ASSERT_GT(meter.GetWork(), limit);
    limit = meter.GetWork();
  }
  EXPECT_GT(cuts, 10);
}

TEST_F(ScriptTest, LastCode) {
  EXPECT_EQ(Result("FSCRIPT('print nosuch')"), "4");
  EXPECT_EQ(Result("FSCRIPT('print nosuch'&LF&'print 1')"), "0");
  EXPECT_EQ(Result("FSCRIPT('print 1', 2)"), "0");
  // The query's own formula does not set the last code.
  EXPECT_EQ(Result("FSCRIPT('query q as nosuch')"), "0");
}

// Each query of the script opens F twice; were the filter computed again
// inside itself, every level would double the work.
TEST_F(ScriptTest, ScriptQueryingItsOwnTableIsBounded) {
  Watchdog dog(5, "a script in the filter formula of the table it queries");
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("F", "v", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  ASSERT_TRUE(archive.Exec(clsString("insert into F(v) values(1)")));
  clsTableDef& definition = archive.FindTable(clsString("F"))->GetDefinition();
  definition.filterFormula =
      "IF(FSCRIPT('query q as ''select * from F'''&LF&'loop on q'&LF&'next q')=0, '', '')";
  definition.filterOn = 1;
  EXPECT_EQ(Column("select v from F"), "1");
  EXPECT_EQ(parser.GetDepth(), 0);
}

TEST_F(ScriptTest, ExecutePatch) {
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("P", "Tipo,Testo", "LT", "", "", clsString(), 2, -1, 0, clsString(), "")));
  const FormulaCase none[] = {
      {"FEXECUTE('1+1', 'PATCH', 'select * from P')", "2", 0},
      {"FEXECUTE('1+1', 'PATCH', 'select * from Nosuch')", "2", 0},
      {"FEXECUTE('nosuch', 'PATCH', 'select * from Nosuch')", "", kErrMacro},
  };
  Check(none);
  ASSERT_TRUE(archive.Exec(clsString("insert into P(Tipo,Testo) values(0,'a')")));
  ASSERT_TRUE(archive.Exec(clsString("insert into P(Tipo,Testo) values(2,'b')")));
  const FormulaCase some[] = {
      {"FEXECUTE('1+1', 'PATCH', 'select * from P')", "a\xA6" "b", 0},
      // A patch that reads its table makes a failing last line a success.
      {"FEXECUTE('nosuch', 'PATCH', 'select * from P')", "a\xA6" "b", 0},
  };
  Check(some);
  ASSERT_TRUE(archive.Exec(clsString("insert into P(Tipo,Testo) values(1,'')")));
  ASSERT_TRUE(archive.Exec(clsString("insert into P(Tipo,Testo) values(2,'c')")));
  ASSERT_TRUE(archive.Exec(clsString("insert into P(Tipo,Testo) values(7,'ignored')")));
  EXPECT_EQ(Result("FEXECUTE('1+1', 'PATCH', 'select * from P')"), "2\xA6" "c");
  // The statement runs as written: an insert adds its row and reads none.
  EXPECT_EQ(Result("FEXECUTE('1+1', 'PATCH', \"insert into P(Tipo,Testo) values(0,'z')\")"), "2");
  EXPECT_EQ(Column("select Testo from P where Tipo=0"), "a|z");
}

}  // namespace
}  // namespace velmora
