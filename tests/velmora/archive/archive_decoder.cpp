/*
 * Decodes a scrambled binary archive of tables into Archive, Table, Row and Cell values, and
 * prints decoded values as indented text. A Reader holds the one cursor, the unscrambling key and
 * the first failure for a decode. The Read functions descend archive, table stream, row, cell and
 * value, and each returns false at the first failure. The public Decode entry points each build a
 * fresh Reader and hand back either the value or the failure's offset and reason. The Dump
 * functions walk the decoded structures in the order the stream holds them.
 */
#include "archive_decoder.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace archive_decoder {

// Reads a base-128 varint of at most five bytes, low group first, where bit 7 of a byte means more
// follow. It returns the pointer past its last byte and writes value only on success. For example,
// 0xAC 0x02 gives 0x2C | 2 << 7 = 300. It returns nullptr for input that runs out, too many bits,
// or a longer form than needed.
const uint8_t* DecodeVarint(const uint8_t* p, const uint8_t* limit,
                            uint32_t* value) {
  uint32_t result = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    // Running out here leaves value unwritten and p unmoved for the caller.
    if (p >= limit) return nullptr;
    const uint8_t byte = *p++;
    const uint32_t group = byte & 0x7F;
    // The fifth byte carries the top four bits only.
    if (shift == 28 && (byte & 0xF0) != 0) return nullptr;
    result |= group << shift;
    if ((byte & 0x80) == 0) {
      // A last group of 0 behind other groups is a longer form than the
      // writer produces.
      if (shift > 0 && group == 0) return nullptr;
      *value = result;
      return p;
    }
  }
  return nullptr;
}

// XORs each byte in place with the low byte of a register that starts at the key; a key of 0
// leaves the bytes as they are. The register is fed from the scrambled input and from i, so every
// call restarts the stream: each value read by Reader is unscrambled on its own, from its first
// byte.
void Unscramble(uint8_t* bytes, size_t n, uint32_t key) {
  if (key == 0) return;
  const uint32_t seed = key;
  uint32_t k = seed;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t scrambled = bytes[i];
    bytes[i] = static_cast<uint8_t>(scrambled ^ (k & 0xFF));
    // The register is fed with the scrambled byte, sign-extended.
    k ^= seed + static_cast<uint32_t>(static_cast<int32_t>(
                    static_cast<int8_t>(scrambled)));
    // The sum is shifted as a signed value, so its top bit is copied down rather than cleared.
    k ^= static_cast<uint32_t>(static_cast<int32_t>(k + 3340u) >> 1);
    // i counts from the value's first byte, and at i = 0 none of the three steps apply. At i = 1
    // the +1 and -1 cancel and only ^11 remains; at i = 3 only -1 and ^11 apply.
    if (i % 3 != 0) k += 1;
    if (i % 7 != 0) k -= 1;
    if (i % 13 != 0) k ^= 11;
  }
}

namespace {

// A cursor over the whole input with the first failure it met.
class Reader {
 public:
  // begin_ stays fixed so that every failure can be reported as an offset from the start of the
  // whole input; p_ only moves forward.
  Reader(std::string_view bytes, uint32_t key)
      : begin_(reinterpret_cast<const uint8_t*>(bytes.data())),
        p_(begin_),
        limit_(begin_ + bytes.size()),
        key_(key) {}

  size_t Offset() const { return static_cast<size_t>(p_ - begin_); }
  size_t Remaining() const { return static_cast<size_t>(limit_ - p_); }

  // Only the first failure is kept, since later ones follow from it. It returns false so callers
  // can write return Fail(...). Result reads error_ rather than any return value.
  bool Fail(size_t offset, std::string reason) {
    if (error_.empty()) {
      error_offset_ = offset;
      error_ = std::move(reason);
    }
    return false;
  }

  // On failure p_ does not move and the reported offset is the varint's first byte.
  bool Varint(uint32_t* value, const char* what) {
    const size_t start = Offset();
    const uint8_t* next = DecodeVarint(p_, limit_, value);
    if (next == nullptr) {
      return Fail(start, std::string(what) +
                             (FitsVarint() ? ": malformed varint"
                                           : ": truncated"));
    }
    p_ = next;
    return true;
  }

