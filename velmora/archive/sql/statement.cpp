// The statement entry of the dialect and the data-source check.

#include "velmora/archive/sql/sql.h"

#include <atomic>

#include "velmora/archive/archive.h"

namespace velmora {

namespace {

// Live clsSql objects of every archive of the process.
std::atomic<uint32_t> gLiveSql{0};

}  // namespace

uint32_t LiveSqlCount() { return gLiveSql; }

clsSql::clsSql(clsArchivio* archive) : clsRowSet(archive) { ++gLiveSql; }

clsSql::~clsSql() { --gLiveSql; }

int32_t clsSql::Execute(const clsString& statement, const clsString& /*unused*/, bool firstOnly) {
  clsString text;
  text.Set(statement.GetBuffer(), statement.GetLength(), 3);
  if (text.GetLength() == 0) return -1;
  switch (*text.CharAt(0) | 0x20) {
    case 'd': return Delete(text);
    case 'i': return Insert(text);
    case 's': return Select(text, false, firstOnly);
    case 'u': return Update(text);
    default: return -1;
  }
}

bool clsSql::PassToOdbc(const clsString& statement, int32_t wordIndex) {
  int32_t position = 0;
  clsString name = statement.Word(position, wordIndex);
  name.CutAtSeparator('(');
  if (name.GetLength() == 0) return false;
  clsRowSet* table = GetArchive()->FindTable(name);
  if (table == nullptr || !SetSource(table)) return false;
  if (table->GetDefinition().dataSource.GetLength() == 0) return false;
  // A linked table: the statement belongs to its data source. None is
  // registered (FindOdbcDatabase), so the statement goes on here and is
  // refused where it reads or writes the table.
  return GetArchive()->FindOdbcDatabase(table->GetDefinition().dataSource) != nullptr;
}

}  // namespace velmora
