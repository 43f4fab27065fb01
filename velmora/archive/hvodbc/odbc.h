// The ODBC classes: the statements that the SQL dialect hands on for a
// table linked to an external data source. This system has no ODBC back
// end: a database record only keeps its error text, and every statement
// it is asked to run is refused with the statement's error text recorded
// there. Nothing in this system fills the archive's list of databases; a
// caller may register one, and every statement on a table linked to it is
// then handed here and refused.
//
// clsOdbcDatabase::CreateSql is the one entry; it returns a statement only
// when Execute succeeds (never here), and the caller then owns it.
//
// Thread safety: not synchronised; used on the thread that runs the
// archive.

#ifndef VELMORA_ARCHIVE_HVODBC_ODBC_H_
#define VELMORA_ARCHIVE_HVODBC_ODBC_H_

#include <cstdint>

#include "dovrbase/collection.h"
#include "dovrbase/string.h"

namespace hvodbc {

using dovrbase::clsString;

class clsOdbcDatabase;

// A connection to a data source. None is ever made here: a statement
// holds a null one.
class clsOdbcConnection {
 public:
  virtual ~clsOdbcConnection() = default;
  virtual clsString GetErrorText() const = 0;
};

// A result column of a statement; a statement never gets one.
class clsOdbcColumn {
 public:
  clsString name;
};

// Base of the statement classes.
class clsOdbc {
 public:
  virtual clsString GetError() const { return clsString(); }
  virtual ~clsOdbc() = default;
  virtual bool Execute() = 0;
  virtual void ClearColumns() = 0;
  virtual clsString GetErrorText() const = 0;
};

// One statement on a database.
class clsOdbcSql : public clsOdbc {
 public:
  clsOdbcSql(clsOdbcDatabase* database, clsOdbcConnection* connection, const clsString& query);
  ~clsOdbcSql() override;

  clsOdbcSql(const clsOdbcSql&) = delete;
  clsOdbcSql& operator=(const clsOdbcSql&) = delete;

  // Refuses the statement: false.
  bool Execute() override;
  // Deletes the column objects and leaves their nodes without object.
  void ClearColumns() override;
  // The connection's error text, else the database's, else
  // "uncknow error".
  clsString GetErrorText() const override;

  const clsString& GetQuery() const { return mQuery; }
  dovrbase::clsCollection<clsOdbcColumn>& GetColumns() { return mColumns; }

 private:
  // Status word of the last Execute.
  uint32_t mStatus = 0;
  clsOdbcDatabase* mDatabase;      // not owned
  clsOdbcConnection* mConnection;  // not owned
  clsString mQuery;
  dovrbase::clsCollection<clsOdbcColumn> mColumns{true};
};

// A data-source record, kept by the archive under its name.
class clsOdbcDatabase {
 public:
  clsOdbcDatabase() = default;
  virtual ~clsOdbcDatabase() = default;

  clsOdbcDatabase(const clsOdbcDatabase&) = delete;
  clsOdbcDatabase& operator=(const clsOdbcDatabase&) = delete;

  // A statement of query, or null: the statement is refused and its error
  // text is kept as this database's error text.
  clsOdbcSql* CreateSql(const clsString& query);
  // The error text of the last refused statement.
  virtual clsString GetErrorText() const { return mErrorText; }

 private:
  clsString mErrorText;
};

}  // namespace hvodbc

#endif  // VELMORA_ARCHIVE_HVODBC_ODBC_H_
