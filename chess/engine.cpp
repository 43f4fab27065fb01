// The engine object: construction, the search thread, the hand-over of the
// best move and the texts under the engine lock, perft and the position
// dump.

#include "chess/engine.h"

#include <cstdio>

#include "dovrbase/output.h"
#include "dovrbase/platform.h"

namespace clChess {

using dovrbase::clsString;
using dovrbase::WriteLine;

namespace {

constexpr int32_t kDefaultEngineValues[clsEngine::kEngineValueCount] = {
    12800, 2560, 1280, 10240, 5120, 3840, 3072, 15360, 7680, 5120, 7680, 2560, 10240, 12800};

}  // namespace

clsEngine::clsEngine()
    : dovrbase::clsThread("engine"),
      maxDepth(kMaxDepth),
      debugLevel(0),
      fullMoveCounter(0),
      plyCounter(0),
      bestMove(nullptr),
      board(),
      pNode(&nodes[2]),
      pRoot(&nodes[2]),
      pHorizon(&nodes[2]),
      pMoving(nullptr),
      nodeCount(0),
      executeCount(0),
      pieceCount(0),
      divideFlag(0),
      stopFlag(0),
      regularKings(true),
      onSearchThread(false),
      nodes() {
  for (int k = 0; k < kEngineValueCount; ++k) engineValues[k] = kDefaultEngineValues[k];
  SetFEN(kStartFen);
}

clsEngine::~clsEngine() {
  // The search polls the flag after every move, so it ends promptly; it is
  // waited for before the members it uses go away.
  stopFlag.store(1, std::memory_order_relaxed);
  Join();
  CancelAndJoin();
}

bool clsEngine::Start() {
  if (!IsRunning()) stopFlag.store(0, std::memory_order_relaxed);
  return dovrbase::clsThread::Start();
}

bool clsEngine::Run() {
  onSearchThread = true;
  const bool found = IterativeDeepening() != 0;
  onSearchThread = false;
  return found;
}

bool clsEngine::Stop(bool force) {
  RequestStop(force);
  const bool result = Join();
  if (debugLevel > 0) WriteLine("# engine stopped");
  return result;
}

void clsEngine::RequestStop(bool force) {
  if (debugLevel < 2 || force) {
    stopFlag.store(1, std::memory_order_relaxed);
    if (debugLevel > 0) WriteLine("# stopping engine...");
  } else {
    dovrbase::gOutput.Flush();
  }
}

void clsEngine::SetBestMove(MoveRecord* move) {
  clsString text = MoveText(move);
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return;
  bestMove = move;
  bestMoveText = text;
}

clsString clsEngine::TakeBestMove() {
  clsString result;
  dovrbase::clsLockGuard lock(engineLock);
  if (lock.locked() && bestMove != nullptr) {
    result = bestMoveText;
    bestMove = nullptr;
  }
  return result;
}

bool clsEngine::HasBestMove() {
  dovrbase::clsLockGuard lock(engineLock);
  return lock.locked() && bestMove != nullptr;
}

clsString clsEngine::UpdatePv() {
  clsString result;
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return result;
  if (bestMove != nullptr) {
    clsString pawns;
    pawns.FromDouble(bestMove->score / static_cast<double>(kPawnValue), 2);
    const clsString move = MoveText(bestMove);
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%d %s 0 %llu %s", static_cast<int>(bestMove->depth),
                                pawns.CharAt(0), static_cast<unsigned long long>(NodeCount()),
                                move.CharAt(0));
    // A piece the process had no memory for leaves the line as it was,
    // never a garbled one.
    clsString made(text);
    if (pawns.GetLength() > 0 && move.GetLength() > 0 && n > 0 && made.GetLength() == n) {
      pvText.Swap(made);
    }
  }
  result = pvText;
  return result;
}

clsString clsEngine::GetPvText() {
  clsString result;
  dovrbase::clsLockGuard lock(engineLock);
  if (lock.locked()) result = pvText;
  return result;
}

clsString clsEngine::SetCurrentMoveText(MoveRecord* move) {
  clsString text = MoveText(move);
  clsString result;
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return result;
  if (move != nullptr) currentMoveText = text;
  result = currentMoveText;
  return result;
}

clsString clsEngine::ProgressText() {
  clsString result;
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return result;
  // Made in a buffer and checked whole: empty rather than garbled.
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%s-%llu", currentMoveText.CharAt(0),
                              static_cast<unsigned long long>(NodeCount()));
  result.Set(text, n > 0 ? n : 0);
  if (result.GetLength() != n) result.Set(nullptr, 0);
  return result;
}

void clsEngine::DumpPosition() {
  if (debugLevel > 0) {
    DumpBitboard(*pNode->pMyPieces, "*pNode->pMyPieces");
    DumpBitboard(*pNode->pOtherPieces, "*pNode->pOtherPieces");
    DumpBitboard(board.boKings, "board.boKings");
    DumpBitboard(board.boQueens, "board.boQueens");
    DumpBitboard(board.boRooks, "board.boRooks");
    DumpBitboard(board.boBishops, "board.boBishops");
    DumpBitboard(board.boKnights, "board.boKnights");
    DumpBitboard(board.boPawns, "board.boPawns");
  }
  WriteLine(GetFEN());
  WriteLine(BoardText());
}

}  // namespace clChess
