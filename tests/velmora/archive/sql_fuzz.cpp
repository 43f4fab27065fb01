// libFuzzer target over statement text. Each input is cut at line ends
// into statements run one after another as one top-level computation
// under its meter (as a console line that runs them would), on an
// archive with a user table T(Code, Name, Price, Day, Tags) of thousands
// of rows and a user with thousands of variables, options and macros
// (tests/velmora/full_archive.h), so that inserts, updates and deletes
// change what later selects read. Every statement must
// succeed or fail with its result code; the archive's tables and handles
// must stay consistent. Every few hundred inputs the archive is built
// anew. The computation's CPU time is checked against the units its meter
// charged (tests/velmora/fuzz_clock.h): an input slow for its units traps.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dovrbase/meter.h"
#include "tests/velmora/full_archive.h"
#include "tests/velmora/fuzz_clock.h"
#include "velmora/archive/archive.h"
#include "velmora/formula/limits.h"

namespace {

using velmora::clsArchivio;
using velmora::clsRowSet;
using velmora::clsString;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Runs each line of input as a statement, and reads every field of every
// row a select gives, all as one top-level computation under its meter.
void RunStatements(clsArchivio& archive, const std::string& input) {
  const dovrbase::clsTopMeter top(velmora::kMeterLimits);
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static clsArchivio* full = nullptr;
  static int uses = 0;
  if (full == nullptr || ++uses == 256) {
    delete full;
    full = new clsArchivio();
    velmora::FillArchive(*full);
    full->Exec(clsString("insert into T(Name,Price) values('O''Neil',2)"));
    uses = 0;
  }
  clsArchivio& archive = *full;
  const int32_t tables = archive.GetRowSets().GetCount();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const velmora::clsWorkClock clock;
  RunStatements(archive, input);
  clock.Check(size);
  // Every result was closed; the tables are all still there.
  Check(archive.GetRowSets().GetCount() == tables);
  Check(archive.GetCurrentUser()->GetOpenHandles().GetCount() == 0);
  Check(archive.GetCurrentUser()->GetScopeIndex() == 1);
  return 0;
}
