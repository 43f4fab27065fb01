// What a run of the korvan program through a protocol session must show,
// checked against the session run as it is (its baseline):
//   - every line printed is one the baseline prints, its numbers, moves and
//     names aside, or an error line (Error (...): ..., Illegal move: ..., a
//     comment that says something could not be done): no line with a piece
//     missing;
//   - each line of cmndlog.txt is one whole command the session sent, with
//     its CR LF; each line of engine_values2.txt is whole (generation, rank,
//     quoted name, score and 14 values with decimal commas, tab-separated,
//     CR LF), and a learning run that stops short says why; the files there
//     before keep their bytes;
//   - each ping is answered by its pong or refused by an error line;
//   - the engine on move plays a move or says in one line why it cannot;
//   - the program ends, with status 0 or a clean refusal to start, never
//     by a signal, and never floods its output;
//   - with every allocation failed from some point on, it prints at most a
//     few lines besides one refusal a line sent.

#ifndef KORVAN_TESTS_CHESS_PROTOCOL_CHECKS_H_
#define KORVAN_TESTS_CHESS_PROTOCOL_CHECKS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sweep_runner.h"

inline constexpr char kLogFile[] = "cmndlog.txt";
inline constexpr char kValuesFile[] = "engine_values2.txt";
// The log of an earlier session, which the next one appends to.
inline constexpr char kEarlierLog[] = "xboard\r\nprotover 2\r\nquit\r\n";
// A line of an earlier learning run, which the next one appends to.
inline constexpr char kEarlierValues[] =
    "0\t1\t'Ardan'\t0,500000\t0,021240\t0,009277\t0,005371\t0,009033\t0,017578\t0,006592\t"
    "0,015625\t0,027100\t0,020508\t0,022949\t0,004639\t0,023926\t0,015381\t0,001221\t\r\n";
// A learning run of two players, a millisecond a move and two plies a game
// (100 generations of two games, each ending in a search of four plies)
// takes 10 to 20 s of processor time, by the games its random values play.
inline constexpr int kLearnTimeoutMs = 120000;

// Where the engine is on move: after `command`, sent between the pings
// `before` and `after`, unless it was refused.
struct EngineTurn {
  const char* before;
  const char* command;
  const char* after;
};

// A reply a GUI waits for: a line that starts with `start`, after
// `command`.
struct Reply {
  const char* command;
  const char* start;
};

struct Session {
  const char* name;
  Script script;
  std::vector<Reply> replies;
  std::vector<EngineTurn> turns;
  // The players of the learning mode it runs (0: none).
  int learners = 0;
};

struct Baseline {
  uint64_t allocations = 0;
  std::set<std::string> shapes;  // the lines a run may print, normalised
};

// The line with each move made <m>, each number <n>, each quoted name
// '<name>'; a list of moves made <moves>, a position "# <fen>".
std::string Normalised(const std::string& line);
// An error line, or a comment that says something could not be done.
bool IsErrorLine(const std::string& line);

Baseline BaselineOf(const Outcome& o);
// Runs the session once as it is, counting its allocations; the run must
// pass every check.
Baseline RunBaseline(const Session& session);
testing::AssertionResult Usable(const Baseline& b);
// The allocations of the program's start (and its end), counted on a
// session that only quits.
uint64_t StartAllocations();

// The checks every run gets, against the session's baseline; memory gone
// for good is a launch that fails every allocation from a point on.
void CheckRun(const Session& session, const Baseline& baseline, const Launch& launch,
              const Outcome& o, Faults& faults);

// Runs the session once for each launch, `pool` at a time; every kind of
// fault found fails the test once, with its count and two samples.
void Sweep(const Session& session, const Baseline& baseline, const std::vector<Launch>& launches,
           size_t pool, const std::string& what);

// The run as shown in a report: how it ended and its output's end.
std::string Shown(const Outcome& o);
// What the file `name` gained beyond its earlier bytes: empty when it kept
// them as they were.
std::string Added(const Outcome& o, const std::string& name, const std::string& earlier);

#endif  // KORVAN_TESTS_CHESS_PROTOCOL_CHECKS_H_
