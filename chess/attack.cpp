// The attack test: whether the opponent of the current node's side attacks
// any square of a set, and the castling moves it leaves open.

#include "chess/attacks.h"
#include "chess/engine.h"

namespace clChess {

namespace {

constexpr uint64_t kCastlingCorners = kA1 | kH1 | kA8 | kH8;

}  // namespace

bool clsEngine::IsAttacked(uint64_t t) const {
  const Node* node = pNode;
  const uint64_t other = *node->pOtherPieces;
  const uint64_t mine = *node->pMyPieces;
  const bool otherWhite = node->side == 0;

  if (PawnAttacks(board.boPawns & other, otherWhite) & t) return true;
  if ((t & (t - 1)) == 0) {
    // One square (or none): the tables give what the walks below find.
    if (t == 0) return false;
    const int bit = LowestBit(t);
    if (kKnightAttacks[bit] & other & board.boKnights) return true;
    if (kKingAttacks[bit] & ~mine & board.boKings) return true;
    return SlidersAttack(bit, (board.boRooks | board.boQueens) & other,
                         (board.boBishops | board.boQueens) & other, ~board.boEmpty);
  }

  if (KnightTargets(t) & ~mine & other & board.boKnights) return true;
  if (KingTargets(t) & ~mine & board.boKings) return true;
  // Rays from every square of t at once: a walk goes on while it stands on
  // t or an empty square that is not at the edge it walks towards, and
  // shifts its whole set each step.
  struct Walk {
    int shift;       // bits a step moves the set up (negative: down)
    uint64_t inner;  // squares from which the step stays on the board
    bool straight;   // rook line (else bishop line)
  };
  static constexpr Walk kWalks[8] = {
      {8, ~kRank8, true},           {-8, ~kRank1, true},
      {-1, ~kFileH, true},          {1, ~kFileA, true},
      {9, ~(kRank8 | kFileA), false}, {-9, ~(kRank1 | kFileH), false},
      {7, ~(kRank8 | kFileH), false}, {-7, ~(kRank1 | kFileA), false},
  };
  const uint64_t pass = board.boEmpty | t;
  const uint64_t straight = (board.boRooks | board.boQueens) & other;
  const uint64_t diagonal = (board.boBishops | board.boQueens) & other;
  for (const Walk& walk : kWalks) {
    const uint64_t sliders = walk.straight ? straight : diagonal;
    if (!sliders) continue;
    for (uint64_t x = t; x & pass & walk.inner;) {
      x = walk.shift > 0 ? x << walk.shift : x >> -walk.shift;
      if (x & sliders) return true;
    }
  }
  return false;
}

// The rights set alone allows castling; SetFEN keeps a right only with the
// king and the rook at home, and a right is lost as soon as either moves or
// is taken. The attack tests are made when the node's generation starts.
uint8_t clsEngine::CastlingOptions() const {
  if (!(board.boCastling & kCastlingCorners)) return 0;
  const uint64_t k = board.boKings & *pNode->pMyPieces;
  const uint64_t occupied = board.boWhite | board.boBlack;
  const uint64_t rights = board.boCastling;
  uint64_t shortPath, longPath, shortCorner, longCorner;
  if (pNode->side) {
    if (!(rights & kE1)) return 0;
    shortPath = 0x6;
    longPath = 0x70;
    shortCorner = rights & kH1;
    longCorner = rights & kA1;
  } else {
    if (!(rights & kE8)) return 0;
    shortPath = 0x0600000000000000ULL;
    longPath = 0x7000000000000000ULL;
    shortCorner = rights & kH8;
    longCorner = rights & kA8;
  }
  const bool canShort = !(occupied & shortPath) && shortCorner;
  const bool canLong = !(occupied & longPath) && longCorner;
  if ((!canShort && !canLong) || IsAttacked(k)) return 0;
  uint8_t options = 0;
  if (canShort && !IsAttacked(k >> 1) && !IsAttacked(k >> 2)) options |= kCastleShort;
  if (canLong && !IsAttacked(k << 1) && !IsAttacked(k << 2)) options |= kCastleLong;
  return options;
}

}  // namespace clChess
