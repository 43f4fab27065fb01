// Test fixture for statements: a new archive, its results as text, the
// causes of its refusals, and a runner for tables of statements.

#ifndef TESTS_VELMORA_ARCHIVE_SQL_FIXTURE_H_
#define TESTS_VELMORA_ARCHIVE_SQL_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "velmora/archive/archive.h"
#include "velmora/archive/sql/refusal.h"
#include "velmora/archive/sql/sql.h"
#include "velmora/archive/table_def.h"
#include "tests/velmora/test_util.h"

namespace velmora {

// A failed check shows the cause by its text.
inline void PrintTo(SqlRefusal cause, std::ostream* os) { *os << SqlRefusalText(cause); }

}  // namespace velmora

namespace velmora::testing {

// A row of a table of statements: the rows of the statement's result as
// SqlFixture::Rows gives them, or "-1" and the cause it is refused for.
struct StatementCase {
  const char* name;
  const char* statement;
  const char* rows;
  SqlRefusal refusal = SqlRefusal::kNone;
};

// A statement and the cause it is refused for.
struct RefusalCase {
  const char* statement;
  SqlRefusal refusal;
};

class SqlFixture : public ::testing::Test {
 protected:
  // The rows of the statement's result, columns joined by ',' and rows by
  // '|'; "-1" when the statement fails.
  std::string Rows(const std::string& statement) {
    const int32_t handle = archive.OpenRowSet(clsString(statement.c_str()), clsString(), false);
    if (handle < 0) return "-1";
    std::string text = RowsOf(handle);
    EXPECT_EQ(archive.CloseRowSet(handle), 1);
    return text;
  }
  std::string RowsOf(int32_t handle) {
    clsRowSet* rowset = archive.GetRowSet(handle);
    std::string text;
    for (int32_t r = 0; r < rowset->GetRowCount(); ++r) {
      if (r > 0) text += "|";
      for (int32_t c = 0; c < rowset->GetDefinition().columns.GetCount(); ++c) {
        if (c > 0) text += ",";
        text += Str(rowset->GetFieldText(c, r));
      }
    }
    return text;
  }
  // Runs every case through Rows and checks its rows and the cause the
  // archive records: the case's own for a refused statement, none for one
  // that succeeds (after a refusal, too).
  void CheckStatements(std::span<const StatementCase> cases) {
    for (const StatementCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Rows(c.statement), c.rows) << c.statement;
      EXPECT_EQ(archive.GetLastRefusal(), c.refusal) << c.statement;
    }
  }
  // The integer result of the statement, run as OpenRowSet runs it: in a
  // result of its own, inside a scope of its own. refusal takes the cause
  // of a refusal, kNone after a success.
  int32_t Run(const std::string& statement) {
    clsUser* user = archive.GetCurrentUser();
    user->PushScope();
    int32_t result = 0;
    {
      clsSql sql(&archive);
      result = sql.Execute(clsString(statement.c_str()), clsString(), false);
      refusal = sql.GetRefusal();
    }
    user->PopScope();
    return result;
  }
  // Runs every statement through Run: each must fail with -1, for its
  // own cause.
  void CheckRefusals(std::span<const RefusalCase> cases) {
    for (const RefusalCase& c : cases) {
      SCOPED_TRACE(c.statement);
      EXPECT_EQ(Run(c.statement), -1);
      EXPECT_EQ(refusal, c.refusal);
    }
  }
  // A table of the archive with an autoincrement first column.
  clsRowSet* Table(const char* name, const char* columns, const char* types) {
    EXPECT_TRUE(archive.CreateTable(clsTableDef(name, columns, types, "", "", clsString(), 2, 0,
                                                0, clsString(), "")));
    return archive.FindTable(clsString(name));
  }

  clsArchivio archive;
  SqlRefusal refusal = SqlRefusal::kNone;  // of the last Run
};

}  // namespace velmora::testing

#endif  // TESTS_VELMORA_ARCHIVE_SQL_FIXTURE_H_
