// The script interpreter is not built yet: RunScript runs nothing and
// returns error 1 ("Generic error") as the script's last code.

#include "velmora/formula/script.h"

namespace velmora {

int clsParser::RunScript(const clsStrings& /*lines*/, clsStrings& /*output*/) {
  return kErrGeneric;
}

}  // namespace velmora
