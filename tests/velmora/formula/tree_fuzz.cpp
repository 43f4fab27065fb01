// libFuzzer target: arbitrary text parsed into an expression tree, reduced
// and rendered into its names, as FPARSE does.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "velmora/formula/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  dovrbase::clsString text;
  text.Set(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  velmora::clsOperTree tree;
  const bool parsed = tree.Parse(text, (size & 1) != 0);
  if (!parsed && tree.GetRoot().GetCount() != 0) __builtin_trap();
  dovrbase::clsStrings names;
  if (tree.Render(names) != names.GetCount()) __builtin_trap();
  return 0;
}
