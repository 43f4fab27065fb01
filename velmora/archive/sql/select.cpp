// The select statement over one table and its order-by step.

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <typeinfo>
#include <vector>

#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/archive/sql/sql.h"

namespace velmora {

using dovrbase::clsCStrings;
using dovrbase::gBarList;

namespace {

// The element number of a column item, "name[n]": n within 0 to INT32_MAX
// (a larger or negative number is refused), 0 without brackets; the name
// is the item before its first "[" (nameLength its length). The bytes
// searched are charged (ChargeRead).
bool ReadElement(const clsString& item, int32_t& nameLength, int32_t& element) {
  element = 0;
  nameLength = item.GetLength();
  if (nameLength == 0) return true;
  const char* chars = item.GetBuffer();
  const auto* open =
      static_cast<const char*>(std::memchr(chars, '[', static_cast<size_t>(nameLength)));
  dovrbase::ChargeRead(open == nullptr ? nameLength : open - chars + 1);
  if (open == nullptr) return true;
  nameLength = static_cast<int32_t>(open - chars);
  clsString digits = item.Mid(nameLength + 1);
  digits.CutAtSeparator(']');
  errno = 0;
  const char* text = digits.GetBuffer() != nullptr ? digits.GetBuffer() : "";
  const long value = std::strtol(text, nullptr, 10);
  if (errno != 0 || value < 0 || value > INT32_MAX) return false;
  element = static_cast<int32_t>(value);
  return true;
}

// How the cells of one key column compare: through CompareValue, or, while
// every cell of the column is a plain cell of one class, by keys taken
// from the values (lowered texts, or numbers as ordered codes).
enum class KeyKind { kCells, kTexts, kNumbers };

template <typename T>
const T& PlainValue(const clsField* cell) {
  // The class is exactly clsTField<T>: its value is read without dispatch.
  return static_cast<const clsTField<T>*>(cell)->clsTField<T>::Value();
}

// The codes of number keys: unsigned numbers in the order of the values,
// a missing cell first, then NaN (which no comparison orders; it is put
// before every number, and NaNs are equal), then the numbers.
constexpr uint64_t kMissingCode = 0;
constexpr uint64_t kNanCode = 1;

uint64_t NumberCode(int32_t value) {
  return static_cast<uint64_t>(int64_t{value} - INT32_MIN) + 2;
}

uint64_t NumberCode(double value) {
  if (value != value) return kNanCode;
  if (value == 0) value = 0;  // -0 equals 0
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr uint64_t kSign = uint64_t{1} << 63;
  // Negative values count down from below the positive ones; -infinity
  // gives 0x000FFFFFFFFFFFFF, above the two codes before the numbers.
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

// The kind that cells of a class allow.
KeyKind KindOf(const std::type_info& type) {
  if (type == typeid(clsTField<clsString>)) return KeyKind::kTexts;
  if (type == typeid(clsTField<int32_t>) || type == typeid(clsTField<int16_t>) ||
      type == typeid(clsTField<double>) || type == typeid(clsTField<float>)) {
    return KeyKind::kNumbers;
  }
  return KeyKind::kCells;
}

// The code of a plain number cell of a class that KindOf calls numbers.
uint64_t CodeOf(const clsField* cell, const std::type_info& type) {
  if (type == typeid(clsTField<int32_t>)) return NumberCode(PlainValue<int32_t>(cell));
  if (type == typeid(clsTField<int16_t>)) return NumberCode(int32_t{PlainValue<int16_t>(cell)});
  if (type == typeid(clsTField<double>)) return NumberCode(PlainValue<double>(cell));
  return NumberCode(static_cast<double>(PlainValue<float>(cell)));
}

// The texts of text keys, lowered once into one buffer so that the sort
// compares them where they lie together: the order of
// clsString::CompareNoCase (characters as signed bytes, A to Z folded, a
// text ending at its first NUL, the empty text first).
class LoweredTexts {
 public:
  // Offsets that stand for no copy: a missing cell, and the empty text.
  static constexpr int64_t kMissing = -2;
  static constexpr int64_t kEmpty = -1;

  // The bytes of text that a copy takes: those before its first NUL.
  static size_t LengthOf(const clsString& text) {
    if (text.GetLength() == 0) return 0;
    return strnlen(text.GetBuffer(), static_cast<size_t>(text.GetLength()));
  }
  // The bytes a copy of that length takes in the buffer: its length in
  // front of it, so that a comparison runs eight bytes at a time.
  static int64_t Footprint(size_t length) {
    return static_cast<int64_t>(sizeof(uint32_t) + length);
  }
  // The offset of the lowered copy of text, whose LengthOf is length;
  // prefix receives its first eight bytes as one number in the same order
  // (each byte's sign bit flipped, the end and what follows it read as the
  // NUL; 0 for the empty text). Equal prefixes say nothing.
  int64_t Add(const clsString& text, size_t length, uint64_t& prefix) {
    prefix = 0;
    if (text.GetLength() == 0) return kEmpty;
    const char* p = text.GetBuffer();
    const size_t offset = mBuffer.size() + sizeof(uint32_t);
    mBuffer.resize(mBuffer.size() + static_cast<size_t>(Footprint(length)));
    const auto stored = static_cast<uint32_t>(length);
    std::memcpy(mBuffer.data() + offset - sizeof stored, &stored, sizeof stored);
    char* copy = mBuffer.data() + offset;
    for (size_t i = 0; i < length; ++i) copy[i] = dovrbase::LowerAscii(p[i]);
    for (size_t i = 0; i < 8; ++i) {
      const char c = i < length ? copy[i] : '\0';
      prefix = (prefix << 8) | (static_cast<uint8_t>(c) ^ 0x80u);
    }
    return static_cast<int64_t>(offset);
  }
  // The order of two copies (characters as signed bytes, the end of the
  // shorter read as a NUL); examined receives the bytes compared.
  int Compare(int64_t a, int64_t b, int64_t& examined) const {
    examined = 0;
    if (a < 0 || b < 0) return a < b ? -1 : (a > b ? 1 : 0);
    const char* x = mBuffer.data() + a;
    const char* y = mBuffer.data() + b;
    const size_t xLength = LengthAt(a);
    const size_t yLength = LengthAt(b);
    const size_t n = xLength < yLength ? xLength : yLength;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t u = 0;
      uint64_t v = 0;
      std::memcpy(&u, x + i, 8);
      std::memcpy(&v, y + i, 8);
      if (u != v) break;
    }
    while (i < n && x[i] == y[i]) ++i;
    examined = static_cast<int64_t>(i) + 1;
    const int cx = i < xLength ? static_cast<signed char>(x[i]) : 0;
    const int cy = i < yLength ? static_cast<signed char>(y[i]) : 0;
    return cx < cy ? -1 : (cx > cy ? 1 : 0);
  }

 private:
  size_t LengthAt(int64_t offset) const {
    uint32_t length = 0;
    std::memcpy(&length, mBuffer.data() + offset - sizeof length, sizeof length);
    return length;
  }

  std::vector<char> mBuffer;
};

// The key of one row in one key column. Numbers: the code. Texts: the
// offset of the lowered copy, and its prefix as the code. Other cells:
// the cell alone.
struct KeyCell {
  const clsField* cell;
  int64_t text;
  uint64_t code;
};

// The order of two key cells of one column; examined receives the text
// bytes compared (a cell compared as a cell charges itself).
int CompareKeyCells(KeyKind kind, const KeyCell& a, const KeyCell& b, const LoweredTexts& texts,
                    int64_t& examined) {
  examined = 0;
  // The codes of a column that turned out to mix classes say nothing.
  if (kind != KeyKind::kCells && a.code != b.code) return a.code < b.code ? -1 : 1;
  switch (kind) {
    case KeyKind::kNumbers:
      return 0;
    case KeyKind::kTexts:
      return texts.Compare(a.text, b.text, examined);
    case KeyKind::kCells:
      break;
  }
  if (a.cell == nullptr) return b.cell != nullptr ? -1 : 0;
  if (b.cell == nullptr) return 1;
  const int order = a.cell->CompareValue(b.cell);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A row of a sort and the code of its first key.
struct SortEntry {
  uint64_t code;
  uint32_t row;
};

// Sorts entries by code, keeping the order of equal codes: a radix sort,
// one counting pass per byte, leaving out the bytes in which all codes
// agree.
void SortByCode(std::vector<SortEntry>& entries) {
  const size_t count = entries.size();
  if (count < 2) return;
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (const SortEntry& e : entries) {
    for (int b = 0; b < 8; ++b) ++counts[b][(e.code >> (8 * b)) & 0xFF];
  }
  std::vector<SortEntry> buffer(count);
  for (int b = 0; b < 8; ++b) {
    std::array<uint32_t, 256>& c = counts[b];
    if (c[(entries[0].code >> (8 * b)) & 0xFF] == count) continue;
    uint32_t position = 0;
    for (uint32_t& n : c) {
      const uint32_t here = n;
      n = position;
      position += here;
    }
    for (const SortEntry& e : entries) buffer[c[(e.code >> (8 * b)) & 0xFF]++] = e;
    entries.swap(buffer);
  }
}

// Runs of equal codes up to this long are sorted by insertion.
constexpr size_t kShortRun = 16;

// Reads the comma list of "column [desc]" over the columns of definition
// into keys (column + 1, negative for descending). kNone, or why the list
// cannot be read (an unknown column).
SqlRefusal ReadOrderKeys(const clsString& orderList, const clsTableDef& definition,
                         clsCInts& keys) {
  keys.DeleteAll();
  clsCStrings items;
  orderList.SplitFields(",", items);
  for (int32_t i = 0; i < items.GetCount(); ++i) {
    if (!dovrbase::ChargeWork(kCostListItem)) return SqlRefusal::kMeterSpent;
    const clsString item = items.GetAt(i);
    if (item.Compare(",") == 0) continue;
    int32_t position = 0;
    const clsString name = item.GetToken(' ', position);
    if (name.GetLength() == 0) continue;
    const clsString direction = position >= 0 ? item.Mid(position).Lower() : clsString();
    const int32_t column = definition.GetColumnIndex(name);
    if (column < 0) return SqlRefusal::kUnknownColumn;
    const int key = direction.Compare("desc") == 0 ? -(column + 1) : column + 1;
    if (keys.AddValues(key, 1) < 0) return SqlRefusal::kOutOfMemory;
  }
  return SqlRefusal::kNone;
}

}  // namespace

// ---- Sort keys ----

struct clsSortKeys::State {
  // One key column.
  struct Column {
    int32_t column;
    int sign;  // -1 descending
    KeyKind kind;
    const std::type_info* type;  // the class of its cells so far
  };
  State() : meter(dovrbase::CurrentMeter()) {}
  ~State() {
    if (meter != nullptr) meter->Free(held);
  }
  // Takes bytes from the memory allowance of the meter installed when the
  // keys were made; false when it refuses them.
  bool Hold(int64_t bytes) {
    if (meter != nullptr && !meter->Hold(bytes)) return false;
    held += bytes;
    return true;
  }

