// Korvan against fairymax at the fastest time controls a GUI offers, relayed
// by the referee of the game test: one second for 40 moves, and two seconds
// for the whole game. Prints every game and, per control, each side's lowest
// clock and the losses on time. Exits with 1 when Korvan lost on time or a
// game broke the rules.
//
//   time_control_games [games_per_colour [korvan [fairymax]]]
//
// The default is 10 games per colour (20 per control).

#include <cstdlib>
#include <iostream>
#include <string>

#include "referee.h"

namespace {

using referee::GameRecord;
using referee::Referee;
using referee::TimeControl;

// The bases are announced as a GUI writes them ("0:01"); the clocks come
// from "time" and "otim".
const TimeControl kControls[] = {
    {"40 0:01 0", 40, 1000, 0},
    {"0 0:02 0", 0, 2000, 0},
};

}  // namespace

int main(int argc, char** argv) {
  const int per_colour = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string korvan = argc > 2 ? argv[2] : KORVAN_BINARY;
  const std::string fairymax = argc > 3 ? argv[3] : FAIRYMAX_BINARY;
  bool sound = true;
  for (const TimeControl& control : kControls) {
    int games = 0, korvan_losses = 0, fairy_losses = 0, failures = 0;
    int korvan_wins = 0, fairy_wins = 0, draws = 0;
    long long korvan_min = control.base_ms, fairy_min = control.base_ms;
    for (int k = 0; k < 2 * per_colour; ++k) {
      const bool korvan_white = k % 2 == 0;
      GameRecord game = Referee(korvan, fairymax, control, korvan_white).Play();
      ++games;
      if (game.korvan_min_clock_ms < korvan_min) korvan_min = game.korvan_min_clock_ms;
      if (game.fairy_min_clock_ms < fairy_min) fairy_min = game.fairy_min_clock_ms;
      if (game.lost_on_time == "Korvan") ++korvan_losses;
      if (game.lost_on_time == "fairymax") ++fairy_losses;
      const bool white_won = game.result.rfind("1-0", 0) == 0;
      const bool black_won = game.result.rfind("0-1", 0) == 0;
      if (!game.failure.empty() && game.lost_on_time.empty()) {
        ++failures;
      } else if (game.lost_on_time == "Korvan" || (white_won && !korvan_white) ||
                 (black_won && korvan_white)) {
        ++fairy_wins;
      } else if (game.lost_on_time == "fairymax" || white_won || black_won) {
        ++korvan_wins;
      } else {
        ++draws;
      }
      std::cout << "level " << control.level << ", game " << games << ", Korvan "
                << (korvan_white ? "White" : "Black") << ": "
                << (game.failure.empty() || !game.lost_on_time.empty() ? game.result
                                                                       : "FAILED")
                << " after " << game.moves.size() << " plies; lowest clocks Korvan "
                << game.korvan_min_clock_ms << " ms, fairymax " << game.fairy_min_clock_ms
                << " ms\n";
      if (!game.failure.empty()) std::cout << game.failure << "\n";
    }
    std::cout << "== level " << control.level << ": " << games << " games, Korvan "
              << korvan_wins << " won, " << fairy_wins << " lost, " << draws
              << " drawn or cut at the move limit, " << failures
              << " broke the rules; losses on time: Korvan " << korvan_losses
              << ", fairymax " << fairy_losses << "; lowest clock: Korvan " << korvan_min
              << " ms, fairymax " << fairy_min << " ms\n";
    if (korvan_losses > 0 || failures > 0) sound = false;
  }
  return sound ? 0 : 1;
}
