// Every bound of the formula language in one place, each with its reason.
// A formula that would need more fails with an error code; nothing is
// written past a table and no value is dropped silently.

#ifndef VELMORA_FORMULA_LIMITS_H_
#define VELMORA_FORMULA_LIMITS_H_

#include <cstdint>

#include "dovrbase/meter.h"

namespace velmora {

// Slots in the value pool of one expression state. One slot above the top
// of the stack is always free, because a function applied without
// arguments writes its result there.
constexpr int32_t kStackSlots = 512;

// Values the stack may hold: one less than the slots, so the free slot
// above the top always exists. A formula that pushes more (SUM over 600
// arguments) fails with error 6 instead of losing a value.
constexpr int32_t kMaxValues = kStackSlots - 1;

// Pending operators of one expression state. Parentheses and functions
// stack their entries, so deep nesting fills the table; a formula that
// needs more fails with error 5 instead of writing past it.
constexpr int32_t kMaxPending = 512;

// Deepest nesting of expression states: macros, FEXECUTE, scripts and
// SQL statements call back into the parser, and a macro may name itself;
// beyond this PushState refuses and the evaluation fails with error 1
// instead of exhausting the thread's stack.
constexpr int32_t kMaxNesting = 200;

// ---- The meter of one top-level computation ----
// Work is counted in units, charged where the work is done, never read
// from a clock: a line on an archive meets a limit at the same point on
// any machine. The costs below were set from lines of every kind of work
// (macros, FEXECUTE lines, fills, list functions, sorts, variables,
// options, macros, queries, joins) so that a unit is at most about a
// nanosecond of this machine's time, whichever kind of work spends it; a computation that spends kWorkBudget
// fails with kErrWorkBudget, one whose texts would hold more than
// kMemoryBudget bytes at once fails with kErrMemoryBudget. Either way the
// console goes on and its next line has the whole allowance. kMaxNesting
// bounds only the depth: a macro that calls itself twice would make 2^200
// calls, a fill in a loop copies gigabytes, a join of a table with itself
// eight times makes millions of rows.

// Units one top-level computation may spend: the costliest line that
// spends it ends within about 0.3 s, and the busiest lines that must still
// complete (80,000 macros or 100,000 variables added by FEXECUTE lines, a
// sort of 100,000 distinct items) need half to two thirds of it.
constexpr int64_t kWorkBudget = 250000000;

// Bytes the texts of one computation may hold at once (values on the
// stacks, variables it sets, script output, results and pending writes):
// sixteen texts of the largest length, well below a gigabyte.
constexpr int64_t kMemoryBudget = int64_t{256} << 20;

// One nested evaluation (a macro, an FEXECUTE line, an FANY item, a
// script statement's formula, a statement's filter): a pushed state and
// the start of a scan; the formula's bytes and applications cost apart.
constexpr int64_t kCostEvaluation = 40;

// One expression state pushed a level deeper (a macro, an FANY item, a
// script statement): a state is some 30 KB, so a chain of them runs out
// of the cache and costs several times a scan.
constexpr int64_t kCostPush = 300;

// One operator or function applied, beyond the bytes it copies.
constexpr int64_t kCostApplication = 50;

// Bytes of text copied, allocated or examined (compared, searched,
// converted) for one unit.
constexpr int64_t kBytesPerWorkUnit = 4;

// One comparison of a sort (of list items, keys or rows), besides the
// bytes it reads: the items of a long list lie scattered in memory, so a
// comparison costs a few cache misses, some 40 ns for a list of 100,000
// names.
constexpr int64_t kCostComparison = 40;

// One text buffer made (an item cut from a list, a copy, a result), or a
// text set in a buffer it already had, besides its bytes: an allocation
// and, later, its free, or the loop that cut the item.
constexpr int64_t kCostBuffer = 50;

// One byte read from a file (FTEXT): a read from a kernel file such as
// /proc/self/pagemap costs up to about 1.5 ns a byte, so a read costs two
// units a byte, charged before it starts.
constexpr int64_t kCostFileByte = 2;

// One trip of a loop whose trip count depends on its input (an item of a
// list, an argument, a line, a token, a tree node), beside what its body
// charges for the texts it makes and examines: the loop's own test, step
// and bookkeeping, about a nanosecond. A refused trip ends its loop
// (trips.h).
constexpr int64_t kCostTrip = 1;

// A match a replacement finds (FSUBST, FONLYONE), beside the bytes it
// examines and copies: its search restarted, the text before it and its
// replacement appended, each a call that costs more than the bytes it
// moves (one or two, for a text of one character replaced by another):
// some 25 nanoseconds a match in a text of 16 MB, where a replacement of
// 9 million matches still fits in the budget.
constexpr int64_t kCostMatch = 20;

// One variable FVARNAMES visits: a step through the name tree, whose nodes
// lie apart in memory, and the name's test against the filter beside the
// bytes it examines (charged apart): 30 to 50 nanoseconds a name in a
// scope of 100,000 names.
constexpr int64_t kCostNameVisited = 40;

// One key FNOREP enters in its map of kept keys and its kept list, beside
// the trip of its item: the map's node and the list's entry are made
// outside the text buffers the meter charges and lie scattered in memory;
// some 300 ns a key in a list of 100,000 distinct names.
constexpr int64_t kCostKeyEntered = 300;

// One pass of an expression tree's parse (FPARSE): it makes up to two
// nodes, each an object with its own list of children, allocated and
// later freed outside the text buffers the meter charges, and the names
// listed from them; about two tenths of a microsecond beside the texts it
// copies.
constexpr int64_t kCostTreePass = 200;

// The meter's limits as the base library's meter takes them.
constexpr dovrbase::clsMeter::Limits kMeterLimits = {
    kWorkBudget, kMemoryBudget, kBytesPerWorkUnit, kCostComparison, kCostBuffer, kCostFileByte};

// Longest text a formula builds (concatenation, fills, joins): a few
// operators doubling a text would otherwise exhaust memory; an operation
// whose result would be longer gives an error value.
constexpr int32_t kMaxTextLength = 16 * 1024 * 1024;

// Largest file FTEXT reads whole: the file becomes one text value, so it
// obeys the same bound as any text built.
constexpr int32_t kMaxFileLength = kMaxTextLength;

// Statements one run of an FSCRIPT script executes before it stops: a
// script that loops for ever would otherwise hold its thread for ever. A
// statement that opens a query costs a few microseconds, so a loop that
// reopens its query reaches this bound in well under a second.
constexpr int32_t kMaxScriptSteps = 100000;

// Most items one list function (FSUM, FMUL, FNOREP, FSORT, FANY) works on:
// each item costs a node or an entry of a working list, so a text of
// millions of separators would otherwise cost gigabytes; a longer list
// gives an error value.
constexpr int32_t kMaxListItems = 1 << 20;

// Deepest expression tree FPARSE builds: every walk of a tree recurses
// once per level, so a long operator chain or deep parentheses would
// otherwise exhaust the thread's stack; a deeper tree makes Parse fail.
constexpr int32_t kMaxTreeDepth = 1000;

// Most nodes one tree Parse makes (about 100 bytes each): a formula far
// longer than any written by hand is refused instead of filling memory.
constexpr int32_t kMaxTreeNodes = 1 << 16;

// Characters reserved for the query text that the table functions build,
// once per function application.
constexpr int32_t kQueryReserve = 8192;

}  // namespace velmora

#endif  // VELMORA_FORMULA_LIMITS_H_
