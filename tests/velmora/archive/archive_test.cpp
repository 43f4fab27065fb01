// The archive frame: its users, their variables and its identity; an
// archive made, and ended, while allocations fail where no meter runs.

#include "velmora/archive/archive.h"

#include <cstdio>
#include <string>

#include "dovrbase/meter.h"
#include "gtest/gtest.h"
#include "tests/velmora/test_util.h"
#include "tests/velmora/throwing_new.h"
#include "velmora/archive/system_tables.h"

namespace velmora {
namespace {

TEST(ArchiveTest, HasAMasterAndACurrentUser) {
  clsArchivio archive;
  ASSERT_EQ(archive.GetUserCount(), 2);
  EXPECT_EQ(archive.GetMasterUser(), archive.GetUser(0));
  EXPECT_EQ(archive.GetCurrentUser(), archive.GetUser(1));
  EXPECT_EQ(archive.GetCurrentUser()->GetIndex(), 1u);
  EXPECT_EQ(archive.GetCurrentUser()->GetArchive(), &archive);
  EXPECT_EQ(archive.GetRowSets().GetCount(), 17);  // the system tables
  EXPECT_EQ(archive.ResetUsers(), 1);
  EXPECT_EQ(archive.GetUserCount(), 2);
  EXPECT_NE(archive.GetMasterUser(), archive.GetCurrentUser());
}

TEST(ArchiveTest, UsersGetTheBuiltInVariables) {
  clsArchivio archive;
  for (int32_t u = 0; u < archive.GetUserCount(); ++u) {
    clsUser* user = archive.GetUser(u);
    const struct {
      const char* name;
      const char* text;
    } expected[] = {{"CR", "\r"}, {"LF", "\n"}, {"CRLF", "\r\n"}, {"TAB", "\t"}, {"NULL", ""}};
    for (const auto& e : expected) {
      SCOPED_TRACE(e.name);
      clsFormulaValue v;
      ASSERT_TRUE(user->GetVariable(clsString(e.name), v));
      EXPECT_EQ(v.GetKind(), clsFormulaValue::kText);
      EXPECT_EQ(Str(v.GetText()), e.text);
    }
  }
  // LoadVariables fills the current user's global scope again.
  clsFormulaValue v;
  v.SetText("changed");
  archive.GetCurrentUser()->GetScope(0)->Set(clsString("TAB"), v);
  EXPECT_TRUE(archive.LoadVariables());
  ASSERT_TRUE(archive.GetCurrentUser()->GetVariable(clsString("tab"), v));
  EXPECT_EQ(Str(v.GetText()), "\t");
}

TEST(ArchiveTest, IdIsEightHexDigitsAndRowIdsCount) {
  clsArchivio a;
  clsArchivio b;
  EXPECT_EQ(a.GetArchiveIdText().GetLength(), 8);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", a.GetArchiveId());
  EXPECT_EQ(Str(a.GetArchiveIdText()), hex);
  // Built in the same second, two archives may share their id; built in
  // different seconds they differ. Only the format is fixed.
  // Both archives used the same ids to build their system tables.
  const uint32_t last = a.GetRowIdCounter();
  EXPECT_EQ(b.GetRowIdCounter(), last);
  EXPECT_EQ(a.NextRowId(), last + 1);
  EXPECT_EQ(a.NextRowId(), last + 2);
  EXPECT_EQ(b.NextRowId(), last + 1);
}

// The answer of formula on the archive's current user, or "error N".
std::string Answer(clsArchivio& archive, const char* formula) {
  clsString result;
  const int code = archive.GetCurrentUser()->Compute(clsString(formula), result, false);
  return code == 0 ? Str(result) : "error " + std::to_string(code);
}

// What a whole archive has: both users with their variables, every system
// table as its row describes it with its default rows, tables that the
// formulas read and a statement that stores.
void ExpectUsable(clsArchivio& archive) {
  ASSERT_EQ(archive.GetUserCount(), 2);
  ASSERT_NE(archive.GetMasterUser(), archive.GetCurrentUser());
  for (int32_t u = 0; u < 2; ++u) {
    EXPECT_TRUE(archive.GetUser(u)->IsWhole());
    for (const char* name : {"CR", "LF", "CRLF", "TAB", "NULL"}) {
      clsFormulaValue value;
      EXPECT_TRUE(archive.GetUser(u)->GetVariable(clsString(name), value)) << name;
    }
  }
  ASSERT_EQ(archive.GetRowSets().GetCount(), kSystemTableCount);
  for (const SystemTable& t : kSystemTables) {
    const clsRowSet* table = archive.FindTable(clsString(t.name));
    ASSERT_NE(table, nullptr) << t.name;
    EXPECT_EQ(Str(table->GetColumnList()), t.columns) << t.name;
    EXPECT_EQ(Str(table->GetDefinition().keyField), t.keyField) << t.name;
    EXPECT_EQ(Str(table->GetDefinition().GetLinkList()), t.links) << t.name;
  }
  EXPECT_EQ(Answer(archive, "FRCOUNT('ZSYSVARS','')"), "0");
  EXPECT_EQ(Answer(archive, "FRCOUNT('ZSYSFOLDERS','')"), "6");
  EXPECT_EQ(Answer(archive, "FLIST('ZSYSFOLDERS','Name','Parent>0',';')"),
            "User;Application;System;ZSYSCOPY;ZSYSTRASH");
  EXPECT_EQ(Answer(archive, "FGET('ZSYSOPTIONS','Value',\"Name='BACKUP_ON_SAVING'\")"), "true");
  EXPECT_TRUE(
      archive.Insert(clsString("ZSYSVARS"), clsString("Name,Value"), clsString("'k','new'")));
  EXPECT_EQ(Answer(archive, "FRCOUNT('ZSYSVARS','Value=''new''')"), "1");
}

TEST(ArchiveTest, ANewArchiveIsWholeAndUsable) {
  clsArchivio archive;
  EXPECT_TRUE(archive.IsWhole());
  ExpectUsable(archive);
  // A second round finds every table and adds nothing.
  EXPECT_TRUE(archive.CreateSystemTables());
  EXPECT_EQ(archive.GetRowSets().GetCount(), kSystemTableCount);
}

// Made where no meter runs, an archive met a failed allocation unseen: its
// constructor threw std::bad_alloc out of LoadVariables, a user was left
// without its expression state, a system table without its rows, and a
// table not found for want of a copy of its name was made twice. Failed at
// each of its first allocations and every stride-th one after them in
// turn, the archive is whole and usable or says it is not; nothing throws,
// crashes or leaks.
void SweepTheMaking(int64_t stride) {
  int32_t refused = 0;
  for (int64_t n = 0;; n += n < 64 ? 1 : stride) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    dovrbase::CountUnmeteredAllocations(n);
    clsArchivio archive;
    const int64_t made = dovrbase::StopCountingUnmeteredAllocations();
    if (!archive.IsWhole()) {
      ASSERT_LT(n, made) << "not whole with no allocation failed";
      ++refused;
      continue;
    }
    ExpectUsable(archive);
    if (made <= n) break;
  }
  EXPECT_GT(refused, 0);
}

// The console's second round of system tables finds each table, or says
// that it could not; it never makes one twice.
void SweepTheSecondRound(int64_t stride) {
  for (int64_t n = 0;; n += stride) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    clsArchivio archive;
    ASSERT_TRUE(archive.IsWhole());
    dovrbase::CountUnmeteredAllocations(n);
    const bool found = archive.CreateSystemTables();
    const int64_t made = dovrbase::StopCountingUnmeteredAllocations();
    EXPECT_EQ(archive.GetRowSets().GetCount(), kSystemTableCount);
    if (found) ExpectUsable(archive);
    if (made <= n) {
      EXPECT_TRUE(found);
      break;
    }
  }
}

