// Meters for the data library's tests: kAmple, a limit no test reaches,
// and MeterLimits, the console's costs under the given limits of work and
// memory.

#ifndef TESTS_VELMORA_METER_LIMITS_H_
#define TESTS_VELMORA_METER_LIMITS_H_

#include <cstdint>

#include "dovrbase/meter.h"
#include "velmora/formula/limits.h"

namespace velmora {

constexpr int64_t kAmple = int64_t{1} << 40;

inline dovrbase::clsMeter::Limits MeterLimits(int64_t work, int64_t memory) {
  return {work, memory, kBytesPerWorkUnit, kCostComparison, kCostBuffer, kCostFileByte};
}

}  // namespace velmora

#endif  // TESTS_VELMORA_METER_LIMITS_H_
