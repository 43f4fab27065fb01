// Korvan plays complete games through its protocol against an independent
// xboard engine, Debian's fairymax. A small referee relays the moves and the
// clocks, as a GUI would, at a fast time control. The opponent is the judge of
// legality: every move Korvan sends must be accepted by it. Korvan must never
// lose on time, and every game must end by mate, stalemate, a draw claim or the
// move limit.
//
// KORVAN_GAMES_PER_COLOUR in the environment sets how many games are played
// with each colour (default 1).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

constexpr int kStartClockMs = 5000;
constexpr int kIncrementMs = 100;
constexpr int kMaxPlies = 200;
// How long the referee waits past a side's clock before it gives up on it.
constexpr int kGraceMs = 5000;

struct Engine {
  std::string name;
  ChildProcess process;
  long long clock_ms = kStartClockMs;
  std::vector<std::string> transcript;  // every line read from it
};

struct GameRecord {
  std::string result;   // the result line, or "move limit"
  std::string failure;  // empty when the game was played by the rules
  std::vector<std::string> moves;
  long long korvan_min_clock_ms = kStartClockMs;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool IsResultLine(const std::string& line) {
  return StartsWith(line, "1-0") || StartsWith(line, "0-1") ||
         StartsWith(line, "1/2-1/2");
}

// "1-0 {White mates}", "0-1 {...}" or "1/2-1/2 {...}": a score, a blank and
// a reason in braces.
bool IsWellFormedResult(const std::string& line) {
  size_t at = 0;
  for (const char* score : {"1-0 {", "0-1 {", "1/2-1/2 {"}) {
    if (StartsWith(line, score)) at = std::string(score).size();
  }
  if (at == 0) return false;
  const size_t close = line.find('}', at);
  if (close == std::string::npos || close == at) return false;
  return line.find_first_not_of(" \t\r", close + 1) == std::string::npos;
}

std::string Tail(const std::vector<std::string>& lines, size_t n) {
  std::ostringstream out;
  size_t from = lines.size() > n ? lines.size() - n : 0;
  for (size_t k = from; k < lines.size(); ++k) out << "  | " << lines[k] << "\n";
  return out.str();
}

class Referee {
 public:
  explicit Referee(bool korvan_white) : korvan_white_(korvan_white) {
    korvan_.name = "Korvan";
    fairy_.name = "fairymax";
  }

  GameRecord Play() {
    GameRecord game;
    dir_ = MakeTempDir();
    if (dir_.empty()) return Fail(&game, "no temporary directory");
    if (!korvan_.process.Start(KORVAN_BINARY, dir_))
      return Fail(&game, "cannot start " KORVAN_BINARY);
    if (!fairy_.process.Start(FAIRYMAX_BINARY, dir_))
      return Fail(&game, "cannot start " FAIRYMAX_BINARY);
    if (!Handshake(&korvan_, "feature ping=1") ||
        !Handshake(&fairy_, "feature done=1"))
      return Fail(&game, "no feature line (is " FAIRYMAX_BINARY " installed?)");
    // The control as a GUI announces it; the clocks themselves are sent with
    // "time" and "otim" before every move.
    for (Engine* e : {&korvan_, &fairy_}) {
      e->process.SendLine("new");
      e->process.SendLine("level 0 0:05 0");
      e->process.SendLine("post");
    }
    bool white_to_move = true;
    for (int ply = 0; ply < kMaxPlies; ++ply) {
      bool korvan_moves = (white_to_move == korvan_white_);
      Engine* mover = korvan_moves ? &korvan_ : &fairy_;
      Engine* other = korvan_moves ? &fairy_ : &korvan_;
      SendClocks(mover, other);
      if (ply == 0) {
        // After "new" both engines play Black: White's is sent "go".
        mover->process.SendLine("go");
      } else {
        SendMove(mover, game.moves.back());
      }
      long long t0 = MonotonicMs();
      std::string move;
      std::string result;
      if (!AwaitMove(mover, &move, &result, &game)) return Finish(&game);
      if (!result.empty() && move.empty()) {
        // The opponent's reply to Korvan's last move ended the game.
        game.result = result;
        return CheckResult(&game, !white_to_move);
      }
      long long used = MonotonicMs() - t0;
      mover->clock_ms -= used;
      if (mover->clock_ms < 0) {
        if (korvan_moves)
          return Fail(&game, "Korvan lost on time at ply " +
                                 std::to_string(ply + 1) + " (used " +
                                 std::to_string(used) + " ms)");
        return Fail(&game, "fairymax lost on time; no result by the rules");
      }
      mover->clock_ms += kIncrementMs;
      if (korvan_moves && korvan_.clock_ms < game.korvan_min_clock_ms)
        game.korvan_min_clock_ms = korvan_.clock_ms;
      game.moves.push_back(move);
      if (korvan_moves && !SyncKorvan(&game)) return Finish(&game);
      if (!result.empty()) {
        game.result = result;
        return CheckResult(&game, white_to_move);
      }
      white_to_move = !white_to_move;
    }
    game.result = "move limit";
    return Finish(&game);
  }