  // Reads one byte unscrambled, as tags and end bytes are stored in the clear.
  bool Byte(uint8_t* value, const char* what) {
    if (p_ >= limit_) return Fail(Offset(), std::string(what) + ": truncated");
    *value = *p_++;
    return true;
  }

  // n raw bytes, unscrambled with the key as one value.
  bool Value(size_t n, uint8_t* out, const char* what) {
    // out must hold n bytes; the register restarts at the key for this value alone.
    if (Remaining() < n) return Fail(Offset(), std::string(what) + ": truncated");
    std::memcpy(out, p_, n);
    p_ += n;
    Unscramble(out, n, key_);
    return true;
  }

  // A varint byte count, then that many bytes unscrambled with the key.
  bool Counted(std::string* out, const char* what) {
    // The offset of the count, not of the bytes, is the one reported for every failure here. A
    // count of 0 gives an empty string.
    const size_t start = Offset();
    uint32_t n = 0;
    if (!Varint(&n, what)) return false;
    // Checked before Remaining, so an oversized count is named as such rather than as truncation.
    if (n > kMaxCountedLength) {
      return Fail(start, std::string(what) + ": length " + std::to_string(n) +
                             " over the limit");
    }
    if (Remaining() < n) return Fail(start, std::string(what) + ": truncated");
    out->assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    Unscramble(reinterpret_cast<uint8_t*>(out->data()), n, key_);
    return true;
  }

  // Reads a varint that must equal expected, reporting both in hex when it does not.
  bool Mark(uint32_t expected, const char* what) {
    const size_t start = Offset();
    uint32_t value = 0;
    if (!Varint(&value, what)) return false;
    if (value != expected) {
      return Fail(start, std::string(what) + ": " + Hex(value) + " where " +
                             Hex(expected) + " belongs");
    }
    return true;
  }

  // Looks at the next varint without taking it.
  bool Peek(uint32_t* value) const {
    // Neither moves p_ nor records a failure; false covers both truncated and malformed bytes.
    return DecodeVarint(p_, limit_, value) != nullptr;
  }

  // Fails with the count of bytes left unread.
  bool AtEnd(const char* what) {
    if (p_ != limit_) {
      return Fail(Offset(), std::to_string(Remaining()) + " bytes after the " +
                                what);
    }
    return true;
  }

  // A recorded failure drops the value and copies out the offset and reason; otherwise the value
  // is moved in.
  template <class T>
  Decoded<T> Result(T value) const {
    Decoded<T> result;
    result.ok = error_.empty();
    if (result.ok) {
      result.value = std::move(value);
    } else {
      result.offset = error_offset_;
      result.error = error_;
    }
    return result;
  }

  // Upper-case hex without padding, so 170 prints as 0xAA and 5 as 0x5; 16 chars hold 0x, eight
  // digits and the terminator.
  static std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }

 private:
  // Whether the bytes left would hold a whole varint (its last byte has bit
  // 7 clear within five bytes), so that a failure is malformed rather than
  // truncated.
  bool FitsVarint() const {
    // Bytes 0x80 0x80 with nothing after hold no end byte and fewer than five bytes, so they count
    // as truncated. Bytes 0x80 0x00 end within the input and count as malformed, since the last
    // group is a needless 0.
    for (size_t i = 0; i < Remaining() && i < 5; ++i) {
      if ((p_[i] & 0x80) == 0) return true;
    }
    return Remaining() >= 5;
  }

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* limit_;
  uint32_t key_;
  size_t error_offset_ = 0;
  std::string error_;
};

