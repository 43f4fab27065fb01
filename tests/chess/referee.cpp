#include "referee.h"

#include <sys/wait.h>

#include <sstream>

namespace referee {

namespace {

// How long the referee waits past a side's clock before it gives up on it.
constexpr int kGraceMs = 5000;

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

}  // namespace

std::string MoveList(const std::vector<std::string>& moves) {
  std::ostringstream out;
  for (size_t m = 0; m < moves.size(); ++m) {
    if (m % 2 == 0) out << (m / 2 + 1) << ". ";
    out << moves[m] << " ";
  }
  return out.str();
}

Referee::Referee(const std::string& korvan_path,
                 const std::string& fairymax_path, const TimeControl& control,
                 bool korvan_white, int max_plies)
    : korvan_path_(korvan_path),
      fairymax_path_(fairymax_path),
      control_(control),
      korvan_white_(korvan_white),
      max_plies_(max_plies) {
  korvan_.name = "Korvan";
  fairy_.name = "fairymax";
}

Referee::~Referee() {
  for (Engine* e : {&korvan_, &fairy_}) {
    if (e->process.pid() > 0) e->process.SendLine("quit");
  }
  int status = 0;
  fairy_.process.WaitExit(5000, &status);
  if (!dir_.empty()) RemoveDirTree(dir_);
}

GameRecord Referee::Play() {
  GameRecord game;
  game.korvan_min_clock_ms = game.fairy_min_clock_ms = control_.base_ms;
  dir_ = MakeTempDir();
  if (dir_.empty()) return Fail(&game, "no temporary directory");
  if (!korvan_.process.Start(korvan_path_, dir_))
    return Fail(&game, "cannot start " + korvan_path_);
  if (!fairy_.process.Start(fairymax_path_, dir_))
    return Fail(&game, "cannot start " + fairymax_path_);
  if (!Handshake(&korvan_, "feature ping=1") ||
      !Handshake(&fairy_, "feature done=1"))
    return Fail(&game, "no feature line (is " + fairymax_path_ + " installed?)");
  // The control as a GUI announces it; the clocks themselves are sent with
  // "time" and "otim" before every move.
  for (Engine* e : {&korvan_, &fairy_}) {
    e->process.SendLine("new");
    e->process.SendLine("level " + control_.level);
    e->process.SendLine("post");
    e->clock_ms = control_.base_ms;
  }
  bool white_to_move = true;
  for (int ply = 0; ply < max_plies_; ++ply) {
    const bool korvan_moves = (white_to_move == korvan_white_);
    Engine* mover = korvan_moves ? &korvan_ : &fairy_;
    Engine* other = korvan_moves ? &fairy_ : &korvan_;
    SendClocks(mover, other);
    if (ply == 0) {
      // After "new" both engines play Black: White's is sent "go".
      mover->process.SendLine("go");
    } else {
      SendMove(mover, game.moves.back());
    }
    const long long t0 = MonotonicMs();
    std::string move;
    std::string result;
    if (!AwaitMove(mover, &move, &result, &game)) return Finish(&game);
    if (!result.empty() && move.empty()) {
      // The opponent's reply to Korvan's last move ended the game.
      game.result = result;
      return CheckResult(&game, !white_to_move);
    }
    const long long used = MonotonicMs() - t0;
    mover->clock_ms -= used;
    long long& lowest = korvan_moves ? game.korvan_min_clock_ms : game.fairy_min_clock_ms;
    if (mover->clock_ms < lowest) lowest = mover->clock_ms;
    if (mover->clock_ms < 0) {
      game.result = "loss on time";
      game.lost_on_time = mover->name;
      return Finish(&game);
    }
    mover->clock_ms += control_.increment_ms;
    ++mover->moves_made;
    if (control_.moves_per_control > 0 &&
        mover->moves_made % control_.moves_per_control == 0) {
      mover->clock_ms += control_.base_ms;  // the next control begins
    }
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

GameRecord& Referee::Fail(GameRecord* game, const std::string& why) {
  game->failure = why;
  return Finish(game);
}

// Quits Korvan at the end of a game and checks that it leaves cleanly.
GameRecord& Referee::Finish(GameRecord* game) {
  if (korvan_.process.pid() > 0) {
    korvan_.process.SendLine("quit");
    std::vector<std::string> rest;
    korvan_.process.ReadUntilLine("# bye bye", 10000, &rest);
    korvan_.transcript.insert(korvan_.transcript.end(), rest.begin(), rest.end());
    int status = -1;
    if (!korvan_.process.WaitExit(10000, &status)) {
      if (game->failure.empty()) game->failure = "Korvan did not quit";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (game->failure.empty())
        game->failure = "Korvan ended with status " + std::to_string(status);
    }
  }
  if (!game->failure.empty() || game->lost_on_time == "Korvan") {
    game->failure += "\nKorvan's last lines:\n" + Tail(korvan_.transcript, 25) +
                     "fairymax's last lines:\n" + Tail(fairy_.transcript, 10);
  }
  return *game;
}

bool Referee::Handshake(Engine* e, const std::string& feature_prefix) {
  e->process.SendLine("xboard");
  e->process.SendLine("protover 2");
  return e->process.ReadUntil(
      [&](const std::string& l) { return StartsWith(l, feature_prefix); },
      10000, nullptr, &e->transcript);
}

void Referee::SendClocks(Engine* mover, Engine* other) {
  // Centiseconds, never below 0.
  mover->process.SendLine("time " + std::to_string(mover->clock_ms > 0 ? mover->clock_ms / 10 : 0));
  mover->process.SendLine("otim " + std::to_string(other->clock_ms > 0 ? other->clock_ms / 10 : 0));
}

void Referee::SendMove(Engine* e, const std::string& move) {
  // Korvan announces usermove=1; fairymax takes the bare move.
  e->process.SendLine(e == &korvan_ ? "usermove " + move : move);
}

// Reads the mover's lines until its move or a result. A refused move, an
// error reply or silence past the clock fails the game.
bool Referee::AwaitMove(Engine* e, std::string* move, std::string* result,
                        GameRecord* game) {
  std::string line;
  const long long wait = (e->clock_ms > 0 ? e->clock_ms : 0) + kGraceMs;
  const long long end = MonotonicMs() + wait;
  for (;;) {
    const long long left = end - MonotonicMs();
    if (left <= 0 || !e->process.ReadLine(&line, static_cast<int>(left))) {
      Fail(game, e->name + " sent no move within " + std::to_string(wait) + " ms");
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

bool Referee::CollectAfterMove(Engine* e, std::string* result, GameRecord* game) {
  const std::string id = std::to_string(++ping_);  // fairymax reads a number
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
bool Referee::SyncKorvan(GameRecord* game) {
  const std::string id = std::to_string(++ping_);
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
GameRecord& Referee::CheckResult(GameRecord* game, bool last_mover_white) {
  if (!IsWellFormedResult(game->result))
    return Fail(game, "malformed result: " + game->result);
  const bool decisive = !StartsWith(game->result, "1/2-1/2");
  if (decisive) {
    if (game->result.find("mates") == std::string::npos)
      return Fail(game, "a decisive result without mate: " + game->result);
    const bool white_won = StartsWith(game->result, "1-0");
    if (white_won != last_mover_white)
      return Fail(game, "the mate is not given by the last mover: " + game->result);
  }
  return Finish(game);
}

}  // namespace referee
