// End-to-end tests of the korvan program: each test runs the real binary with
// its standard input and output on pipes, as a chess GUI does, in a fresh
// working directory, and checks the transcript (and the command log).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../sanitizers.h"
#include "child_process.h"

namespace {

// How long a reply may take. Every reply here comes within milliseconds, and
// within a second in the sanitizer builds on a loaded machine; a program that
// no longer replies fails the test after some seconds, not minutes. The
// sanitizer builds get four times as long, as their watchdogs do.
constexpr int kWaitMs = kSanitized ? 20000 : 5000;
// How long a search to depth 4 may take: over a second under ThreadSanitizer,
// several seconds on a loaded machine.
constexpr int kSearchWaitMs = 30000;

const char kFeatureLine[] =
    "feature ping=1 setboard=1 done=1 san=0 usermove=1 time=1 draw=1 "
    "sigint=0 sigterm=0 reuse=1 analyze=0 myname=\"Korvan 2.0.7\" "
    "variants=\"normal\" colors=0 ics=1 name=1 nps=0 debug=1 memory=0 smp=1";

const char kStartFen[] =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

const std::set<std::string> kStartMoves = {
    "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
    "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
    "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Reads a line of a fixed format piece by piece.
class LineReader {
 public:
  explicit LineReader(const std::string& line) : line_(line) {}
  bool Text(const char* text) {
    const size_t n = std::strlen(text);
    if (line_.compare(at_, n, text) != 0) return false;
    at_ += n;
    return true;
  }
  // Takes the longest run of characters from the set; returns its length.
  size_t Run(const char* set) {
    const size_t from = at_;
    while (at_ < line_.size() && line_[at_] != '\0' &&
           std::strchr(set, line_[at_]) != nullptr) {
      ++at_;
    }
    return at_ - from;
  }
  size_t Digits() { return Run("0123456789"); }
  // A move in coordinates: e2e4, or e7e8q with a promotion.
  bool Move() {
    const size_t from = at_;
    const size_t n = Run("abcdefgh12345678qrbn");
    const std::string m = line_.substr(from, n);
    return (n == 4 || n == 5) && IsSquare(m, 0) && IsSquare(m, 2) &&
           (n == 4 || std::strchr("qrbn", m[4]) != nullptr);
  }
  bool AtEnd() const { return at_ == line_.size(); }

 private:
  static bool IsSquare(const std::string& m, size_t i) {
    return m[i] >= 'a' && m[i] <= 'h' && m[i + 1] >= '1' && m[i + 1] <= '8';
  }
  const std::string& line_;
  size_t at_ = 0;
};

// "6 e2e4 (g1f3-123456 nodes 3.50s left)": the depth, the best move, the
// root move being searched with the node count, and the seconds left.
bool IsThinkingLine(const std::string& line) {
  LineReader r(line);
  if (r.Digits() == 0 || !r.Text(" ") || !r.Move() || !r.Text(" (")) return false;
  r.Run("abcdefgh12345678qrbn");
  if (!r.Text("-") || r.Digits() == 0 || !r.Text(" nodes ")) return false;
  r.Text("-");
  return r.Digits() > 0 && r.Text(".") && r.Digits() == 2 &&
         r.Text("s left)") && r.AtEnd();
}

// "Nodes: <count> | Time: <ms> ms | Nodes/s: <rate> | Executes: 0".
bool IsPerftLine(const std::string& line, const std::string& count) {
  LineReader r(line);
  return r.Text("Nodes: ") && r.Text(count.c_str()) && r.Text(" | Time: ") &&
         r.Digits() > 0 && r.Text(" ms | Nodes/s: ") && r.Digits() > 0 &&
         r.Text(" | Executes: 0") && r.AtEnd();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

// One running korvan program in a working directory of its own.
class Korvan {
 public:
  // `dir` empty: a new temporary directory, removed again at the end.
  explicit Korvan(const std::string& dir = std::string())
      : dir_(dir.empty() ? MakeTempDir() : dir), own_dir_(dir.empty()) {
    std::string first;
    if (process_.Start(KORVAN_BINARY, dir_) &&
        process_.ReadLine(&first, kWaitMs)) {
      first_line_ = first;
    }
  }
  ~Korvan() {
    if (!quit_) Quit();
    if (own_dir_) RemoveDirTree(dir_);
  }

  ChildProcess& process() { return process_; }
  const std::string& first_line() const { return first_line_; }
  const std::string& dir() const { return dir_; }

  void Send(const std::string& line) { process_.SendLine(line); }
  void SendAll(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) Send(l);
  }

  // Sends the lines, then a ping; returns every line written before the
  // pong. Meant for transcripts while no search runs (a ping is answered
  // after the engine's move while it thinks).
  std::vector<std::string> Run(const std::vector<std::string>& lines) {
    SendAll(lines);
    std::string id = "sync" + std::to_string(++sync_);
    Send("ping " + id);
    std::vector<std::string> seen;
    bool ok = process_.ReadUntilLine("pong " + id, kWaitMs, &seen);
    EXPECT_TRUE(ok) << "no pong; output:\n" << Join(seen);
    if (ok) seen.pop_back();
    return seen;
  }

  // Reads until a line that starts with `prefix`; returns it (empty on
  // time-out, which fails the test) and stores the lines read in *seen.
  std::string ReadUntilPrefix(const std::string& prefix,
                              std::vector<std::string>* seen = nullptr,
                              int timeout_ms = kWaitMs) {
    std::string line;
    std::vector<std::string> lines;
    bool ok = process_.ReadUntil(
        [&](const std::string& l) { return StartsWith(l, prefix); },
        timeout_ms, &line, &lines);
    EXPECT_TRUE(ok) << "no line starting with \"" << prefix
                    << "\"; output:\n" << Join(lines);
    if (seen != nullptr) *seen = lines;
    return ok ? line : std::string();
  }

  // The transcript from the engine's next move; returns the move.
  std::string AwaitMove(std::vector<std::string>* seen = nullptr) {
    std::string line = ReadUntilPrefix("move ", seen);
    return line.empty() ? line : line.substr(5);
  }

  // Sends "quit" (unless the input is already closed) and expects the
  // farewell and a clean exit with status 0. Returns the lines read, the
  // farewell included.
  std::vector<std::string> Quit(bool send = true) {
    quit_ = true;
    if (send) Send("quit");
    std::vector<std::string> rest;
    const bool farewell = process_.ReadUntilLine("# bye bye", kWaitMs, &rest);
    EXPECT_TRUE(farewell) << "no farewell; output:\n" << Join(rest);
    // A program that did not say goodbye is not waited for a second time.
    if (!farewell) return rest;
    int status = -1;
    EXPECT_TRUE(process_.WaitExit(kWaitMs, &status)) << "korvan did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status;
    return rest;
  }

  std::string Log() const { return ReadFile(dir_ + "/cmndlog.txt"); }

 private:
  ChildProcess process_;
  std::string dir_;
  bool own_dir_;
  bool quit_ = false;
  int sync_ = 0;
  std::string first_line_;
};

// The legal moves of the current position as "divide 1" lists them (sorted),
// followed by the node count of its summary line.
std::vector<std::string> LegalMoves(Korvan& k) {
  std::vector<std::string> lines = k.Run({"divide 1"});
  std::vector<std::string> moves;
  std::string summary;
  for (const std::string& l : lines) {
    if (StartsWith(l, "Nodes: ")) {
      summary = l.substr(0, l.find(" | "));
    } else {
      moves.push_back(l);
    }
  }
  std::sort(moves.begin(), moves.end());
  moves.push_back(summary);
  return moves;
}

// ThreadSanitizer's runtime cannot lay out its memory under a stack limit
// larger than the address space (kThreadSanitizer).

// For the life of the object, a process started by this one has no thread
// but its first, and its standard error goes to a file: the stack limit,
// from which the C library sizes every new thread's stack, is larger than
// the address space (64 TiB, or 3 GiB of a 32-bit process's 4).
class NoThreadsInChild {
 public:
  explicit NoThreadsInChild(const std::string& errorFile) {
    getrlimit(RLIMIT_STACK, &saved_);
    const rlim_t huge = sizeof(void*) == 8 ? rlim_t{1} << 46 : rlim_t{3} << 30;
    rlimit raised = saved_;
    raised.rlim_cur = huge;
    set_ = huge <= saved_.rlim_max && setrlimit(RLIMIT_STACK, &raised) == 0;
    std::fflush(stderr);
    savedErrors_ = dup(STDERR_FILENO);
    const int file = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0 || savedErrors_ < 0 || dup2(file, STDERR_FILENO) < 0) set_ = false;
    if (file >= 0) close(file);
  }
  ~NoThreadsInChild() {
    setrlimit(RLIMIT_STACK, &saved_);
    if (savedErrors_ >= 0) {
      dup2(savedErrors_, STDERR_FILENO);
      close(savedErrors_);
    }
  }
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  int savedErrors_ = -1;
  bool set_ = false;
};

// A program whose driver thread cannot be created (as under an
// address-space cap of 8 to 14 MB) says so on standard error and ends at
// once with status 1, its input still open: it never waits, never aborts,
// never says it is running.
TEST(DriverTest, AProgramWhoseThreadCannotStartEndsAtOnceWithOneLine) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer cannot run under the stack limit";
  const std::string dir = MakeTempDir();
  const std::string errors = dir + "/errors.txt";
  ChildProcess process;
  bool set = false;
  bool started = false;
  {
    const NoThreadsInChild none(errors);
    set = none.set();
    started = set && process.Start(KORVAN_BINARY, dir);
  }
  int status = -1;
  const bool ended = started && process.WaitExit(kWaitMs, &status);
  const std::vector<std::string> written = process.Drain(kWaitMs);
  const std::string said = ReadFile(errors);
  RemoveDirTree(dir);
  ASSERT_TRUE(set);
  ASSERT_TRUE(started);
  EXPECT_TRUE(ended) << "korvan did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_EQ(said, "Korvan cannot start: no thread for the protocol driver\n");
  EXPECT_FALSE(Contains(written, "# Korvan is running")) << Join(written);
}