// Assembles bytes[0] as the lowest byte, whatever the host's byte order. It then copies the bits
// into T, so float, double and signed types keep their exact pattern. Bytes 0xFF 0xFF as int16_t
// give 0xFFFF, read as -1.
template <class T>
T LittleEndian(const uint8_t* bytes) {
  uint64_t value = 0;
  for (size_t i = sizeof(T); i-- > 0;) value = (value << 8) | bytes[i];
  T result;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&result, &value, 8);
  } else if constexpr (sizeof(T) == 4) {
    const uint32_t narrow = static_cast<uint32_t>(value);
    std::memcpy(&result, &narrow, 4);
  } else {
    const uint16_t narrow = static_cast<uint16_t>(value);
    std::memcpy(&result, &narrow, 2);
  }
  return result;
}

// std::to_chars with no format gives the shortest text that reads back to the same value.
template <class T>
std::string ShortestText(T value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Writes the magnitude's digits with a point placed decimals from the right, padding with zeros as
// needed. For example, -1234 with 3 decimals gives -1.234, and 5 with 2 gives 0.05. Subtracting
// from 0 as unsigned keeps INT64_MIN's magnitude exact. A count of decimals outside 0 to 30 prints
// both numbers raw, as in 1234 decimals 40.
std::string CurrencyText(int64_t scaled, int32_t decimals) {
  const bool negative = scaled < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled)
                                : static_cast<uint64_t>(scaled);
  std::string digits = std::to_string(magnitude);
  if (decimals < 0 || decimals > 30) {
    return std::to_string(scaled) + " decimals " + std::to_string(decimals);
  }
  // As the currency shows itself: at least one digit before the point and
  // exactly `decimals` behind it (with none, the text ends with the point).
  const size_t places = static_cast<size_t>(decimals);
  if (digits.size() < places + 1) {
    digits.insert(0, places + 1 - digits.size(), '0');
  }
  digits.insert(digits.size() - places, ".");
  return (negative ? "-" : "") + digits;
}

// Gregorian rule: years divisible by 100 are leap only when divisible by 400.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The 8 bytes of a date: year (high, low), month, day, hour, minute,
// milliseconds within the minute (high, low).  Fails for a value that is
// not a valid date: the writer only stores valid dates and the empty one.
bool DateText(const uint8_t* raw, std::string* text) {
  // Unlike the fixed values, these fields are big-endian, high byte first.
  const int year = raw[0] << 8 | raw[1];
  const int month = raw[2], day = raw[3], hour = raw[4], minute = raw[5];
  const int millis = raw[6] << 8 | raw[7];
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  // millis counts within a minute, so 59999 is the last valid value.
  if (day < 1 || day > days || hour > 23 || minute > 59 || millis > 59999) {
    return false;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", day, month, year);
  *text = buffer;
  // A value with no time prints the date alone. Otherwise seconds are millis / 1000, and any
  // remaining milliseconds follow, so 30250 shows as 30 then 250.
  if (hour != 0 || minute != 0 || millis != 0) {
    std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d", hour, minute,
                  millis / 1000);
    *text += buffer;
    if (millis % 1000 != 0) {
      std::snprintf(buffer, sizeof buffer, " %03d", millis % 1000);
      *text += buffer;
    }
  }
  return true;
}

// One value of an upper-case base type (the list letters read their
// elements with the upper-case letter); every other letter is text.
bool ReadValue(Reader& in, char base, std::string* text) {
  // start lets a bad date point at its length varint, not at the bytes after it. raw fits the
  // largest fixed value, the 16 bytes of C.
  const size_t start = in.Offset();
  uint8_t raw[16];
  switch (base) {
    case 'L':
      if (!in.Value(4, raw, "L value")) return false;
      *text = std::to_string(LittleEndian<int32_t>(raw));
      return true;
    case 'I':
      if (!in.Value(2, raw, "I value")) return false;
      *text = std::to_string(LittleEndian<int16_t>(raw));
      return true;
    case 'U':
      if (!in.Value(8, raw, "U value")) return false;
      *text = std::to_string(LittleEndian<uint64_t>(raw));
      return true;
    case 'F':
      if (!in.Value(8, raw, "F value")) return false;
      *text = ShortestText(LittleEndian<double>(raw));
      return true;
    case 'S':
      if (!in.Value(4, raw, "S value")) return false;
      *text = ShortestText(LittleEndian<float>(raw));
      return true;
    case 'C':
      // Scaled value, count of decimals, then 4 padding bytes that readers
      // ignore; all 16 are scrambled as one value.
      if (!in.Value(16, raw, "C value")) return false;
      *text = CurrencyText(LittleEndian<int64_t>(raw),
                           LittleEndian<int32_t>(raw + 8));
      return true;
    case 'D': {
      std::string bytes;
      if (!in.Counted(&bytes, "D value")) return false;
      // A date of no bytes is the empty date; ValueText shows it as 00/00/0000.
      if (bytes.empty()) {
        text->clear();
        return true;
      }
      if (bytes.size() != 8) {
        return in.Fail(start, "D value: length " +
                                  std::to_string(bytes.size()) +
                                  " (a date is 0 or 8 bytes)");
      }
      if (!DateText(reinterpret_cast<const uint8_t*>(bytes.data()), text)) {
        return in.Fail(start, "D value: not a valid date");
      }
      return true;
    }
    default:
      return in.Counted(text, "text value");
  }
}

