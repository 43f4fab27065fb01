// Korvan plays complete games through its protocol against an independent
// xboard engine, Debian's fairymax, relayed by the referee as a GUI would.
// Korvan must never lose on time, and every game must end by mate,
// stalemate, a draw claim or the move limit.
//
// KORVAN_GAMES_PER_COLOUR in the environment sets how many games are played
// with each colour (default 1). bench/time_control_games plays many games at
// the fastest controls and reports the clocks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "referee.h"

namespace {

using referee::GameRecord;
using referee::Referee;
using referee::TimeControl;

// Five seconds for the game and a tenth of a second a move: the base is
// announced under a minute, so the clocks come only from "time".
const TimeControl kFiveSecondsAndIncrement = {"0 0:05 0", 0, 5000, 100};

int GamesPerColour() {
  const char* text = std::getenv("KORVAN_GAMES_PER_COLOUR");
  int n = text != nullptr ? std::atoi(text) : 1;
  return n >= 1 ? n : 1;
}

void PlayGames(const TimeControl& control, bool korvan_white, int games) {
  for (int k = 0; k < games; ++k) {
    GameRecord game =
        Referee(KORVAN_BINARY, FAIRYMAX_BINARY, control, korvan_white).Play();
    std::cout << "game " << (k + 1) << "/" << games << " at level "
              << control.level << ", Korvan "
              << (korvan_white ? "White" : "Black") << ": "
              << (game.failure.empty() ? game.result : "FAILED") << " after "
              << game.moves.size() << " plies; lowest clocks Korvan "
              << game.korvan_min_clock_ms << " ms, fairymax "
              << game.fairy_min_clock_ms << " ms\n  "
              << referee::MoveList(game.moves) << "\n";
    EXPECT_TRUE(game.failure.empty()) << game.failure;
    EXPECT_NE(game.lost_on_time, "Korvan") << game.failure;
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(GameTest, KorvanPlaysWhite) {
  PlayGames(kFiveSecondsAndIncrement, true, GamesPerColour());
}

TEST(GameTest, KorvanPlaysBlack) {
  PlayGames(kFiveSecondsAndIncrement, false, GamesPerColour());
}

}  // namespace
