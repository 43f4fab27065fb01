// The engine's position: one plain record of square sets (bitboards),
// copied whole into and out of the search stack (copy-make).
//
// Square numbering: a square is one bit of a 64-bit set, bit = 8 * rank +
// (7 - file), so h1 is bit 0, a1 bit 7, h8 bit 56 and a8 bit 63. A rank is
// one byte (rank 1 the lowest) and within a byte the a-file is the highest
// bit. Hence "<< 8" is one rank up, "<< 1" one file towards a, ">> 1" one
// file towards h.
//
// The helpers here are pure functions of their arguments and may be called
// from any thread.

#ifndef CHESS_BOARD_H_
#define CHESS_BOARD_H_

#include <bit>
#include <cassert>
#include <cstdint>

#include "dovrbase/string.h"

namespace clChess {

inline constexpr uint64_t kFileA = 0x8080808080808080ULL;
inline constexpr uint64_t kFileH = 0x0101010101010101ULL;
inline constexpr uint64_t kRank1 = 0x00000000000000ffULL;
inline constexpr uint64_t kRank3 = 0x0000000000ff0000ULL;
inline constexpr uint64_t kRank5 = 0x000000ff00000000ULL;
inline constexpr uint64_t kRank6 = 0x0000ff0000000000ULL;
inline constexpr uint64_t kRank8 = 0xff00000000000000ULL;

// The position at the start of a game.
inline constexpr char kStartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Squares named in the castling rules.
inline constexpr uint64_t kH1 = 1ULL << 0;
inline constexpr uint64_t kE1 = 1ULL << 3;
inline constexpr uint64_t kA1 = 1ULL << 7;
inline constexpr uint64_t kH8 = 1ULL << 56;
inline constexpr uint64_t kE8 = 1ULL << 59;
inline constexpr uint64_t kA8 = 1ULL << 63;

// The position. Each piece-kind set holds the pieces of both colours; a
// piece's colour comes from boWhite / boBlack. boEmpty is recomputed as the
// complement of boWhite | boBlack after every change.
struct Board {
  uint64_t boWhite;
  uint64_t boBlack;
  uint64_t boEmpty;
  uint64_t boKings;
  uint64_t boQueens;
  uint64_t boRooks;
  uint64_t boBishops;
  uint64_t boKnights;
  uint64_t boPawns;
  // Squares of e1, h1, a1, e8, h8, a8 whose piece has not moved or been
  // taken. White may castle short while e1 and h1 are in it, long while e1
  // and a1 are; Black likewise on rank 8.
  uint64_t boCastling;
  // The square passed over by the double push just played, and the square
  // of the pawn that made it; both empty when there is none.
  uint64_t boEnPassant;
  uint64_t boEnPassantPawn;
  // Running score of the search, from the point of view of the side to
  // move at the current node (a pawn is 0x100000).
  int32_t material;
  // 1 when White is to move in the game position, 0 when Black is.
  uint8_t side;
};

// Number of squares in the set.
constexpr int PopCount(uint64_t set) { return std::popcount(set); }

// Bit number of the lowest / highest square of a non-empty set.
constexpr int LowestBit(uint64_t set) { return std::countr_zero(set); }
constexpr int HighestBit(uint64_t set) { return 63 - std::countl_zero(set); }

// The set of the lowest square of a set (empty for the empty set).
constexpr uint64_t LowestSquare(uint64_t set) { return set & (0 - set); }

// Takes the lowest square out of a non-empty set and returns its bit
// number, or its single-square set.
inline int PopLowestBit(uint64_t& set) {
  assert(set != 0);
  const int bit = LowestBit(set);
  set &= set - 1;
  return bit;
}
inline uint64_t PopLowestSquare(uint64_t& set) {
  assert(set != 0);
  const uint64_t square = LowestSquare(set);
  set ^= square;
  return square;
}

// Knight targets of q, without the removal of own pieces. 0xa1100110a holds
// the eight knight targets of bit 18, so one multiplication (or a shift
// and a multiplication for squares above bit 17) moves the pattern onto q;
// bits carried past either end of the word are lost, and the file masks cut
// what wrapped around the a- or h-file onto the far side of the board.
constexpr uint64_t KnightTargets(uint64_t q) {
  uint64_t t = q < (1ULL << 18) ? (q * 0xa1100110aULL) >> 18 : (q >> 18) * 0xa1100110aULL;
  if (q & 0xc0c0c0c0c0c0c0c0ULL) {
    t &= 0xf0f0f0f0f0f0f0f0ULL;
  } else if (q & 0x0303030303030303ULL) {
    t &= 0x0f0f0f0f0f0f0f0fULL;
  }
  return t;
}

// King targets of q, without the removal of own pieces: 0x70507 holds the
// eight neighbours of bit 9.
constexpr uint64_t KingTargets(uint64_t q) {
  uint64_t t = q < (1ULL << 9) ? (q * 0x70507ULL) >> 9 : (q >> 9) * 0x70507ULL;
  if (q & kFileA) {
    t &= 0xc0c0c0c0c0c0c0c0ULL;
  } else if (q & kFileH) {
    t &= 0x0303030303030303ULL;
  }
  return t;
}

// The single-square set named by the two characters at text ("e4"), or the
// empty set when they are not a file 'a'..'h' followed by a rank '1'..'8'.
uint64_t ParseSquare(const char* text);

// Two-character name of a single-square set ("e4"); empty for the empty set.
dovrbase::FixedText<3> SquareName(uint64_t square);

// Writes the set through the output channel: "0x", 16 hex digits, a blank
// and the label, then the set as eight lines of eight binary digits, rank 8
// first.
void DumpBitboard(uint64_t set, const char* label);

}  // namespace clChess

#endif  // CHESS_BOARD_H_