// std::strchr also finds the terminating '\0', so that letter must be excluded by hand.
bool IsListLetter(char type) {
  return std::strchr("cdfilstu", type) != nullptr && type != '\0';
}

// Every cell is left holding only what this read gives, even when the same Cell object is reused.
bool ReadCell(Reader& in, char type, Cell* cell) {
  cell->type = type;
  cell->list = IsListLetter(type);
  cell->values.clear();
  if (!cell->list) {
    cell->values.emplace_back();
    return ReadValue(in, type, &cell->values.back());
  }
  const size_t start = in.Offset();
  uint32_t count = 0;
  if (!in.Varint(&count, "list count")) return false;
  // Every element takes at least one byte: a larger count cannot be backed.
  if (count > in.Remaining()) {
    return in.Fail(start, "list count " + std::to_string(count) +
                              " beyond the bytes left");
  }
  // Upper-cases by offset, so l reads L values; t reads T, which ReadValue takes as text.
  const char base = static_cast<char>(type - 'a' + 'A');
  for (uint32_t i = 0; i < count; ++i) {
    cell->values.emplace_back();
    if (!ReadValue(in, base, &cell->values.back())) return false;
  }
  return true;
}

// A saved row T has an id and cells, a deleted row E has an id only, and an update row U has cells
// but no id.
constexpr uint8_t kTagRow = 0x54;      // 'T'
constexpr uint8_t kTagDeleted = 0x45;  // 'E'
constexpr uint8_t kTagUpdate = 0x55;   // 'U'
constexpr uint8_t kTagExtra = 0xB0;
constexpr uint8_t kRecordEnd = 0xAA;

// Reads the tag, then the id unless the row is U, then one cell per type letter unless the row is
// E. Last comes the end byte, or the extra marker, a varint and then the end byte. A deleted row
// stops after its id, with no end byte.
bool ReadRow(Reader& in, std::string_view types, Row* row) {
  const size_t start = in.Offset();
  uint8_t tag = 0;
  if (!in.Byte(&tag, "row tag")) return false;
  if (tag != kTagRow && tag != kTagDeleted && tag != kTagUpdate) {
    return in.Fail(start, "row tag " + Reader::Hex(tag));
  }
  row->tag = static_cast<char>(tag);
  if (tag != kTagUpdate && !in.Varint(&row->id, "row id")) return false;
  if (tag == kTagDeleted) return true;
  row->cells.resize(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    if (!ReadCell(in, types[i], &row->cells[i])) return false;
  }
  const size_t tail = in.Offset();
  uint8_t byte = 0;
  if (!in.Byte(&byte, "row end")) return false;
  if (byte == kTagExtra) {
    const size_t extra = in.Offset();
    if (!in.Varint(&row->extra, "row extra value")) return false;
    // Written only when, taken as signed 32-bit, it is above 0.
    if (row->extra == 0 || row->extra > 0x7FFFFFFF) {
      return in.Fail(extra, "row extra value " + std::to_string(row->extra) +
                                " is not above 0");
    }
    if (!in.Byte(&byte, "row end")) return false;
    if (byte != kRecordEnd) {
      // Offset() - 1 points back at the byte just read.
      return in.Fail(in.Offset() - 1, "row end " + Reader::Hex(byte));
    }
    return true;
  }
  if (byte != kRecordEnd) return in.Fail(tail, "row end " + Reader::Hex(byte));
  return true;
}

