// Cutting a statement into sections at its keywords, and the texts of the
// statements that the library builds itself.
//
// A keyword is matched ignoring case, outside quoted text (single or
// double quotes that are closed later in the text), as a whole word when
// it begins with a letter (ASSET does not hold "set "); a blank of the
// keyword matches a run of blanks, and a final blank also the end of the
// text. The keywords are looked for in list order, each after the last one
// found; one not found is skipped. The text between two keywords found
// belongs to the earlier one; text before the first is dropped. The
// search charges the bytes it passes to the installed meter (ChargeRead).
//
// Thread safety: functions of their arguments and the calling thread's
// meter.

#ifndef VELMORA_ARCHIVE_SQL_SECTIONS_H_
#define VELMORA_ARCHIVE_SQL_SECTIONS_H_

#include <cstdint>

#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"

namespace velmora {

// The section keywords of the statements, as SplitSections looks for them.
inline constexpr char kSelect[] = "select ";
inline constexpr char kFrom[] = "from ";
inline constexpr char kWhere[] = "where ";
inline constexpr char kOrderBy[] = "order by ";
inline constexpr char kHaving[] = "having ";
inline constexpr char kInsertInto[] = "insert into ";
inline constexpr char kValues[] = "values(";
inline constexpr char kUpdate[] = "update ";
inline constexpr char kSet[] = "set ";

// "select columns from table", then " where filter" and " order by order"
// each when not empty. The pieces are used as written.
dovrbase::clsString SelectText(const dovrbase::clsString& columns,
                               const dovrbase::clsString& table,
                               const dovrbase::clsString& filter = dovrbase::clsString(),
                               const dovrbase::clsString& order = dovrbase::clsString());
// "insert into table(columns) values(values)".
dovrbase::clsString InsertText(const dovrbase::clsString& table,
                               const dovrbase::clsString& columns,
                               const dovrbase::clsString& values);
// "update table set sets", then " where filter" when not empty.
dovrbase::clsString UpdateText(const dovrbase::clsString& table, const dovrbase::clsString& sets,
                               const dovrbase::clsString& filter);

// Appends to sections one entry per keyword found, keyed by the keyword
// text, holding its section. Returns the number of sections.
int32_t SplitSections(const dovrbase::clsString& text, const dovrbase::clsCStrings& keywords,
                      dovrbase::clsStrings& sections);

// True when text holds one of the keywords that begin with a letter:
// such a keyword left inside a section stands out of its place.
bool HoldsKeyword(const dovrbase::clsString& text, const dovrbase::clsCStrings& keywords);

// True when a section keyed keyword was found.
bool HasSection(const dovrbase::clsStrings& sections, const char* keyword);

// The section of keyword without blanks at both ends; empty when absent.
dovrbase::clsString SectionText(const dovrbase::clsStrings& sections, const char* keyword);

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_SQL_SECTIONS_H_
