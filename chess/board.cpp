// Square names and the bit-set dump.

#include "chess/board.h"

#include "dovrbase/output.h"

namespace clChess {

// Reads only text[0] and text[1], and an unfit first character returns before the second is read;
// for "e4" the file is 4 and the rank 3, giving bit 8 * 3 + 7 - 4 = 27.
uint64_t ParseSquare(const char* text) {
  if (text[0] < 'a' || text[0] > 'h') return 0;
  if (text[1] < '1' || text[1] > '8') return 0;
  int file = text[0] - 'a';
  int rank = text[1] - '1';
  return 1ULL << (8 * rank + 7 - file);
}

dovrbase::FixedText<3> SquareName(uint64_t square) {
  dovrbase::FixedText<3> name;
  if (square == 0) return name;
  // A set of several squares is named by its lowest one; bit 27 gives file 'a' + 7 - 27 % 8 = 'e'
  // and rank '1' + 27 / 8 = '4'.
  const int bit = LowestBit(square);
  const char text[2] = {static_cast<char>('a' + 7 - bit % 8), static_cast<char>('1' + bit / 8)};
  name.Set(text, 2);
  return name;
}

void DumpBitboard(uint64_t set, const char* label) {
  static const char kHex[] = "0123456789ABCDEF";
  // "0x" + 16 digits + blank, then 8 lines of 8 digits with their line ends.
  char hex[2 + 16 + 1 + 1];
  int n = 0;
  hex[n++] = '0';
  hex[n++] = 'x';
  // The highest nibble is written first, so the digits read as the set's hex value.
  for (int shift = 60; shift >= 0; shift -= 4) hex[n++] = kHex[(set >> shift) & 0xf];
  hex[n++] = ' ';
  hex[n] = '\0';
  char rows[8 * 9 + 1];
  n = 0;
  // From bit 63 (a8) down, a line end opens each rank, so eight ranks of eight digits take the 72
  // characters before the terminator.
  for (int bit = 63; bit >= 0; --bit) {
    if (bit % 8 == 7) rows[n++] = '\n';
    rows[n++] = static_cast<char>('0' + ((set >> bit) & 1));
  }
  rows[n] = '\0';
  dovrbase::WriteLine({hex, label, rows});
}

}  // namespace clChess