// Every few allocations: the kinds of failure recur all along the making,
// so that these pin each of them within a second or two; the sweeps below
// fail every one.
TEST(ArchiveTest, AFailedAllocationLeavesTheArchiveWholeOrSaysSo) { SweepTheMaking(7); }
TEST(ArchiveTest, AFailedAllocationInASecondRoundOfSystemTablesIsTold) { SweepTheSecondRound(5); }
TEST(ArchiveSweep, EachFailedAllocationLeavesTheArchiveWholeOrSaysSo) { SweepTheMaking(1); }
TEST(ArchiveSweep, EachFailedAllocationInASecondRoundOfSystemTablesIsTold) {
  SweepTheSecondRound(1);
}

// A user that could not be made whole is not added, and the current user
// stays the one it was.
TEST(ArchiveTest, EachFailedAllocationOfANewUserLeavesTheUsersAsTheyWere) {
  for (int64_t n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    clsArchivio archive;
    clsUser* const before = archive.GetCurrentUser();
    dovrbase::CountUnmeteredAllocations(n);
    const int32_t index = archive.NewUser();
    const int64_t made = dovrbase::StopCountingUnmeteredAllocations();
    if (index < 0) {
      EXPECT_EQ(archive.GetUserCount(), 2);
      EXPECT_EQ(archive.GetCurrentUser(), before);
      EXPECT_EQ(Answer(archive, "FLEN(CRLF)"), "2");
      continue;
    }
    ASSERT_EQ(index, 2);
    EXPECT_EQ(archive.GetCurrentUser(), archive.GetUser(2));
    EXPECT_TRUE(archive.GetCurrentUser()->IsWhole());
    EXPECT_EQ(Answer(archive, "FLEN(CRLF)+FRCOUNT('ZSYSFOLDERS','')"), "8");
    if (made <= n) break;
  }
}