// A reader whose input has ended before the driver looks has still
// started: the program greets, and ends as at the end of its input.
TEST(DriverTest, AnInputThatEndsAtOnceStillStartsTheProgram) {
  for (int run = 0; run < 20 && !HasFailure(); ++run) {
    Korvan k;
    k.process().CloseInput();
    EXPECT_EQ(k.first_line(), "# Korvan is running") << "run " << run;
    k.Quit(false);
  }
}

TEST(DriverTest, StartsAndAnswersTheHandshake) {
  Korvan k;
  EXPECT_EQ(k.first_line(), "# Korvan is running");
  EXPECT_EQ(k.Run({"xboard", "protover 2"}),
            (std::vector<std::string>{"", kFeatureLine}));
}

struct Exchange {
  std::vector<std::string> send;
  std::vector<std::string> expect;
};

TEST(DriverTest, CommandTableReplies) {
  const Exchange cases[] = {
      {{"name Someone"}, {"Korvan 2.0.6"}},
      {{"NAME x"}, {"Korvan 2.0.6"}},
      {{"rating"}, {"1350 1350"}},
      {{"computer"}, {"# hello my peer!"}},
      {{"bk"}, {"\tbooks are not supported by Korvan", ""}},
      {{"ping 7"}, {"pong 7"}},
      {{"ping"}, {}},
      {{"result 1-0 {White mates}"}, {"# result 1-0 {White mates}"}},
      {{"level 40 5 0"}, {"# mps=40 base=300000 inc=0 ms"}},
      {{"level 0 2 12"}, {"# mps=0 base=120000 inc=12000 ms"}},
      {{"level 0 0:30 0"}, {"# mps=0 base=0 inc=0 ms"}},
      {{"level 99999999999999 -99999999999999 x"},
       {"# mps=2147483647 base=-128849018880000 inc=0 ms"}},
      {{"draw", "edit", "hint", "analyze", "memory 64", "option x=1",
        "cores 2", "easy", "hard", "ics chess.example", "otim 100", "sd 4",
        "post", "nopost", "random"},
       {"Error (unknown command): random"}},
      {{"accepted ping"}, {"Error (unknown command): accepted"}},
      {{"rejected usermove"}, {"Error (unknown command): rejected"}},
      {{" x"}, {"Error (unknown command): "}},
      {{"newx"}, {"Error (unknown command): newx"}},
      {{"a9"}, {"Error (unknown command): a9"}},
      {{"learn 1 100 10"}, {"# learn engines_count ms_per_move max_moves"}},
      {{"playgame 0 10"}, {"# playgame ms_per_move max_moves"}},
  };
  Korvan k;
  for (const Exchange& c : cases) {
    EXPECT_EQ(k.Run(c.send), c.expect) << "after " << c.send.back();
  }
  // None of them changed the game.
  EXPECT_EQ(LegalMoves(k).back(), "Nodes: 20");
}

