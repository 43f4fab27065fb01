// Byte layout of the values that the archive writes into its files.
//
// A cell writes only its value; the row record around it frames the cells.
// Multi-byte numbers are little-endian. A counted string is a varint byte
// count (7 bits a byte, lowest group first, 0x80 set while more follow)
// followed by that many bytes, without terminator.
//
//   text (T)        counted string of the text
//   32-bit int (L)  4 bytes, two's complement
//   16-bit int (I)  2 bytes, two's complement
//   unsigned (U)    8 bytes
//   double (F)      8 bytes, IEEE 754 binary64 bit pattern
//   float (S)       4 bytes, IEEE 754 binary32 bit pattern
//   currency (C)    16 bytes: 0-7 scaled value, 8-11 count of decimals,
//                   12-15 zero padding (ignored when read)
//   date (D)        counted string of length 0 (the empty date) or 8 (year
//                   high, year low, month, day, hour, minute, milliseconds
//                   high, milliseconds low)
//   list (lower-case letter)  varint element count, then every element in
//                   the encoding of its type
//
// With a table key other than 0 every value's bytes (for counted strings
// the text bytes only) are scrambled on their own, the scrambler starting
// afresh from the key for each value; lengths and counts stay plain.
//
// Archive file, numbers as varints:
//   kArchiveMagic, format version, second header word, backup series + 1,
//   archive id, value count n, n values (0xFFFFFFFF for a missing one),
//   [one byte 0x00 when the format version is below 10], table count,
//   save word, one entry per table, kArchiveEndMark.
// A table entry is kTablePlaceholder alone (folders kFolderUser and
// kFolderCopy), a table stream with its rows (folders 0, 1 and 4) or one
// without rows (any other folder).
//
// Table stream (texts as counted strings scrambled with the key):
//   kTableMagic, flag word, name, column count, row count, column names
//   joined with ",", type letters, the row records, folder code, the
//   optional parts of the flag bits set (in the order of the bits below),
//   kTableEndMark.

#ifndef VELMORA_ARCHIVE_FORMAT_H_
#define VELMORA_ARCHIVE_FORMAT_H_

#include <cstdint>

namespace velmora {

// Size of an encoded currency value, padding included.
constexpr int32_t kCurrencyBytes = 16;
// Length of a stored date that is not the empty date.
constexpr int32_t kRawDateBytes = 8;

// Marks of the archive file and the table stream.
constexpr uint32_t kArchiveMagic = 0x11AA22BB;
constexpr uint32_t kArchiveEndMark = 0x33774400;
constexpr uint32_t kTablePlaceholder = 0x78685A4B;
constexpr uint32_t kTableMagic = 0x12435687;
constexpr uint32_t kTableEndMark = 0xBACDFE00;
// The format written by SaveAs; below kVersionByteBefore the header ends
// with one byte 0x00.
constexpr int32_t kFormatVersion = 33;
constexpr int32_t kVersionByteBefore = 10;
// The key that scrambles the texts and cells of a saved archive.
constexpr uint32_t kTableStringKey = 4817;
// Folder codes whose tables are stored as a placeholder only.
constexpr int32_t kFolderUser = 2;
constexpr int32_t kFolderCopy = 5;

// Flag-word bits of a table stream and the parts they announce.
constexpr uint32_t kStreamOrderFields = 0x1;    // order fields, text
constexpr uint32_t kStreamWidths = 0x2;         // always: a width per column
constexpr uint32_t kStreamAutoIncrement = 0x8;  // column, counter
constexpr uint32_t kStreamKeyField = 0x20;      // key field, text
constexpr uint32_t kStreamFilter = 0x40;        // filter formula, text
constexpr uint32_t kStreamDataSource = 0x80;    // data-source name, text
constexpr uint32_t kStreamDataSourceOption = 0x100;  // no part
constexpr uint32_t kStreamLinks = 0x200;        // link list, text
constexpr uint32_t kStreamKeyConditions = 0x400;  // key-condition text
constexpr uint32_t kStreamFormulas = 0x800;     // formula list, text
// Stored column widths lie in 1..kMaxStoredWidth; others are stored as
// kDefaultColumnWidth (table_def.h).
constexpr int32_t kMaxStoredWidth = 700;

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_FORMAT_H_