size_t CountOf(const std::string& text, char c) {
  size_t n = 0;
  for (char x : text) n += (x == c);
  return n;
}

// A scrambled text announced by a flag bit.  The writer sets those bits only
// for texts that are not empty, the filter aside: its bit follows the
// filter switch, whatever the formula.
struct TextPart {
  uint32_t bit;
  const char* what;   // in error texts
  const char* label;  // in the dump
  std::string Table::*field;
  bool may_be_empty;
};

constexpr TextPart kOrderPart = {kFlagOrderFields, "order fields", "order",
                                 &Table::order_fields, false};
// The text parts behind the autoincrement part, in their order.
constexpr TextPart kLaterParts[] = {
    {kFlagKeyField, "key field", "key", &Table::key_field, false},
    {kFlagFilter, "filter", "filter", &Table::filter, true},
    {kFlagDataSource, "data-source name", "data-source", &Table::data_source,
     false},
    {kFlagLinks, "link list", "links", &Table::links, false},
    {kFlagKeyCondition, "key condition", "key-condition",
     &Table::key_condition, false},
    {kFlagFormulas, "formula list", "formulas", &Table::formulas, false},
};

bool ReadPart(Reader& in, const TextPart& part, Table* table) {
  // With its bit clear, the part takes no bytes and its field is left untouched.
  if ((table->flags & part.bit) == 0) return true;
  std::string& out = table->*part.field;
  const size_t start = in.Offset();
  if (!in.Counted(&out, part.what)) return false;
  if (out.empty() && !part.may_be_empty) {
    return in.Fail(start, std::string(part.what) + ": empty under its flag bit");
  }
  return true;
}

// Step 10 of the stream: the parts its flag word announces, in bit order.
bool ReadOptionalParts(Reader& in, Table* table) {
  if (!ReadPart(in, kOrderPart, table)) return false;
  // One width per column is always read, since ReadTableStream rejects a flag word without the
  // widths bit.
  table->widths.resize(table->column_count);
  for (uint32_t& width : table->widths) {
    const size_t at = in.Offset();
    if (!in.Varint(&width, "column width")) return false;
    if (width < 1 || width > 700) {
      return in.Fail(at, "column width " + std::to_string(width) +
                             " outside 1 to 700");
    }
  }
  if (table->flags & kFlagAutoIncrement) {
    uint32_t column = 0, counter = 0;
    const size_t at = in.Offset();
    if (!in.Varint(&column, "autoincrement column")) return false;
    // Above 0x7FFFFFFF the value would be negative as a signed 32-bit column index; the counter is
    // cast with no such check.
    if (column > 0x7FFFFFFF) {
      return in.Fail(at, "autoincrement column " + std::to_string(column) +
                             " is negative");
    }
    if (!in.Varint(&counter, "autoincrement counter")) return false;
    table->autoincrement_column = static_cast<int32_t>(column);
    table->autoincrement_counter = static_cast<int32_t>(counter);
  }
  for (const TextPart& part : kLaterParts) {
    if (!ReadPart(in, part, table)) return false;
  }
  return true;
}

