// Table searches, row counts and sheet ranges: not built yet. Every function of this family fails with error 1
// ("Generic error") at its position, never with a wrong value.

#include "velmora/formula/functions/functions.h"

namespace velmora {

int CallTableSearch(clsCall& call) { return call.Fail(kErrGeneric); }

}  // namespace velmora