// A line longer than the reader's bound (1 MiB, carriage return not
// counted) is answered with one error line that shows its start, runs no
// command and is not logged; the line after it is read as usual. A line of
// exactly the bound goes through.
TEST(DriverTest, ALineOverTheBoundIsRefusedWithOneErrorLine) {
  constexpr size_t kBound = 1 << 20;
  Korvan k;
  EXPECT_EQ(k.Run({"name" + std::string(kBound - 4, ' ') + "\r"}),
            std::vector<std::string>{"Korvan 2.0.6"});
  const std::vector<std::string> refused = {
      "Error (line too long): pingxxxxxxxxxxxxxxxxxxxxxxxxxxxx...", "Korvan 2.0.6"};
  EXPECT_EQ(k.Run({"ping" + std::string(kBound - 3, 'x'), "name x"}), refused);
  EXPECT_EQ(k.Run({"ping" + std::string(16 * kBound, 'x'), "name x"}), refused);
  k.Quit();
  const std::string log = k.Log();
  EXPECT_EQ(log.find("pingx"), std::string::npos);
  EXPECT_NE(log.find("name x\r\n"), std::string::npos);
}

TEST(DriverTest, MovesAreCheckedBeforeTheyArePlayed) {
  const Exchange cases[] = {
      {{"usermove e2e5"}, {"# received move e2e5", "Illegal move: e2e5"}},
      {{"E2E4"}, {"# received move E2E4", "Illegal move: E2E4"}},
      {{"x1"}, {"# received move x1", "Illegal move: x1"}},
      {{"usermove e2e4"}, {"# received move e2e4", "# I'm not thinking"}},
      {{"e7e5"}, {"# received move e7e5", "# I'm not thinking"}},
      {{"e7e5"}, {"# received move e7e5", "Illegal move: e7e5"}},
  };
  Korvan k;
  k.Run({"force"});
  for (const Exchange& c : cases) {
    EXPECT_EQ(k.Run(c.send), c.expect) << "after " << c.send.back();
  }
}

