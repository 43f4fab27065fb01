// The engine object: construction, the search thread, the hand-over of the
// best move and the texts under the engine lock, perft and the position
// dump.

#include "chess/engine.h"

#include "dovrbase/output.h"
#include "dovrbase/platform.h"

namespace clChess {

using dovrbase::clsString;

namespace {

constexpr int32_t kDefaultEngineValues[clsEngine::kEngineValueCount] = {
    12800, 2560, 1280, 10240, 5120, 3840, 3072, 15360, 7680, 5120, 7680, 2560, 10240, 12800};

clsString Unsigned(uint64_t value) {
  clsString text;
  text.FromUInt64(value);
  return text;
}

clsString Signed(int64_t value) {
  clsString text;
  text.FromInt64(value);
  return text;
}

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
  SetFEN("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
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
  if (debugLevel > 0) Write("# engine stopped");
  return result;
}

void clsEngine::RequestStop(bool force) {
  if (debugLevel < 2 || force) {
    stopFlag.store(1, std::memory_order_relaxed);
    if (debugLevel > 0) Write("# stopping engine...");
  } else {
    dovrbase::gOutput.Flush();
  }
}

void clsEngine::Write(const clsString& line) const { dovrbase::gOutput.Write(line, true); }

void clsEngine::SetBestMove(MoveRecord* move) {
  clsString text = MoveText(move);
  if (!engineLock.Lock()) return;
  bestMove = move;
  bestMoveText = text;
  engineLock.Unlock();
}

clsString clsEngine::TakeBestMove() {
  clsString result;
  if (!engineLock.Lock()) return result;
  if (bestMove != nullptr) {
    result = bestMoveText;
    bestMove = nullptr;
  }
  engineLock.Unlock();
  return result;
}

clsString clsEngine::UpdatePv() {
  clsString result;
  if (!engineLock.Lock()) return result;
  if (bestMove != nullptr) {
    clsString pawns;
    pawns.FromDouble(bestMove->score / static_cast<double>(kPawnValue), 2);
    pvText = Signed(bestMove->depth) + " " + pawns + " 0 " + Unsigned(NodeCount()) + " " +
             MoveText(bestMove);
  }
  result = pvText;
  engineLock.Unlock();
  return result;
}

clsString clsEngine::GetPvText() {
  clsString result;
  if (!engineLock.Lock()) return result;
  result = pvText;
  engineLock.Unlock();
  return result;
}

clsString clsEngine::SetCurrentMoveText(MoveRecord* move) {
  clsString text = MoveText(move);
  clsString result;
  if (!engineLock.Lock()) return result;
  if (move != nullptr) currentMoveText = text;
  result = currentMoveText;
  engineLock.Unlock();
  return result;
}

clsString clsEngine::ProgressText() {
  clsString result;
  if (!engineLock.Lock()) return result;
  result = currentMoveText + "-" + Unsigned(NodeCount());
  engineLock.Unlock();
  return result;
}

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
  Write(clsString("Nodes: ") + Signed(count) + " | Time: " + Signed(ms) + " ms | Nodes/s: " +
        Unsigned(perSecond) + " | Executes: " + Unsigned(executeCount));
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
      result = IsAttacked(*node->pMyPieces & board.boKings) ? kIllegalLine : 1;
    } else {
      pNode = node + 1;
      result = PerftCount(depth - 1);
      pNode = node;
    }
    RestoreBoard();
    if (result == kIllegalLine) continue;
    total += result;
    if (node == pRoot && divideFlag) Write(MoveText(move) + " " + Signed(result));
  }
  return total;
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
  Write(GetFEN());
  Write(BoardText());
}

}  // namespace clChess
