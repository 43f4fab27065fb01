// FEN in and out, the board picture and the bit-set dump.

#include <cstring>

#include "chess/board.h"
#include "chess/engine.h"
#include "dovrbase/output.h"

namespace clChess {

using dovrbase::clsString;

namespace {

constexpr uint64_t kRank3Mask = 0x0000000000ff0000ULL;
constexpr uint64_t kRank6Mask = 0x0000ff0000000000ULL;

}  // namespace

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

char clsEngine::PieceLetter(uint64_t square) const {
  if (square == 0) return '-';
  char letter;
  if (board.boPawns & square) {
    letter = 'P';
  } else if (board.boKnights & square) {
    letter = 'N';
  } else if (board.boBishops & square) {
    letter = 'B';
  } else if (board.boRooks & square) {
    letter = 'R';
  } else if (board.boQueens & square) {
    letter = 'Q';
  } else if (board.boKings & square) {
    letter = 'K';
  } else {
    return '-';
  }
  if (!(board.boWhite & square)) letter = static_cast<char>(letter - 'A' + 'a');
  return letter;
}

clsString clsEngine::GetFEN() const {
  // 64 squares, 7 slashes, " w " and four castling letters.
  char text[96];
  int n = 0;
  int empty = 0;
  for (int bit = 63; bit >= 0; --bit) {
    char letter = PieceLetter(1ULL << bit);
    if (letter == '-') {
      ++empty;
    } else {
      if (empty != 0) text[n++] = static_cast<char>('0' + empty);
      empty = 0;
      text[n++] = letter;
    }
    if (bit % 8 == 0) {
      if (empty != 0) text[n++] = static_cast<char>('0' + empty);
      empty = 0;
      if (bit != 0) text[n++] = '/';
    }
  }
  text[n++] = ' ';
  text[n++] = pNode->side ? 'w' : 'b';
  text[n++] = ' ';
  uint64_t rights = board.boCastling;
  if ((rights & (kE1 | kH1)) == (kE1 | kH1)) text[n++] = 'K';
  if ((rights & (kE1 | kA1)) == (kE1 | kA1)) text[n++] = 'Q';
  if ((rights & (kE8 | kH8)) == (kE8 | kH8)) text[n++] = 'k';
  if ((rights & (kE8 | kA8)) == (kE8 | kA8)) text[n++] = 'q';
  text[n] = '\0';
  return clsString(text);
}

clsString clsEngine::BoardText() const {
  clsString fen = GetFEN();
  clsString level;
  level.FromInt64(pNode - pRoot);
  clsString out = clsString("Level: ") + level + " FEN: \"" + fen + "\"\n";
  // The placement drawn row by row: 8 rows of 8 characters with their
  // line ends, then the side and the castling letters.
  char text[8 * 9 + 2 + 8 + 1];
  int n = 0;
  const char* p = fen.GetBuffer();
  for (; *p != '\0'; ++p) {
    if (*p == ' ') {
      text[n++] = '\n';
      ++p;
      break;
    }
    if (*p == '/') {
      text[n++] = '\n';
    } else if (*p >= '1' && *p <= '8') {
      for (int k = *p - '0'; k > 0; --k) text[n++] = '-';
    } else {
      text[n++] = *p;
    }
  }
  text[n++] = ' ';
  text[n++] = *p++;  // side letter
  if (*p == ' ') ++p;
  for (; *p != '\0'; ++p) {
    text[n++] = ' ';
    text[n++] = *p;
  }
  text[n] = '\0';
  return out + text;
}

void clsEngine::SetFEN(const clsString& fen) {
  if (IsRunning()) Stop();
  board = Board();
  for (Node& node : nodes) node = Node();
  board.side = 1;

  const char* text = fen.GetBuffer();
  const int32_t length = text == nullptr ? 0 : fen.GetLength();
  int32_t i = 0;

  // Placement: a square pointer walks from a8 towards h1; pieces placed
  // after it has run off the board are dropped (the pointer is then 0).
  uint64_t square = kA8;
  for (; i < length && text[i] != ' '; ++i) {
    char c = text[i] == '-' ? '1' : text[i];
    if (c >= '1' && c <= '8') {
      square >>= c - '0';
      continue;
    }
    uint64_t* kind = nullptr;
    switch (c | 0x20) {
      case 'p': kind = &board.boPawns; break;
      case 'n': kind = &board.boKnights; break;
      case 'b': kind = &board.boBishops; break;
      case 'r': kind = &board.boRooks; break;
      case 'q': kind = &board.boQueens; break;
      case 'k': kind = &board.boKings; break;
      default: break;
    }
    if (kind == nullptr) continue;
    *kind |= square;
    (c >= 'a' ? board.boBlack : board.boWhite) |= square;
    square >>= 1;
  }
  ++i;  // past the blank

  if (i < length && text[i] == 'b') board.side = 0;
  i += 2;

  // Castling letters; a right is kept only while the king and that rook
  // stand on their home squares, so that making a castling move always
  // finds them there.
  const uint64_t whiteKing = board.boKings & board.boWhite & kE1;
  const uint64_t blackKing = board.boKings & board.boBlack & kE8;
  const uint64_t whiteRooks = board.boRooks & board.boWhite;
  const uint64_t blackRooks = board.boRooks & board.boBlack;
  for (; i < length && text[i] != ' '; ++i) {
    switch (text[i]) {
      case 'K':
        if (whiteKing && (whiteRooks & kH1)) board.boCastling |= kE1 | kH1;
        break;
      case 'Q':
        if (whiteKing && (whiteRooks & kA1)) board.boCastling |= kE1 | kA1;
        break;
      case 'k':
        if (blackKing && (blackRooks & kH8)) board.boCastling |= kE8 | kH8;
        break;
      case 'q':
        if (blackKing && (blackRooks & kA8)) board.boCastling |= kE8 | kA8;
        break;
      default:
        break;
    }
  }
  ++i;

  // En passant: kept only when the pawn that could have made the double
  // push stands beside the target and the two squares it passed are empty.
  if (i + 1 < length) {
    uint64_t target = ParseSquare(text + i);
    const uint64_t occupied = board.boWhite | board.boBlack;
    uint64_t pawn = 0;
    uint64_t origin = 0;
    if (board.side && (target & kRank6Mask)) {
      pawn = target >> 8;
      origin = target << 8;
      if (!(pawn & board.boPawns & board.boBlack)) pawn = 0;
    } else if (!board.side && (target & kRank3Mask)) {
      pawn = target << 8;
      origin = target >> 8;
      if (!(pawn & board.boPawns & board.boWhite)) pawn = 0;
    }
    if (pawn != 0 && !(occupied & (target | origin))) {
      board.boEnPassant = target;
      board.boEnPassantPawn = pawn;
    }
  }

  board.boEmpty = ~(board.boWhite | board.boBlack);
  fullMoveCounter = 0;
  plyCounter = 0;
  ResetSearch();
}

}  // namespace clChess
