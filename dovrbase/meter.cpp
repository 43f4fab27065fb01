// The per-thread installed meter.

#include "dovrbase/meter.h"

namespace dovrbase {

namespace {

thread_local clsMeter* tInstalled = nullptr;

}  // namespace

clsMeter* CurrentMeter() { return tInstalled; }

clsMeterScope::clsMeterScope(clsMeter* meter) : mPrevious(tInstalled) { tInstalled = meter; }

clsMeterScope::~clsMeterScope() { tInstalled = mPrevious; }

}  // namespace dovrbase
