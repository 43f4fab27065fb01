// Iterative deepening over the root moves and the negamax alpha-beta search
// below them.
//
// The running material is carried in the board and negated at every ply;
// the evaluation is added only at the last two plies, and the last ply (the
// horizon node) takes a single move. Each node's best field is its alpha: a
// node starts from the best of the node two above it and takes the negated
// best of its parent as beta. The root's own best is never written, so every
// root move is searched with the full window.

#include <algorithm>
#include <cassert>

#include "chess/engine.h"
#include "dovrbase/output.h"
#include "dovrbase/platform.h"

namespace clChess {

using dovrbase::NumberText;
using dovrbase::WriteLine;

namespace {

// 32-bit negation that wraps instead of overflowing: the illegal and the
// aborted markers are each other's negation.
inline int32_t Negate(int32_t x) { return static_cast<int32_t>(0u - static_cast<uint32_t>(x)); }


}  // namespace

// In the tree (depth 0) every record is new when the list is generated, and
// each record taken is marked searched (depth 0) before the next call, while
// the keys of the untaken ones never change. Taking the highest key first
// (the first in list order on a tie) therefore yields the captures (the
// records with a positive key) in that order and then the other records in
// list order; the node counts the former at generation and walks the latter
// with a cursor, generating them stage by stage as the cursor gets there.
MoveRecord* clsEngine::NextMove(int32_t depth) {
  Node* node = pNode;
  if (depth == 0) {
    if (node->captures > 0) {
      MoveRecord* best = nullptr;
      int32_t bestScore = 0;
      for (MoveRecord* move = node->pBegin; move < node->pEnd; ++move) {
        if (move->depth < 0 && move->score > bestScore) {
          best = move;
          bestScore = move->score;
        }
      }
      --node->captures;
      return best;
    }
    do {
      for (MoveRecord* move = node->pNextQuiet; move < node->pEnd; ++move) {
        if (move->depth < 0) {
          node->pNextQuiet = move + 1;
          return move;
        }
      }
      node->pNextQuiet = node->pEnd;
    } while (GenerateNextStage());
    return nullptr;
  }
  MoveRecord* best = nullptr;
  int32_t bestScore = kMinusInfinity;
  for (MoveRecord* move = node->pBegin; move < node->pEnd; ++move) {
    if (move->depth < depth && move->score > bestScore) {
      best = move;
      bestScore = move->score;
    }
  }
  return best;
}

inline int32_t clsEngine::SearchChild() {
  Node* const node = pNode;
  assert(node + 1 < nodes + kNodeCount);
  pNode = node + 1;
  board.material = Negate(board.material);
  const int32_t result = AlfaVal();
  board.material = Negate(board.material);
  pNode = node;
  return Negate(result);
}

int32_t clsEngine::AlfaVal() {
  Node* const node = pNode;
  if (GenerateCaptures()) return kIllegal;
  node->best = node[-2].best;
  const int32_t beta = Negate(node[-1].best);
  nodeCount.store(nodeCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Added after GenerateMoves saved the board, so the evaluation is part of
  // the material only until the board is first restored from that copy.
  if (node == pHorizon || node + 1 == pHorizon) {
    board.material = static_cast<int32_t>(static_cast<uint32_t>(board.material) +
                                          static_cast<uint32_t>(Evaluate()));
  }

  int count = 0;
  while (MoveRecord* move = NextMove(0)) {
    if (node == pHorizon) {
      MakeMove(move);
      const bool illegal = InCheck();
      move->score = board.material;
      RestoreBoard();
      move->depth = 0;
      if (illegal) continue;
      count = 1;
      node->best = move->score;
      break;
    }
    MakeMove(move);
    const int32_t score = SearchChild();
    RestoreBoard();
    move->depth = 0;
    if (score == kAborted) continue;  // the move was illegal
    if (stopFlag.load(std::memory_order_relaxed)) return kAborted;
    ++count;
    move->score = score;
    if (debugLevel > 1) TraceMove(move);
    if (score >= beta) {
      node->best = score;
      break;
    }
    if (score > node->best) {
      node->best = score;
      if (score > 0 && IsMateScore(score)) break;
    }
  }

  if (count == 0) {
    node->best = InCheck() ? MatedIn(node->ply) : 0;
  }
  return node->best;
}

// The root record with the highest score above minus infinity, the first
// in list order on a tie, whatever depth it was last searched at.
MoveRecord* clsEngine::BestRootRecord() const {
  MoveRecord* best = nullptr;
  int32_t bestScore = kMinusInfinity;
  for (MoveRecord* move = pRoot->pBegin; move < pRoot->pEnd; ++move) {
    if (move->score > bestScore) {
      best = move;
      bestScore = move->score;
    }
  }
  return best;
}

int32_t clsEngine::IterativeDeepening() {
  ResetSearch();
  const uint64_t m = *pRoot->pMyPieces;
  const uint64_t o = *pRoot->pOtherPieces;
  const auto difference = [m, o](uint64_t kind) { return PopCount(kind & m) - PopCount(kind & o); };
  board.material = (10 * difference(board.boQueens) + 5 * difference(board.boRooks) +
                    3 * difference(board.boKnights | board.boBishops) + difference(board.boPawns)) *
                   kPawnValue;

  bool unique = false;
  if (!GenerateMoves()) {
    if (debugLevel > 0) {
      PrintMoves();
      dovrbase::Sleep(100);
    }
    for (int32_t depth = 2; depth <= maxDepth; depth += 2) {
      if (debugLevel <= 1 && stopFlag.load(std::memory_order_relaxed)) break;
      if (debugLevel > 0) WriteLine({"# iterative deepening ", NumberText(depth)});
      pHorizon = pRoot + depth + 1;
      int32_t iterationBest = kMinusInfinity;
      int scored = 0;
      for (MoveRecord* move = NextMove(depth); move != nullptr; move = NextMove(depth)) {
        MakeMove(move);
        const MoveName text = SetCurrentMoveText(move);
        if (debugLevel > 0) WriteLine(text);
        const int32_t score = SearchChild();
        RestoreBoard();
        if (stopFlag.load(std::memory_order_relaxed)) break;
        if (score == kAborted) {  // illegal: never taken again
          move->score = kMinusInfinity;
          move->depth = 0;
          continue;
        }
        const bool changed = move->score != score && move == bestMove;
        move->score = score;
        move->depth = depth;
        ++scored;
        MoveRecord* newBest = nullptr;
        if (changed) {
          newBest = BestRootRecord();
        } else if (score > iterationBest) {
          newBest = move;
        }
        if (newBest == nullptr) continue;
        iterationBest = score;
        SetBestMove(newBest);
        const SearchLine pv = UpdatePv();
        if (debugLevel > 0) WriteLine({"# best move PV: ", pv});
        if (newBest->score > 0 && IsMateScore(newBest->score)) break;
      }
      if (scored < 2) {
        unique = true;
        break;
      }
      if (bestMove != nullptr && IsMateScore(bestMove->score)) {
        // n for the side mated in n moves, 256 - n for the side that mates.
        const int32_t n = (bestMove->score / 2) & 255;
        if (n == 0) {
          WriteLine("# mate");
        } else {
          WriteLine({"# mate in ", NumberText(n)});
        }
        WriteLine({"# ", GetFEN()});
        break;
      }
    }
  }
  if (unique && debugLevel > 0) WriteLine("# unique move");
  if (debugLevel > 0) WriteLine({"# nodes ", NumberText(static_cast<int64_t>(NodeCount()))});
  return bestMove != nullptr ? bestMove->score : 0;
}

void clsEngine::TraceMove(const MoveRecord* move) {
  // Indented by one blank more than the node's ply (node k has ply k - 1).
  char blanks[kNodeCount];
  const int32_t indent = std::clamp<int32_t>(pNode->ply + 1, 0, kNodeCount);
  for (int32_t i = 0; i < indent; ++i) blanks[i] = ' ';
  const char piece[2] = {PieceLetter(move->from), '\0'};
  WriteLine({"#", dovrbase::TextPiece(blanks, indent), pNode->side ? " white " : " black ", piece, ":",
             SquareName(move->from), "-", SquareName(move->to), " val=", NumberText(move->value),
             " alfaval(", NumberText(move->depth), ")=", NumberText(move->score)});
}

void clsEngine::PrintMoves() {
  WriteLine("---moves---");
  for (const MoveRecord* move = pNode->pBegin; move < pNode->pEnd; ++move) TraceMove(move);
}

}  // namespace clChess
