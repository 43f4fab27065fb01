// The ODBC classes refuse every statement and say why.

#include <gtest/gtest.h>

#include <string>

#include "velmora/archive/archive.h"
#include "velmora/archive/hvodbc/odbc.h"
#include "tests/velmora/test_util.h"

namespace hvodbc {
namespace {

using velmora::Str;

class Connection : public clsOdbcConnection {
 public:
  clsString GetErrorText() const override { return clsString("link down"); }
};

// A database that reports an error text of its own.
class Database : public clsOdbcDatabase {
 public:
  clsString GetErrorText() const override { return clsString("no driver"); }
};

TEST(Odbc, EveryStatementIsRefused) {
  clsOdbcDatabase database;
  EXPECT_EQ(database.CreateSql(clsString("select * from T")), nullptr);
  EXPECT_EQ(Str(database.GetErrorText()), "");  // what the statement reported: the database's text

  clsOdbcSql statement(nullptr, nullptr, clsString("select 1"));
  EXPECT_FALSE(statement.Execute());
  EXPECT_EQ(Str(statement.GetQuery()), "select 1");
  EXPECT_EQ(Str(statement.GetError()), "");
}

TEST(Odbc, TheErrorTextComesFromTheConnectionThenTheDatabase) {
  Connection connection;
  Database database;
  EXPECT_EQ(Str(clsOdbcSql(&database, &connection, clsString("q")).GetErrorText()), "link down");
  EXPECT_EQ(Str(clsOdbcSql(&database, nullptr, clsString("q")).GetErrorText()), "no driver");
  EXPECT_EQ(Str(clsOdbcSql(nullptr, nullptr, clsString("q")).GetErrorText()), "uncknow error");
}

TEST(Odbc, ClearColumnsDeletesTheColumnsAndKeepsTheNodes) {
  clsOdbcSql statement(nullptr, nullptr, clsString("q"));
  statement.GetColumns().Add(clsString("a"), new clsOdbcColumn);
  statement.GetColumns().Add(clsString("b"), new clsOdbcColumn);
  statement.ClearColumns();
  ASSERT_EQ(statement.GetColumns().GetCount(), 2);
  EXPECT_EQ(statement.GetColumns().ItemAt(0), nullptr);
  EXPECT_EQ(statement.GetColumns().ItemAt(1), nullptr);
  EXPECT_EQ(Str(*statement.GetColumns().NodeAt(1)->GetKey()), "b");
}

// The archive finds a database record by name once one is registered;
// nothing in the system registers one.
TEST(Odbc, TheArchiveFindsRegisteredDatabasesOnly) {
  velmora::clsArchivio archive;
  EXPECT_EQ(archive.FindOdbcDatabase(clsString("Remote")), nullptr);
  auto* database = new clsOdbcDatabase;
  archive.GetOdbcDatabases().Add(clsString("Remote"), database);
  EXPECT_EQ(archive.FindOdbcDatabase(clsString("Remote")), database);
  EXPECT_EQ(archive.FindOdbcDatabase(clsString("Other")), nullptr);
  EXPECT_EQ(archive.FindOdbcDatabase(clsString()), nullptr);
}

}  // namespace
}  // namespace hvodbc
