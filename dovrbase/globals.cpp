// Every global object of the base library is defined in this one file.
// C++ constructs the globals of one translation unit in the order of their
// definitions but leaves the order across translation units open, so the
// definitions below stand in construction order; destruction at exit runs
// in reverse. Add a new global at its place in this sequence.

#include "dovrbase/compress.h"
#include "dovrbase/output.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/stdin_thread.h"
#include "dovrbase/string.h"
#include "dovrbase/thread.h"

namespace dovrbase {

// Nothing to attach on Linux; first built, last destroyed.
clsInitThreads gInitThreads;
// Constant-initialised: no buffer, all fields zero before any code runs.
clsString gEmptyString;
// Built from the C string "" (the empty string without buffer).
clsString gEmptyText("");
// The shared packer, deflating at the highest level.
clsCompressLZ gCompress(9);
// The standard-input reader (not running), then the output channel with its
// lock built before it, so that the lock is still there when the channel
// flushes at exit.
clsStdInThread gStdIn;
clsThreadMutex gOutputMutex;
clsTSafeOutput gOutput;
clsThreadMutex gStdInMutex;

namespace {

// Not a library global: built right after gStdInMutex so that its
// destruction stops the reader thread (still running when the program never
// cancelled it) before the mutex that the reader locks is destroyed.
struct StdInReaderStop {
  ~StdInReaderStop() { gStdIn.CancelAndJoin(); }
} gStdInReaderStop;

}  // namespace

// The separator list of the SQL dialect.
clsCStrings gBarList;

}  // namespace dovrbase
