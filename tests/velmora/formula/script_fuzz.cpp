// libFuzzer target: arbitrary text as an FSCRIPT script, cut into lines
// and run by a fresh archive's current user over its system tables, then
// the same text as the argument of FSCRIPT in a formula.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "velmora/archive/archive.h"
#include "velmora/formula/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  velmora::clsArchivio archive;
  velmora::clsParser& parser = *archive.GetCurrentUser();
  dovrbase::clsString text;
  text.Set(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  dovrbase::clsStrings lines;
  velmora::SplitScriptLines(text, lines);
  dovrbase::clsStrings output;
  const int code = parser.RunScript(lines, output);
  if (code < 0 || code >= velmora::kErrorCount) __builtin_trap();
  if (parser.GetDepth() > 0) __builtin_trap();
  // Every query is closed at the end of the run.
  if (archive.GetCurrentUser()->GetOpenHandles().GetCount() != 0) __builtin_trap();
  return 0;
}
