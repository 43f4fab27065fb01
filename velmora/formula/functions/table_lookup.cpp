// Table lookup functions: not built yet. Every function of this family fails with error 1
// ("Generic error") at its position, never with a wrong value.

#include "velmora/formula/functions/functions.h"

namespace velmora {

int CallTableLookup(clsCall& call) { return call.Fail(kErrGeneric); }

}  // namespace velmora
