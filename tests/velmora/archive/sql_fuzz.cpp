// libFuzzer target over statement text. Each input is cut at line ends
// into statements run one after another on a new default archive with one
// user table T(Code, Name, Price, Day, Tags) of a few rows, so that
// inserts, updates and deletes change what later selects read. Every
// statement must succeed or fail with its result code; the archive's
// tables and handles must stay consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velmora/archive/archive.h"
#include "velmora/archive/table_def.h"

namespace {

using velmora::clsArchivio;
using velmora::clsRowSet;
using velmora::clsString;
using velmora::clsTableDef;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clsArchivio archive;
  archive.CreateTable(clsTableDef("T", "Code,Name,Price,Day,Tags", "LTFDt", "", "", clsString(), 2,
                                  0, 0, clsString(), ""));
  archive.Exec(clsString("insert into T(Name,Price,Day) values('a',1.5,'01/02/2024')"));
  archive.Exec(clsString("insert into T(Name,Price) values('O''Neil',2)"));
  archive.Exec(clsString("insert into T(Name,Price) values('c',-3)"));
  const int32_t tables = archive.GetRowSets().GetCount();

  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const clsString statement(input.substr(start, end - start).c_str());
    const int32_t handle = archive.OpenRowSet(statement, clsString(), false);
    if (handle >= 0) {
      clsRowSet* result = archive.GetRowSet(handle);
      Check(result != nullptr);
      for (archive.MoveFirst(handle); !archive.IsEOF(handle); archive.MoveNext(handle)) {
        for (int32_t c = 0; c < result->GetDefinition().columns.GetCount(); ++c) {
          archive.GetFieldText(handle, c);
        }
      }
      Check(archive.CloseRowSet(handle) == 1);
    }
    archive.QueryInt(statement);
    start = end + 1;
  }
  // Every result was closed; the tables are all still there.
  Check(archive.GetRowSets().GetCount() == tables);
  Check(archive.GetCurrentUser()->GetOpenHandles().GetCount() == 0);
  Check(archive.GetCurrentUser()->GetScopeIndex() == 1);
  return 0;
}