  ~Referee() {
    for (Engine* e : {&korvan_, &fairy_}) {
      if (e->process.pid() > 0) e->process.SendLine("quit");
    }
    int status = 0;
    fairy_.process.WaitExit(5000, &status);
    if (!dir_.empty()) RemoveDirTree(dir_);
  }

 private:
  GameRecord& Fail(GameRecord* game, const std::string& why) {
    game->failure = why;
    return Finish(game);
  }

  // Quits Korvan at the end of a game and checks that it leaves cleanly.
  GameRecord& Finish(GameRecord* game) {
    if (korvan_.process.pid() > 0) {
      korvan_.process.SendLine("quit");
      std::vector<std::string> rest;
      korvan_.process.ReadUntilLine("# bye bye", 10000, &rest);
      korvan_.transcript.insert(korvan_.transcript.end(), rest.begin(),
                                rest.end());
      int status = -1;
      if (!korvan_.process.WaitExit(10000, &status)) {
        if (game->failure.empty()) game->failure = "Korvan did not quit";
      } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (game->failure.empty())
          game->failure = "Korvan ended with status " + std::to_string(status);
      }
    }
    if (!game->failure.empty()) {
      game->failure += "\nKorvan's last lines:\n" + Tail(korvan_.transcript, 25) +
                       "fairymax's last lines:\n" + Tail(fairy_.transcript, 10);
    }
    return *game;
  }

  bool Handshake(Engine* e, const std::string& feature_prefix) {
    e->process.SendLine("xboard");
    e->process.SendLine("protover 2");
    return e->process.ReadUntil(
        [&](const std::string& l) { return StartsWith(l, feature_prefix); },
        10000, nullptr, &e->transcript);
  }

  static void SendClocks(Engine* mover, Engine* other) {
    mover->process.SendLine("time " + std::to_string(mover->clock_ms / 10));
    mover->process.SendLine("otim " + std::to_string(other->clock_ms / 10));
  }

  void SendMove(Engine* e, const std::string& move) {
    // Korvan announces usermove=1; fairymax takes the bare move.
    e->process.SendLine(e == &korvan_ ? "usermove " + move : move);
  }

