// The select statement over one table and its order-by step.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <typeinfo>
#include <vector>

#include "velmora/archive/archive.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/archive/sql/sql.h"

namespace velmora {

using dovrbase::clsCStrings;
using dovrbase::gBarList;

namespace {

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

// How the cells of one key column compare: through CompareValue, or, when
// every cell of the column is a plain cell of one class, by its values.
enum class KeyKind { kCells, kTexts, kIntegers, kDoubles };

template <typename T>
const T& PlainValue(const clsField* cell) {
  // The class is exactly clsTField<T>: its value is read without dispatch.
  return static_cast<const clsTField<T>*>(cell)->clsTField<T>::Value();
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The texts of a text key, lowered once into one buffer so that the sort
// compares them where they lie together: the order of
// clsString::CompareNoCase (characters as signed bytes, A to Z folded, a
// text ending at its first NUL, the empty text first).
class LoweredTexts {
 public:
  // The offset of the lowered copy of text, or -1 for the empty text.
  int64_t Add(const clsString& text) {
    if (text.GetLength() == 0) return -1;
    const int64_t offset = static_cast<int64_t>(mBuffer.size());
    for (const char* p = text.GetBuffer(); *p != '\0'; ++p) mBuffer.push_back(LowerAscii(*p));
    mBuffer.push_back('\0');
    return offset;
  }
  // The first eight bytes of a lowered copy as one number in the same
  // order (each byte's sign bit flipped, the end and what follows it read
  // as the NUL); 0 for the empty text. Equal prefixes say nothing.
  uint64_t Prefix(int64_t offset) const {
    if (offset < 0) return 0;
    uint64_t prefix = 0;
    const char* p = mBuffer.data() + offset;
    bool ended = false;
    for (int i = 0; i < 8; ++i) {
      const char c = ended ? '\0' : p[i];
      ended = ended || c == '\0';
      prefix = (prefix << 8) | (static_cast<uint8_t>(c) ^ 0x80u);
    }
    return prefix;
  }
  int Compare(int64_t a, int64_t b) const {
    if (a < 0) return b < 0 ? 0 : -1;
    if (b < 0) return 1;
    const char* x = mBuffer.data() + a;
    const char* y = mBuffer.data() + b;
    while (*x != '\0' && *x == *y) {
      ++x;
      ++y;
    }
    const int d = static_cast<signed char>(*x) - static_cast<signed char>(*y);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
  }

 private:
  std::vector<char> mBuffer;
};

struct KeyCell {
  const clsField* cell;
  int64_t text;     // a text key: the offset of its lowered copy
  uint64_t prefix;  // and its first bytes (LoweredTexts::Prefix)
};

int CompareKeyCells(KeyKind kind, const KeyCell& a, const KeyCell& b, const LoweredTexts& texts) {
  if (a.cell == nullptr) return b.cell != nullptr ? -1 : 0;
  if (b.cell == nullptr) return 1;
  int order = 0;
  switch (kind) {
    case KeyKind::kTexts:
      if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
      return texts.Compare(a.text, b.text);
    case KeyKind::kIntegers:
      order = clsTField<int32_t>::Order(PlainValue<int32_t>(a.cell), PlainValue<int32_t>(b.cell));
      break;
    case KeyKind::kDoubles:
      order = clsTField<double>::Order(PlainValue<double>(a.cell), PlainValue<double>(b.cell));
      break;
    case KeyKind::kCells:
      order = a.cell->CompareValue(b.cell);
      break;
  }
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

void clsSql::SortRows() {
  // The key cells of every row are looked up once; the rows are then
  // ordered as CompareRowsByKeys orders them, keeping the order of rows
  // whose keys are equal.
  dovrbase::clsPCollection<clsRow>& rows = GetRows();
  const clsCInts& keys = GetOrderKeys();
  const size_t rowCount = static_cast<size_t>(rows.GetCount());
  const size_t keyCount = static_cast<size_t>(keys.GetCount());
  std::vector<KeyCell> cells(rowCount * keyCount);
  LoweredTexts texts;
  std::vector<KeyKind> kinds(keyCount, KeyKind::kCells);
  std::vector<int> signs(keyCount, 1);
  for (size_t k = 0; k < keyCount; ++k) {
    const int key = *keys.ItemAt(static_cast<int32_t>(k));
    const int32_t column = key > 0 ? key - 1 : -key - 1;
    signs[k] = key < 0 ? -1 : 1;
    const std::type_info* type = nullptr;
    bool uniform = true;
    for (size_t r = 0; r < rowCount; ++r) {
      const clsRow* row = rows.ItemAt(static_cast<int32_t>(r));
      const clsField* cell = row != nullptr ? row->GetField(column) : nullptr;
      cells[r * keyCount + k] = {cell, -1, 0};
      if (cell == nullptr) continue;
      if (type == nullptr) type = &typeid(*cell);
      uniform = uniform && typeid(*cell) == *type;
    }
    if (!uniform || type == nullptr) continue;
    if (*type == typeid(clsTField<clsString>)) {
      kinds[k] = KeyKind::kTexts;
      for (size_t r = 0; r < rowCount; ++r) {
        KeyCell& key = cells[r * keyCount + k];
        if (key.cell != nullptr) key.text = texts.Add(PlainValue<clsString>(key.cell));
      }
      for (size_t r = 0; r < rowCount; ++r) {
        KeyCell& key = cells[r * keyCount + k];
        key.prefix = texts.Prefix(key.text);
      }
    }
    if (*type == typeid(clsTField<int32_t>)) kinds[k] = KeyKind::kIntegers;
    if (*type == typeid(clsTField<double>)) kinds[k] = KeyKind::kDoubles;
  }
  std::vector<uint32_t> order(rowCount);
  for (size_t r = 0; r < rowCount; ++r) order[r] = static_cast<uint32_t>(r);
  // Equal keys fall back on the scan order, which keeps the sort stable.
  // A missing row has no cells and sorts first, as a row without cells
  // does.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    for (size_t k = 0; k < keyCount; ++k) {
      const int c =
          CompareKeyCells(kinds[k], cells[a * keyCount + k], cells[b * keyCount + k], texts);
      if (c != 0) return c * signs[k] < 0;
    }
    return a < b;
  });
  std::vector<clsRow*> sorted(rowCount);
  for (size_t r = 0; r < rowCount; ++r) sorted[r] = rows.ItemAt(static_cast<int32_t>(order[r]));
  // The list hands its pointers back without freeing the rows and takes
  // them again in the new order; the room is made first, so the appends
  // cannot fail.
  rows.SetOwns(false);
  rows.Clear(false);
  rows.SetOwns(true);
  if (!rows.Reserve(static_cast<int32_t>(rowCount) + 1)) {
    for (clsRow* row : sorted) delete row;
    return;
  }
  for (clsRow* row : sorted) rows.Add(row);
}

int32_t clsSql::Select(const clsString& statement, bool deleteMode, bool firstOnly) {
  const clsString text = statement.Normalized();
  GetStatement() = text;
  // The keyword list is filled once for the process, also when archives
  // run on several threads.
  static std::once_flag filled;
  std::call_once(filled, [] {
    if (gBarList.GetCount() == 0) {
      clsCStrings::SetBarList(clsString("select |from |where |order by |having "));
    }
  });
  // Text before the keyword is not understood.
  if (text.CompareEx(kSelect, 32, 7) == 0) return -1;
  clsStrings sections;
  if (SplitSections(text, gBarList, sections) < 2) return -1;
  // A keyword inside another section stands out of its place: the
  // statement is not understood.
  for (int32_t i = 0; i < sections.GetCount(); ++i) {
    const clsString* section = sections.ItemAt(i);
    if (section != nullptr && HoldsKeyword(*section, gBarList)) return -1;
  }
  // A where keyword without a clause would take every row; so would a
  // delete that ignored its having part.
  if (HasSection(sections, kWhere) && SectionText(sections, kWhere).GetLength() == 0) return -1;
  if (deleteMode && HasSection(sections, kHaving)) return -1;
  const clsString from = SectionText(sections, kFrom);
  int32_t position = 0;
  const clsString table = from.GetToken(' ', position);
  if (table.GetLength() == 0) return -1;
  // More than the table name joins further tables, unless the table is
  // read by a data source, which gets the statement as it stands.
  if (position >= 0) {
    const clsRowSet* first = GetArchive()->FindTable(table);
    if (first == nullptr || first->GetDefinition().dataSource.GetLength() == 0) {
      return SelectJoins(sections, table, from.Mid(position), deleteMode);
    }
  }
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
    const char letter = table->GetColumnType(*indexes.ItemAt(i));
    *types.CharAt(i) = letter != 0 ? letter : 'T';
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
  if (keys.GetCount() > 0) SortRows();
  SetCursor(0);
  return true;
}

}  // namespace velmora
