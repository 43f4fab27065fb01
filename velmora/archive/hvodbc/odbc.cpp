// The ODBC stand-ins: statements that record an error text and run nothing.

#include "velmora/archive/hvodbc/odbc.h"

#include <new>

#include "dovrbase/meter.h"

namespace hvodbc {

clsOdbcSql::clsOdbcSql(clsOdbcDatabase* database, clsOdbcConnection* connection,
                       const clsString& query)
    : mDatabase(database), mConnection(connection), mQuery(query) {}

clsOdbcSql::~clsOdbcSql() { ClearColumns(); }

// Execute only resets the status word and reports failure, so CreateSql never hands a statement
// back to its caller.
bool clsOdbcSql::Execute() {
  mStatus = 0;
  return false;
}

void clsOdbcSql::ClearColumns() {
  for (int32_t i = 0; i < mColumns.GetCount(); ++i) {
    dovrbase::clsNodo<clsOdbcColumn>* node = mColumns.NodeAt(i);
    if (node == nullptr) continue;
    // The key is copied first so that Set is not handed a reference into the node it rewrites.
    const clsString key = node->GetKey() == nullptr ? clsString() : *node->GetKey();
    node->Set(key, nullptr, false);  // deletes the column when the node owns it
  }
}

clsString clsOdbcSql::GetErrorText() const {
  if (mConnection != nullptr) return mConnection->GetErrorText();
  if (mDatabase != nullptr) return mDatabase->GetErrorText();
  return clsString("uncknow error");
}

clsOdbcSql* clsOdbcDatabase::CreateSql(const clsString& query) {
  // The error text is cleared first, so a text kept below comes from this call's statement.
  mErrorText = clsString();
  clsOdbcSql* sql = dovrbase::NewObject<clsOdbcSql>(this, nullptr, query);
  if (sql == nullptr) return nullptr;
  if (sql->Execute()) return sql;
  // With a null connection, the statement asks this database for its error text, which was just
  // cleared.
  mErrorText = sql->GetErrorText();
  delete sql;
  return nullptr;
}

}  // namespace hvodbc