// The "# moves" line of the search that "go" starts: the clock's share of
// the moves left, less 5 ms kept back for what a move costs beyond the
// search. The search is stopped by "force" before the engine would move.
TEST(DriverTest, TimeControlSetsTheBudget) {
  const Exchange cases[] = {
      {{"time 12345"}, {"# moves 0/0 - time 3081/123450 ms"}},
      {{"level 40 5 0"}, {"# moves 0/40 - time 7137/300000 ms"}},
      {{"level 40 5 0", "new"}, {"# moves 0/40 - time 7137/300000 ms"}},
      // At the time control the clock gains the base and the counter restarts.
      {{"level 1 1 0", "force", "e2e4", "e7e5", "time 1000"},
       {"# moves 0/1 - time 23328/70000 ms"}},
      // Past the control (moves entered in force mode) one move is left.
      {{"level 1 1 0", "force", "e2e4", "e7e5", "g1f3", "b8c6", "f1c4",
        "g8f6", "time 1000"},
       {"# moves 3/1 - time 9995/10000 ms"}},
      {{"level 1 1 0", "force", "e2e4", "e7e5", "g1f3", "b8c6", "f1c4",
        "g8f6", "d2d3", "d7d6", "time 1000"},
       {"# moves 4/1 - time 9995/10000 ms"}},
      // The budget is at least one millisecond.
      {{"time 0"}, {"# moves 0/0 - time 1/0 ms"}},
      // A base under a minute counts 0 until the interface sends the clock.
      {{"level 40 0:01 0"}, {"# moves 0/40 - time 1/0 ms"}},
      {{"time -500"}, {"# moves 0/0 - time 1/-5000 ms"}},
      // Long digit strings saturate instead of overflowing.
      {{"time 99999999999999999999"},
       {"# moves 0/0 - time 536870906/21474836470 ms"}},
      {{"time -99999999999999999999"},
       {"# moves 0/0 - time 1/-21474836480 ms"}},
      {{"time   77 cs"}, {"# moves 0/0 - time 14/770 ms"}},
  };
  Korvan k;
  for (const Exchange& c : cases) {
    std::vector<std::string> send = {"new", "level 0 5 0"};
    send.insert(send.end(), c.send.begin(), c.send.end());
    send.push_back("go");
    send.push_back("force");
    std::vector<std::string> lines = k.Run(send);
    ASSERT_FALSE(lines.empty()) << "after " << c.send.back();
    // Comment lines of the moves entered come first.
    std::vector<std::string> budget;
    for (const std::string& l : lines)
      if (StartsWith(l, "# moves ")) budget.push_back(l);
    EXPECT_EQ(budget, c.expect) << "after " << c.send.back() << ":\n"
                                << Join(lines);
  }
}

// Whatever limited the search, a game search ends with a legal move.
TEST(DriverTest, EngineAlwaysHasAMoveToPlay) {
  const std::vector<std::string> cases[] = {
      {"time 0"},           // the smallest budget, 1 ms
      {"time -100000"},      // a negative budget must still give a deadline
      {"level 40 0:01 0"},   // no clock yet: the whole-minute base counts 0
      {"sd 1", "time 100"},  // too shallow for one iteration
      {"sd 0", "time 100"},
      {"perft 1", "new", "time 100"},  // perft leaves the depth at 1
      {"divide 1", "new", "time 100"},
  };
  Korvan k;
  for (const auto& c : cases) {
    std::vector<std::string> send = {"new"};
    send.insert(send.end(), c.begin(), c.end());
    send.push_back("go");
    for (const std::string& l : send) k.Send(l);
    std::string move = k.AwaitMove();
    EXPECT_EQ(kStartMoves.count(move), 1u) << "after " << c.back()
                                           << ": move " << move;
    k.Run({"force"});
  }
}

// "sd" limits the depth until "new", which lifts the limit again: a search
// with time to spare then goes beyond depth 2.
TEST(DriverTest, NewLiftsTheDepthLimit) {
  Korvan k;
  k.SendAll({"post", "sd 2", "new", "time 100000", "go"});
  // A thinking line beyond depth 2, or the move of a search held at 2.
  std::string line;
  std::vector<std::string> seen;
  ASSERT_TRUE(k.process().ReadUntil(
      [](const std::string& l) {
        return (IsThinkingLine(l) && std::atoi(l.c_str()) > 2) || StartsWith(l, "move ");
      },
      kSearchWaitMs, &line, &seen));
  ASSERT_FALSE(StartsWith(line, "move ")) << "no iteration beyond depth 2:\n" << Join(seen);
  k.Send("?");
  k.AwaitMove();
}

// A search with a forced outcome ends at once, maybe before the thread that
// runs it has been seen running; its move is played all the same.
TEST(DriverTest, SearchThatEndsAtOnceStillMoves) {
  Korvan k;
  for (int i = 0; i < 20; ++i) {
    // White, in check, has two king moves; Black mates next move either way.
    k.SendAll({"new", "setboard 2k1r3/5pp1/2p5/p4P1p/P1P3qP/1P6/2b3K1/r7 w - - 0 40",
               "go"});
    const std::string move = k.AwaitMove();
    EXPECT_TRUE(move == "g2h2" || move == "g2f2") << move;
    if (HasFailure()) break;
  }
}

