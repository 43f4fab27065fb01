#include "chess/match.h"

#include <cstdio>
#include <new>
#include <utility>

#include "dovrbase/collection.h"
#include "dovrbase/output.h"
#include "dovrbase/string.h"

namespace clChess {

using dovrbase::clsString;
using dovrbase::WriteLine;

namespace {

// Depth of the search that scores a game's final position.
constexpr int32_t kFinalDepth = 4;

// A score or an engine value in pawns (2^20), with six decimals.
clsString Pawns(int64_t value) {
  clsString text;
  text.FromDouble(static_cast<double>(value) / static_cast<double>(kPawnValue), 6);
  return text;
}

// Searches the engine's game position for ms milliseconds on its search
// thread and returns the move found, empty when there is none. The thread
// has been joined when this returns, also when the search ended by itself
// before it was stopped.
MoveName TimedSearch(clsEngine& engine, int32_t ms) {
  engine.Stop();
  // A move left by an earlier search of another position is not this one's.
  engine.TakeBestMove();
  engine.Start();
  dovrbase::Sleep(ms);
  // On a busy machine the search thread may not have run at all within
  // the time: the move waits for the first best move (or for a search
  // that ends without one), so that a game never ends for want of a
  // processor.
  while (engine.IsRunning() && !engine.HasBestMove()) dovrbase::Sleep(1);
  engine.Stop();
  engine.CancelAndJoin();
  return engine.TakeBestMove();
}

// Whether the side to move in the engine's game position is in check and
// has no legal move.
bool IsCheckmated(clsEngine& engine) {
  engine.ResetSearch();
  bool mated = false;
  if (!engine.GenerateMoves()) {
    const Node& root = engine.CurrentNode();
    mated = engine.InCheck();
    for (MoveRecord* move = root.pBegin; mated && move < root.pEnd; ++move) {
      if (engine.LeavesKingSafe(move)) mated = false;
    }
  }
  engine.ResetSearch();
  return mated;
}

// Ranks the players by score, highest first.
void Rank(dovrbase::clsCollection<clsPlayer>& players) {
  players.Compact();
  players.SetDescending(true);
  players.SetCompareFunction(clsPlayer::CompareScore);
  if (players.GetCount() >= 2) players.QuickSort(0, players.GetCount() - 1);
  players.SetSorted(true);
}

// A random index below n (n >= 1).
int32_t RandomIndex(const RandomSource& random, int32_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(random()) % static_cast<uint32_t>(n));
}

}  // namespace

int32_t PlayGame(clsEngine& a, clsEngine& b, int32_t msPerMove, int32_t maxPlies) {
  b.SetFEN(a.GetFEN());
  const bool aIsWhite = a.WhiteToMove();
  clsEngine* onMove = &a;
  clsEngine* other = &b;
  bool movesWritten = false;
  for (int32_t ply = 0; ply < maxPlies; ++ply) {
    const MoveName move = TimedSearch(*onMove, msPerMove);
    if (move.IsEmpty()) break;
    dovrbase::gOutput.Write({move, " "}, false);
    movesWritten = true;
    // The move comes from the position both engines hold; should either
    // refuse it, the positions would part, so the game ends.
    if (!onMove->PlayMoveText(move) || !other->PlayMoveText(move)) break;
    std::swap(onMove, other);
  }
  if (movesWritten) WriteLine("");

  a.maxDepth = kFinalDepth;
  int32_t score = a.IterativeDeepening();
  // The search scores only positions with a move; a side to move that is
  // checkmated is mated at the root.
  if (score == 0 && IsCheckmated(a)) score = -kMateBase;
  // The search scores for the side to move.
  if (a.WhiteToMove() != aIsWhite) score = -score;
  return score;
}

int32_t CreditedScore(int32_t score) {
  if (!IsMateScore(score)) return score;
  return score > 0 ? kMateBase : -kMateBase;
}

int32_t RunTournament(int32_t players, int32_t msPerMove, int32_t maxPlies,
                      const RandomSource& random, const char* resultsFile) {
  // Breeding needs a better player to inherit from.
  if (players < 2) return 0;
  dovrbase::clsCollection<clsPlayer> list(true);
  for (int32_t i = 0; i < players; ++i) {
    clsPlayer* player = new (std::nothrow) clsPlayer(DisplayName(i), random);
    if (player == nullptr || list.AddObject(player) < 0) {
      delete player;
      WriteLine(clsString("# not enough memory for ") + clsString::DecimalText(players) + " players");
      return 0;
    }
  }
  const clsString count = clsString::DecimalText(players);

  for (int32_t generation = 0; generation < kGenerations; ++generation) {
    for (int32_t i = 0; i < players; ++i) {
      for (int32_t j = 0; j < players; ++j) {
        if (j == i) continue;
        clsPlayer& white = *list.ItemAt(i);
        clsPlayer& black = *list.ItemAt(j);
        white.SetFEN(kStartFen);
        WriteLine(clsString("# ") + clsString::DecimalText(i) + "-" + clsString::DecimalText(j) + "/" + count + " '" +
                  white.name + "' vs '" + black.name + "':");
        const int32_t score = CreditedScore(PlayGame(white, black, msPerMove, maxPlies));
        white.score += score;
        black.score -= score;
        WriteLine(clsString("  score ") + Pawns(score));
      }
    }
    WriteLine(clsString("#----------------- generation ") + clsString::DecimalText(generation));

    Rank(list);
    clsString text;
    for (int32_t k = 0; k < list.GetCount(); ++k) {
      const clsPlayer& player = *list.ItemAt(k);
      WriteLine(clsString("# '") + player.name + "' = " + Pawns(player.score));
      text = text + clsString::DecimalText(generation) + "\t" + clsString::DecimalText(int64_t{k} + 1) + "\t'" + player.name +
             "'\t" + Pawns(player.score) + "\t" + player.ValuesText() + "\r\n";
    }
    text.Replace(".", ",").AppendToFile(resultsFile);  // lost when it cannot be opened
    WriteLine("#-----------------");

    // Better players (lower indexes) pass their values on; the best keeps
    // its own.
    for (int32_t k = 1; k < players; ++k) {
      const int32_t r = k > 1 ? RandomIndex(random, k) : 0;
      list.ItemAt(k)->Inherit(*list.ItemAt(r), random);
    }
    list.ItemAt(players - 1)->Inherit(*list.ItemAt(RandomIndex(random, 2)), random);
    WriteLine("#");
  }
  return 0;
}

}  // namespace clChess
