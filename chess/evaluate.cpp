// The positional part of a score: pattern counts weighted by the 14 engine
// values, seen from the side to move at the current node. It reads the
// attack sets that generation left in the current node (own targets) and in
// its parent (the opponent's targets before its last move).

#include <array>

#include "chess/engine.h"

namespace clChess {

namespace {

// Entry b: the number of runs of adjacent one bits in b (pawn islands when
// b marks the files that hold a pawn).
constexpr std::array<int32_t, 256> MakeIslands() {
  std::array<int32_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int runs = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((b >> bit & 1) && (bit == 0 || !(b >> (bit - 1) & 1))) ++runs;
    }
    table[b] = runs;
  }
  return table;
}

// Entry n: the nearest integer to the square root of n.
constexpr std::array<int32_t, 64> MakeMobility() {
  std::array<int32_t, 64> table{};
  for (int n = 0; n < 64; ++n) {
    int k = 0;
    while (4 * n >= (2 * k + 1) * (2 * k + 1)) ++k;  // sqrt(n) >= k + 1/2
    table[n] = k;
  }
  return table;
}

constexpr std::array<int32_t, 256> kIslands = MakeIslands();
constexpr std::array<int32_t, 64> kMobilityScale = MakeMobility();

static_assert(kIslands[0x00] == 0 && kIslands[0x05] == 2 && kIslands[0x07] == 1 &&
              kIslands[0x55] == 4 && kIslands[0xff] == 1);
static_assert(kMobilityScale[2] == 1 && kMobilityScale[3] == 2 && kMobilityScale[12] == 3 &&
              kMobilityScale[13] == 4 && kMobilityScale[36] == 6 && kMobilityScale[42] == 6 &&
              kMobilityScale[43] == 7 && kMobilityScale[57] == 8);

constexpr uint64_t kCentre = 0x0000003c3c000000ULL;       // c4-f4, c5-f5
constexpr uint64_t kEdgeRanks = kRank1 | kRank8;
constexpr uint64_t kInner = 0x007e7e7e7e7e7e00ULL;        // b2-g7
constexpr uint64_t kKingZonePattern = 0x3f671c08ULL;      // centred on bit 27
constexpr uint64_t kFarHalfWhite = 0xffffffff00000000ULL;  // ranks 5 to 8
constexpr uint64_t kFarHalfBlack = 0x00000000ffffffffULL;  // ranks 1 to 4
// King placement, on either back rank.
constexpr uint64_t kKingAwayFromCorners = 0x3cffffffffffff3cULL;  // not a, b, g, h
constexpr uint64_t kShortCastledKing = 0x0200000000000002ULL;     // g1, g8
constexpr uint64_t kCornerRooksShort = 0x0100000000000001ULL;     // h1, h8
constexpr uint64_t kLongCornerKing = 0x6000000000000060ULL;       // b1, b8 and c1, c8
constexpr uint64_t kCornerRooksLong = 0xc0000000000000c0ULL;      // a1, b1, a8, b8
constexpr uint64_t kKingOnShortWing = 0x0f0000000000000fULL;      // e to h
constexpr uint64_t kKingOnLongWing = 0xf0000000000000f0ULL;       // a to d
// The pawn shields in front of a king on a wing: rank 2 for White, 7 for Black.
constexpr uint64_t kShortShieldWhite = 0x0f00ULL;
constexpr uint64_t kShortShieldBlack = 0x000f000000000000ULL;
constexpr uint64_t kLongShieldWhite = 0xf000ULL;
constexpr uint64_t kLongShieldBlack = 0x00f0000000000000ULL;

}  // namespace

int32_t clsEngine::Evaluate() const {
  const Node* node = pNode;
  const uint64_t mine = *node->pMyPieces;
  const uint64_t pawns = board.boPawns & mine;
  const uint64_t att = node->boAttacks;
  const uint64_t opp = node[-1].boAttacks;
  const uint64_t k = board.boKings & mine;
  const bool white = node->side != 0;
  // The zone pattern moved onto the king; squares that run off the a- or
  // h-file wrap onto the neighbouring rank, squares off rank 1 or 8 are lost.
  const uint64_t zone = ((k >> 27) * kKingZonePattern) | ((k * kKingZonePattern) >> 27);
  const auto value = [this](EngineValue v) { return static_cast<uint32_t>(Value(v)); };
  const auto count = [](uint64_t set) { return static_cast<uint32_t>(PopCount(set)); };

  // Unsigned arithmetic wraps exactly as the signed 32-bit sums it stands for.
  uint32_t s = 0;

  uint64_t files = pawns | (pawns >> 32);
  files |= files >> 16;
  files |= files >> 8;
  s -= static_cast<uint32_t>(kIslands[files & 0xff]) * value(kPawnIslands);

  const uint64_t r2 = (white ? pawns >> 8 : pawns >> 48) & 0xff;
  const uint64_t r3 = (white ? pawns >> 16 : pawns >> 40) & 0xff;
  const uint64_t r4 = (white ? pawns >> 24 : pawns >> 32) & 0xff;
  s -= (count(r4 & r3) + count(r4 & r2) + count(r3 & r2)) * value(kStackedPawns);

  s += count(pawns & kCentre) * value(kCentrePawns);

  const uint64_t farHalf = white ? kFarHalfWhite : kFarHalfBlack;
  s += count(att & farHalf) * value(kFarHalf);

  s -= count((board.boKnights | board.boBishops) & mine & kEdgeRanks) * value(kMinorsOnEdgeRanks);

  s += count(att & zone) * value(kKingZone);

  if (pieceCount >= 7 || (board.boQueens & *node->pOtherPieces)) {
    if (k & kKingAwayFromCorners) {
      s -= value(kKingPlacement);
    } else if ((k & kShortCastledKing) && !(board.boRooks & mine & kCornerRooksShort)) {
      s += value(kKingPlacement);
    } else {
      if ((k & kLongCornerKing) && (board.boRooks & mine & kCornerRooksLong)) {
        s += value(kKingPlacement);
      }
      if (k & kKingOnShortWing) {
        s += count(pawns & (white ? kShortShieldWhite : kShortShieldBlack)) * value(kPawnShield);
      }
      if (k & kKingOnLongWing) {
        s += count(pawns & (white ? kLongShieldWhite : kLongShieldBlack)) * value(kPawnShield);
      }
    }
    s -= count(opp & zone) * value(kKingZone);
  }

  if (pieceCount >= 8 && !(board.boQueens & mine & kEdgeRanks)) s -= value(kQueenAtHome);

  // The seventh rank of the side to move in the game position, counted for
  // the pieces of whichever side is to move at this node.
  const int shift = board.side ? 48 : 8;
  s += count(((board.boRooks & mine) >> shift) & 0xff) * value(kRooksOnSeventh);
  s += count((pawns >> shift) & 0xff) * value(kPawnsOnSeventh);

  const uint64_t mobility = att & ~opp & kInner;
  if (mobility) s += static_cast<uint32_t>(kMobilityScale[PopCount(mobility)]) * value(kSafeMobility);

  return static_cast<int32_t>(s & ~255u);
}

}  // namespace clChess
