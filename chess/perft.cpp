// Perft: the count of legal move sequences of a given length from the game
// position, with the last ply counted without making its moves.

#include <cstdio>

#include "chess/attacks.h"
#include "chess/engine.h"
#include "dovrbase/output.h"
#include "dovrbase/platform.h"

namespace clChess {

using dovrbase::WriteLine;

int32_t clsEngine::Perft(int32_t depth, bool divide) {
  ResetSearch();
  executeCount = 0;
  if (depth < 1) return 0;
  maxDepth = depth < kMaxDepth ? depth : kMaxDepth;
  divideFlag = divide ? 1 : 0;
  const int64_t start = dovrbase::Clock();
  int64_t count = PerftCount(maxDepth - 1);
  const int64_t ms = dovrbase::Clock() - start;
  if (count == kIllegalLine) count = 0;
  const uint64_t perSecond = static_cast<uint64_t>(count) * 1000 / static_cast<uint64_t>(ms + 1);
  char line[160];
  std::snprintf(line, sizeof line, "Nodes: %lld | Time: %lld ms | Nodes/s: %llu | Executes: %llu",
                static_cast<long long>(count), static_cast<long long>(ms),
                static_cast<unsigned long long>(perSecond),
                static_cast<unsigned long long>(executeCount));
  WriteLine(line);
  return 0;
}

int64_t clsEngine::PerftCount(int32_t depth) {
  if (depth < 1 && pNode != pRoot && debugLevel <= 1 && regularKings) return PerftLeaves();
  Node* const node = pNode;
  if (GenerateMoves()) return kIllegalLine;
  int64_t total = 0;
  for (MoveRecord* move = node->pBegin; move < node->pEnd; ++move) {
    MakeMove(move);
    int64_t result;
    if (depth < 1) {
      result = InCheck() ? kIllegalLine : 1;
    } else {
      pNode = node + 1;
      result = PerftCount(depth - 1);
      pNode = node;
    }
    RestoreBoard();
    if (result == kIllegalLine) continue;
    total += result;
    if (node == pRoot && divideFlag) {
      char count[24];
      std::snprintf(count, sizeof count, " %lld", static_cast<long long>(result));
      WriteLine({MoveText(move), count});
    }
  }
  return total;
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
    uint64_t checkers = (PawnAttacks(king, white) & board.boPawns & other) |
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
    const uint64_t c = PawnAttacks(p, white) & other;
    const uint64_t to = (s | d | c) & mask;
    count += PopCount(to) + 3 * PopCount(to & lastRank);
    if (PawnAttacks(p, white) & enPassant) {
      // Taking en passant empties two squares of a line: made and tested.
      pMoving = &board.boPawns;
      MoveRecord record{p, enPassant, nullptr, &board.boPawns, nullptr, kPawnValue, kKingValue, -1};
      if (LeavesKingSafe(&record)) ++count;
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
                        &board.boKings, nullptr, Value(kKingPlacement), 0, -1};
      if (LeavesKingSafe(&record)) ++count;
    }
  }
  return count;
}

}  // namespace clChess
