// The engine object: construction, the search thread, the hand-over of the
// best move and the texts under the engine lock, perft and the position
// dump.

#include "chess/engine.h"

#include <cstdio>

#include "dovrbase/output.h"
#include "dovrbase/platform.h"

namespace clChess {

using dovrbase::WriteLine;

namespace {

// The default weights in EngineValue order: entry n - 1 is value n, so 12800 weighs kCentrePawns
// and the last, 12800, kPawnsOnSeventh.
constexpr int32_t kDefaultEngineValues[clsEngine::kEngineValueCount] = {
    12800, 2560, 1280, 10240, 5120, 3840, 3072, 15360, 7680, 5120, 7680, 2560, 10240, 12800};

}  // namespace

// The current, root and horizon pointers all start at nodes[2], the root, so the position that
// SetFEN sets below is the game position outside any search.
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
  // Comes last, once the weights and node pointers it may use are in place; no search can run yet.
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
  // A search already running keeps its flag, so a stop asked of it before this call still ends it.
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
  // The name is made before the lock is taken, so the lock is held only for the two copies; when
  // the lock cannot be taken, the move is not handed over.
  const MoveName text = MoveText(move);
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return;
  bestMove = move;
  bestMoveText = text;
}

MoveName clsEngine::TakeBestMove() {
  MoveName result;
  dovrbase::clsLockGuard lock(engineLock);
  // Clearing bestMove makes the move delivered once: a second call, and HasBestMove, see none
  // until SetBestMove runs again.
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

SearchLine clsEngine::UpdatePv() {
  SearchLine result;
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return result;
  if (bestMove != nullptr) {
    // The score in pawns with two decimals: depth 6, score 0x180000, 12345 nodes and e2e4 give "6
    // 1.50 0 12345 e2e4". Without a best move the last text is returned unchanged.
    const dovrbase::NumberText pawns(bestMove->score / static_cast<double>(kPawnValue), 2);
    const MoveName move = MoveText(bestMove);
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%d %s 0 %llu %s", static_cast<int>(bestMove->depth),
                                pawns.c_str(), static_cast<unsigned long long>(NodeCount()), move.c_str());
    pvText.Set(text, n);
  }
  result = pvText;
  return result;
}

SearchLine clsEngine::GetPvText() {
  SearchLine result;
  dovrbase::clsLockGuard lock(engineLock);
  if (lock.locked()) result = pvText;
  return result;
}

MoveName clsEngine::SetCurrentMoveText(MoveRecord* move) {
  // Made outside the lock; a null move leaves the current text as it was, and the returned copy is
  // whichever text stands.
  const MoveName text = MoveText(move);
  MoveName result;
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return result;
  if (move != nullptr) currentMoveText = text;
  result = currentMoveText;
  return result;
}

SearchLine clsEngine::ProgressText() {
  SearchLine result;
  dovrbase::clsLockGuard lock(engineLock);
  if (!lock.locked()) return result;
  char text[64];
  // For example "e2e4-12345"; an empty text when the lock cannot be taken.
  const int n = std::snprintf(text, sizeof text, "%s-%llu", currentMoveText.c_str(),
                              static_cast<unsigned long long>(NodeCount()));
  result.Set(text, n);
  return result;
}

void clsEngine::DumpPosition() {
  // The bitboards are dumped only at debug level 1 and above; the FEN and the picture are written
  // at every level.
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
