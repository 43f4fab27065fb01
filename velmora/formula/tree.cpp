// Expression trees: not built yet (see tree.h).

#include "velmora/formula/tree.h"
