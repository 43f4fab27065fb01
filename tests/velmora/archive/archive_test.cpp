// The archive frame: its users, their variables and its identity.

#include "velmora/archive/archive.h"

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "tests/velmora/test_util.h"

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

}  // namespace
}  // namespace velmora
