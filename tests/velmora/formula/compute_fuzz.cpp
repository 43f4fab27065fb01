// libFuzzer target: arbitrary text as a formula, computed by an archive's
// current user, then the error text. Variables that formulas may name are
// set once.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "velmora/archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static velmora::clsArchivio* archive = [] {
    auto* a = new velmora::clsArchivio();
    velmora::clsFormulaValue v;
    v.SetDouble(2.5);
    a->GetCurrentUser()->SetVariable(dovrbase::clsString("x"), v);
    v.SetText("text");
    a->GetCurrentUser()->SetVariable(dovrbase::clsString("$t.y"), v);
    return a;
  }();
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  velmora::clsParser& parser = *archive->GetCurrentUser();
  dovrbase::clsString formula;
  formula.Set(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  dovrbase::clsString result;
  const int code = parser.Compute(formula, result, (size & 1) != 0);
  dovrbase::clsString message;
  if (parser.GetError(message) != code) __builtin_trap();
  if (code != 0 && result.GetLength() != 0) __builtin_trap();
  if (code < 0 || code > 25) __builtin_trap();
  return 0;
}