// The stream runs: magic, flag word, name, column count, row count, column list, type letters,
// rows, folder code, optional parts, end mark. Each count is checked against what it must match
// before anything is sized from it.
bool ReadTableStream(Reader& in, Table* table) {
  if (!in.Mark(kTableMagic, "table magic")) return false;
  const size_t flags_at = in.Offset();
  if (!in.Varint(&table->flags, "flag word")) return false;
  constexpr uint32_t kKnown =
      kFlagOrderFields | kFlagWidths | kFlagAutoIncrement | kFlagKeyField |
      kFlagFilter | kFlagDataSource | kFlagDataSourceOption | kFlagLinks |
      kFlagKeyCondition | kFlagFormulas;
  if ((table->flags & ~kKnown) != 0) {
    return in.Fail(flags_at, "flag word " + Reader::Hex(table->flags) +
                                 ": bits that are never written");
  }
  if ((table->flags & kFlagWidths) == 0) {
    return in.Fail(flags_at, "flag word " + Reader::Hex(table->flags) +
                                 ": the widths bit is clear");
  }
  const size_t name_at = in.Offset();
  if (!in.Counted(&table->name, "table name")) return false;
  // A table without a name writes no stream at all.
  if (table->name.empty()) return in.Fail(name_at, "table name: empty");
  if (!in.Varint(&table->column_count, "column count")) return false;
  const size_t rows_at = in.Offset();
  if (!in.Varint(&table->row_count, "row count")) return false;
  const size_t columns_at = in.Offset();
  if (!in.Counted(&table->columns, "column list")) return false;
  // Names are comma-separated, so a,b,c has 2 commas and makes 3 columns. Zero columns need an
  // empty list, since CountOf on an empty list would still give 1.
  const bool columns_match =
      table->column_count == 0
          ? table->columns.empty()
          : CountOf(table->columns, ',') + 1 == table->column_count;
  if (!columns_match) {
    return in.Fail(columns_at, "column list does not hold " +
                                   std::to_string(table->column_count) +
                                   " names");
  }
  const size_t types_at = in.Offset();
  if (!in.Counted(&table->types, "type letters")) return false;
  if (table->types.size() != table->column_count) {
    return in.Fail(types_at, "type letters: " +
                                 std::to_string(table->types.size()) +
                                 " for " +
                                 std::to_string(table->column_count) +
                                 " columns");
  }
  // Each record takes at least three bytes: tag, id and end.
  if (table->row_count > in.Remaining() / 3) {
    return in.Fail(rows_at, "row count " + std::to_string(table->row_count) +
                                " beyond the bytes left");
  }
  table->rows.resize(table->row_count);
  for (Row& row : table->rows) {
    const size_t row_at = in.Offset();
    if (!ReadRow(in, table->types, &row)) return false;
    // Only T rows may appear in a stored table; E and U rows are accepted only by DecodeRowRecord.
    if (row.tag != 'T') {
      return in.Fail(row_at, std::string("row tag ") + row.tag +
                                 " in a saved table");
    }
  }
  const size_t folder_at = in.Offset();
  uint32_t folder = 0;
  if (!in.Varint(&folder, "folder code")) return false;
  // The cast can make the code negative, and a negative code is not one of the folders with rows,
  // so its row count must be 0.
  table->folder = static_cast<int32_t>(folder);
  if (table->folder == 2 || table->folder == 5) {
    return in.Fail(folder_at, "folder code " + std::to_string(table->folder) +
                                  " is saved as a placeholder");
  }
  const bool with_rows =
      table->folder == 0 || table->folder == 1 || table->folder == 4;
  if (!with_rows && table->row_count != 0) {
    return in.Fail(rows_at, "rows in a table of folder " +
                                std::to_string(table->folder) +
                                ", which is saved without rows");
  }
  if (!ReadOptionalParts(in, table)) return false;
  return in.Mark(kTableEndMark, "table end mark");
}