// At debug level 1 the search pauses before its first iteration, so a
// deadline that has passed stops it before it has scored any move: the
// engine then plays the first legal move in search order. Here that is the
// rook capture, since the queen capture before it is illegal (the rook is
// pinned).
TEST(DriverTest, SearchStoppedBeforeScoringPlaysTheFirstLegalMove) {
  Korvan k;
  k.SendAll({"setdebug 1", "setboard 4r1k1/8/8/8/8/8/q3R3/4K3 w - - 0 1",
             "time 0", "go"});
  EXPECT_EQ(k.AwaitMove(), "e2e8");
}

// A search that has ended but whose move the loop has not played yet still
// owes the move: a ping that comes in between waits for it. The search to
// depth 2 takes about a millisecond in an optimised build; the ping follows
// "go" after 0 to 4 ms, so that across the rounds it lands before, during
// and after the search, and in the short gap between the search's end and
// its move.
TEST(DriverTest, PingAfterAShortSearchComesAfterTheMove) {
  Korvan k;
  std::mt19937 random(22);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    k.process().Send("new\nsd 2\ngo\n");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    const std::string id = std::to_string(round);
    k.Send("ping " + id);
    std::vector<std::string> seen;
    ASSERT_TRUE(k.process().ReadUntilLine("pong " + id, kWaitMs, &seen)) << Join(seen);
    ASSERT_EQ(seen.size(), 3u) << Join(seen);
    EXPECT_EQ(seen[0], "# moves 0/0 - time 7495/300000 ms");
    EXPECT_TRUE(StartsWith(seen[1], "move ")) << Join(seen);
    EXPECT_EQ(kStartMoves.count(seen[1].substr(5)), 1u) << Join(seen);
    if (HasFailure()) break;
  }
}

// Every ping that waits for the engine's move is answered, in order.
TEST(DriverTest, EveryPingDuringASearchIsAnsweredInOrder) {
  Korvan k;
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  k.SendAll({"ping 1", "ping 2", "ping 3", "?"});
  std::vector<std::string> seen;
  ASSERT_TRUE(k.process().ReadUntilLine("pong 3", kWaitMs, &seen)) << Join(seen);
  ASSERT_EQ(seen.size(), 4u) << Join(seen);
  EXPECT_TRUE(StartsWith(seen[0], "move ")) << Join(seen);
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()),
            (std::vector<std::string>{"pong 1", "pong 2", "pong 3"}));
}

TEST(DriverTest, PingDuringASearchIsAnsweredAfterTheMove) {
  Korvan k;
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  k.Send("ping 5");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  k.Send("?");
  std::vector<std::string> seen;
  ASSERT_TRUE(k.process().ReadUntilLine("pong 5", kWaitMs, &seen))
      << Join(seen);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(StartsWith(seen[seen.size() - 2], "move ")) << Join(seen);
  EXPECT_EQ(kStartMoves.count(seen[seen.size() - 2].substr(5)), 1u);

  // A ping waiting for a search is answered when the search is given up.
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  k.SendAll({"ping 6", "force"});
  seen.clear();
  ASSERT_TRUE(k.process().ReadUntilLine("pong 6", kWaitMs, &seen))
      << Join(seen);
  for (const std::string& l : seen) EXPECT_FALSE(StartsWith(l, "move ")) << l;
}

// Lines that arrive together are carried out in one pass of the loop, before
// the engine's move is played: a "force" that comes with "go" stops the
// search before its move can be announced, however short the search. The
// lines are queued while the loop counts "perft 5". Were each line to take a
// pass of its own, the 500 clock lines between "go" and "force" would give
// the search to depth 2 over two kings the time to end, and its 1 ms budget
// the time to run out, before "force".
TEST(DriverTest, LinesThatArriveTogetherAreCarriedOutTogether) {
  Korvan k;
  std::string bytes = "perft 5\nsetboard 4k3/8/8/8/8/8/8/4K3 w - - 0 1\nsd 2\ntime 0\ngo\n";
  for (int i = 0; i < 500; ++i) bytes += "otim 1\n";
  bytes += "force\nping 1\n";
  // One write of less than a pipe's atomic size: the reader gets every line
  // at once.
  ASSERT_LE(bytes.size(), 4096u);
  k.process().Send(bytes);
  std::vector<std::string> seen;
  ASSERT_TRUE(k.process().ReadUntilLine("pong 1", kWaitMs, &seen)) << Join(seen);
  ASSERT_EQ(seen.size(), 3u) << Join(seen);
  EXPECT_TRUE(IsPerftLine(seen[0], "4865609")) << seen[0];
  EXPECT_EQ(seen[1], "# moves 0/0 - time 1/0 ms");
}

TEST(DriverTest, ThinkingLinesWhilePosting) {
  Korvan k;
  k.SendAll({"new", "post", "time 1000", "go"});
  std::vector<std::string> seen;
  k.AwaitMove(&seen);
  int matched = 0;
  for (const std::string& l : seen) matched += IsThinkingLine(l);
  EXPECT_GE(matched, 1) << Join(seen);

  k.SendAll({"nopost", "time 100", "e7e5"});
  k.AwaitMove(&seen);
  for (const std::string& l : seen)
    EXPECT_FALSE(IsThinkingLine(l)) << l;
}

