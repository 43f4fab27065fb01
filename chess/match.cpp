#include "chess/match.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dovrbase/collection.h"
#include "dovrbase/meter.h"
#include "dovrbase/output.h"
#include "dovrbase/string.h"

namespace clChess {

using dovrbase::NumberText;
using dovrbase::WriteLine;

namespace {

// Depth of the search that scores a game's final position.
constexpr int32_t kFinalDepth = 4;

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

// Room for a line of the results file: generation and rank (11 characters
// each at most), the name and the values (their sizes count a NUL each),
// the score (a 64-bit score in pawns: 21), and the tabs, quotes and line
// end (8).
constexpr int32_t kResultLineSize =
    11 + 11 + kPlayerNameSize + 21 + clsPlayer::kValuesTextSize + 8;

// Appends the player's line of the ranking to the results file, whole or
// not at all: generation, rank, quoted name, score and values, each
// followed by a tab, with decimal commas and a CR LF end. The line is made
// in a buffer of its own, so that no piece of it can be missing. False
// when it could not be written.
bool AppendResultLine(const char* resultsFile, int32_t generation, int32_t rank,
                      const clsPlayer& player) {
  char line[kResultLineSize];
  const int length =
      std::snprintf(line, sizeof line, "%d\t%d\t'%s'\t%s\t%s\r\n", generation, rank,
                    player.name.c_str(), Pawns(player.score).c_str(), player.ValuesText().c_str());
  if (length <= 0 || length >= kResultLineSize) return false;
  // Names hold no point: every point is a number's.
  std::replace(line, line + length, '.', ',');
  return dovrbase::AppendToFile(resultsFile, {dovrbase::TextPiece(line, length)});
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
    clsPlayer* player = dovrbase::NewObject<clsPlayer>(DisplayName(i), random);
    if (player == nullptr || list.AddObject(player) < 0) {
      delete player;
      WriteLine({"# not enough memory for ", NumberText(int64_t{players}), " players"});
      return -1;
    }
  }
  const NumberText count(int64_t{players});

  for (int32_t generation = 0; generation < kGenerations; ++generation) {
    for (int32_t i = 0; i < players; ++i) {
      for (int32_t j = 0; j < players; ++j) {
        if (j == i) continue;
        clsPlayer& white = *list.ItemAt(i);
        clsPlayer& black = *list.ItemAt(j);
        white.SetFEN(kStartFen);
        WriteLine({"# ", NumberText(int64_t{i}), "-", NumberText(int64_t{j}), "/", count, " '",
                   white.name, "' vs '", black.name, "':"});
        const int32_t score = CreditedScore(PlayGame(white, black, msPerMove, maxPlies));
        white.score += score;
        black.score -= score;
        WriteLine({"  score ", Pawns(score)});
      }
    }
    WriteLine({"#----------------- generation ", NumberText(int64_t{generation})});

    Rank(list);
    for (int32_t k = 0; k < players; ++k) {
      const clsPlayer& player = *list.ItemAt(k);
      WriteLine({"# '", player.name, "' = ", Pawns(player.score)});
    }
    for (int32_t k = 0; k < players; ++k) {
      if (!AppendResultLine(resultsFile, generation, k + 1, *list.ItemAt(k))) {
        WriteLine({"# the results could not be written to ", resultsFile});
        return -1;
      }
    }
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
