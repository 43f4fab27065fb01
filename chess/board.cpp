// Square names and the bit-set dump.

#include "chess/board.h"

#include "dovrbase/output.h"

namespace clChess {

using dovrbase::clsString;

uint64_t ParseSquare(const char* text) {
  if (text[0] < 'a' || text[0] > 'h') return 0;
  if (text[1] < '1' || text[1] > '8') return 0;
  int file = text[0] - 'a';
  int rank = text[1] - '1';
  return 1ULL << (8 * rank + 7 - file);
}

clsString SquareName(uint64_t square) {
  if (square == 0) return clsString();
  int bit = LowestBit(square);
  char name[3] = {static_cast<char>('a' + 7 - bit % 8), static_cast<char>('1' + bit / 8), '\0'};
  return clsString(name);
}

void DumpBitboard(uint64_t set, const clsString& label) {
  static const char kHex[] = "0123456789ABCDEF";
  // "0x" + 16 digits + blank, then 8 lines of 8 digits with their line ends.
  char text[2 + 16 + 1 + 8 * 9 + 1];
  int n = 0;
  text[n++] = '0';
  text[n++] = 'x';
  for (int shift = 60; shift >= 0; shift -= 4) text[n++] = kHex[(set >> shift) & 0xf];
  text[n++] = ' ';
  text[n] = '\0';
  clsString out(text);
  out = out + label;
  n = 0;
  for (int bit = 63; bit >= 0; --bit) {
    if (bit % 8 == 7) text[n++] = '\n';
    text[n++] = static_cast<char>('0' + ((set >> bit) & 1));
  }
  text[n] = '\0';
  dovrbase::WriteLine(out + text);
}

}  // namespace clChess