// An archive in use: a user table with rows, results open on the current
// user's list (one showing the table's rows), and a result made before the
// table, read by another, whose references the table's rows take along
// when they go.
void FillForTheEnd(clsArchivio& archive) {
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("T", "Id,Name", "LT", "Id", "Id", clsString(), 2, 0, 0, clsString(), "")));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(archive.Insert(clsString("T"), clsString("Name"),
                               clsString(("'n" + std::to_string(i) + "'").c_str())));
  }
  ASSERT_GE(archive.OpenRowSet(clsString("select * from T"), clsString(), false), 0);
  ASSERT_GE(archive.OpenRowSet(clsString("select * from ZSYSFOLDERS where Code>2"), clsString(),
                               false), 0);
  clsRowSet* table = archive.FindTable(clsString("T"));
  ASSERT_NE(table, nullptr);
  auto* early = new clsRowSet(&archive);
  ASSERT_GE(archive.GetRowSets().Insert(early, 0), 0);
  auto* reader = new clsRowSet(&archive);
  ASSERT_GE(archive.GetRowSets().Add(reader), 0);
  for (int32_t i = 0; i < table->GetRowCount(); i += 3) {
    ASSERT_GE(early->AddRowReference(table->GetRow(i)), 0);
  }
  ASSERT_TRUE(reader->SetSource(early));
  ASSERT_GE(reader->AddRowReference(early->GetRow(1)), 0);
}

// Ending an archive frees and never allocates: a rowset's destructor once
// looked for the references to its rows through a set that it made, and a
// failed allocation there ended the program.
TEST(ArchiveTest, AnArchiveEndsWithoutAllocating) {
  auto* archive = new clsArchivio;
  FillForTheEnd(*archive);
  // Every allocation refused: none may be asked for.
  dovrbase::CountUnmeteredAllocations(0);
  delete archive;
  EXPECT_EQ(dovrbase::StopCountingUnmeteredAllocations(), 0);
}

}  // namespace
}  // namespace velmora
