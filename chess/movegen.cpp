// Move records and pseudo-legal generation.
//
// Legality is not tested while generating: a move that leaves the mover's
// king attacked shows one level down, where the opponent's generation finds
// that it can capture the king, or through IsAttacked where no level
// follows.
//
// The list of a node is in generation order: pawns, knights, bishops,
// rooks, queens, king, castling; pieces from h1 upwards. Inside the tree
// only the order among the captures and the order among the other moves
// can be seen (NextMove takes the captures by value first, then the rest in
// list order), so there a list is built in stages: the captures at once,
// the other moves of each piece kind only when NextMove gets to them.

#include <cassert>
#include <type_traits>

#include "chess/attacks.h"
#include "chess/engine.h"

namespace clChess {

namespace {

// Which records a generator appends: all, or all but the captures.
enum GenMode : int { kAllMoves, kQuietOnly };

// Stages of a node's list (Node::stage): 0 when the list is complete,
// otherwise the piece kind whose non-captures come next.
enum QuietStage : uint8_t {
  kListComplete = 0,
  kPawnStage,
  kKnightStage,
  kBishopStage,
  kRookStage,
  kQueenStage,
  kKingStage,
  kCastlingStage,
};

// A list of a position with one piece a square never holds more records
// than this: each of P pieces reaches at most min(27, 64 - P) squares (a
// pawn makes at most 12 records), 37 * 27 = 999 at worst, and two castling
// moves. Lists are built in stages only where this much room is left, so
// that no record of theirs is ever cut off at the buffer's end.
constexpr int kMaxRecordsPerList = 1024;

}  // namespace

// ---- Record builders ----

inline MoveRecord* clsEngine::AppendRecord() {
  MoveRecord* move = pNode->pEnd;
  assert(move >= moves && move <= moves + kMoveBufferSize);
  if (move == moves + kMoveBufferSize) return nullptr;
  pNode->pEnd = move + 1;
  return move;
}

inline MoveRecord* clsEngine::AddQuiet(uint64_t from, uint64_t to) {
  MoveRecord* move = AppendRecord();
  if (move != nullptr) *move = MoveRecord{from, to, nullptr, pMoving, nullptr, 0, 0, -1};
  return move;
}

// The target is always taken as a capture: an empty target (the en-passant
// square) falls through to the king.
MoveRecord* clsEngine::AddCapture(uint64_t from, uint64_t to) {
  MoveRecord* move = AppendRecord();
  if (move == nullptr) return nullptr;
  // A chain rather than a loop over a table: this is the search's
  // hottest builder, and the loop costs it measurably.
  uint64_t* captured;
  int32_t value;
  if (board.boPawns & to) {
    captured = &board.boPawns;
    value = kPawnValue;
  } else if (board.boKnights & to) {
    captured = &board.boKnights;
    value = kKnightValue;
  } else if (board.boBishops & to) {
    captured = &board.boBishops;
    value = kBishopValue;
  } else if (board.boRooks & to) {
    captured = &board.boRooks;
    value = kRookValue;
  } else if (board.boQueens & to) {
    captured = &board.boQueens;
    value = kQueenValue;
  } else {
    captured = &board.boKings;
    value = kKingValue;
  }
  *move = MoveRecord{from, to, captured, pMoving, nullptr, value, value, -1};
  ++pNode->captures;
  return move;
}

MoveRecord* clsEngine::AddMove(uint64_t from, uint64_t to) {
  return (to & *pNode->pOtherPieces) ? AddCapture(from, to) : AddQuiet(from, to);
}

void clsEngine::AddPromotions(uint64_t from, uint64_t to) {
  struct Promotion {
    uint64_t Board::*kind;
    int32_t gain;
  };
  static constexpr Promotion kPromotions[4] = {{&Board::boQueens, 0x900000},
                                               {&Board::boRooks, 0x400000},
                                               {&Board::boBishops, 0x200000},
                                               {&Board::boKnights, 0x200000}};
  for (const Promotion& promotion : kPromotions) {
    MoveRecord* move = AddMove(from, to);
    if (move == nullptr) return;
    move->promotion = &(board.*promotion.kind);
    move->value = promotion.gain;  // the score keeps the capture value
  }
}

// A pawn capture onto t (which holds an enemy piece or is the en-passant
// target). The en-passant capture keeps the king's ordering key, so that it
// is searched first, but credits a pawn; MakeMove turns it into a capture
// of the pawn beside the target.
void clsEngine::AddPawnCaptures(uint64_t from, uint64_t to, uint64_t lastRank) {
  if (to & lastRank) {
    AddPromotions(from, to);
    return;
  }
  MoveRecord* move = AddCapture(from, to);
  if (move != nullptr && to == pNode[-1].boEnPassant) move->value = kPawnValue;
}

// ---- Generators ----

template <int Mode>
void clsEngine::GenPawnMoves() {
  pMoving = &board.boPawns;
  const uint64_t empty = board.boEmpty;
  const uint64_t targets = *pNode->pOtherPieces | pNode[-1].boEnPassant;
  uint64_t pawns = board.boPawns & *pNode->pMyPieces;
  const bool white = pNode->side != 0;
  const uint64_t lastRank = white ? kRank8 : kRank1;
  while (pawns) {
    const uint64_t p = PopLowestSquare(pawns);
    {
      const uint64_t s = (white ? p << 8 : p >> 8) & empty;
      if (s) {
        if (s & lastRank) {
          AddPromotions(p, s);
        } else {
          AddQuiet(p, s);
        }
        const uint64_t d = white ? ((s & kRank3) << 8) & empty : (s >> 8) & empty & kRank5;
        if (d) AddQuiet(p, d);
      }
    }
    if (Mode != kQuietOnly) {
      // White: towards a, then towards h; Black: towards h, then towards a.
      uint64_t t = white ? Shift<kUpA>(p) : Shift<kDownH>(p);
      if (t & targets) AddPawnCaptures(p, t, lastRank);
      t = white ? Shift<kUpH>(p) : Shift<kDownA>(p);
      if (t & targets) AddPawnCaptures(p, t, lastRank);
    }
  }
}

template <int Mode>
void clsEngine::GenKnightMoves() {
  pMoving = &board.boKnights;
  const uint64_t mine = *pNode->pMyPieces;
  const uint64_t other = *pNode->pOtherPieces;
  uint64_t knights = board.boKnights & mine;
  while (knights) {
    const int bit = PopLowestBit(knights);
    const uint64_t from = 1ULL << bit;
    uint64_t targets = kKnightAttacks[bit] & ~mine;
    if (Mode == kQuietOnly) targets &= ~other;
    while (targets) {
      const uint64_t t = PopLowestSquare(targets);
      if (Mode == kAllMoves) {
        AddMove(from, t);
      } else {
        AddQuiet(from, t);
      }
    }
  }
}

// One ray of a sliding piece: the empty squares outward, then the enemy
// piece that ends the ray, as the step-by-step walk meets them.
template <int Mode, int D>
inline void clsEngine::GenRay(int bit, uint64_t occupied, uint64_t other) {
  const uint64_t from = 1ULL << bit;
  const uint64_t reach = RayAttacks<D>(bit, occupied);
  uint64_t quiet = reach & ~occupied;
  while (quiet) {
    uint64_t t;
    if (D < 4) {
      t = LowestSquare(quiet);
    } else {
      t = 1ULL << HighestBit(quiet);
    }
    quiet ^= t;
    AddQuiet(from, t);
  }
  if (Mode != kQuietOnly) {
    const uint64_t capture = reach & other;
    if (capture) AddCapture(from, capture);
  }
}

// The rays D of every piece of the set, piece by piece, rays in order.
template <int Mode, int... D>
void clsEngine::GenSliderMoves(uint64_t pieces) {
  const uint64_t occupied = board.boWhite | board.boBlack;
  const uint64_t other = *pNode->pOtherPieces;
  while (pieces) {
    const int bit = PopLowestBit(pieces);
    (GenRay<Mode, D>(bit, occupied, other), ...);
  }
}

template <int Mode>
void clsEngine::GenDiagonalMoves(uint64_t pieces) {
  GenSliderMoves<Mode, kUpA, kUpH, kDownA, kDownH>(pieces);
}

template <int Mode>
void clsEngine::GenStraightMoves(uint64_t pieces) {
  GenSliderMoves<Mode, kUp, kDown, kTowardsH, kTowardsA>(pieces);
}

template <int Mode>
void clsEngine::GenKingMoves() {
  pMoving = &board.boKings;
  const uint64_t mine = *pNode->pMyPieces;
  const uint64_t other = *pNode->pOtherPieces;
  // The side's king set is taken as one square.
  const uint64_t k = board.boKings & mine;
  if (k == 0) return;
  uint64_t targets = KingTargets(k) & ~mine;
  if (Mode == kQuietOnly) targets &= ~other;
  while (targets) {
    const uint64_t t = PopLowestSquare(targets);
    AddMove(k, t);
  }
}

void clsEngine::GenCastling() {
  pMoving = &board.boKings;
  const uint64_t k = board.boKings & *pNode->pMyPieces;
  if (pNode->castling & kCastleShort) {
    MoveRecord* move = AddMove(k, k >> 2);
    if (move != nullptr) move->value = Value(kKingPlacement);
  }
  if (pNode->castling & kCastleLong) {
    MoveRecord* move = AddMove(k, k << 2);
    if (move != nullptr) move->value = Value(kKingPlacement);
  }
}

template <int Mode>
void clsEngine::GenPieceMoves() {
  const uint64_t mine = *pNode->pMyPieces;
  GenPawnMoves<Mode>();
  GenKnightMoves<Mode>();
  pMoving = &board.boBishops;
  GenDiagonalMoves<Mode>(board.boBishops & mine);
  pMoving = &board.boRooks;
  GenStraightMoves<Mode>(board.boRooks & mine);
  pMoving = &board.boQueens;
  GenStraightMoves<Mode>(board.boQueens & mine);
  GenDiagonalMoves<Mode>(board.boQueens & mine);
  GenKingMoves<Mode>();
  GenCastling();
}

// The captures of the node in generation order (the first stage of a list
// built in stages), and the union of the targets of every record its full
// generation would make, found from the same attack sets.
uint64_t clsEngine::GenCapturesAndTargets() {
  const Node* node = pNode;
  const uint64_t mine = *node->pMyPieces;
  const uint64_t other = *node->pOtherPieces;
  const uint64_t empty = board.boEmpty;
  const uint64_t occupied = ~empty;
  const bool white = node->side != 0;
  const uint64_t lastRank = white ? kRank8 : kRank1;
  const uint64_t enPassant = node[-1].boEnPassant;

  uint64_t pawns = board.boPawns & mine;
  const uint64_t pushes = (white ? pawns << 8 : pawns >> 8) & empty;
  uint64_t targets = pushes | (white ? ((pushes & kRank3) << 8) & empty : (pushes >> 8) & empty & kRank5);
  const uint64_t pawnTargets = other | enPassant;
  targets |= PawnAttacks(pawns, white) & pawnTargets;
  pMoving = &board.boPawns;
  while (pawns) {
    const uint64_t p = PopLowestSquare(pawns);
    // White: towards a, then towards h; Black: towards h, then towards a.
    uint64_t t = white ? Shift<kUpA>(p) : Shift<kDownH>(p);
    if (t & pawnTargets) AddPawnCaptures(p, t, lastRank);
    t = white ? Shift<kUpH>(p) : Shift<kDownA>(p);
    if (t & pawnTargets) AddPawnCaptures(p, t, lastRank);
  }

  pMoving = &board.boKnights;
  for (uint64_t knights = board.boKnights & mine; knights;) {
    const int bit = PopLowestBit(knights);
    const uint64_t reach = kKnightAttacks[bit];
    targets |= reach;
    for (uint64_t c = reach & other; c;) AddCapture(1ULL << bit, PopLowestSquare(c));
  }

  // One capture at most per ray, in the order of the rays (the order of
  // GenDiagonalMoves and GenStraightMoves).
  auto sliders = [&](uint64_t pieces, auto diagonalLines) {
    constexpr bool kDiagonal = decltype(diagonalLines)::value;
    constexpr int kLines[2][4] = {{kUp, kDown, kTowardsH, kTowardsA}, {kUpA, kUpH, kDownA, kDownH}};
    while (pieces) {
      const int bit = PopLowestBit(pieces);
      const uint64_t reach = kDiagonal ? DiagonalAttacks(bit, occupied) : StraightAttacks(bit, occupied);
      targets |= reach;
      const uint64_t c = reach & other;
      if (!c) continue;
      for (int d : kLines[kDiagonal]) {
        if (c & kRays[d][bit]) AddCapture(1ULL << bit, c & kRays[d][bit]);
      }
    }
  };
  const auto diagonal = [&](uint64_t pieces) { sliders(pieces, std::true_type{}); };
  const auto straight = [&](uint64_t pieces) { sliders(pieces, std::false_type{}); };
  pMoving = &board.boBishops;
  diagonal(board.boBishops & mine);
  pMoving = &board.boRooks;
  straight(board.boRooks & mine);
  pMoving = &board.boQueens;
  straight(board.boQueens & mine);
  diagonal(board.boQueens & mine);

  pMoving = &board.boKings;
  const uint64_t k = board.boKings & mine;
  if (k) {
    const uint64_t reach = KingTargets(k);
    targets |= reach;
    for (uint64_t c = reach & other; c;) AddCapture(k, PopLowestSquare(c));
  }
  targets &= ~mine;
  if (node->castling & kCastleShort) targets |= k >> 2;
  if (node->castling & kCastleLong) targets |= k << 2;
  return targets;
}

// The union of the targets of every record the node's generation makes,
// castling targets and pawn pushes included, found set-wise.
uint64_t clsEngine::TargetSet() const {
  const Node* node = pNode;
  const uint64_t mine = *node->pMyPieces;
  const uint64_t other = *node->pOtherPieces;
  const uint64_t empty = board.boEmpty;
  const uint64_t occupied = ~empty;
  const bool white = node->side != 0;
  const uint64_t pawns = board.boPawns & mine;

  const uint64_t pushes = (white ? pawns << 8 : pawns >> 8) & empty;
  const uint64_t doubles = white ? ((pushes & kRank3) << 8) & empty : (pushes >> 8) & empty & kRank5;
  uint64_t targets = pushes | doubles;
  targets |= PawnAttacks(pawns, white) & (other | node[-1].boEnPassant);

  for (uint64_t knights = board.boKnights & mine; knights;) {
    targets |= kKnightAttacks[PopLowestBit(knights)];
  }
  for (uint64_t s = (board.boRooks | board.boQueens) & mine; s;) {
    targets |= StraightAttacks(PopLowestBit(s), occupied);
  }
  for (uint64_t s = (board.boBishops | board.boQueens) & mine; s;) {
    targets |= DiagonalAttacks(PopLowestBit(s), occupied);
  }
  const uint64_t k = board.boKings & mine;
  if (k) targets |= KingTargets(k);
  targets &= ~mine;
  if (node->castling & kCastleShort) targets |= k >> 2;
  if (node->castling & kCastleLong) targets |= k << 2;
  return targets;
}

// Starts the current node's list: the board is saved for RestoreBoard and
// what the generation fills in is cleared.
inline void clsEngine::StartList() {
  Node* node = pNode;
  node->saved = board;
  pMoving = nullptr;
  node->pEnd = node->pBegin;
  board.boEmpty = ~(board.boWhite | board.boBlack);
  node->boEnPassant = 0;
  node->boEnPassantPawn = 0;
  node->captures = 0;
  node->castling = CastlingOptions();
}

bool clsEngine::GenerateMoves() {
  Node* node = pNode;
  StartList();
  node->pNextQuiet = node->pBegin;
  node->stage = kListComplete;
  node->boAttacks = TargetSet();
  GenPieceMoves<kAllMoves>();
  node[1].pBegin = node->pEnd;
  return (board.boKings & *node->pOtherPieces & node->boAttacks) != 0;
}

bool clsEngine::GenerateCaptures() {
  Node* node = pNode;
  if (!regularKings || moves + kMoveBufferSize - node->pBegin < kMaxRecordsPerList) {
    return GenerateMoves();
  }
  StartList();
  node->boAttacks = GenCapturesAndTargets();
  node->pNextQuiet = node->pEnd;
  node->stage = kPawnStage;
  node[1].pBegin = node->pEnd;
  return (board.boKings & *node->pOtherPieces & node->boAttacks) != 0;
}

bool clsEngine::GenerateNextStage() {
  Node* node = pNode;
  if (node->stage == kListComplete) return false;
  const uint64_t mine = *node->pMyPieces;
  switch (node->stage++) {
    case kPawnStage:
      GenPawnMoves<kQuietOnly>();
      break;
    case kKnightStage:
      GenKnightMoves<kQuietOnly>();
      break;
    case kBishopStage:
      pMoving = &board.boBishops;
      GenDiagonalMoves<kQuietOnly>(board.boBishops & mine);
      break;
    case kRookStage:
      pMoving = &board.boRooks;
      GenStraightMoves<kQuietOnly>(board.boRooks & mine);
      break;
    case kQueenStage:
      pMoving = &board.boQueens;
      GenStraightMoves<kQuietOnly>(board.boQueens & mine);
      GenDiagonalMoves<kQuietOnly>(board.boQueens & mine);
      break;
    case kKingStage:
      GenKingMoves<kQuietOnly>();
      break;
    case kCastlingStage:
      GenCastling();
      node->stage = kListComplete;
      break;
    default:
      break;
  }
  node[1].pBegin = node->pEnd;
  return true;
}

}  // namespace clChess
