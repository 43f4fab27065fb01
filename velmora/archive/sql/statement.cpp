// The statement entry of the dialect and the data-source check.

#include "velmora/archive/sql/sql.h"

#include <atomic>
#include <memory>
#include <new>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/hvodbc/odbc.h"

namespace velmora {

namespace {

// Live clsSql objects of every archive of the process.
std::atomic<uint32_t> gLiveSql{0};

// The meter of the statement running outside any computation on this
// thread (null: none), which its formulas do not run under.
thread_local dovrbase::clsMeter* tOwnMeter = nullptr;

// The meter a statement runs under: the computation's, or, for a
// statement run outside any computation, one of its own whose limits are
// never met. It charges nothing that could stop the statement; it is there
// so that an allocation that fails on the way spends it, as it spends a
// computation's meter, and the statement fails whole at its checks of the
// meter rather than go on with a text the machine refused (a where clause
// lost would delete every row, a value lost store an empty cell).
class StatementMeter {
 public:
  StatementMeter()
      : mOwn({INT64_MAX, INT64_MAX, 1, 0, 0, 0}),
        mOuter(tOwnMeter),
        mScope(dovrbase::CurrentMeter() != nullptr ? dovrbase::CurrentMeter() : &mOwn) {
    if (dovrbase::CurrentMeter() == &mOwn) tOwnMeter = &mOwn;
  }
  ~StatementMeter() { tOwnMeter = mOuter; }
  StatementMeter(const StatementMeter&) = delete;
  StatementMeter& operator=(const StatementMeter&) = delete;

  // Why a statement fails whose meter is spent: its computation's
  // allowance, or, under a meter of its own, the memory.
  SqlRefusal Cause() const {
    return dovrbase::CurrentMeter() == &mOwn ? SqlRefusal::kOutOfMemory : SqlRefusal::kMeterSpent;
  }

 private:
  dovrbase::clsMeter mOwn;
  dovrbase::clsMeter* mOuter;
  dovrbase::clsMeterScope mScope;
};

}  // namespace

uint32_t LiveSqlCount() { return gLiveSql; }

clsSql::clsSql(clsArchivio* archive) : clsRowSet(archive) { ++gLiveSql; }

clsSql::~clsSql() { --gLiveSql; }

int32_t clsSql::Execute(const clsString& statement, const clsString& /*unused*/, bool firstOnly) {
  mRefusal = SqlRefusal::kNone;
  const StatementMeter meter;
  if (!dovrbase::ChargeWork(kCostStatement)) return Refuse(SqlRefusal::kMeterSpent);
  clsString text;
  text.Set(statement.GetBuffer(), statement.GetLength(), 3);
  if (text.GetLength() == 0) {
    return Refuse(dovrbase::MeterSpent() ? meter.Cause() : SqlRefusal::kUnknownStatement);
  }
  const char kind = *text.CharAt(0) | 0x20;
  int32_t result = -1;
  // A standard container that could not grow fails the statement as any
  // refused allocation does, before it has changed anything.
  try {
    switch (kind) {
      case 'd': result = Delete(text); break;
      case 'i': result = Insert(text); break;
      case 's': result = Select(text, false, firstOnly); break;
      case 'u': result = Update(text); break;
      default: return Refuse(SqlRefusal::kUnknownStatement);
    }
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    result = -1;
  }
  // With the meter spent, a buffer refused on the way may have made any
  // failure, and may have left a select's copies or names empty. The
  // statements that change tables do so only after their last check, so
  // a success of theirs stands.
  if ((result < 0 || kind == 's') && dovrbase::MeterSpent()) return Refuse(meter.Cause());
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
  {
    // Under a statement's own meter, whose limits are never met, the
    // formula runs under an allowance of its own, as it would outside the
    // statement.
    const dovrbase::clsMeterScope allowance(
        dovrbase::CurrentMeter() == tOwnMeter ? nullptr : dovrbase::CurrentMeter());
    code = user.ComputeCode(formula, value, flag, false);
  }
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
