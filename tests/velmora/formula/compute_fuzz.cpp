// libFuzzer target: arbitrary text as a formula, computed by an archive's
// current user, then the error text. Before each input the user's variables
// and macros start afresh (with two variables that formulas may name), and
// every few thousand inputs the archive itself is built anew, so what
// formulas leave behind (variables, macros, options, rows added by
// statements) neither piles up over a long run nor steers many later inputs.
// Building an archive per input would be cleaner but costs most of the run.
// The computation's CPU time is checked against the units its meter
// charged (tests/velmora/fuzz_clock.h): an input slow for its units traps.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "tests/velmora/fuzz_clock.h"
#include "velmora/archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static velmora::clsArchivio* archive = nullptr;
  static int uses = 0;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  if (archive == nullptr || ++uses == 4096) {
    delete archive;
    archive = new velmora::clsArchivio();
    uses = 0;
  }
  velmora::clsParser& parser = *archive->GetCurrentUser();
  parser.ResetVariables();
  parser.GetMacros().Clear();
  velmora::clsFormulaValue v;
  v.SetDouble(2.5);
  parser.SetVariable(dovrbase::clsString("x"), v);
  v.SetText("text");
  parser.SetVariable(dovrbase::clsString("$t.y"), v);
  dovrbase::clsString formula;
  formula.Set(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  dovrbase::clsString result;
  const velmora::clsWorkClock clock;
  const int code = parser.Compute(formula, result, (size & 1) != 0);
  clock.Check(size);
  dovrbase::clsString message;
  if (parser.GetError(message) != code) __builtin_trap();
  if (code != 0 && result.GetLength() != 0) __builtin_trap();
  if (code < 0 || code >= velmora::kErrorCount) __builtin_trap();
  return 0;
}