  // Reads the mover's lines until its move or a result. A refused move, an
  // error reply or silence past the clock fails the game.
  bool AwaitMove(Engine* e, std::string* move, std::string* result,
                 GameRecord* game) {
    std::string line;
    const long long wait = e->clock_ms + kGraceMs;
    const long long end = MonotonicMs() + wait;
    for (;;) {
      long long left = end - MonotonicMs();
      if (left <= 0 || !e->process.ReadLine(&line, static_cast<int>(left))) {
        Fail(game, e->name + " sent no move within " + std::to_string(wait) +
                       " ms");
        return false;
      }
      e->transcript.push_back(line);
      if (StartsWith(line, "Illegal move")) {
        Fail(game, e->name + " refused the move: " + line);
        return false;
      }
      if (StartsWith(line, "Error")) {
        Fail(game, e->name + " answered with an error: " + line);
        return false;
      }
      if (IsResultLine(line)) {
        *result = line;
        if (move->empty()) return true;
      }
      if (StartsWith(line, "move ")) {
        *move = line.substr(5);
        // A result that the mover's own move brings follows at once; a ping
        // collects it without guessing at timing.
        if (e == &fairy_) return CollectAfterMove(e, result, game);
        return true;
      }
    }
  }

  bool CollectAfterMove(Engine* e, std::string* result, GameRecord* game) {
    std::string id = std::to_string(++ping_);  // fairymax reads a number
    e->process.SendLine("ping " + id);
    std::string line;
    for (;;) {
      if (!e->process.ReadLine(&line, 10000)) {
        Fail(game, e->name + " did not answer ping");
        return false;
      }
      e->transcript.push_back(line);
      if (line == "pong " + id) return true;
      if (IsResultLine(line)) *result = line;
    }
  }

  // After Korvan's move: a ping must be answered, with no second move before
  // the answer.
  bool SyncKorvan(GameRecord* game) {
    std::string id = std::to_string(++ping_);
    korvan_.process.SendLine("ping " + id);
    std::string line;
    for (;;) {
      if (!korvan_.process.ReadLine(&line, 10000)) {
        Fail(game, "Korvan did not answer ping " + id);
        return false;
      }
      korvan_.transcript.push_back(line);
      if (line == "pong " + id) return true;
      if (StartsWith(line, "move ")) {
        Fail(game, "Korvan sent a move it was not asked for: " + line);
        return false;
      }
    }
  }

  // The result line must name a decisive result or a draw with a reason in
  // braces; a mate is won by the side that made the last move.
  GameRecord& CheckResult(GameRecord* game, bool last_mover_white) {
    if (!IsWellFormedResult(game->result))
      return Fail(game, "malformed result: " + game->result);
    bool decisive = !StartsWith(game->result, "1/2-1/2");
    if (decisive) {
      if (game->result.find("mates") == std::string::npos)
        return Fail(game, "a decisive result without mate: " + game->result);
      bool white_won = StartsWith(game->result, "1-0");
      if (white_won != last_mover_white)
        return Fail(game, "the mate is not given by the last mover: " +
                              game->result);
    }
    return Finish(game);
  }

  bool korvan_white_;
  Engine korvan_;
  Engine fairy_;
  std::string dir_;
  int ping_ = 0;
};

int GamesPerColour() {
  const char* text = std::getenv("KORVAN_GAMES_PER_COLOUR");
  int n = text != nullptr ? std::atoi(text) : 1;
  return n >= 1 ? n : 1;
}

void PlayGames(bool korvan_white) {
  int n = GamesPerColour();
  for (int k = 0; k < n; ++k) {
    GameRecord game = Referee(korvan_white).Play();
    std::ostringstream moves;
    for (size_t m = 0; m < game.moves.size(); ++m) {
      if (m % 2 == 0) moves << (m / 2 + 1) << ". ";
      moves << game.moves[m] << " ";
    }
    std::cout << "game " << (k + 1) << "/" << n << ", Korvan "
              << (korvan_white ? "White" : "Black") << ": "
              << (game.failure.empty() ? game.result : "FAILED") << " after "
              << game.moves.size() << " plies; Korvan's lowest clock "
              << game.korvan_min_clock_ms << " ms\n  " << moves.str() << "\n";
    EXPECT_TRUE(game.failure.empty()) << game.failure;
    if (!game.failure.empty()) return;
  }
}

TEST(GameTest, KorvanPlaysWhite) { PlayGames(true); }

TEST(GameTest, KorvanPlaysBlack) { PlayGames(false); }

}  // namespace
