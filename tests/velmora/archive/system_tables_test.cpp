// The default archive: its system tables and rows, folders, the variables
// loaded from ZSYSVARS, and the log.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sql_fixture.h"
#include "../../watchdog.h"
#include "velmora/archive/system_tables.h"

namespace velmora::testing {
namespace {

// Adds nothing to SqlFixture; the tests use its archive and its Rows, Run and Str helpers, where
// Rows joins columns with "," and rows with "|".
class SystemTablesTest : public SqlFixture {};

TEST_F(SystemTablesTest, DefaultArchiveContents) {
  clsStrings names;
  // A new archive holds only its system tables: GetTableNames fills names and returns how many
  // there are, 17.
  EXPECT_EQ(archive.GetTableNames(names), 17);
  for (const SystemTable& t : kSystemTables) EXPECT_GE(names.FindIndex(clsString(t.name)), 0);
  // Tables fill the rowset list in creation order.
  for (int32_t i = 0; i < kSystemTableCount; ++i) {
    // Index i of the rowset list is the i-th entry of kSystemTables, so every check below depends
    // on the tables being created in that order.
    const clsRowSet* table = archive.GetRowSet(i);
    ASSERT_NE(table, nullptr);
    const clsTableDef& d = table->GetDefinition();
    SCOPED_TRACE(kSystemTables[i].name);
    EXPECT_EQ(Str(d.name), kSystemTables[i].name);
    EXPECT_EQ(Str(d.GetColumnList()), kSystemTables[i].columns);
    EXPECT_EQ(Str(d.types), kSystemTables[i].types);
    EXPECT_EQ(d.folderCode, kSystemTables[i].folderCode);
  }
  EXPECT_EQ(Rows("select * from ZSYSOPTIONS"), "BACKUP_ON_SAVING,true");
  EXPECT_EQ(Rows("select * from ZSYSFOLDERS"),
            "1,Tables,0,0|2,User,1,0|3,Application,1,0|4,System,1,0|5,ZSYSCOPY,4,0|"
            "6,ZSYSTRASH,4,0");
  // The counter stands at 6, the highest Code among the six default folders.
  EXPECT_EQ(archive.FindTable(clsString("ZSYSFOLDERS"))->GetDefinition().autoIncrementCounter, 6);
  EXPECT_EQ(Str(archive.FindTable(clsString("ZSYSCELLEMODULO"))->GetDefinition().GetLinkList()),
            "idModulo=Moduli.idModulo:Nome");
  EXPECT_EQ(Rows("select * from ZSYSVARS"), "");
  // Each Rows call above opened a statement rowset. The count is back at 17, the tables alone, so
  // every one was closed.
  EXPECT_EQ(archive.GetRowSets().GetCount(), 17);  // every statement closed
}

TEST_F(SystemTablesTest, FindTable) {
  // Names match ignoring case, and ZSYSOPTIONS is rowset 0 because it is the first table created.
  EXPECT_EQ(archive.FindTable(clsString("zsysoptions")), archive.GetRowSet(0));
  // An unknown name, whether made of control characters or empty, gives null rather than a table.
  EXPECT_EQ(archive.FindTable(clsString("\r\r")), nullptr);
  EXPECT_EQ(archive.FindTable(clsString("")), nullptr);
  // Refused because a table of that name, differing only in case, already exists.
  EXPECT_FALSE(archive.CreateTable(clsTableDef("zsysvars", "a", "T", "", "", clsString(), 0, -1,
                                               0, clsString(), "")));
  // Refused because two columns come with a single type letter.
  EXPECT_FALSE(archive.CreateTable(clsTableDef("Mismatch", "a,b", "T", "", "", clsString(), 0, -1,
                                               0, clsString(), "")));
  // Built field by field with one column and no type letters, the same mismatch is refused.
  clsTableDef mismatch;
  mismatch.name = "Mismatch";
  mismatch.columns.Add(clsString("a"));
  EXPECT_FALSE(archive.CreateTable(mismatch));
  EXPECT_EQ(archive.GetRowSets().GetCount(), 17);
}

TEST_F(SystemTablesTest, SearchTables) {
  clsStrings values;
  values.Add(clsString("System"));
  clsStrings tables;
  clsCInts ids;
  // An empty table name searches every table for cells equal to "System". Only ZSYSFOLDERS has
  // one, so the count is 1.
  EXPECT_EQ(archive.SearchTables(clsString(), values, tables, ids, clsString::kCompareEqual), 1);
  EXPECT_EQ(Str(tables.GetAt(0)), "ZSYSFOLDERS");
  ASSERT_EQ(ids.GetCount(), 2);
  EXPECT_EQ(*ids.ItemAt(0), 1);
}

TEST_F(SystemTablesTest, TableFolder) {
  // The path is built from the Parent links: System has parent 1, Tables, whose parent is 0,
  // giving "Tables.System".
  EXPECT_EQ(Str(archive.GetTableFolder(clsString("ZSYSVARS"))), "Tables.System");
  EXPECT_EQ(Str(archive.GetTableFolder(clsString("ZSYSMODULI"))), "Tables.Application");
  EXPECT_EQ(Str(archive.GetTableFolder(clsString("Nothing"))), "");
  // An update can make the Parent links a cycle; the walk still ends.
  Watchdog dog(5, "the folder walk over a cycle of Parent links");
  // Folder 1 now has parent 4 while 4 has parent 1, yet the path read afterwards is unchanged.
  EXPECT_EQ(Run("update ZSYSFOLDERS set Parent=4 where Code=1"), 1);
  EXPECT_EQ(Str(archive.GetTableFolder(clsString("ZSYSVARS"))), "Tables.System");
}

TEST_F(SystemTablesTest, VariablesFromZsysvars) {
  EXPECT_EQ(Run("insert into ZSYSVARS(Name,Value) values('CR','x')"), 1);
  EXPECT_EQ(Run("insert into ZSYSVARS(Name,Value) values('Colour','blue')"), 1);
  // Each ZSYSVARS row becomes a variable named by its Name with the text of its Value, stored in
  // scope 0.
  EXPECT_TRUE(archive.LoadVariables());
  clsFormulaValue v;
  clsVariabili* global = archive.GetCurrentUser()->GetScope(0);
  ASSERT_TRUE(archive.GetCurrentUser()->GetVariable(clsString("CR"), v));
  EXPECT_EQ(Str(v.GetText()), "x");
  // Variable names are matched ignoring case.
  ASSERT_TRUE(archive.GetCurrentUser()->GetVariable(clsString("colour"), v));
  EXPECT_EQ(Str(v.GetText()), "blue");
  EXPECT_GE(global->Find(clsString("Colour")), 0);
  // A new user gets them too.
  ASSERT_GE(archive.NewUser(), 0);
  ASSERT_TRUE(archive.GetCurrentUser()->GetVariable(clsString("Colour"), v));
  EXPECT_EQ(Str(v.GetText()), "blue");
}

TEST_F(SystemTablesTest, LogKeeps101LinesAndRewritesItsFile) {
  // Removing a leftover file makes the content check see only this test's lines.
  std::remove(kLogFileName);
  for (int i = 1; i <= 102; ++i) archive.Log(clsString(("line " + std::to_string(i)).c_str()));
  ASSERT_EQ(archive.GetLogLines().GetCount(), 101);
  EXPECT_EQ(Str(archive.GetLogLines().GetAt(0)), "line 2");
  // Read in binary so the "\r\n" endings arrive untranslated. The file holds exactly the kept
  // lines, so it is rewritten rather than appended to.
  std::ifstream file(kLogFileName, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string expected;
  for (int i = 2; i <= 102; ++i) expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(content.str(), expected);
  file.close();
  // Bit 0 of the log flags logs every statement opened.
  archive.SetLogFlags(1);
  EXPECT_EQ(Rows("select Code from ZSYSFOLDERS where Code=1"), "1");
  // Index 100 is the newest of the 101 kept lines, so the statement's text was the last thing
  // logged.
  EXPECT_EQ(Str(archive.GetLogLines().GetAt(100)), "select Code from ZSYSFOLDERS where Code=1");
  std::remove(kLogFileName);
}

}  // namespace
}  // namespace velmora::testing
