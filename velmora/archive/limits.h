// Every fixed bound of the archive in one place, each with its reason. A
// statement, file or cell that would need more is refused (a -1 or false
// result, or the cell unchanged); nothing is written past an array.

#ifndef VELMORA_ARCHIVE_LIMITS_H_
#define VELMORA_ARCHIVE_LIMITS_H_

#include <cstdint>

namespace velmora {

// Entries of each of the three arrays of a where program: operands,
// comparison flags and connectors. The arrays are fixed so that compiling
// a clause allocates nothing; a clause that needs more is refused, and a
// statement this long is not a query anyone writes by hand.
constexpr int32_t kProgramEntries = 2048;

// Most elements a list cell holds. Lists carry column and row widths of a
// sheet; a wild element index or a corrupt count must not make a cell
// allocate millions of elements, so setters and readers refuse beyond this.
constexpr int32_t kMaxListCount = 1 << 20;

// Lines the log holds; the oldest goes first, so a long run keeps its
// memory.
constexpr int32_t kMaxLogLines = 101;

// Names tried for the new file of a save (name + ".~tmp", ".~tmp1", ...)
// before the save gives up: names that leftovers of earlier saves hold are
// skipped, but a folder where every name is taken must not loop for ever.
constexpr int32_t kTemporaryNames = 100;

// ---- Rows and the meter ----
// The scans, joins and statements charge the meter of the computation
// that runs them (dovrbase/meter.h; its units are about a nanosecond of
// this machine's time); without an installed meter they are free. A spent
// meter stops a scan where it is and fails its statement (kMeterSpent),
// which then changes nothing.

// One statement run: its text cut into sections, its table looked up and
// its result made and entered in the rowset list, about four microseconds
// before any row is read; the items of its lists are charged apart
// (kCostListItem, kCostToken).
constexpr int64_t kCostStatement = 4000;

// One row a scan visits (a where test, a seek, a row search): about what
// the test of one row of a where clause costs.
constexpr int64_t kCostRowVisited = 10;

// One row a select or a join adds to its result: a row reference made
// and listed, beside the visit that found it.
constexpr int64_t kCostRowProduced = 50;

// One cell a join row copies: each row of a join is a copy of the cells
// of both sides, every cell an object made anew and freed with the
// result, so a wide join costs by its width (a join of four-column tables
// measures about 0.8 us a row, sorts included).
constexpr int64_t kCostCellCopied = 200;

// One name of a list a statement reads and enters in a list of its own: a
// column of its select list, order list or insert, an assignment of an
// update, a key pair or joined column of a join. The name is cut, looked
// up and entered (a result column is three heap objects and its element
// and column numbers two more), beside the texts it copies and the bytes
// it examines, which are charged apart: some 250 nanoseconds in a list of
// thousands, whose objects no longer fit the cache.
constexpr int64_t kCostListItem = 250;

// One name looked up in a column index (clsColumnList, table_def.h): its
// hash, a probe of the index and the comparison that confirms a match,
// whose bytes are charged apart; in an index of thousands of columns the
// probe and the key it compares miss the cache, some 20 nanoseconds.
constexpr int64_t kCostNameLookup = 20;

// One token of a text a statement cuts and reads (a token of a where
// clause, a word of a join, an item of a link list) or one column a row
// binds as a variable: the loop's own step and tests, beside the copy the
// token or the binding is, which is charged apart.
constexpr int64_t kCostToken = 10;

// One comparison a where program runs on a row, beside what comparing the
// cells costs: reading its operands and flags and combining the result.
// The row's visit (kCostRowVisited) pays for a clause of one or two.
constexpr int64_t kCostConditionTested = 3;

// One key cell a sort takes from a row (select.cpp, clsSortKeys): the
// cell found and its code or lowered text made, beside the text's bytes.
constexpr int64_t kCostKeyTaken = 10;

// One key column a sort compares beyond the first of a comparison (whose
// cost is the comparison's own), beside the bytes of a text key: a sort
// on many equal keys compares them all.
constexpr int64_t kCostKeyCompared = 2;

// One pair of elements a comparison of two list cells compares, beside
// the bytes of text elements.
constexpr int64_t kCostElementCompared = 2;

// One element a list cell grows by or copies (a setter beyond its end, a
// clone): a heap object made and its slot filled, some thirty
// nanoseconds; and the bytes it holds against the memory meter until its
// computation ends (an estimate: the object and its slot).
constexpr int64_t kCostElementAdded = 30;
constexpr int64_t kElementBytes = 40;

// One row a search for a row by its address passes (a formula cell
// binding its own row): a pointer read and compared.
constexpr int64_t kCostRowPassed = 1;

// Bytes a row added to a result or table holds against the meter of the
// computation that adds it (the memory meter, kMemoryBudget): its object
// and its slot in the row list, and for a row of its own each cell's
// object. Estimates of the same order as the objects, so that rows count
// with the texts they hold.
constexpr int64_t kRowBytes = 64;
constexpr int64_t kCellBytes = 48;

// Rows one result may hold: a join of a few small tables multiplies
// their rows, and every row of a result is an object of its own (a join
// row a copy of its cells, hundreds of bytes), so a result of more rows
// fails its statement (kTooManyRows) instead of taking gigabytes; a
// select of every row of a table of a million rows still fits.
constexpr int32_t kMaxResultRows = 1 << 20;

// Times a save moves aside a file that another program's save put under
// the name since its own last move, before it gives up: each such file
// means another save succeeded, so only programs that save without pause
// could use them up, and a save must not wait on them for ever.
constexpr int32_t kPlaceAttempts = 100;

// The longest counted text an archive file may hold is the base library's
// clsString::kMaxCountedLength, 0xA00000 bytes: every counted text of the
// file is read through clsString::ReadCounted, which throws above it, so a
// corrupt length cannot make the reader allocate gigabytes.

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_LIMITS_H_
