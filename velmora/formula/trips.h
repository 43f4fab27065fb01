// ChargeTrip: the one test every loop of the formula language makes whose
// trip count depends on its input (the items of a list, the arguments of
// a call, the lines of FEXECUTE and of a script, the names FVARNAMES
// visits, the passes of a scan or a tree parse). Each trip charges the
// installed meter (dovrbase/meter.h) before its body runs, and the loop
// ends at the first trip refused, with the meter's error: under a spent
// meter every text buffer is refused, so a loop that ran on would only
// burn time on texts it can no longer make.
//
// The trips refused on a thread are counted (TripsRefused), a profiler's
// view like dovrbase::TopWorkCharged: a loop that stops at its refusal
// adds one, so a computation cut short adds about one a level of the
// loops it was in, however long their inputs.
//
// Thread safety: the count and the meter are the calling thread's.

#ifndef VELMORA_FORMULA_TRIPS_H_
#define VELMORA_FORMULA_TRIPS_H_

#include <cstdint>

#include "dovrbase/meter.h"
#include "velmora/formula/limits.h"

namespace velmora {

inline thread_local int64_t tTripsRefused = 0;

// Charges one trip of units (kCostTrip unless the loop's trip has a named
// cost of its own); false, the trip refused, once the meter is spent.
// Without an installed meter every trip is free.
inline bool ChargeTrip(int64_t units = kCostTrip) {
  if (dovrbase::ChargeWork(units)) return true;
  ++tTripsRefused;
  return false;
}

// Trips refused on the calling thread so far.
inline int64_t TripsRefused() { return tTripsRefused; }

}  // namespace velmora

#endif  // VELMORA_FORMULA_TRIPS_H_
