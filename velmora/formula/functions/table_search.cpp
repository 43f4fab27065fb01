// Table searches, row counts and sheet ranges:
//
//   FSEARCH(mode, ...)   "table" the folder path of a table; "tables" every
//                        table name; "tables formula" the tables in which
//                        some row makes the formula non-zero; "folder" the
//                        text #folder#; "value" the tables in which a
//                        column holds every value (equality, ignoring case)
//   FTSEARCH(values...)  "value" over the FT_FIELD column
//   FRCOUNT(table, condition)  the rows of the table meeting the condition
//   FRADD FRADDM FRADDM2 FRMAX FRMIN FRMED FRNOZERO FRZERO keep their first
//                        argument
//
// Names are joined with ","; failures are error 8. The formula of "tables
// formula" sees the row variables of one table at a time: each table is
// tested in a scope of its own.

#include "velmora/formula/functions/table_search.h"

#include <cstdint>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/open_result.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/formula/functions/functions.h"

namespace velmora {

namespace {


int Names(clsCall& call, const clsStrings& names) {
  call.Result().SetString(names.Join(clsString(","), false));
  return 0;
}

// The tables in which some row makes formula non-zero.
int TablesByFormula(clsCall& call, const clsString& formula) {
  clsArchivio* archive = call.parser.GetArchive();
  clsUser* user = archive->GetCurrentUser();
  if (user == nullptr) return call.Fail(kErrParameterCount);
  clsStrings names;
  archive->GetTableNames(names);
  const clsNestedState state(call.parser);
  if (!state.pushed()) return call.Fail(kErrGeneric);
  clsStrings kept;
  for (int32_t i = 0; i < names.GetCount(); ++i) {
    if (!ChargeTrip()) return call.Refused();
    const clsString name = names.GetAt(i);
    clsRowSet* table = archive->FindTable(name);
    if (table == nullptr) continue;
    const clsScopeFrame frame(*user);
    if (table->AnyRowMatches(formula)) kept.Add(name);
  }
  // A scan the meter stopped matched nothing.
  if (dovrbase::MeterSpent()) return call.Refused();
  return Names(call, kept);
}

// The tables whose column holds every value of the arguments from first on.
int TablesByValue(clsCall& call, const clsString& column, int32_t first) {
  if (first >= call.argc) return call.Fail(kErrParameterCount);
  clsStrings values;
  for (int32_t i = first; i < call.argc; ++i) {
    if (!ChargeTrip()) return call.Refused();
    values.Add(call.Arg(i).ToString());
  }
  clsStrings names;
  clsCInts ids;
  call.parser.GetArchive()->SearchTables(column, values, names, ids, clsString::kCompareEqual);
  if (dovrbase::MeterSpent()) return call.Refused();
  return Names(call, names);
}

}  // namespace

int Search(clsCall& call) {
  const clsString mode = call.Arg(0).ToString();
  const clsString second = call.argc >= 2 ? call.Arg(1).ToString() : clsString();
  clsArchivio* archive = call.parser.GetArchive();
  if (mode.Compare("table") == 0) {
    if (call.argc != 2) return call.Fail(kErrParameterCount);
    call.Result().SetString(archive->GetTableFolder(second));
    return 0;
  }
  if (mode.Compare("tables") == 0) {
    clsStrings names;
    archive->GetTableNames(names);
    return Names(call, names);
  }
  if (mode.Compare("tables formula") == 0) {
    if (call.argc != 2) return call.Fail(kErrParameterCount);
    return TablesByFormula(call, second);
  }
  if (mode.Compare("folder") == 0) {
    call.Result().SetText("#folder#");
    return 0;
  }
  if (mode.Compare("value") == 0) return TablesByValue(call, second, 2);
  return call.Fail(kErrParameterCount);
}

int SearchFtField(clsCall& call) {
  return TablesByValue(call, call.parser.GetFtField(), 0);
}

int CountRows(clsCall& call) {
  const clsString condition = call.Arg(1).ToString();
  const clsString statement = SelectText(clsString("*"), call.Arg(0).ToString(), condition);
  clsArchivio* archive = call.parser.GetArchive();
  const clsOpenResult result(archive, statement, false);
  if (!result.valid()) return call.Fail(kErrParameterCount);
  const int32_t count = archive->GetRecordCount(result.get());
  call.Result().SetInt(count);
  return 0;
}

// FRADD, FRADDM, FRADDM2, FRMAX, FRMIN, FRMED, FRNOZERO, FRZERO.
int KeepFirst(clsCall&) { return 0; }

double SumSheetRange(clsArchivio* archive, const clsString& range) {
  if (archive == nullptr) return 0.0;
  clsString code;
  clsString first;
  clsString last;
  const int32_t dot = range.Find(clsString("."));
  if (dot >= 0) {
    code = range.Left(dot);
    code.Trim('$', true);
    const clsString cells = range.Mid(dot + 1);
    int32_t position = 0;
    first = cells.GetToken(':', position);
    if (position >= 0) last = cells.GetToken(':', position);
  }
  int32_t r1 = 0;
  int32_t c1 = 0;
  int32_t r2 = 0;
  int32_t c2 = 0;
  first.Upper().ParseCellRef(r1, c1);
  last.Upper().ParseCellRef(r2, c2);
  // Written last cell first, a range holds the same cells.
  if (r2 < r1) {
    const int32_t r = r1;
    r1 = r2;
    r2 = r;
  }
  if (c2 < c1) {
    const int32_t c = c1;
    c1 = c2;
    c2 = c;
  }
  // The cells the range holds, so that the scan stops once it found them
  // all; a range of more cells than 2^63 (the references are clamped to
  // 32 bits, not to a sheet's size) never stops early.
  const int64_t rows = int64_t{r2} - r1 + 1;
  const int64_t columns = int64_t{c2} - c1 + 1;
  int64_t wanted = rows > INT64_MAX / columns ? -1 : rows * columns;
  const int32_t id = archive->QueryInt(SelectText(clsString("idSheet"), clsString("ZSYST_SHEETS"),
                                                  clsString("Code=") + code.Quote('\'')));
  const clsRowSet* cellTable = archive->FindTable(clsString("ZSYST_CELLS"));
  // Sheet ids count from 1: 0 is the answer for a sheet not found.
  if (id == 0 || cellTable == nullptr) return 0.0;
  const clsTableDef& definition = cellTable->GetDefinition();
  const int32_t sheetColumn = definition.GetColumnIndex(clsString("idSheet"));
  const int32_t columnColumn = definition.GetColumnIndex(clsString("Column"));
  const int32_t rowColumn = definition.GetColumnIndex(clsString("Row"));
  const int32_t valueColumn = definition.GetColumnIndex(clsString("Value"));
  double sum = 0.0;
  // Rows are read in place: the table's cursor stays where it was.
  for (int32_t i = 0; i < cellTable->GetRowCount() && wanted != 0; ++i) {
    // A spent meter ends the scan; the computation it serves fails.
    if (!dovrbase::ChargeWork(kCostRowVisited)) break;
    const clsRow* row = cellTable->GetRow(i);
    if (row == nullptr || row->IsDeleted() || row->IsMarked()) continue;
    if (row->GetInt(sheetColumn, 0) != id) continue;
    const int32_t r = row->GetInt(rowColumn, 0);
    const int32_t c = row->GetInt(columnColumn, 0);
    if (r < r1 || r > r2 || c < c1 || c > c2) continue;
    sum += row->GetString(valueColumn, 0).ToDouble(0.0);
    --wanted;
  }
  return sum;
}

}  // namespace velmora
