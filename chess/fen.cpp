// The engine's position as text: FEN in and out, and the board picture.

#include <cstdio>

#include "chess/board.h"
#include "chess/engine.h"

namespace clChess {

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

FenText clsEngine::GetFEN() const {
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
  FenText fen;
  fen.Set(text, n);
  return fen;
}

BoardPicture clsEngine::BoardText() const {
  const FenText fen = GetFEN();
  // The placement drawn row by row: 8 rows of 8 characters with their
  // line ends, then the side and the castling letters.
  char text[8 * 9 + 2 + 8 + 1];
  int n = 0;
  const char* p = fen.c_str();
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
  char picture[256];
  const int length = std::snprintf(picture, sizeof picture, "Level: %d FEN: \"%s\"\n%s",
                                   static_cast<int>(pNode - pRoot), fen.c_str(), text);
  BoardPicture result;
  result.Set(picture, length);
  return result;
}

void clsEngine::SetFEN(dovrbase::TextPiece fen) {
  if (IsRunning()) Stop();
  board = Board();
  for (Node& node : nodes) node = Node();
  board.side = 1;

  const char* text = fen.text;
  const int32_t length = text == nullptr ? 0 : fen.length;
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
  struct Right {
    char letter;
    uint64_t king;  // home squares of the king and of the rook
    uint64_t rook;
    bool white;
  };
  static constexpr Right kRights[] = {
      {'K', kE1, kH1, true}, {'Q', kE1, kA1, true}, {'k', kE8, kH8, false}, {'q', kE8, kA8, false}};
  for (; i < length && text[i] != ' '; ++i) {
    for (const Right& right : kRights) {
      const uint64_t side = right.white ? board.boWhite : board.boBlack;
      if (text[i] == right.letter && (board.boKings & side & right.king) &&
          (board.boRooks & side & right.rook)) {
        board.boCastling |= right.king | right.rook;
      }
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
    if (board.side && (target & kRank6)) {
      pawn = target >> 8;
      origin = target << 8;
      if (!(pawn & board.boPawns & board.boBlack)) pawn = 0;
    } else if (!board.side && (target & kRank3)) {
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
