// Attack tables for single squares, built at compile time: the rays of the
// eight directions and the sliding attacks they give on an occupancy. They
// answer the same questions as the set-shifting walks of the generators and
// of IsAttacked, square by square, without a loop over the steps.
//
// Internal to the engine; pure functions, callable from any thread.

#ifndef CHESS_ATTACKS_H_
#define CHESS_ATTACKS_H_

#include <array>
#include <cstdint>

#include "chess/board.h"

namespace clChess {

// Directions: the first four raise the bit number (rays run towards higher
// bits, the first square on a ray is its lowest bit), the last four lower it.
enum Direction : int {
  kUp = 0,       // << 8
  kUpA = 1,      // << 9
  kUpH = 2,      // << 7
  kTowardsA = 3, // << 1
  kDown = 4,     // >> 8
  kDownH = 5,    // >> 9
  kDownA = 6,    // >> 7
  kTowardsH = 7, // >> 1
};

// One step of every square of a set in direction D; squares that would
// leave the board are dropped.
template <int D>
constexpr uint64_t Shift(uint64_t set) {
  if constexpr (D == kUp) {
    return set << 8;
  } else if constexpr (D == kUpA) {
    return (set & ~kFileA) << 9;
  } else if constexpr (D == kUpH) {
    return (set & ~kFileH) << 7;
  } else if constexpr (D == kTowardsA) {
    return (set & ~kFileA) << 1;
  } else if constexpr (D == kDown) {
    return set >> 8;
  } else if constexpr (D == kDownH) {
    return (set & ~kFileH) >> 9;
  } else if constexpr (D == kDownA) {
    return (set & ~kFileA) >> 7;
  } else {
    return (set & ~kFileH) >> 1;
  }
}

// Squares that the pawns of a set attack: White's capture upwards, Black's
// downwards.
constexpr uint64_t PawnAttacks(uint64_t pawns, bool white) {
  return white ? Shift<kUpA>(pawns) | Shift<kUpH>(pawns) : Shift<kDownH>(pawns) | Shift<kDownA>(pawns);
}

namespace attacks_internal {

constexpr std::array<std::array<uint64_t, 64>, 8> MakeRays() {
  constexpr int kFileStep[8] = {0, -1, 1, -1, 0, 1, -1, 1};  // towards a is -1 (file index)
  constexpr int kRankStep[8] = {1, 1, 1, 0, -1, -1, -1, 0};
  std::array<std::array<uint64_t, 64>, 8> rays{};
  for (int d = 0; d < 8; ++d) {
    for (int bit = 0; bit < 64; ++bit) {
      int file = 7 - bit % 8;
      int rank = bit / 8;
      uint64_t ray = 0;
      for (;;) {
        file += kFileStep[d];
        rank += kRankStep[d];
        if (file < 0 || file > 7 || rank < 0 || rank > 7) break;
        ray |= 1ULL << (8 * rank + 7 - file);
      }
      rays[d][bit] = ray;
    }
  }
  return rays;
}

constexpr std::array<uint64_t, 64> MakeTable(uint64_t (*targets)(uint64_t)) {
  std::array<uint64_t, 64> table{};
  for (int bit = 0; bit < 64; ++bit) table[bit] = targets(1ULL << bit);
  return table;
}

}  // namespace attacks_internal

inline constexpr std::array<std::array<uint64_t, 64>, 8> kRays = attacks_internal::MakeRays();
inline constexpr std::array<uint64_t, 64> kKnightAttacks = attacks_internal::MakeTable(KnightTargets);
inline constexpr std::array<uint64_t, 64> kKingAttacks = attacks_internal::MakeTable(KingTargets);

// The squares of one ray from `bit` up to and including its first occupied
// square.
template <int D>
inline uint64_t RayAttacks(int bit, uint64_t occupied) {
  const uint64_t ray = kRays[D][bit];
  const uint64_t blockers = ray & occupied;
  if (blockers == 0) return ray;
  return ray ^ kRays[D][D < 4 ? LowestBit(blockers) : HighestBit(blockers)];
}

inline uint64_t StraightAttacks(int bit, uint64_t occupied) {
  return RayAttacks<kUp>(bit, occupied) | RayAttacks<kDown>(bit, occupied) |
         RayAttacks<kTowardsH>(bit, occupied) | RayAttacks<kTowardsA>(bit, occupied);
}

inline uint64_t DiagonalAttacks(int bit, uint64_t occupied) {
  return RayAttacks<kUpA>(bit, occupied) | RayAttacks<kUpH>(bit, occupied) |
         RayAttacks<kDownA>(bit, occupied) | RayAttacks<kDownH>(bit, occupied);
}

// Whether a rook or queen of `straight`, or a bishop or queen of
// `diagonal`, reaches the single square `bit` over `occupied`.
inline bool SlidersAttack(int bit, uint64_t straight, uint64_t diagonal, uint64_t occupied) {
  if ((straight & (kRays[kUp][bit] | kRays[kDown][bit] | kRays[kTowardsA][bit] | kRays[kTowardsH][bit])) &&
      (StraightAttacks(bit, occupied) & straight)) {
    return true;
  }
  return (diagonal & (kRays[kUpA][bit] | kRays[kUpH][bit] | kRays[kDownA][bit] | kRays[kDownH][bit])) &&
         (DiagonalAttacks(bit, occupied) & diagonal);
}

// Whether the pieces of one side (`side` is that side's set, `white` its
// colour) attack the single square `bit`, with `occupied` blocking rays.
inline bool AttackedBy(const Board& b, int bit, uint64_t side, bool white, uint64_t occupied) {
  if (PawnAttacks(b.boPawns & side, white) & (1ULL << bit)) return true;
  if (kKnightAttacks[bit] & b.boKnights & side) return true;
  if (kKingAttacks[bit] & b.boKings & side) return true;
  return SlidersAttack(bit, (b.boRooks | b.boQueens) & side, (b.boBishops | b.boQueens) & side, occupied);
}

}  // namespace clChess

#endif  // CHESS_ATTACKS_H_
