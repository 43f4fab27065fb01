// Move records, pseudo-legal generation, the attack test, copy-make and the
// playing of game moves.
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

#include "chess/attacks.h"
#include "chess/engine.h"

namespace clChess {

using dovrbase::clsString;

namespace {

constexpr uint64_t kNotA = 0x7f7f7f7f7f7f7f7fULL;
constexpr uint64_t kNotH = 0xfefefefefefefefeULL;
constexpr uint64_t kRanks2And7 = 0x00ff00000000ff00ULL;
constexpr uint64_t kRanks4And5 = 0x000000ffff000000ULL;
constexpr uint64_t kEnPassantRanks = 0x0000ff0000ff0000ULL;
constexpr uint64_t kCastlingCorners = 0x8100000000000081ULL;

// Value of capturing the piece of each kind (a king is 100 pawns + 1, odd).
constexpr int32_t kKnightValue = 0x300000;
constexpr int32_t kBishopValue = 0x300000;
constexpr int32_t kRookValue = 0x500000;
constexpr int32_t kQueenValue = 0xa00000;
constexpr int32_t kKingValue = kMateBase;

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

// Castling the node may do (Node::castling).
constexpr uint8_t kCastleShort = 1;
constexpr uint8_t kCastleLong = 2;

// A list of a position with one piece a square never holds more records
// than this: each of P pieces reaches at most min(27, 64 - P) squares (a
// pawn makes at most 12 records), 37 * 27 = 999 at worst, and two castling
// moves. Lists are built in stages only where this much room is left, so
// that no record of theirs is ever cut off at the buffer's end.
constexpr int kMaxRecordsPerList = 1024;

// Pawn capture targets of all pawns of a set: White's go up, Black's down.
inline uint64_t PawnCaptureTargets(uint64_t pawns, bool white) {
  if (white) return ((pawns & 0xffff7f7f7f7f7f7fULL) << 9) | ((pawns & 0x00fefefefefefefeULL) << 7);
  return ((pawns >> 9) & 0x007f7f7f7f7f7f7fULL) | ((pawns >> 7) & 0x00fefefefefefefeULL);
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
  if (PawnCaptureTargets(b.boPawns & side, white) & (1ULL << bit)) return true;
  if (kKnightAttacks[bit] & b.boKnights & side) return true;
  if (kKingAttacks[bit] & b.boKings & side) return true;
  return SlidersAttack(bit, (b.boRooks | b.boQueens) & side, (b.boBishops | b.boQueens) & side, occupied);
}

}  // namespace

void clsEngine::ResetSearch() {
  nodeCount.store(0, std::memory_order_relaxed);
  board.material = 0;
  // On the search thread the flag was cleared by Start; clearing it here
  // could undo a Stop that came in between.
  if (!onSearchThread) stopFlag.store(0, std::memory_order_relaxed);
  nodes[0].side = board.side;
  nodes[0].pMyPieces = board.side ? &board.boWhite : &board.boBlack;
  nodes[0].pOtherPieces = board.side ? &board.boBlack : &board.boWhite;
  SetBestMove(nullptr);
  for (int k = 0; k < kNodeCount; ++k) {
    Node& node = nodes[k];
    node.best = kMinusInfinity;
    node.ply = k - 1;
    if (k >= 1) {
      node.side = nodes[k - 1].side ^ 1;
      node.pMyPieces = nodes[k - 1].pOtherPieces;
      node.pOtherPieces = nodes[k - 1].pMyPieces;
    }
  }
  pNode = pRoot;
  pRoot->pBegin = moves;
  pRoot->pEnd = moves;
  nodes[1].boEnPassant = board.boEnPassant;
  nodes[1].boEnPassantPawn = board.boEnPassantPawn;
  pieceCount = PopCount((board.boWhite | board.boBlack) & ~board.boPawns);
  // With at most one king a side every square holds at most one piece for
  // the whole search, which the staged lists and the leaf counts rely on.
  regularKings = PopCount(board.boKings & board.boWhite) <= 1 &&
                 PopCount(board.boKings & board.boBlack) <= 1;
}

// ---- Record builders ----

inline MoveRecord* clsEngine::AppendRecord() {
  MoveRecord* move = pNode->pEnd;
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
    const uint64_t p = LowestSquare(pawns);
    pawns ^= p;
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
      uint64_t t = white ? (p & 0xffff7f7f7f7f7f7fULL) << 9 : (p >> 9) & 0x007f7f7f7f7f7f7fULL;
      if (t & targets) AddPawnCaptures(p, t, lastRank);
      t = white ? (p & 0x00fefefefefefefeULL) << 7 : (p >> 7) & 0x00fefefefefefefeULL;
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
    const int bit = LowestBit(knights);
    knights &= knights - 1;
    const uint64_t from = 1ULL << bit;
    uint64_t targets = kKnightAttacks[bit] & ~mine;
    if (Mode == kQuietOnly) targets &= ~other;
    while (targets) {
      const uint64_t t = LowestSquare(targets);
      targets ^= t;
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

template <int Mode>
void clsEngine::GenDiagonalMoves(uint64_t pieces) {
  const uint64_t occupied = board.boWhite | board.boBlack;
  const uint64_t other = *pNode->pOtherPieces;
  while (pieces) {
    const int bit = LowestBit(pieces);
    pieces &= pieces - 1;
    GenRay<Mode, kUpA>(bit, occupied, other);
    GenRay<Mode, kUpH>(bit, occupied, other);
    GenRay<Mode, kDownA>(bit, occupied, other);
    GenRay<Mode, kDownH>(bit, occupied, other);
  }
}

template <int Mode>
void clsEngine::GenStraightMoves(uint64_t pieces) {
  const uint64_t occupied = board.boWhite | board.boBlack;
  const uint64_t other = *pNode->pOtherPieces;
  while (pieces) {
    const int bit = LowestBit(pieces);
    pieces &= pieces - 1;
    GenRay<Mode, kUp>(bit, occupied, other);
    GenRay<Mode, kDown>(bit, occupied, other);
    GenRay<Mode, kTowardsH>(bit, occupied, other);
    GenRay<Mode, kTowardsA>(bit, occupied, other);
  }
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
    const uint64_t t = LowestSquare(targets);
    targets ^= t;
    AddMove(k, t);
  }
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

void clsEngine::GenCastling() {
  pMoving = &board.boKings;
  const uint64_t k = board.boKings & *pNode->pMyPieces;
  if (pNode->castling & kCastleShort) {
    MoveRecord* move = AddMove(k, k >> 2);
    if (move != nullptr) move->value = engineValues[3];
  }
  if (pNode->castling & kCastleLong) {
    MoveRecord* move = AddMove(k, k << 2);
    if (move != nullptr) move->value = engineValues[3];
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
  targets |= PawnCaptureTargets(pawns, white) & pawnTargets;
  pMoving = &board.boPawns;
  while (pawns) {
    const uint64_t p = LowestSquare(pawns);
    pawns ^= p;
    // White: towards a, then towards h; Black: towards h, then towards a.
    uint64_t t = white ? (p & 0xffff7f7f7f7f7f7fULL) << 9 : (p >> 9) & 0x007f7f7f7f7f7f7fULL;
    if (t & pawnTargets) AddPawnCaptures(p, t, lastRank);
    t = white ? (p & 0x00fefefefefefefeULL) << 7 : (p >> 7) & 0x00fefefefefefefeULL;
    if (t & pawnTargets) AddPawnCaptures(p, t, lastRank);
  }

  pMoving = &board.boKnights;
  for (uint64_t knights = board.boKnights & mine; knights; knights &= knights - 1) {
    const int bit = LowestBit(knights);
    const uint64_t reach = kKnightAttacks[bit];
    targets |= reach;
    for (uint64_t c = reach & other; c; c &= c - 1) AddCapture(1ULL << bit, LowestSquare(c));
  }

  // One capture at most per ray, in the order of the rays.
  auto diagonal = [&](uint64_t pieces) {
    for (; pieces; pieces &= pieces - 1) {
      const int bit = LowestBit(pieces);
      const uint64_t reach = DiagonalAttacks(bit, occupied);
      targets |= reach;
      const uint64_t c = reach & other;
      if (!c) continue;
      for (int d : {kUpA, kUpH, kDownA, kDownH}) {
        if (c & kRays[d][bit]) AddCapture(1ULL << bit, c & kRays[d][bit]);
      }
    }
  };
  auto straight = [&](uint64_t pieces) {
    for (; pieces; pieces &= pieces - 1) {
      const int bit = LowestBit(pieces);
      const uint64_t reach = StraightAttacks(bit, occupied);
      targets |= reach;
      const uint64_t c = reach & other;
      if (!c) continue;
      for (int d : {kUp, kDown, kTowardsH, kTowardsA}) {
        if (c & kRays[d][bit]) AddCapture(1ULL << bit, c & kRays[d][bit]);
      }
    }
  };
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
    for (uint64_t c = reach & other; c; c &= c - 1) AddCapture(k, LowestSquare(c));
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
  targets |= PawnCaptureTargets(pawns, white) & (other | node[-1].boEnPassant);

  for (uint64_t knights = board.boKnights & mine; knights; knights &= knights - 1) {
    targets |= kKnightAttacks[LowestBit(knights)];
  }
  for (uint64_t s = (board.boRooks | board.boQueens) & mine; s; s &= s - 1) {
    targets |= StraightAttacks(LowestBit(s), occupied);
  }
  for (uint64_t s = (board.boBishops | board.boQueens) & mine; s; s &= s - 1) {
    targets |= DiagonalAttacks(LowestBit(s), occupied);
  }
  const uint64_t k = board.boKings & mine;
  if (k) targets |= KingTargets(k);
  targets &= ~mine;
  if (node->castling & kCastleShort) targets |= k >> 2;
  if (node->castling & kCastleLong) targets |= k << 2;
  return targets;
}

bool clsEngine::GenerateMoves() {
  Node* node = pNode;
  node->saved = board;
  pMoving = nullptr;
  node->pEnd = node->pBegin;
  board.boEmpty = ~(board.boWhite | board.boBlack);
  node->boEnPassant = 0;
  node->boEnPassantPawn = 0;
  node->captures = 0;
  node->pNextQuiet = node->pBegin;
  node->stage = kListComplete;
  node->castling = CastlingOptions();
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
  node->saved = board;
  pMoving = nullptr;
  node->pEnd = node->pBegin;
  board.boEmpty = ~(board.boWhite | board.boBlack);
  node->boEnPassant = 0;
  node->boEnPassantPawn = 0;
  node->captures = 0;
  node->castling = CastlingOptions();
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

bool clsEngine::IsAttacked(uint64_t t) const {
  const Node* node = pNode;
  const uint64_t other = *node->pOtherPieces;
  const uint64_t mine = *node->pMyPieces;
  const bool otherWhite = node->side == 0;

  if (PawnCaptureTargets(board.boPawns & other, otherWhite) & t) return true;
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
  // t or an empty square that is not at the edge it walks towards.
  const uint64_t pass = board.boEmpty | t;
  const uint64_t straight = (board.boRooks | board.boQueens) & other;
  if (straight) {
    uint64_t x;
    for (x = t; x & pass & 0x00ffffffffffffffULL;) {
      x <<= 8;
      if (x & straight) return true;
    }
    for (x = t; x & pass & 0xffffffffffffff00ULL;) {
      x >>= 8;
      if (x & straight) return true;
    }
    for (x = t; x & pass & kNotH;) {
      x >>= 1;
      if (x & straight) return true;
    }
    for (x = t; x & pass & kNotA;) {
      x <<= 1;
      if (x & straight) return true;
    }
  }
  const uint64_t diagonal = (board.boBishops | board.boQueens) & other;
  if (diagonal) {
    uint64_t x;
    for (x = t; x & pass & 0x007f7f7f7f7f7f7fULL;) {
      x <<= 9;
      if (x & diagonal) return true;
    }
    for (x = t; x & pass & 0xfefefefefefefe00ULL;) {
      x >>= 9;
      if (x & diagonal) return true;
    }
    for (x = t; x & pass & 0x00fefefefefefefeULL;) {
      x <<= 7;
      if (x & diagonal) return true;
    }
    for (x = t; x & pass & 0x7f7f7f7f7f7f7f00ULL;) {
      x >>= 7;
      if (x & diagonal) return true;
    }
  }
  return false;
}

// Counts the legal moves at the current node (the last ply of a perft)
// without making them, as many as the records GenerateMoves would make that
// do not leave the mover's king attacked; kIllegalLine when the side to
// move could capture the enemy king. Only for positions with at most one
// king a side, where every square holds at most one piece.
int64_t clsEngine::PerftLeaves() {
  Node* const node = pNode;
  const bool white = node->side != 0;
  const uint64_t mine = *node->pMyPieces;
  const uint64_t other = *node->pOtherPieces;
  const uint64_t occupied = mine | other;
  const uint64_t empty = ~occupied;
  board.boEmpty = empty;

  const uint64_t enemyKing = board.boKings & other;
  if (enemyKing && AttackedBy(board, LowestBit(enemyKing), mine, white, occupied)) return kIllegalLine;

  const uint64_t king = board.boKings & mine;
  // Squares a piece other than the king may move to, and the lines along
  // which pinned pieces may move.
  uint64_t evasion = ~mine;
  uint64_t pinned = 0;
  uint64_t pinLines[64];
  int kingBit = 0;
  if (king) {
    kingBit = LowestBit(king);
    uint64_t checkers = (PawnCaptureTargets(king, white) & board.boPawns & other) |
                        (kKnightAttacks[kingBit] & board.boKnights & other);
    evasion = checkers;
    const uint64_t straight = (board.boRooks | board.boQueens) & other;
    const uint64_t diagonal = (board.boBishops | board.boQueens) & other;
    // Along each line from the king: the first piece is a checker when it
    // is an enemy slider of that line, or is pinned when it is our own and
    // the next piece is one.
    auto line = [&](int d, uint64_t sliders) {
      const uint64_t ray = kRays[d][kingBit];
      if (!(ray & sliders)) return;
      const uint64_t blockers = ray & occupied;
      const int first = d < 4 ? LowestBit(blockers) : HighestBit(blockers);
      const uint64_t firstSquare = 1ULL << first;
      if (firstSquare & sliders) {
        checkers |= firstSquare;
        evasion |= ray ^ kRays[d][first];
        return;
      }
      if (!(firstSquare & mine)) return;
      const uint64_t beyond = kRays[d][first] & occupied;
      if (!beyond) return;
      const int second = d < 4 ? LowestBit(beyond) : HighestBit(beyond);
      if ((1ULL << second) & sliders) {
        pinned |= firstSquare;
        pinLines[first] = ray ^ kRays[d][second];
      }
    };
    line(kUp, straight);
    line(kDown, straight);
    line(kTowardsA, straight);
    line(kTowardsH, straight);
    line(kUpA, diagonal);
    line(kUpH, diagonal);
    line(kDownA, diagonal);
    line(kDownH, diagonal);
    if (checkers == 0) {
      evasion = ~mine;
    } else if (checkers & (checkers - 1)) {
      evasion = 0;  // double check: only the king moves
    }
  }
  auto allowed = [&](int bit) { return (pinned >> bit & 1) ? evasion & pinLines[bit] : evasion; };

  // En passant and castling are made and tested; the copy restores them.
  node->saved = board;
  int64_t count = 0;
  const uint64_t lastRank = white ? kRank8 : kRank1;
  const uint64_t enPassant = node[-1].boEnPassant;
  // Pawns: pushes and captures; a promotion is four records.
  for (uint64_t pawns = board.boPawns & mine; pawns; pawns &= pawns - 1) {
    const int bit = LowestBit(pawns);
    const uint64_t p = 1ULL << bit;
    const uint64_t mask = allowed(bit);
    const uint64_t s = (white ? p << 8 : p >> 8) & empty;
    const uint64_t d = white ? ((s & kRank3) << 8) & empty : (s >> 8) & empty & kRank5;
    const uint64_t c = PawnCaptureTargets(p, white) & other;
    const uint64_t to = (s | d | c) & mask;
    count += PopCount(to) + 3 * PopCount(to & lastRank);
    if (PawnCaptureTargets(p, white) & enPassant) {
      // Taking en passant empties two squares of a line: made and tested.
      pMoving = &board.boPawns;
      MoveRecord record{p, enPassant, nullptr, &board.boPawns, nullptr, kPawnValue, kKingValue, -1};
      MakeMove(&record);
      if (!IsAttacked(*node->pMyPieces & board.boKings)) ++count;
      RestoreBoard();
    }
  }
  for (uint64_t knights = board.boKnights & mine & ~pinned; knights; knights &= knights - 1) {
    count += PopCount(kKnightAttacks[LowestBit(knights)] & evasion);
  }
  for (uint64_t s = (board.boRooks | board.boQueens) & mine; s; s &= s - 1) {
    const int bit = LowestBit(s);
    count += PopCount(StraightAttacks(bit, occupied) & allowed(bit));
  }
  for (uint64_t s = (board.boBishops | board.boQueens) & mine; s; s &= s - 1) {
    const int bit = LowestBit(s);
    count += PopCount(DiagonalAttacks(bit, occupied) & allowed(bit));
  }
  if (king) {
    const uint64_t withoutKing = occupied ^ king;
    for (uint64_t t = kKingAttacks[kingBit] & ~mine; t; t &= t - 1) {
      if (!AttackedBy(board, LowestBit(t), other, !white, withoutKing)) ++count;
    }
    node->castling = CastlingOptions();
    for (uint8_t option : {kCastleShort, kCastleLong}) {
      if (!(node->castling & option)) continue;
      MoveRecord record{king, option == kCastleShort ? king >> 2 : king << 2, nullptr,
                        &board.boKings, nullptr, engineValues[3], 0, -1};
      MakeMove(&record);
      if (!IsAttacked(*node->pMyPieces & board.boKings)) ++count;
      RestoreBoard();
    }
  }
  return count;
}

void clsEngine::MakeMove(MoveRecord* move) {
  Node* node = pNode;
  node->pMove = move;
  const uint64_t from = move->from;
  const uint64_t to = move->to;
  const uint64_t both = from | to;
  const bool pawnMove = move->moving == &board.boPawns;
  const bool enPassant = pawnMove && to == node[-1].boEnPassant;

  // Material wraps like the 32-bit arithmetic it stands for.
  board.material = static_cast<int32_t>(static_cast<uint32_t>(board.material) +
                                        static_cast<uint32_t>(move->value));
  if (enPassant) move->captured = &board.boPawns;
  uint64_t capturedSquare = 0;
  if (move->captured != nullptr) {
    capturedSquare = enPassant ? node[-1].boEnPassantPawn : to;
    *move->captured &= ~capturedSquare;
  }
  *move->moving ^= both;

  node->boEnPassant = 0;
  node->boEnPassantPawn = 0;
  if (pawnMove) {
    if ((from & kRanks2And7) && (to & kRanks4And5)) {
      node->boEnPassant = (both >> 8) & kEnPassantRanks;
      node->boEnPassantPawn = to;
    } else if ((to & (kRank1 | kRank8)) && move->promotion != nullptr) {
      board.boPawns &= ~to;
      *move->promotion |= to;
    }
  }

  *node->pMyPieces ^= both;
  *node->pOtherPieces &= ~capturedSquare;

  if ((board.boKings & to) && (both & (kE1 | kE8))) {
    uint64_t rooks = 0;
    if (both & 0x0200000000000002ULL) {
      rooks = (to >> 1) | (to << 1);
    } else if (both & 0x2000000000000020ULL) {
      rooks = (to >> 1) | (to << 2);
    }
    board.boRooks ^= rooks;
    *node->pMyPieces ^= rooks;
  }
  board.boCastling &= ~both;
  board.boEmpty = ~(board.boWhite | board.boBlack);

  if (debugLevel > 1) TraceMove(move);
}

bool clsEngine::PlayMove(MoveRecord* move) {
  MakeMove(move);
  if (IsAttacked(*pNode->pMyPieces & board.boKings)) {
    RestoreBoard();
    return false;
  }
  if (board.side == 0) ++fullMoveCounter;
  ++plyCounter;
  board.boEnPassant = pNode->boEnPassant;
  board.boEnPassantPawn = pNode->boEnPassantPawn;
  board.side ^= 1;
  ResetSearch();
  return true;
}

bool clsEngine::PlayCoordinates(uint64_t from, uint64_t to, char letter) {
  if (GenerateMoves()) return false;
  uint64_t* promotion = nullptr;
  switch (letter) {
    case 'B': case 'b': promotion = &board.boBishops; break;
    case 'N': case 'n': promotion = &board.boKnights; break;
    case 'Q': case 'q': promotion = &board.boQueens; break;
    case 'R': case 'r': promotion = &board.boRooks; break;
    default: break;
  }
  for (MoveRecord* move = pNode->pBegin; move < pNode->pEnd; ++move) {
    if (move->from == from && move->to == to &&
        (promotion == nullptr || move->promotion == promotion)) {
      return PlayMove(move);
    }
  }
  return false;
}

bool clsEngine::PlayMoveText(const clsString& text) {
  const char* p = text.GetBuffer();
  const int32_t length = p == nullptr ? 0 : text.GetLength();
  const uint64_t from = length >= 2 ? ParseSquare(p) : 0;
  const uint64_t to = length >= 4 ? ParseSquare(p + 2) : 0;
  char letter = length >= 5 ? p[4] : '\0';
  if (letter == '=') letter = length >= 6 ? p[5] : '\0';
  return PlayCoordinates(from, to, letter);
}

clsString clsEngine::MoveText(const MoveRecord* move) const {
  if (move == nullptr) return clsString();
  clsString text = SquareName(move->from) + SquareName(move->to);
  if (move->promotion == &board.boQueens) {
    text = text + "q";
  } else if (move->promotion == &board.boRooks) {
    text = text + "r";
  } else if (move->promotion == &board.boBishops) {
    text = text + "b";
  } else if (move->promotion == &board.boKnights) {
    text = text + "n";
  }
  return text;
}

}  // namespace clChess
