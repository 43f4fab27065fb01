// Engine-against-engine games and the learning tournament, behind
// clsKorvan::PlayGame and clsKorvan::Learn.
//
// PlayGame lets two engines play one game from the first one's position,
// each move searched for a fixed time on the search thread of the engine on
// move, and prints the moves on one line. Learn runs the tournament of
// clsPlayer objects: every player meets every other as White in each of
// 100 generations; after each generation the players are ranked by score,
// the ranking is printed and appended to the results file, and every player
// but the best breeds its values from a better one. The tournament's lines,
// on the screen and in the file, are made in buffers of their own: none
// needs memory that may fail, so none is written with a piece missing.
//
// Threads: both run on the calling thread (the driver's) and return when
// done. At most one search thread runs at a time, and each one is joined
// before the next starts; none is left when they return. All output goes
// through gOutput.

#ifndef CHESS_MATCH_H_
#define CHESS_MATCH_H_

#include <cstdint>

#include "chess/engine.h"
#include "chess/player.h"
#include "dovrbase/platform.h"

namespace clChess {

// The results file of Learn, in the working directory.
inline constexpr char kResultsFile[] = "engine_values2.txt";
// Generations of one tournament.
inline constexpr int32_t kGenerations = 100;

// The score a game credits to its players: a mate score (odd) counts as a
// mate at the root, kMateBase or -kMateBase, however far the mate lies.
int32_t CreditedScore(int32_t score);

// Plays one game of at most maxPlies plies, a moving first from a's
// position (which b takes over), msPerMove milliseconds a move; a search
// without a move ends the game early. Then a searches the final position
// to depth 4 (and keeps that maximum depth). Returns that score from a's
// point of view: negated when a's opponent is to move, and a mate score
// when the side to move is checkmated.
int32_t PlayGame(clsEngine& a, clsEngine& b, int32_t msPerMove, int32_t maxPlies);

// Runs the tournament of `players` players (at least 2; otherwise nothing
// happens and 0 is returned) for kGenerations generations and returns 0.
// Every random draw comes from `random`; each generation's ranking is
// appended to `resultsFile` line by line, each line whole or not at all.
// The run stops, returning -1, at the first line that cannot be written
// (a full disk, a file-size limit, a file that cannot be opened), after
// saying so in one line; and before the first game, after one line too,
// when there is no memory for the players.
int32_t RunTournament(int32_t players, int32_t msPerMove, int32_t maxPlies,
                      const RandomSource& random, const char* resultsFile);

}  // namespace clChess

#endif  // CHESS_MATCH_H_
