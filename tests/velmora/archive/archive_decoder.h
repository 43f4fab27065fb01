// A strict, test-only reader of archive files, written apart from the
// library's own writer and cell readers so that a misreading there is not
// mirrored here: it has its own varint and its own unscrambler, and it uses
// nothing but the C++ standard library.
//
// Contract: every decoder looks only at the bytes it is given, never past
// their end, and either accepts them whole (every magic, every end mark,
// every count matched by what follows, and nothing left over) or fails with
// the offset of the first byte it could not accept and a short reason.  It
// never guesses and never reserves memory from a count it has not yet seen
// backed by bytes.  The texts of a table stream and every cell value are
// unscrambled with the key passed in (0 means the bytes are plain; saved
// archives use kSavedArchiveKey).
//
// The Dump functions turn a decoded archive, table or row into a stable text
// that tests compare against; the format is described above DumpArchive.
//
// Thread safety: plain functions over values; any thread may call them.
#ifndef KORVAN_TESTS_VELMORA_ARCHIVE_ARCHIVE_DECODER_H_
#define KORVAN_TESTS_VELMORA_ARCHIVE_ARCHIVE_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive_decoder {

// The key with which a saved archive scrambles its texts and cell values.
constexpr uint32_t kSavedArchiveKey = 4817;

// Marks of the file, as the 32-bit values that are written as varints.
constexpr uint32_t kArchiveMagic = 0x11AA22BB;
constexpr uint32_t kArchiveEndMark = 0x33774400;
constexpr uint32_t kTableMagic = 0x12435687;
constexpr uint32_t kTableEndMark = 0xBACDFE00;
constexpr uint32_t kPlaceholder = 0x78685A4B;

// The longest counted text a reader accepts.
constexpr uint32_t kMaxCountedLength = 0xA00000;

// Flag-word bits of a table stream; the parts they announce follow the
// folder code in this order.
enum TableFlag : uint32_t {
  kFlagOrderFields = 0x1,
  kFlagWidths = 0x2,
  kFlagAutoIncrement = 0x8,
  kFlagKeyField = 0x20,
  kFlagFilter = 0x40,
  kFlagDataSource = 0x80,
  kFlagDataSourceOption = 0x100,
  kFlagLinks = 0x200,
  kFlagKeyCondition = 0x400,
  kFlagFormulas = 0x800,
};

// Reads one varint from [p, limit): at most five bytes, lowest group first,
// in its shortest form and within 32 bits.  Returns the position behind it,
// or nullptr when the bytes end first or the encoding is malformed.
const uint8_t* DecodeVarint(const uint8_t* p, const uint8_t* limit,
                            uint32_t* value);

// Undoes the byte-stream scrambler in place, the register starting from the
// key; a key of 0 leaves the bytes as they are.
void Unscramble(uint8_t* bytes, size_t n, uint32_t key);

// One decoded cell: its type letter and the text of each value.  A scalar
// cell holds one text; a list cell (lower-case letters c d f i l s t u)
// holds one per element.  Texts: decimal numbers (floating point in their
// shortest exact form), currency as digits with a point before the last
// decimals (a count of decimals outside 0 to 30 as "<value> decimals <n>"), dates as dd/mm/yyyy followed by " hh:mm:ss" when a time is set
// and by " mmm" when the milliseconds are not a whole second (the empty
// date: the empty text, which CellText shows as 00/00/0000), text as it
// stands.
struct Cell {
  char type = 'T';
  bool list = false;
  std::vector<std::string> values;
};

struct Row {
  char tag = 'T';            // 'T', 'E' (deleted, id only) or 'U' (no id)
  uint32_t id = 0;           // 0 for a 'U' record
  std::vector<Cell> cells;   // one per type letter, empty for 'E'
  uint32_t extra = 0;        // present only when above 0
};

struct Table {
  bool placeholder = false;  // the entry held only the placeholder mark
  uint32_t flags = 0;
  std::string name;
  uint32_t column_count = 0;
  uint32_t row_count = 0;
  std::string columns;       // the column names joined with ","
  std::string types;         // one letter per column
  std::vector<Row> rows;
  int32_t folder = 0;
  // Optional parts, present when their flag bit is set.
  std::string order_fields;
  std::vector<uint32_t> widths;
  int32_t autoincrement_column = -1;
  int32_t autoincrement_counter = 0;
  std::string key_field;
  std::string filter;
  std::string data_source;
  std::string links;
  std::string key_condition;
  std::string formulas;
};

struct Archive {
  uint32_t version = 0;
  uint32_t second_word = 0;
  uint32_t backup_series_plus_one = 0;
  uint32_t id = 0;
  std::vector<uint32_t> values;
  uint32_t save_word = 0;
  std::vector<Table> tables;  // as many as the table count said
};

// The outcome of a decoder: the value when ok, else the offset (from the
// start of the bytes given) and a reason.
template <class T>
struct Decoded {
  bool ok = false;
  T value{};
  size_t offset = 0;
  std::string error;
};

// Each decoder takes the whole of `bytes` as exactly one item.
Decoded<Archive> DecodeArchive(std::string_view bytes,
                               uint32_t key = kSavedArchiveKey);
// A table stream alone, as the archive holds it (placeholders excluded).
Decoded<Table> DecodeTableStream(std::string_view bytes, uint32_t key);
// One row record of a table whose type letters are `types`.
Decoded<Row> DecodeRowRecord(std::string_view bytes, std::string_view types,
                             uint32_t key);
// One cell value in the encoding of its type letter.
Decoded<Cell> DecodeCell(std::string_view bytes, char type, uint32_t key);

// Dump format, one item a line, texts always in double quotes with \" \\ and
// \xHH escapes for quotes, backslashes and bytes outside printable ASCII:
//   archive version 33 word2 0 series+1 1 id 0x0000ABCD save 1
//   values 0                      (or: values 2: 7 4294967295)
//   tables 17
//   table "NAME" flags 0x2B folder 4      (or: table placeholder)
//     columns 2: "Code" "Name"
//     types "LT"
//     order "Code"                (one line per optional part present)
//     widths 80 80
//     autoincrement column 0 counter 0
//     key "Code" / filter "" / data-source "" / links "" / key-condition ""
//     / formulas ""
//     rows 1
//     row 5: Code=1 Name="abc"    (then " extra 3" when the row has one)
//   end
// Cells show their text; text cells are quoted; lists show [a, b].
std::string DumpArchive(const Archive& archive);
std::string DumpTable(const Table& table);
// The column names of a table: its column list cut at every ",".
std::vector<std::string> ColumnNames(const Table& table);
// A row's cells, each behind its column name when `names` has one.
std::string DumpRow(const Row& row, const std::vector<std::string>& names);
std::string CellText(const Cell& cell);

}  // namespace archive_decoder

#endif  // KORVAN_TESTS_VELMORA_ARCHIVE_ARCHIVE_DECODER_H_
