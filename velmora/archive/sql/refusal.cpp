// The texts of the causes a statement is refused for.

#include "velmora/archive/sql/refusal.h"

#include <iterator>

namespace velmora {

namespace {

// In the order of SqlRefusal.
constexpr const char* kRefusalTexts[] = {
    "not refused",
    "not a select, insert, update or delete statement",
    "the statement does not open with its keywords",
    "a section the statement needs is missing or empty",
    "a keyword out of its place",
    "where without a clause",
    "text after the end of the statement",
    "a delete with a having part",
    "unknown table",
    "the table reads from the result itself",
    "unknown column",
    "element number out of range",
    "row id out of range",
    "equal together with a text match",
    "incomplete where clause",
    "where clause too long",
    "a formula of the statement failed",
    "no current user",
    "join not understood",
    "joined table without on",
    "join key lists of different length",
    "delete over a join",
    "data source not registered",
    "refused by the data source",
    "rows of a linked table are not read here",
    "the table could not make the row",
    "more rows than a result may hold",
    "the computation's work or memory is spent",
    "a formula of the statement nested too deep",
    "out of memory",
};
// The build fails unless the table has exactly one text per cause, so a cause added without its
// text, or a text without its cause, is caught at compile time; only the count is checked, so the
// texts must still be kept in enum order by hand.
static_assert(std::size(kRefusalTexts) == kSqlRefusalCount, "one text for each cause");

}  // namespace

// Returns a static text for the cause, which the caller never frees.
const char* SqlRefusalText(SqlRefusal cause) {
  const size_t index = static_cast<size_t>(cause);
  // An index at or beyond the count, such as an out-of-range value cast to SqlRefusal, gets
  // "unknown cause" instead of a read past the table.
  return index < kSqlRefusalCount ? kRefusalTexts[index] : "unknown cause";
}

}  // namespace velmora
