// libFuzzer target: arbitrary text as an FSCRIPT script, cut into lines
// and run by the current user of an archive that holds thousands of rows,
// variables, options and macros (tests/velmora/full_archive.h), as one
// computation under its meter. Every few hundred inputs the archive is built
// anew, so that what scripts leave behind neither piles up nor steers many
// later inputs. The run's CPU time is checked against the units its meter
// charged (tests/velmora/fuzz_clock.h): an input slow for its units traps.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "tests/velmora/full_archive.h"
#include "tests/velmora/fuzz_clock.h"
#include "velmora/archive/archive.h"
#include "velmora/formula/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static velmora::clsArchivio* archive = nullptr;
  static int uses = 0;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  if (archive == nullptr || ++uses == 256) {
    delete archive;
    archive = new velmora::clsArchivio();
    velmora::FillArchive(*archive);
    uses = 0;
  }
  velmora::clsParser& parser = *archive->GetCurrentUser();
  dovrbase::clsString text;
  text.Set(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  dovrbase::clsStrings lines;
  velmora::SplitScriptLines(text, lines);
  dovrbase::clsStrings output;
  const velmora::clsWorkClock clock;
  const int code = parser.RunScript(lines, output);
  clock.Check(size);
  if (code < 0 || code >= velmora::kErrorCount) __builtin_trap();
  if (parser.GetDepth() > 0) __builtin_trap();
  // Every query is closed at the end of the run.
  if (archive->GetCurrentUser()->GetOpenHandles().GetCount() != 0) __builtin_trap();
  return 0;
}