// Reads the header words, a counted list of values, and for versions below 10 a zero byte. Then
// come the table count, the save word, one placeholder or table stream per table, and the end
// mark. Any byte after the end mark is a failure.
bool ReadArchive(Reader& in, Archive* archive) {
  if (!in.Mark(kArchiveMagic, "archive magic")) return false;
  if (!in.Varint(&archive->version, "format version")) return false;
  if (!in.Varint(&archive->second_word, "second header word")) return false;
  if (!in.Varint(&archive->backup_series_plus_one, "backup series")) {
    return false;
  }
  if (!in.Varint(&archive->id, "archive id")) return false;
  const size_t values_at = in.Offset();
  uint32_t value_count = 0;
  if (!in.Varint(&value_count, "value count")) return false;
  if (value_count > in.Remaining()) {
    return in.Fail(values_at, "value count " + std::to_string(value_count) +
                                  " beyond the bytes left");
  }
  archive->values.resize(value_count);
  for (uint32_t& value : archive->values) {
    if (!in.Varint(&value, "value")) return false;
  }
  if (archive->version < 10) {
    const size_t at = in.Offset();
    uint8_t byte = 0;
    if (!in.Byte(&byte, "version byte")) return false;
    if (byte != 0) return in.Fail(at, "version byte " + Reader::Hex(byte));
  }
  const size_t tables_at = in.Offset();
  uint32_t table_count = 0;
  if (!in.Varint(&table_count, "table count")) return false;
  // A placeholder takes five bytes, a table stream more.
  if (table_count > in.Remaining() / 5) {
    return in.Fail(tables_at, "table count " + std::to_string(table_count) +
                                  " beyond the bytes left");
  }
  if (!in.Varint(&archive->save_word, "save word")) return false;
  archive->tables.resize(table_count);
  for (Table& table : archive->tables) {
    const size_t at = in.Offset();
    uint32_t mark = 0;
    // Peeking decides the entry kind without taking the varint; Mark then takes it.
    if (in.Peek(&mark) && mark == kPlaceholder) {
      table.placeholder = true;
      if (!in.Mark(kPlaceholder, "placeholder")) return false;
      continue;
    }
    // When Peek fails, ReadTableStream's first Mark reports the bad varint with its proper reason.
    if (in.Peek(&mark) && mark != kTableMagic) {
      return in.Fail(at, "table entry starts with " + Reader::Hex(mark));
    }
    if (!ReadTableStream(in, &table)) return false;
  }
  if (!in.Mark(kArchiveEndMark, "archive end mark")) return false;
  return in.AtEnd("archive end mark");
}

// Escapes quote and backslash, and writes any byte outside printable ASCII as \xNN, so a newline
// shows as \x0A. Reading as unsigned char makes bytes from 0x80 up compare above 0x7E.
void AppendQuoted(std::string* out, const std::string& text) {
  *out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      *out += hex;
    } else {
      *out += static_cast<char>(c);
    }
  }
  *out += '"';
}

// Any letter but the seven fixed base letters is text, as is '\0', which strchr would otherwise
// find.
bool IsTextLetter(char type) {
  return std::strchr("CDFILSU", type) == nullptr || type == '\0';
}

std::string ValueText(char base, const std::string& value) {
  std::string out;
  if (IsTextLetter(base)) {
    AppendQuoted(&out, value);
  } else if (base == 'D' && value.empty()) {
    out = "00/00/0000";
  } else {
    out = value;
  }
  return out;
}

}  // namespace

// The return value of ReadArchive is not needed, because Result checks the recorded failure and
// ReadArchive checks the end itself.
Decoded<Archive> DecodeArchive(std::string_view bytes, uint32_t key) {
  Reader in(bytes, key);
  Archive archive;
  ReadArchive(in, &archive);
  return in.Result(std::move(archive));
}

// AtEnd runs only after a whole read, so trailing bytes behind a complete value fail.
Decoded<Table> DecodeTableStream(std::string_view bytes, uint32_t key) {
  Reader in(bytes, key);
  Table table;
  if (ReadTableStream(in, &table)) in.AtEnd("table end mark");
  return in.Result(std::move(table));
}

// A row record carries no type letters, so the caller passes the table's.
Decoded<Row> DecodeRowRecord(std::string_view bytes, std::string_view types,
                             uint32_t key) {
  Reader in(bytes, key);
  Row row;
  if (ReadRow(in, types, &row)) in.AtEnd("row record");
  return in.Result(std::move(row));
}

Decoded<Cell> DecodeCell(std::string_view bytes, char type, uint32_t key) {
  Reader in(bytes, key);
  Cell cell;
  if (ReadCell(in, type, &cell)) in.AtEnd("cell");
  return in.Result(std::move(cell));
}

