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

#ifndef VELMORA_ARCHIVE_FORMAT_H_
#define VELMORA_ARCHIVE_FORMAT_H_

#include <cstdint>

namespace velmora {

// Size of an encoded currency value, padding included.
constexpr int32_t kCurrencyBytes = 16;
// Length of a stored date that is not the empty date.
constexpr int32_t kRawDateBytes = 8;
// Most elements a list cell holds. Lists carry column and row widths of a
// sheet; a wild element index or a corrupt count must not make a cell
// allocate millions of elements, so setters and readers refuse beyond this.
constexpr int32_t kMaxListCount = 1 << 20;

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_FORMAT_H_
