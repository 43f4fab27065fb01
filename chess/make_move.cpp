// Making moves: the reset of the node stack, copy-make of one record, and
// the playing of game moves given as records or as coordinate text.

#include "chess/engine.h"

namespace clChess {


namespace {

constexpr uint64_t kRanks2And7 = 0x00ff00000000ff00ULL;
constexpr uint64_t kRanks4And5 = 0x000000ffff000000ULL;
constexpr uint64_t kEnPassantRanks = 0x0000ff0000ff0000ULL;

}  // namespace

// Rebuilds the node stack for the current board, so that it must run again after anything changes
// board.side or the pieces.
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
  // Each level flips the side and swaps the piece pointers of the level before, so pMyPieces
  // always points at the pieces of that node's side to move.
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
  // The node after nodes[1] reads the game's en-passant state through node[-1].
  nodes[1].boEnPassant = board.boEnPassant;
  nodes[1].boEnPassantPawn = board.boEnPassantPawn;
  // Counts the pieces other than pawns on both sides, kings included.
  pieceCount = PopCount((board.boWhite | board.boBlack) & ~board.boPawns);
  // With at most one king a side every square holds at most one piece for
  // the whole search, which the staged lists and the leaf counts rely on.
  regularKings = PopCount(board.boKings & board.boWhite) <= 1 &&
                 PopCount(board.boKings & board.boBlack) <= 1;
}

// Changes the board in place; StartList keeps a copy for RestoreBoard, and board.side is left as
// it is because each node carries its side.
void clsEngine::MakeMove(MoveRecord* move) {
  Node* node = pNode;
  node->pMove = move;
  const uint64_t from = move->from;
  const uint64_t to = move->to;
  const uint64_t both = from | to;
  const bool pawnMove = move->moving == &board.boPawns;
  // A pawn landing on the square its parent node marked as passed over is an en-passant capture.
  const bool enPassant = pawnMove && to == node[-1].boEnPassant;

  // Material wraps like the 32-bit arithmetic it stands for.
  board.material = static_cast<int32_t>(static_cast<uint32_t>(board.material) +
                                        static_cast<uint32_t>(move->value));
  if (enPassant) move->captured = &board.boPawns;
  uint64_t capturedSquare = 0;
  if (move->captured != nullptr) {
    // En passant removes the pawn beside the target, not a piece on it; with no capture
    // capturedSquare stays 0 and the clearing below does nothing.
    capturedSquare = enPassant ? node[-1].boEnPassantPawn : to;
    *move->captured &= ~capturedSquare;
  }
  *move->moving ^= both;

  node->boEnPassant = 0;
  node->boEnPassantPawn = 0;
  if (pawnMove) {
    if ((from & kRanks2And7) && (to & kRanks4And5)) {
      // Shifting both squares one rank down puts one of them on the skipped square, which the mask
      // keeps.
      node->boEnPassant = (both >> 8) & kEnPassantRanks;
      node->boEnPassantPawn = to;
    } else if ((to & (kRank1 | kRank8)) && move->promotion != nullptr) {
      // The pawn's bit is replaced on the last rank by the bit of the promoted kind.
      board.boPawns &= ~to;
      *move->promotion |= to;
    }
  }

  *node->pMyPieces ^= both;
  *node->pOtherPieces &= ~capturedSquare;

  // A king step from or to its home square may be castling; rooks then holds the rook's start and
  // end squares, so the XOR moves it across the king.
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
  // A move from or onto a square ends that square's castling right, so moving the king or rook or
  // capturing the rook drops it.
  board.boCastling &= ~both;
  board.boEmpty = ~(board.boWhite | board.boBlack);

  if (debugLevel > 1) TraceMove(move);
}

// Keeps the move only if the mover's king is not left attacked; otherwise the board is restored
// and false returned.
bool clsEngine::PlayMove(MoveRecord* move) {
  MakeMove(move);
  if (InCheck()) {
    RestoreBoard();
    return false;
  }
  if (board.side == 0) ++fullMoveCounter;
  ++plyCounter;
  // Makes the move's en-passant state the game's before ResetSearch copies it back into nodes[1].
  board.boEnPassant = pNode->boEnPassant;
  board.boEnPassantPawn = pNode->boEnPassantPawn;
  board.side ^= 1;
  ResetSearch();
  return true;
}

bool clsEngine::PlayCoordinates(uint64_t from, uint64_t to, char letter) {
  // True means the side to move could take the opponent's king, an illegal position, so no move is
  // played.
  if (GenerateMoves()) return false;
  uint64_t* promotion = nullptr;
  switch (letter) {
    case 'B': case 'b': promotion = &board.boBishops; break;
    case 'N': case 'n': promotion = &board.boKnights; break;
    case 'Q': case 'q': promotion = &board.boQueens; break;
    case 'R': case 'r': promotion = &board.boRooks; break;
    default: break;
  }
  // With no promotion letter the first match wins; AddPromotions lists the queen first.
  for (MoveRecord* move = pNode->pBegin; move < pNode->pEnd; ++move) {
    if (move->from == from && move->to == to &&
        (promotion == nullptr || move->promotion == promotion)) {
      return PlayMove(move);
    }
  }
  return false;
}

bool clsEngine::PlayMoveText(dovrbase::TextPiece text) {
  const char* p = text.text;
  // Null text leaves from and to at 0, which no record has, so the call fails.
  const int32_t length = p == nullptr ? 0 : text.length;
  const uint64_t from = length >= 2 ? ParseSquare(p) : 0;
  const uint64_t to = length >= 4 ? ParseSquare(p + 2) : 0;
  char letter = length >= 5 ? p[4] : '\0';
  // Accepts both "e7e8q" and "e7e8=q".
  if (letter == '=') letter = length >= 6 ? p[5] : '\0';
  return PlayCoordinates(from, to, letter);
}

MoveName clsEngine::MoveText(const MoveRecord* move) const {
  MoveName name;
  if (move == nullptr || move->from == 0 || move->to == 0) return name;
  char text[6];
  int n = 0;
  for (const uint64_t square : {move->from, move->to}) {
    const int bit = LowestBit(square);
    // Bit 0 is h1: bit 11 gives 11 % 8 = 3, so 'e', and 11 / 8 = 1, so '2', making e2.
    text[n++] = static_cast<char>('a' + 7 - bit % 8);
    text[n++] = static_cast<char>('1' + bit / 8);
  }
  if (move->promotion == &board.boQueens) {
    text[n++] = 'q';
  } else if (move->promotion == &board.boRooks) {
    text[n++] = 'r';
  } else if (move->promotion == &board.boBishops) {
    text[n++] = 'b';
  } else if (move->promotion == &board.boKnights) {
    text[n++] = 'n';
  }
  name.Set(text, n);
  return name;
}

}  // namespace clChess