std::string CellText(const Cell& cell) {
  if (!cell.list) {
    // A single cell with no values prints as the empty value of its type.
    return ValueText(cell.type, cell.values.empty() ? "" : cell.values[0]);
  }
  const char base = static_cast<char>(cell.type - 'a' + 'A');
  std::string out = "[";
  for (size_t i = 0; i < cell.values.size(); ++i) {
    if (i > 0) out += ", ";
    out += ValueText(base, cell.values[i]);
  }
  return out + "]";
}

// Splits on every comma and keeps empty names, so a,,b gives a, an empty name and b. The last
// piece uses npos - start, which substr takes as the rest of the text.
std::vector<std::string> ColumnNames(const Table& table) {
  std::vector<std::string> names;
  if (table.column_count == 0) return names;
  size_t start = 0;
  for (;;) {
    const size_t comma = table.columns.find(',', start);
    names.push_back(table.columns.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// Prints the id or U, deleted for E rows, then name=value for each cell; cells beyond the names
// print without a name.
std::string DumpRow(const Row& row, const std::vector<std::string>& names) {
  std::string out = "row ";
  if (row.tag == 'U') {
    out += "U";
  } else {
    out += std::to_string(row.id);
    if (row.tag == 'E') out += " deleted";
  }
  out += ":";
  for (size_t i = 0; i < row.cells.size(); ++i) {
    out += ' ';
    if (i < names.size()) out += names[i] + "=";
    out += CellText(row.cells[i]);
  }
  if (row.extra != 0) {
    out += " extra ";
    out += std::to_string(row.extra);
  }
  return out + "\n";
}

// Prints the parts in the order the stream stores them, each text part only when its flag bit is
// set.
std::string DumpTable(const Table& table) {
  if (table.placeholder) return "table placeholder\n";
  std::string out = "table ";
  AppendQuoted(&out, table.name);
  out += " flags " + Reader::Hex(table.flags) + " folder " +
         std::to_string(table.folder) + "\n";
  const std::vector<std::string> names = ColumnNames(table);
  out += "  columns " + std::to_string(table.column_count) + ":";
  for (const std::string& name : names) {
    out += ' ';
    AppendQuoted(&out, name);
  }
  out += "\n  types ";
  AppendQuoted(&out, table.types);
  out += "\n";
  auto dump_part = [&out, &table](const TextPart& part) {
    if ((table.flags & part.bit) == 0) return;
    out += std::string("  ") + part.label + " ";
    AppendQuoted(&out, table.*part.field);
    out += "\n";
  };
  dump_part(kOrderPart);
  out += "  widths";
  for (uint32_t width : table.widths) {
    out += ' ';
    out += std::to_string(width);
  }
  out += "\n";
  if (table.flags & kFlagAutoIncrement) {
    out += "  autoincrement column " +
           std::to_string(table.autoincrement_column) + " counter " +
           std::to_string(table.autoincrement_counter) + "\n";
  }
  for (const TextPart& part : kLaterParts) dump_part(part);
  out += "  rows " + std::to_string(table.row_count) + "\n";
  for (const Row& row : table.rows) out += "  " + DumpRow(row, names);
  return out;
}

std::string DumpArchive(const Archive& archive) {
  char id[16];
  // Unlike Reader::Hex, the id is padded to eight hex digits.
  std::snprintf(id, sizeof id, "0x%08X", archive.id);
  std::string out = "archive version " + std::to_string(archive.version) +
                    " word2 " + std::to_string(archive.second_word) +
                    " series+1 " +
                    std::to_string(archive.backup_series_plus_one) + " id " +
                    id + " save " + std::to_string(archive.save_word) + "\n";
  out += "values " + std::to_string(archive.values.size());
  if (!archive.values.empty()) out += ":";
  for (uint32_t value : archive.values) {
    out += ' ';
    out += std::to_string(value);
  }
  out += "\ntables " + std::to_string(archive.tables.size()) + "\n";
  for (const Table& table : archive.tables) out += DumpTable(table);
  return out + "end\n";
}

}  // namespace archive_decoder
