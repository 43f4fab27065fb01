// Why the SQL dialect refused a statement. A refused statement keeps its
// failure value (-1, or -3 for a joined table without "on"); the cause is
// recorded beside it, for a caller or a test to read: clsSql::GetRefusal
// for the statement its result ran, clsArchivio::GetLastRefusal for the
// last statement the archive opened. SqlRefusalText names each cause in
// a few words for diagnosis; nothing shows it to the user.
//
// Thread safety: constant data and a pure function.

#ifndef VELMORA_ARCHIVE_SQL_REFUSAL_H_
#define VELMORA_ARCHIVE_SQL_REFUSAL_H_

#include <cstddef>
#include <cstdint>

namespace velmora {

enum class SqlRefusal : uint8_t {
  kNone,               // not refused
  kUnknownStatement,   // empty, or not a select, insert, update or delete
  kBadOpening,         // does not open with its keywords as written ("inserted into")
  kMissingSection,     // a section the statement needs is missing or empty
  kKeywordOutOfPlace,  // a keyword inside another section
  kEmptyWhere,         // "where" without a clause
  kTextAfterEnd,       // text after the closing parenthesis of an insert
  kDeleteWithHaving,   // a delete would ignore its having part
  kUnknownTable,
  kSourceLoop,         // the table reads from the result itself
  kUnknownColumn,      // in the column list, where clause, order list or join keys
  kBadElement,         // "name[n]" with n outside 0 to INT32_MAX
  kBadRowId,           // a DummyROWID value outside 0 to UINT32_MAX
  kEqualWithMatch,     // "=" together with "#" or "%" in one comparison
  kIncompleteClause,   // a comparison or connector of the where clause lacks a part
  kClauseTooLong,      // the where clause needs more program entries than there are
  kFormulaFailed,      // an update formula failed on a row
  kNoUser,             // no current user to run the statement or its formulas
  kBadJoin,            // join text not understood
  kJoinWithoutOn,      // a joined table not followed by "on" (result -3)
  kJoinKeyCount,       // join key lists of different length
  kDeleteOverJoin,     // a join only reads
  kNoDataSource,       // a linked table whose data source is not registered
  kRefusedBySource,    // the linked table's data source refused the statement
  kLinkedRowsUnread,   // the rows of a linked table are not read here
  kRowNotMade,         // the table could not make a new row
  kTooManyRows,        // the result would hold more than kMaxResultRows rows
  kMeterSpent,         // the running computation's allowance of work or memory is spent
  kNestedTooDeep,      // a formula of the statement found no free expression state
  kOutOfMemory,        // the last cause
};

inline constexpr size_t kSqlRefusalCount = static_cast<size_t>(SqlRefusal::kOutOfMemory) + 1;

// A few words on the cause, never null.
const char* SqlRefusalText(SqlRefusal cause);

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_SQL_REFUSAL_H_
