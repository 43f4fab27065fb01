// The select statement over one table and its order-by step.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#include "velmora/archive/archive.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/archive/sql/sql.h"

namespace velmora {

using dovrbase::clsCStrings;
using dovrbase::gBarList;

namespace {

const char kSelect[] = "select ";
const char kFrom[] = "from ";
const char kWhere[] = "where ";
const char kOrderBy[] = "order by ";

// The element number of a column item, "name[n]": n within 0 to INT32_MAX
// (a larger or negative number is refused), 0 without brackets.
bool ReadElement(const clsString& item, clsString& name, int32_t& element) {
  element = 0;
  const int32_t open = item.Find(clsString("["));
  if (open < 0) {
    name = item;
    return true;
  }
  name = item.Left(open);
  clsString digits = item.Mid(open + 1);
  digits.CutAtSeparator(']');
  errno = 0;
  const char* text = digits.GetBuffer() != nullptr ? digits.GetBuffer() : "";
  const long value = std::strtol(text, nullptr, 10);
  if (errno != 0 || value < 0 || value > INT32_MAX) return false;
  element = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int32_t clsSql::Select(const clsString& statement, bool deleteMode, bool firstOnly) {
  const clsString text = statement.Normalized();
  GetStatement() = text;
  if (gBarList.GetCount() == 0) clsCStrings::SetBarList(clsString("select |from |where |order by |having "));
  clsStrings sections;
  if (SplitSections(text, gBarList, sections) < 2) return -1;
  // A keyword inside another section stands out of its place: the
  // statement is not understood.
  for (int32_t i = 0; i < sections.GetCount(); ++i) {
    const clsString* section = sections.ItemAt(i);
    if (section != nullptr && HoldsKeyword(*section, gBarList)) return -1;
  }
  // A where keyword without a clause would take every row.
  if (HasSection(sections, kWhere) && SectionText(sections, kWhere).GetLength() == 0) return -1;
  const clsString from = SectionText(sections, kFrom);
  int32_t position = 0;
  const clsString table = from.GetToken(' ', position);
  // More than the table name asks for a join, which is not supported.
  if (position >= 0) return -1;
  if (table.GetLength() == 0) return -1;
  return SelectTable(sections, deleteMode, firstOnly);
}

int32_t clsSql::SelectTable(clsStrings& sections, bool deleteMode, bool firstOnly) {
  Clear();
  clsString columns = SectionText(sections, kSelect);
  const clsString from = SectionText(sections, kFrom);
  const clsString tableName = from.GetToken(' ');
  const clsString where = SectionText(sections, kWhere);
  const clsString order = SectionText(sections, kOrderBy);
  const bool stopAtFirst = firstOnly && order.GetLength() == 0;

  clsRowSet* table = GetArchive()->FindTable(tableName);
  if (table == nullptr || !SetSource(table)) return -1;
  GetElementIndexes().DeleteAll();
  const clsTableDef& source = table->GetDefinition();

  if (columns.Compare("*") == 0) columns = source.GetColumnList();
  columns = columns.Replace(source.name + ".", clsString());
  if (columns.GetLength() == 0) return -1;

  clsString list;
  clsCInts indexes;
  int32_t position = 0;
  while (position >= 0) {
    clsString item = columns.GetToken(',', position);
    item.Trim(' ', true, false);
    if (item.CompareEx("count(*)as ", 32, 11) != 0) {
      item = item.Mid(item.Find(clsString(" ")) + 1);
      item.Trim(' ', true, false);
    }
    clsString name;
    int32_t element = 0;
    if (!ReadElement(item, name, element)) return -1;
    const int32_t column = source.GetColumnIndex(name);
    if (column < 0) return -1;
    if (list.GetLength() > 0) list.Append(",", 1);
    const clsString spelling = source.GetColumnName(column);
    list.Append(spelling.GetBuffer(), spelling.GetLength());
    if (GetElementIndexes().AddValues(element, 1) < 0 || indexes.AddValues(column, 1) < 0) {
      return -1;
    }
  }

  clsTableDef& definition = GetDefinition();
  definition.SetColumnList(list);
  clsString types;
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    types.Append(" ", 1);
    *types.CharAt(i) = table->GetColumnType(*indexes.ItemAt(i));
    if (GetReferenceMap().AddValues(*indexes.ItemAt(i), 1) < 0) return -1;
  }
  definition.types = types;
  definition.orderFields = order;
  definition.widths.DeleteAll();

  if (!ScanWhere(where, deleteMode, stopAtFirst, false)) return -1;
  if (GetRowCount() > 0 && !deleteMode && !OrderBy(order)) return -1;
  BuildLinkedFields();
  return GetRowCount();
}

bool clsSql::OrderBy(const clsString& orderList) {
  dovrbase::clsPCollection<clsRow>& rows = GetRows();
  if (orderList.GetLength() == 0 || rows.GetCount() < 2) {
    SetCursor(0);
    return true;
  }
  clsCInts& keys = GetOrderKeys();
  keys.DeleteAll();
  clsCStrings items;
  orderList.SplitFields(",", items);
  for (int32_t i = 0; i < items.GetCount(); ++i) {
    const clsString item = items.GetAt(i);
    if (item.Compare(",") == 0) continue;
    int32_t position = 0;
    const clsString name = item.GetToken(' ', position);
    if (name.GetLength() == 0) continue;
    const clsString direction = position >= 0 ? item.Mid(position).Lower() : clsString();
    const int32_t column = GetDefinition().GetColumnIndex(name);
    if (column < 0) return false;
    const int key = direction.Compare("desc") == 0 ? -(column + 1) : column + 1;
    if (keys.AddValues(key, 1) < 0) return false;
  }
  if (keys.GetCount() > 0) {
    std::vector<clsRow*> order;
    order.reserve(static_cast<size_t>(rows.GetCount()));
    for (int32_t i = 0; i < rows.GetCount(); ++i) order.push_back(rows.ItemAt(i));
    // Stable: rows with equal keys keep the order of the scan.
    std::stable_sort(order.begin(), order.end(), [this](const clsRow* a, const clsRow* b) {
      return CompareRowsByKeys(a, b) < 0;
    });
    // The list hands its pointers back without freeing the rows and takes
    // them again in the new order.
    rows.SetOwns(false);
    rows.Clear(false);
    rows.SetOwns(true);
    if (!rows.Reserve(static_cast<int32_t>(order.size()) + 1)) {
      for (clsRow* row : order) delete row;
      SetCursor(kBeforeFirst);
      return false;
    }
    for (clsRow* row : order) rows.Add(row);
  }
  SetCursor(0);
  return true;
}

}  // namespace velmora