// Commands that change the position, or search, stop a running search first:
// a move received while the engine thinks lands on the game position and the
// engine then thinks for the other side.
TEST(DriverTest, CommandsStopARunningSearchFirst) {
  Korvan k;
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  // The count is that of the game position; then the best move found so
  // far is played, as after "?".
  std::vector<std::string> lines = k.Run({"perft 3"});
  ASSERT_EQ(lines.size(), 2u) << Join(lines);
  EXPECT_TRUE(StartsWith(lines[0], "Nodes: 8902 | ")) << lines[0];
  EXPECT_TRUE(StartsWith(lines[1], "move ")) << lines[1];
  EXPECT_EQ(kStartMoves.count(lines[1].substr(5)), 1u) << lines[1];

  // A refused move leaves the position as it was: the engine plays what it
  // found so far.
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  k.Send("e7e5");
  std::vector<std::string> seen;
  std::string move = k.AwaitMove(&seen);
  EXPECT_TRUE(Contains(seen, "Illegal move: e7e5")) << Join(seen);
  EXPECT_EQ(kStartMoves.count(move), 1u) << move;

  // A new position makes the search's move void; a refused one does not.
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  EXPECT_EQ(k.Run({"setboard 4k3/8/8/8/8/8/4R3/4K3 b - - 0 1"}),
            std::vector<std::string>{});
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  k.Send("setboard 8/8/8/8/8/8/8/8 w - - 0 1");
  move = k.AwaitMove(&seen);
  EXPECT_TRUE(Contains(seen, "tellusererror Illegal position")) << Join(seen);
  EXPECT_EQ(kStartMoves.count(move), 1u) << move;

  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  k.Send("a2a3");
  k.ReadUntilPrefix("# moves ");
  k.Send("?");
  std::string reply = k.AwaitMove();
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_TRUE(reply[1] == '7' || reply[1] == '8') << "not Black's: " << reply;
  k.Run({"force", "undo"});
  // Back at the position after 1. a3: White's move is on the board.
  EXPECT_EQ(LegalMoves(k).back(), "Nodes: 20");
  std::vector<std::string> two = k.Run({"perft 2"});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_TRUE(StartsWith(two[0], "Nodes: 380 | ")) << two[0];

  // A game between engines of its own does not leave the driver's search
  // running beside it: its move is played first.
  k.SendAll({"new", "time 100000", "go"});
  k.ReadUntilPrefix("# moves ");
  k.Send("playgame 1 2");
  move = k.AwaitMove(&seen);
  EXPECT_EQ(kStartMoves.count(move), 1u) << move;
  EXPECT_EQ(seen.size(), 1u) << "the game came first: " << Join(seen);
  // The game ends with a search to depth 4.
  k.Send("ping 9");
  EXPECT_TRUE(k.process().ReadUntilLine("pong 9", kSearchWaitMs, &seen)) << Join(seen);
}

// Also once the deadline has passed: at debug level 2 the search is then
// let finish by itself, which may take until depth 64, and the loop must
// still read "quit".
TEST(DriverTest, QuitEndsASearchAtEveryDebugLevel) {
  for (const char* clock : {"time 100000", "time 100"}) {
    for (int level = 0; level <= 2; ++level) {
      const std::string number = std::to_string(level);
      SCOPED_TRACE(std::string("debug level ") + number + ", " + clock);
      Korvan k;
      if (level > 0) k.Send(std::string("setdebug ") += number);
      k.SendAll({"new", clock, "go"});
      k.process().Drain(300);
      const long long sent = MonotonicMs();
      k.Quit();
      EXPECT_LT(MonotonicMs() - sent, kWaitMs) << "ms from quit to exit";
      // The first case that fails ends the test.
      if (HasFailure()) return;
    }
  }
}

