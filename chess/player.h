// clsPlayer: one participant of the learning tournament. It is an engine
// whose 14 engine values are its own: drawn at random when the player is
// made, and bred from better players between generations (Inherit). It
// carries a display name and a score that adds up the results of all its
// games, in the engine's score unit (a pawn is 2^20).
//
// Random values run from 256 to 32768 in steps of 256. Every draw comes
// from a RandomSource, which defaults to the platform's generator; tests
// pass their own to force the draws.
//
// Threads: as clsEngine. The name, the score and the engine values belong
// to the thread that runs the tournament and are changed only while the
// player's search thread is not running.

#ifndef CHESS_PLAYER_H_
#define CHESS_PLAYER_H_

#include <cstdint>
#include <functional>

#include "chess/engine.h"
#include "dovrbase/platform.h"
#include "dovrbase/string.h"

namespace clChess {

// Yields the next random number, 0 to dovrbase::kRandMax.
using RandomSource = std::function<int32_t()>;

// A player's name, held inline: "Wilhelmina 29826162", the longest
// DisplayName gives, and its NUL.
inline constexpr int32_t kPlayerNameSize = 20;
using PlayerName = dovrbase::FixedText<kPlayerNameSize>;

// The display name of player `index` (from 0): one of 72 names, and for
// index 72 and above that list again with " 2", " 3", ... appended, so that
// every player of a tournament has a name of its own. Made without memory,
// whole for every index; empty for a negative one.
PlayerName DisplayName(int32_t index);

// A score or an engine value in pawns (value x 2^-20), with six decimals.
dovrbase::NumberText Pawns(int64_t value);

class clsPlayer : public clsEngine {
 public:
  // Number of names before they repeat with a number.
  static constexpr int32_t kDisplayNameCount = 72;
  // Lowest and highest random engine value.
  static constexpr int32_t kMinRandomValue = 256;
  static constexpr int32_t kMaxRandomValue = 32768;

  // Room for ValuesText: the values of at most "-2048.000000" (any
  // 32-bit value) and a tab each, and the NUL.
  static constexpr int32_t kValuesTextSize = kEngineValueCount * 13 + 1;

  // An engine in the start position with random engine values; score 0.
  // A name longer than kPlayerNameSize - 1 characters is left empty.
  explicit clsPlayer(dovrbase::TextPiece playerName,
                     const RandomSource& random = dovrbase::Rand);
  ~clsPlayer() override;

  // A random engine value: the draw, reduced to 0..32767, plus 256 and
  // rounded down to a multiple of 256.
  static int32_t RandomValue(const RandomSource& random);

  // Breeds the values from a better player, value by value: a draw x below
  // 60 (of 100) takes the better one's value, 60 to 79 the mean of both,
  // 80 to 96 keeps this one's, 97 and above draws a new value (and writes
  // a "+" without line end). Every result is a multiple of 256.
  void Inherit(const clsPlayer& better, const RandomSource& random = dovrbase::Rand);

  // The 14 engine values in pawns (Pawns), each followed by a tab; made
  // without memory.
  dovrbase::FixedText<kValuesTextSize> ValuesText() const;

  // The compare function of the player collection: 1 when a's score is
  // higher, -1 when lower, 0 when equal. A missing player counts as lower
  // than any player.
  static int CompareScore(const clsPlayer* a, const clsPlayer* b);

  PlayerName name;
  int64_t score;
};

}  // namespace clChess

#endif  // CHESS_PLAYER_H_
