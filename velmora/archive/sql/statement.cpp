// The statement entry of the dialect and the data-source check.

#include "velmora/archive/sql/sql.h"

#include <atomic>
#include <memory>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/hvodbc/odbc.h"

namespace velmora {

namespace {

// Live clsSql objects of every archive of the process.
std::atomic<uint32_t> gLiveSql{0};

}  // namespace

uint32_t LiveSqlCount() { return gLiveSql; }

clsSql::clsSql(clsArchivio* archive) : clsRowSet(archive) { ++gLiveSql; }

clsSql::~clsSql() { --gLiveSql; }

int32_t clsSql::Execute(const clsString& statement, const clsString& /*unused*/, bool firstOnly) {
  mRefusal = SqlRefusal::kNone;
  if (!dovrbase::ChargeWork(kCostStatement)) return Refuse(SqlRefusal::kMeterSpent);
  clsString text;
  text.Set(statement.GetBuffer(), statement.GetLength(), 3);
  if (text.GetLength() == 0) {
    return Refuse(dovrbase::MeterSpent() ? SqlRefusal::kMeterSpent
                                         : SqlRefusal::kUnknownStatement);
  }
  const char kind = *text.CharAt(0) | 0x20;
  int32_t result = -1;
  switch (kind) {
    case 'd': result = Delete(text); break;
    case 'i': result = Insert(text); break;
    case 's': result = Select(text, false, firstOnly); break;
    case 'u': result = Update(text); break;
    default: return Refuse(SqlRefusal::kUnknownStatement);
  }
  // With the meter spent, a buffer refused on the way may have made any
  // failure, and may have left a select's copies or names empty. The
  // statements that change tables do so only after their last check, so
  // a success of theirs stands.
  if ((result < 0 || kind == 's') && dovrbase::MeterSpent()) {
    return Refuse(SqlRefusal::kMeterSpent);
  }
  return result;
}

SqlRefusal clsSql::ComputeFormula(clsUser& user, const clsString& formula, bool flag,
                                  clsString& value, int& code) {
  const clsNestedState state(user);
  if (!state.pushed()) {
    value = "";
    code = kErrGeneric;
    return dovrbase::MeterSpent() ? SqlRefusal::kMeterSpent : SqlRefusal::kNestedTooDeep;
  }
  code = user.ComputeCode(formula, value, flag, false);
  return IsMeterError(code) || dovrbase::MeterSpent() ? SqlRefusal::kMeterSpent
                                                       : SqlRefusal::kNone;
}

bool clsSql::PassToOdbc(const clsString& statement, int32_t wordIndex, int32_t& result) {
  int32_t position = 0;
  clsString name = statement.Word(position, wordIndex);
  name.CutAtSeparator('(');
  if (name.GetLength() == 0) return false;
  clsRowSet* table = GetArchive()->FindTable(name);
  if (table == nullptr || !SetSource(table)) return false;
  if (table->GetDefinition().dataSource.GetLength() == 0) return false;
  // A linked table: the statement belongs to its data source. Without a
  // registered one it goes on here and is refused where it reads or
  // writes the table.
  GetRows().DeleteAll();
  result = HandToDataSource(table->GetDefinition(), statement);
  if (result < 0) Refuse(SqlRefusal::kRefusedBySource);
  return result != 0;
}

int32_t clsSql::HandToDataSource(const clsTableDef& definition, const clsString& query) {
  hvodbc::clsOdbcDatabase* database = GetArchive()->FindOdbcDatabase(definition.dataSource);
  if (database == nullptr) return 0;
  // A statement comes back only when the source ran it; nothing here reads
  // its columns.
  const std::unique_ptr<hvodbc::clsOdbcSql> taken(database->CreateSql(query));
  return taken != nullptr ? 1 : -1;
}

SqlRefusal clsSql::DataSourceRefusal(int32_t handed) {
  if (handed == 0) return SqlRefusal::kNoDataSource;
  return handed < 0 ? SqlRefusal::kRefusedBySource : SqlRefusal::kLinkedRowsUnread;
}

}  // namespace velmora