TEST(DriverTest, UndoAndRemoveRestoreTheEarlierPosition) {
  struct Case {
    std::vector<std::string> play;
    const char* fen;  // the position that must be on the board afterwards
  };
  const Case cases[] = {
      {{"undo"}, kStartFen},
      {{"remove"}, kStartFen},
      {{"e2e4", "remove"},
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
      {{"e2e4", "undo"}, kStartFen},
      {{"e2e4", "e7e5", "g1f3", "b8c6", "remove"},
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"},
      // The en-passant right comes back with the position.
      {{"e2e4", "a7a6", "e4e5", "d7d5", "a2a3", "undo"},
       "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
      {{"e2e4", "a7a6", "e4e5", "d7d5", "a2a3", "a6a5", "remove"},
       "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
      // So do the castling rights.
      {{"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1", "undo"},
       "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"},
      {{"e2e4", "undo", "undo", "undo"}, kStartFen},
      // A new game starts a new history.
      {{"e2e4", "e7e5", "new", "force", "d2d4", "undo", "undo"}, kStartFen},
  };
  Korvan k;
  for (const Case& c : cases) {
    k.Run({"setboard " + std::string(c.fen)});
    std::vector<std::string> expected = LegalMoves(k);
    std::vector<std::string> send = {"new", "force"};
    send.insert(send.end(), c.play.begin(), c.play.end());
    k.Run(send);
    EXPECT_EQ(LegalMoves(k), expected) << "after " << c.play.size()
                                       << " commands ending " << c.play.back();
  }
}

TEST(DriverTest, UndoTakesBackTheEnginesMove) {
  Korvan k;
  k.SendAll({"new", "time 100", "e2e4"});
  k.AwaitMove();
  k.Run({"undo"});
  std::vector<std::string> after_undo = LegalMoves(k);
  k.Run({"setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"});
  EXPECT_EQ(after_undo, LegalMoves(k));
  // "remove" takes back the engine's move and the user's, and the engine
  // keeps its side: it does not move until the user has moved again.
  k.SendAll({"new", "time 100", "d2d4"});
  k.AwaitMove();
  EXPECT_EQ(k.Run({"remove"}), std::vector<std::string>{});
  EXPECT_EQ(LegalMoves(k).back(), "Nodes: 20");
  k.Send("e2e4");
  std::string reply = k.AwaitMove();
  EXPECT_TRUE(reply[1] == '7' || reply[1] == '8') << "not Black's: " << reply;
}

TEST(DriverTest, SetboardRefusesImpossiblePositions) {
  const char* refused[] = {
      "8/8/8/8/8/8/8/8 w - - 0 1",                 // no king at all
      "4k3/8/8/8/8/8/8/8 w - - 0 1",               // no White king
      "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",            // two White kings
      "3kk3/8/8/8/8/8/8/4K3 b - - 0 1",            // two Black kings
      "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",           // Black in check, White to move
      "4k3/8/8/8/8/8/8/r3K3 b - - 0 1",            // White in check, Black to move
      "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",            // a pawn on the first rank
      "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",            // ... on the last rank
      "4k3/8/8/8/8/8/8/4K2p b - - 0 1",            // Black's, on either
      "4k2p/8/8/8/8/8/8/4K3 b - - 0 1",
  };
  Korvan k;
  std::vector<std::string> start = LegalMoves(k);
  for (const char* fen : refused) {
    EXPECT_EQ(k.Run({std::string("setboard ") + fen}),
              std::vector<std::string>{"tellusererror Illegal position"})
        << fen;
    EXPECT_EQ(LegalMoves(k), start) << fen;
  }
  EXPECT_EQ(k.Run({"setboard"}),
            std::vector<std::string>{"tellusererror Illegal position"});
  // A legal position is taken, with Black to move in check.
  EXPECT_EQ(k.Run({"setboard 4k3/8/8/8/8/8/4R3/4K3 b - - 0 1"}),
            std::vector<std::string>{});
  std::vector<std::string> moves = LegalMoves(k);
  EXPECT_EQ(moves.back(), "Nodes: 4") << Join(moves);
}

TEST(DriverTest, PerftAndDivide) {
  Korvan k;
  std::vector<std::string> lines = k.Run({"perft 3"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(IsPerftLine(lines[0], "8902")) << lines[0];
  EXPECT_EQ(k.Run({"perft 0"}), std::vector<std::string>{});
  lines = k.Run({"divide 2"});
  ASSERT_EQ(lines.size(), 21u) << Join(lines);
  std::set<std::string> roots;
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(lines[i].substr(4), " 20") << lines[i];
    roots.insert(lines[i].substr(0, 4));
  }
  EXPECT_EQ(roots, kStartMoves);
  EXPECT_TRUE(StartsWith(lines[20], "Nodes: 400 | ")) << lines[20];
}

TEST(DriverTest, SetdebugSwitchesTheOutputChannel) {
  Korvan k;
  EXPECT_EQ(k.Run({"setdebug 1"}),
            std::vector<std::string>{"# warning: direct output is on"});
  // The position of "setdebug" is set: White, in check from the rook on h8,
  // may block on h5 or take the rook with the knight.
  std::vector<std::string> moves = LegalMoves(k);
  EXPECT_TRUE(Contains(moves, "d5h5 1")) << Join(moves);
  EXPECT_TRUE(Contains(moves, "g6h8 1")) << Join(moves);
  EXPECT_FALSE(Contains(moves, "d5d7 1")) << Join(moves);
  // Buffered: nothing shows until the channel is immediate again.
  k.SendAll({"setdebug 0", "name x", "ping 1"});
  EXPECT_EQ(k.process().Drain(500), std::vector<std::string>{});
  EXPECT_EQ(k.Run({"setdebug 2"}),
            (std::vector<std::string>{"# warning: direct output is off",
                                      "Korvan 2.0.6", "pong 1",
                                      "# warning: direct output is on"}));
}

TEST(DriverTest, EvalSearchesOnTheGivenDepth) {
  Korvan k;
  std::vector<std::string> lines = k.Run({"eval 2"});
  EXPECT_TRUE(Contains(lines, "# iterative deepening 2")) << Join(lines);
  EXPECT_FALSE(Contains(lines, "# iterative deepening 4")) << Join(lines);
  EXPECT_TRUE(Contains(lines, "---moves---")) << Join(lines);
  // The game is as it was, and the debug level is back at 0.
  EXPECT_EQ(LegalMoves(k).back(), "Nodes: 20");
  EXPECT_EQ(k.Run({"force"}), std::vector<std::string>{});
}

TEST(DriverTest, CarriageReturnsAreNotPartOfCommands) {
  Korvan k;
  k.process().Send("xboard\r\nprotover 2\r\nforce\r\nusermove e2e4\r\n");
  EXPECT_EQ(k.Run({}), (std::vector<std::string>{"", kFeatureLine,
                                                 "# received move e2e4",
                                                 "# I'm not thinking"}));
  k.process().Send("ping 3\r\n");
  EXPECT_EQ(k.Run({}), std::vector<std::string>{"pong 3"});
  k.Quit();
  EXPECT_EQ(k.Log(),
            "new\r\nxboard\r\nprotover 2\r\nforce\r\nusermove e2e4\r\n"
            "ping sync1\r\nping 3\r\nping sync2\r\nquit\r\n");
}

TEST(DriverTest, EveryReceivedLineIsAppendedToTheLog) {
  std::string dir = MakeTempDir();
  {
    std::ofstream(dir + "/cmndlog.txt", std::ios::binary) << "earlier\r\n";
    Korvan k(dir);
    EXPECT_EQ(k.Run({"bogus x", " leading blank"}),
              (std::vector<std::string>{"Error (unknown command): bogus",
                                        "Error (unknown command): "}));
    k.Quit();
    EXPECT_EQ(k.Log(),
              "earlier\r\nnew\r\nbogus x\r\n leading blank\r\nping sync1\r\n"
              "quit\r\n");
  }
  RemoveDirTree(dir);
}

TEST(DriverTest, EndOfInputEndsTheProgram) {
  {
    // Lines read before the end are all carried out first.
    Korvan k;
    k.process().Send("xboard\nping 4\n");
    k.process().CloseInput();
    EXPECT_EQ(k.Quit(false),
              (std::vector<std::string>{"", "pong 4", "# bye bye"}));
  }
  if (HasFailure()) return;  // the second case would only wait as long again
  {
    // Also while the engine thinks: the move it owes is played first, and
    // the ping that waits for it answered.
    Korvan k;
    k.SendAll({"new", "time 100000", "go", "ping 5"});
    k.ReadUntilPrefix("# moves ");
    k.process().CloseInput();
    const std::vector<std::string> rest = k.Quit(false);
    const auto move = std::find_if(rest.begin(), rest.end(),
                                   [](const std::string& line) { return line.rfind("move ", 0) == 0; });
    EXPECT_TRUE(move != rest.end() && std::find(move, rest.end(), "pong 5") != rest.end())
        << Join(rest);
  }
}

// The middle of the figures.
double Median(std::vector<double> figures) {
  std::sort(figures.begin(), figures.end());
  return figures[figures.size() / 2];
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The loop sleeps until a line comes, not for a fixed time: an idle ping is
// answered within a fraction of a millisecond, where a loop that sleeps
// 10 ms a pass takes up to 10 ms. The median of many rounds, so that the odd
// slow round of a loaded machine does not decide.
TEST(DriverTest, AnIdlePingIsAnsweredAtOnce) {
  Korvan k;
  k.Run({"xboard"});
  std::vector<double> pong_ms;
  for (int round = 0; round < 200; ++round) {
    const std::string id = std::to_string(round);
    const auto sent = std::chrono::steady_clock::now();
    k.Send("ping " + id);
    ASSERT_TRUE(k.process().ReadUntilLine("pong " + id, kWaitMs)) << "round " << round;
    pong_ms.push_back(MsSince(sent));
  }
  EXPECT_LT(Median(pong_ms), 3.0) << "median ms from an idle ping to its pong";
}

// While a search runs the loop looks at the clock every millisecond, and it
// plays a finished search's move without a wait: with a 1 ms budget the
// move comes about 2.5 ms after "go", where waits of 10 ms take 12 ms or
// more in every round. A loaded machine only delays rounds (beside two
// busy loops a core the median reached 8.6 ms), so the fastest round
// decides. The sanitizers slow starting and joining the search thread, so
// the figure is checked in the optimised builds only.
TEST(DriverTest, AMoveIsPlayedAsSoonAsItsBudgetIsSpent) {
  if (kSanitized) GTEST_SKIP() << "timing under a sanitizer";
  Korvan k;
  std::vector<double> move_ms;
  for (int round = 0; round < 50; ++round) {
    k.Run({"new", "time 0"});
    const auto sent = std::chrono::steady_clock::now();
    k.Send("go");
    ASSERT_FALSE(k.AwaitMove().empty()) << "round " << round;
    move_ms.push_back(MsSince(sent));
  }
  EXPECT_LT(*std::min_element(move_ms.begin(), move_ms.end()), 8.0)
      << "fastest ms from go to the move, with a 1 ms budget";
}

TEST(DriverTest, WaitingForInputUsesAlmostNoProcessorTime) {
  Korvan k;
  k.Run({"xboard"});
  double before = k.process().CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double used = k.process().CpuSeconds() - before;
  EXPECT_LT(used, 0.2) << "processor seconds used in 2 s of waiting";
}

}  // namespace
