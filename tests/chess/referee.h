// A referee that plays Korvan against an independent xboard engine (Debian's
// fairymax) through their protocols, the way a GUI does: it announces the
// time control with "level", keeps both clocks itself, sends them with
// "time" and "otim" before every move, and charges each side the wall time
// from sending it the move to reading its reply. The opponent is the judge of
// legality and of the result: every move Korvan sends must be accepted by it.
//
// One Referee plays one game; use it from one thread.

#ifndef KORVAN_TESTS_CHESS_REFEREE_H_
#define KORVAN_TESTS_CHESS_REFEREE_H_

#include <string>
#include <vector>

#include "child_process.h"

namespace referee {

struct TimeControl {
  std::string level;          // the rest of the "level" command: "40 0:01 0"
  int moves_per_control = 0;  // 0: the whole game is one control
  long long base_ms = 0;      // the clock at the start and at each control
  long long increment_ms = 0;
};

struct GameRecord {
  std::string result;   // the result line, "move limit" or "loss on time"
  std::string failure;  // empty when the game was played by the rules
  std::string lost_on_time;  // "Korvan", "fairymax" or empty
  std::vector<std::string> moves;
  long long korvan_min_clock_ms;
  long long fairy_min_clock_ms;
};

struct Engine {
  std::string name;
  ChildProcess process;
  long long clock_ms = 0;
  int moves_made = 0;
  std::vector<std::string> transcript;  // every line read from it
};

class Referee {
 public:
  Referee(const std::string& korvan_path, const std::string& fairymax_path,
          const TimeControl& control, bool korvan_white, int max_plies = 200);
  ~Referee();

  Referee(const Referee&) = delete;
  Referee& operator=(const Referee&) = delete;

  GameRecord Play();

 private:
  GameRecord& Fail(GameRecord* game, const std::string& why);
  GameRecord& Finish(GameRecord* game);
  bool Handshake(Engine* e, const std::string& feature_prefix);
  void SendClocks(Engine* mover, Engine* other);
  void SendMove(Engine* e, const std::string& move);
  bool AwaitMove(Engine* e, std::string* move, std::string* result,
                 GameRecord* game);
  bool CollectAfterMove(Engine* e, std::string* result, GameRecord* game);
  bool SyncKorvan(GameRecord* game);
  GameRecord& CheckResult(GameRecord* game, bool last_mover_white);

  std::string korvan_path_;
  std::string fairymax_path_;
  TimeControl control_;
  bool korvan_white_;
  int max_plies_;
  Engine korvan_;
  Engine fairy_;
  std::string dir_;
  int ping_ = 0;
};

// "1. e2e4 e7e5 2. ..." for a game's moves.
std::string MoveList(const std::vector<std::string>& moves);

}  // namespace referee

#endif  // KORVAN_TESTS_CHESS_REFEREE_H_