  std::vector<Column> columns;
  std::vector<KeyCell> cells;  // row by row, one per column
  LoweredTexts texts;
  size_t rows = 0;
  dovrbase::clsMeter* meter;
  int64_t held = 0;
};

clsSortKeys::clsSortKeys(const clsCInts& keys) : mState(new State) {
  for (int32_t k = 0; k < keys.GetCount(); ++k) {
    const int* key = keys.ItemAt(k);
    if (key == nullptr || *key == 0) continue;
    const int32_t column = *key > 0 ? *key - 1 : -*key - 1;
    mState->columns.push_back({column, *key < 0 ? -1 : 1, KeyKind::kTexts, nullptr});
  }
}

clsSortKeys::~clsSortKeys() = default;

size_t clsSortKeys::GetCount() const { return mState->rows; }

bool clsSortKeys::Take(const clsRow* row) {
  // A column is taken as codes while its cells are plain cells of one
  // class; from the first cell of another class on, it keeps the cells.
  State& s = *mState;
  const size_t before = s.cells.size();
  for (State::Column& column : s.columns) {
    if (!dovrbase::ChargeWork(kCostKeyTaken) || !s.Hold(static_cast<int64_t>(sizeof(KeyCell)))) {
      s.cells.resize(before);
      return false;
    }
    const clsField* cell = row != nullptr ? row->GetField(column.column) : nullptr;
    KeyCell key = {cell, LoweredTexts::kMissing, kMissingCode};
    if (cell != nullptr && column.kind != KeyKind::kCells) {
      const std::type_info& type = typeid(*cell);
      if (column.type == nullptr) {
        column.type = &type;
        column.kind = KindOf(type);
      } else if (type != *column.type) {
        column.kind = KeyKind::kCells;
      }
      if (column.kind == KeyKind::kTexts) {
        const clsString& text = PlainValue<clsString>(cell);
        const size_t length = LoweredTexts::LengthOf(text);
        if (!dovrbase::ChargeRead(static_cast<int64_t>(length)) ||
            !s.Hold(LoweredTexts::Footprint(length))) {
          s.cells.resize(before);
          return false;
        }
        key.text = s.texts.Add(text, length, key.code);
      } else if (column.kind == KeyKind::kNumbers) {
        key.code = CodeOf(cell, type);
      }
    }
    s.cells.push_back(key);
  }
  ++s.rows;
  return true;
}

bool clsSortKeys::Sort(std::vector<uint32_t>& result) const {
  const State& s = *mState;
  const size_t keyCount = s.columns.size();
  const size_t rowCount = s.rows;
  result.resize(rowCount);
  for (size_t r = 0; r < rowCount; ++r) result[r] = static_cast<uint32_t>(r);
  if (keyCount == 0 || rowCount < 2) return true;
  // The rows by the code of their first key, turned so that ascending
  // codes give the key's direction; then each run of equal codes by the
  // whole keys. A missing row has no cells and sorts first, as a row
  // without cells does.
  std::vector<SortEntry> order(rowCount);
  const bool turned = s.columns[0].sign < 0;
  const bool coded = s.columns[0].kind != KeyKind::kCells;
  for (size_t r = 0; r < rowCount; ++r) {
    const uint64_t code = coded ? s.cells[r * keyCount].code : 0;
    order[r] = {turned ? ~code : code, static_cast<uint32_t>(r)};
  }
  SortByCode(order);
  // A number code is the whole first key.
  const size_t firstKey = s.columns[0].kind == KeyKind::kNumbers ? 1 : 0;
  int64_t comparisons = 0;  // charged to the meter once the runs are sorted
  // Once the meter is spent the sort compares no more: every pair reads
  // as in order, which ends both sorts below at once (they only move an
  // entry on a "before"), leaving every row in some place.
  bool stopped = false;
  auto before = [&](const SortEntry& a, const SortEntry& b) {
    if (stopped) return false;
    ++comparisons;
    const KeyCell* x = &s.cells[a.row * keyCount];
    const KeyCell* y = &s.cells[b.row * keyCount];
    int64_t keysCompared = 0;
    bool earlier = false;
    for (size_t k = firstKey; k < keyCount; ++k) {
      int64_t examined = 0;
      const int c = CompareKeyCells(s.columns[k].kind, x[k], y[k], s.texts, examined);
      ++keysCompared;
      // Long texts are charged as they are compared, so that keys equal
      // for megabytes stop the sort at the first refusal.
      if ((examined > 0 && !dovrbase::ChargeRead(examined)) ||
          (s.columns[k].kind == KeyKind::kCells && dovrbase::MeterSpent())) {
        stopped = true;
        return false;
      }
      if (c != 0) {
        earlier = c * s.columns[k].sign < 0;
        break;
      }
    }
    if (keysCompared > 1 && !dovrbase::ChargeWork((keysCompared - 1) * kCostKeyCompared)) {
      stopped = true;
      return false;
    }
    return earlier;
  };
  if (firstKey < keyCount) {
    for (size_t first = 0; first < rowCount;) {
      size_t end = first + 1;
      while (end < rowCount && order[end].code == order[first].code) ++end;
      // Both sorts keep rows with equal keys in scan order, and stay
      // within the run even when a class's CompareValue is no order.
      if (end - first > kShortRun) {
        std::stable_sort(order.begin() + first, order.begin() + end, before);
      } else {
        for (size_t i = first + 1; i < end; ++i) {
          const SortEntry entry = order[i];
          size_t j = i;
          for (; j > first && before(entry, order[j - 1]); --j) order[j] = order[j - 1];
          order[j] = entry;
        }
      }
      first = end;
    }
    if (!dovrbase::ChargeComparisons(comparisons)) stopped = true;
  }
  for (size_t r = 0; r < rowCount; ++r) result[r] = order[r].row;
  return !stopped;
}

// ---- Order by ----

bool clsSql::SortRows(const clsSortKeys* taken) {
  // The keys of every row are taken once (by the scan that added the
  // rows, or here); the rows are then ordered as CompareRowsByKeys orders
  // them, keeping the order of rows whose keys are equal.
  dovrbase::clsPCollection<clsRow>& rows = GetRows();
  const int32_t rowCount = rows.GetCount();
  std::unique_ptr<clsSortKeys> own;
  if (taken == nullptr || taken->GetCount() != static_cast<size_t>(rowCount)) {
    own = std::make_unique<clsSortKeys>(GetOrderKeys());
    for (int32_t r = 0; r < rowCount; ++r) {
      if (!own->Take(rows.ItemAt(r))) return false;
    }
    taken = own.get();
  }
  std::vector<uint32_t> order;
  const bool whole = taken->Sort(order);
  std::vector<clsRow*> sorted(order.size());
  for (size_t r = 0; r < order.size(); ++r) sorted[r] = rows.ItemAt(static_cast<int32_t>(order[r]));
  // The list hands its pointers back without freeing the rows and takes
  // them again in the new order; the room is made first, so the appends
  // cannot fail.
  rows.SetOwns(false);
  rows.Clear(false);
  rows.SetOwns(true);
  if (!rows.Reserve(rowCount + 1)) {
    for (clsRow* row : sorted) delete row;
    return false;
  }
  for (clsRow* row : sorted) rows.Add(row);
  return whole;
}

int32_t clsSql::Select(const clsString& statement, bool deleteMode, bool firstOnly) {
  const clsString text = statement.Normalized();
  GetStatement() = text;
  // The keyword list is filled once for the process, also when archives
  // run on several threads.
  // It is made outside the meter of the statement that comes first: a
  // keyword the meter refused would be missing for every statement after.
  // A fill that an allocation failed leaves a keyword short or missing:
  // it throws, so that the flag stays unset and a later statement fills
  // the list again, and this statement is refused for memory.
  static std::once_flag filled;
  try {
    std::call_once(filled, [] {
      const dovrbase::clsMeterScope unmetered(nullptr);
      static constexpr char kKeywords[] = "select |from |where |order by |having ";
      constexpr int32_t kCount = 5;
      int32_t bytes = 0;
      if (clsCStrings::SetBarList(clsString(kKeywords)) == kCount) {
        for (int32_t i = 0; i < kCount; ++i) {
          const clsString* keyword = gBarList.ItemAt(i);
          bytes += keyword != nullptr ? keyword->GetLength() : 0;
        }
      }
      if (bytes != static_cast<int32_t>(sizeof kKeywords) - kCount) throw std::bad_alloc();
    });
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    return Refuse(SqlRefusal::kOutOfMemory);
  }
  // Text before the keyword is not understood.
  if (text.CompareEx(kSelect, clsString::kCompareStartsWith, 7) == 0) {
    return Refuse(SqlRefusal::kBadOpening);
  }
  clsStrings sections;
  if (SplitSections(text, gBarList, sections) < 2) return Refuse(SqlRefusal::kMissingSection);
  // A keyword inside another section stands out of its place: the
  // statement is not understood.
  for (int32_t i = 0; i < sections.GetCount(); ++i) {
    const clsString* section = sections.ItemAt(i);
    if (section != nullptr && HoldsKeyword(*section, gBarList)) {
      return Refuse(SqlRefusal::kKeywordOutOfPlace);
    }
  }
  // A where keyword without a clause would take every row; so would a
  // delete that ignored its having part.
  if (HasSection(sections, kWhere) && SectionText(sections, kWhere).GetLength() == 0) {
    return Refuse(SqlRefusal::kEmptyWhere);
  }
  if (deleteMode && HasSection(sections, kHaving)) return Refuse(SqlRefusal::kDeleteWithHaving);
  const clsString from = SectionText(sections, kFrom);
  int32_t position = 0;
  const clsString table = from.GetToken(' ', position);
  if (table.GetLength() == 0) return Refuse(SqlRefusal::kMissingSection);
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
  if (table == nullptr) return Refuse(SqlRefusal::kUnknownTable);
  if (!SetSource(table)) return Refuse(SqlRefusal::kSourceLoop);
  GetElementIndexes().DeleteAll();
  const clsTableDef& source = table->GetDefinition();

  if (columns.Compare("*") == 0) columns = source.GetColumnList();
  columns = columns.Replace(source.name + ".", clsString());
  if (columns.GetLength() == 0) return Refuse(SqlRefusal::kMissingSection);

  // The result's columns: each name's spelling in the table, its type
  // letter, element and column in the table.
  clsString list;
  clsString types;
  int32_t position = 0;
  while (position >= 0) {
    if (!dovrbase::ChargeWork(kCostListItem)) return Refuse(SqlRefusal::kMeterSpent);
    clsString item = columns.GetToken(',', position);
    item.Trim(' ', true, false);
    if (item.CompareEx("count(*)as ", clsString::kCompareStartsWith, 11) != 0) {
      item = item.Mid(item.Find(clsString(" ")) + 1);
      item.Trim(' ', true, false);
    }
    int32_t nameLength = 0;
    int32_t element = 0;
    if (!ReadElement(item, nameLength, element)) return Refuse(SqlRefusal::kBadElement);
    const int32_t column = source.GetColumnIndex(
        nameLength == item.GetLength() ? item : item.Left(nameLength));
    if (column < 0) return Refuse(SqlRefusal::kUnknownColumn);
    if (list.GetLength() > 0) list.Append(",", 1);
    const clsString* spelling = source.columns.ItemAt(column);
    if (spelling != nullptr) list.Append(spelling->GetBuffer(), spelling->GetLength());
    const char letter = table->GetColumnType(column);
    const char typeLetter = letter != 0 ? letter : 'T';
    types.Append(&typeLetter, 1);
    if (GetElementIndexes().AddValues(element, 1) < 0 ||
        GetReferenceMap().AddValues(column, 1) < 0) {
      return Refuse(SqlRefusal::kOutOfMemory);
    }
  }

  clsTableDef& definition = GetDefinition();
  definition.SetColumnList(list);
  definition.types = types;
  definition.orderFields = order;
  definition.widths.DeleteAll();

  // The order keys of each row are taken as the scan adds it, while its
  // cells are at hand; an order list that names an unknown column fails
  // only when there are rows to sort.
  std::unique_ptr<clsSortKeys> sortKeys;
  clsCInts orderKeys;
  if (!deleteMode && order.GetLength() > 0 &&
      ReadOrderKeys(order, definition, orderKeys) == SqlRefusal::kNone &&
      orderKeys.GetCount() > 0) {
    sortKeys = std::make_unique<clsSortKeys>(orderKeys);
  }
  // Both keep their own cause.
  if (!ScanWhere(where, deleteMode, stopAtFirst, false, sortKeys.get())) return -1;
  if (GetRowCount() > 0 && !deleteMode && !OrderBy(order, sortKeys.get())) return -1;
  BuildLinkedFields();
  return GetRowCount();
}

bool clsSql::OrderBy(const clsString& orderList, const clsSortKeys* taken) {
  if (orderList.GetLength() == 0 || GetRows().GetCount() < 2) {
    SetCursor(0);
    return true;
  }
  clsCInts& keys = GetOrderKeys();
  const SqlRefusal unread = ReadOrderKeys(orderList, GetDefinition(), keys);
  if (unread != SqlRefusal::kNone) return Refuse(unread);
  if (keys.GetCount() > 0 && !SortRows(taken)) return Refuse(SqlRefusal::kMeterSpent);
  SetCursor(0);
  return true;
}

}  // namespace velmora
