// Engine-against-engine games: the score a game credits, its line of moves,
// its search threads; a tournament that stops for want of memory or of a
// writable results file; and the "playgame" and "learn" commands.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chess/korvan.h"
#include "chess/match.h"
#include "chess/player.h"
#include "child_process.h"
#include "dovrbase/meter.h"
#include "game_lines.h"
#include "test_util.h"

namespace clChess {
namespace {

// ---- One game ----

struct GameCase {
  const char* name;
  const char* fen;  // a's position; a moves first
  int32_t plies;
  // How the output ends, from a line start ("": no output at all); null:
  // with a line of moves.
  const char* output;
  // The expected sign of the score for a; mate: exactly kMateBase for a.
  int sign;
  bool mate;
};

class PlayGameTest : public ::testing::TestWithParam<GameCase> {};

TEST_P(PlayGameTest, ScoresTheFinalPositionForPlayerA) {
  const GameCase& c = GetParam();
  auto a = NewEngine();
  auto b = NewEngine();
  a->SetFEN(c.fen);
  testing::internal::CaptureStdout();
  const int32_t score = clsKorvan::PlayGame(*a, *b, 50, c.plies);
  const std::string output = testing::internal::GetCapturedStdout();
  // The moves stand on a line of their own, ended, after any report of
  // the searches.
  if (c.output != nullptr && *c.output == '\0') {
    EXPECT_EQ(output, "");
  } else if (c.output != nullptr) {
    const std::string tail = c.output;
    ASSERT_GE(output.size(), tail.size()) << output;
    const size_t from = output.size() - tail.size();
    EXPECT_EQ(output.substr(from), tail) << output;
    EXPECT_TRUE(from == 0 || output[from - 1] == '\n') << output;
  } else {
    const std::vector<std::string> lines = SplitLines(output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(output.back(), '\n');
    EXPECT_TRUE(IsMovesLine(lines.back(), c.plies)) << output;
  }
  if (c.mate) {
    EXPECT_EQ(score, c.sign * kMateBase);
  } else if (c.sign == 0) {
    EXPECT_EQ(score, 0);
  } else {
    EXPECT_GT(score * c.sign, 5 * kPawnValue) << score;
    EXPECT_EQ(score & 1, 0) << score;
  }
  EXPECT_EQ(a->maxDepth, 4);
  EXPECT_EQ(Text(b->GetFEN()), Text(a->GetFEN()));
  EXPECT_FALSE(a->IsRunning());
  EXPECT_FALSE(b->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Positions, PlayGameTest,
    ::testing::Values(
        // White mates at once; Black, to move in the final position, is
        // mated: a mate for White, not 0. (The search's mate report comes
        // before the moves.)
        GameCase{"WhiteMatesBlack", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 3, "a1a8 \n", 1,
                 true},
        // The side to move is mated before any move: a mate against a.
        GameCase{"AMatedAtOnce", "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 4, "", -1, true},
        // Stalemate: no move, no moves line, no mate.
        GameCase{"AStalemated", "k7/8/1Q6/8/8/8/8/7K b - - 0 1", 4, "", 0, false},
        // Black is a queen up. The final search scores for the side to
        // move; the result is White's (a's) view whoever is to move.
        GameCase{"BlackAheadWhiteEnds", "k7/8/8/8/8/8/q7/7K w - - 0 1", 2, nullptr, -1, false},
        GameCase{"BlackAheadBlackEnds", "k7/8/8/8/8/8/q7/7K w - - 0 1", 1, nullptr, -1, false},
        // a plays Black here: its advantage counts positive.
        GameCase{"APlaysBlackWhiteEnds", "k7/8/8/8/8/8/q7/7K b - - 0 1", 1, nullptr, 1, false},
        GameCase{"APlaysBlackBlackEnds", "k7/8/8/8/8/8/q7/7K b - - 0 1", 2, nullptr, 1, false}),
    [](const ::testing::TestParamInfo<GameCase>& info) { return std::string(info.param.name); });

TEST(PlayGameLineTest, MovesOfAGameStandOnOneEndedLine) {
  auto a = NewEngine();
  auto b = NewEngine();
  testing::internal::CaptureStdout();
  clsKorvan::PlayGame(*a, *b, 10, 6);
  const std::string output = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), '\n');
  const std::vector<std::string> lines = SplitLines(output);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(IsMovesLine(lines[0], 6)) << lines[0];
  EXPECT_TRUE(AreMateLines(lines, 1)) << output;
}

TEST(PlayGameLineTest, AMoveOfNoTimeStillWaitsForTheFirstBestMove) {
  // With no time a move, each search is stopped before its thread may
  // have run at all, as on a busy machine: every ply still gets a move.
  auto a = NewEngine();
  auto b = NewEngine();
  testing::internal::CaptureStdout();
  clsKorvan::PlayGame(*a, *b, 0, 4);
  const std::string output = testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = SplitLines(output);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(IsMovesLine(lines[0], 4)) << lines[0];
  EXPECT_TRUE(AreMateLines(lines, 1)) << output;
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ' '), 4) << lines[0];
}

TEST(CreditedScoreTest, MateScoresCountAsMateAtTheRoot) {
  struct Case {
    int32_t score;
    int32_t credited;
  };
  const Case cases[] = {
      {0, 0},
      {kPawnValue, kPawnValue},
      {-3 * kPawnValue + 256, -3 * kPawnValue + 256},
      {kMateBase, kMateBase},
      {kMateBase - 2, kMateBase},  // a mate two plies away
      {-((kMateBase - 5) | 1), -kMateBase},
      {1, kMateBase},
      {-1, -kMateBase},
  };
  for (const Case& c : cases) EXPECT_EQ(CreditedScore(c.score), c.credited) << c.score;
  EXPECT_EQ(kMateBase, 104857601);
}

// Counts the searches it starts and those that ran on a thread.
class CountingEngine : public clsEngine {
 public:
  bool Start() override {
    ++starts;
    return clsEngine::Start();
  }
  bool Run() override {
    runs.fetch_add(1);
    return clsEngine::Run();
  }
  int starts = 0;
  std::atomic<int> runs{0};
};

// Thousands of searches, each on a thread of its own: every one starts,
// and no thread is left behind.
TEST(PlayGameThreadTest, EverySearchStartsAndNoThreadIsLeft) {
  auto a = std::make_unique<CountingEngine>();
  auto b = std::make_unique<CountingEngine>();
  testing::internal::CaptureStdout();
  // Counted after a first game: a sanitizer runtime starts a helper thread
  // of its own when the process creates its first thread.
  a->SetFEN("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  clsKorvan::PlayGame(*a, *b, 1, 2);
  a->starts = b->starts = 0;
  a->runs = 0;
  b->runs = 0;
  // A thread left behind by each game, or by one game in a hundred,
  // shows among 300 games.
  constexpr int kGames = 300;
  const int before = SettledThreadCount();
  for (int game = 0; game < kGames; ++game) {
    a->SetFEN("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    clsKorvan::PlayGame(*a, *b, 1, 2);
    if (game % 100 == 99) {
      EXPECT_EQ(SettledThreadCount(), before) << "after game " << game;
    }
  }
  testing::internal::GetCapturedStdout();
  // A game ends early when a search finds no move in its millisecond.
  EXPECT_GE(a->starts, kGames);
  EXPECT_LE(a->starts + b->starts, 2 * kGames);
  EXPECT_EQ(a->runs.load() + b->runs.load(), a->starts + b->starts);
  EXPECT_EQ(SettledThreadCount(), before);
}

// ---- The tournament's guard ----

TEST(LearnGuardTest, FewerThanTwoPlayersDoNothing) {
  const std::string dir = MakeTempDir();
  const std::string results = dir + "/engine_values2.txt";
  for (int32_t players : {1, 0, -3}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunTournament(players, 1, 1, dovrbase::Rand, results.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << players;
  }
  EXPECT_FALSE(std::ifstream(results).good());
  RemoveDirTree(dir);
}

// ---- A tournament that cannot go on ----

// "-"? digits, the point (or comma), six digits.
bool IsPawns(const std::string& text, char point) {
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t dot = text.find(point);
  if (dot == std::string::npos || dot == start || text.size() != dot + 7) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// A line of the results file from a tournament of two: generation, rank,
// a quoted name, the score and the 14 values, each followed by a tab, with
// decimal commas, and CR LF.
bool IsResultLine(const std::string& line, int generation, int rank) {
  if (line.size() < 3 || line.compare(line.size() - 3, 3, "\t\r\n") != 0) return false;
  std::vector<std::string> fields;
  for (size_t at = 0, tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
    fields.push_back(line.substr(at, tab - at));
  }
  if (fields.size() != 18 || fields[0] != std::to_string(generation) ||
      fields[1] != std::to_string(rank) || (fields[2] != "'Ardan'" && fields[2] != "'Belisa'")) {
    return false;
  }
  for (size_t f = 3; f < fields.size(); ++f) {
    if (!IsPawns(fields[f], ',')) return false;
  }
  return true;
}

// The output of a tournament of two players that stopped after its first
// generation because the results could not be written to `results`: the
// two games, the ranking, and one line that says so, every line whole.
void ExpectFirstGenerationThenStop(const std::vector<std::string>& lines,
                                   const std::string& results) {
  size_t at = 0;
  auto next = [&]() -> std::string { return at < lines.size() ? lines[at++] : "<end>"; };
  for (const char* game : {"# 0-1/2 'Ardan' vs 'Belisa':", "# 1-0/2 'Belisa' vs 'Ardan':"}) {
    EXPECT_EQ(next(), game);
    std::string line = next();
    while (line.rfind("  score ", 0) != 0 && line != "<end>") {
      EXPECT_TRUE(IsMovesLine(line, 1) || IsMateReport(line) || IsMatePosition(line)) << line;
      line = next();
    }
    EXPECT_TRUE(IsPawns(line.substr(std::min<size_t>(8, line.size())), '.')) << line;
  }
  EXPECT_EQ(next(), "#----------------- generation 0");
  std::set<std::string> ranked;
  for (int k = 0; k < 2; ++k) {
    const std::string line = next();
    const size_t equals = line.find("' = ");
    ASSERT_TRUE(line.rfind("# '", 0) == 0 && equals != std::string::npos) << line;
    ranked.insert(line.substr(3, equals - 3));
    EXPECT_TRUE(IsPawns(line.substr(equals + 4), '.')) << line;
  }
  EXPECT_EQ(ranked, (std::set<std::string>{"Ardan", "Belisa"}));
  EXPECT_EQ(next(), "# the results could not be written to " + results);
  EXPECT_EQ(at, lines.size()) << Join(lines);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Earlier results: 64 KB of lines, the file that the limit below meets.
const std::string& EarlierResults() {
  static const std::string text = [] {
    std::string lines;
    while (lines.size() < 65536) lines += "earlier\r\n";
    return lines;
  }();
  return text;
}

// Room for the earlier results and one line of a tournament of two (about
// 150 bytes), not two: the second line meets the limit part way.
rlim_t ResultsLimit() { return EarlierResults().size() + 200; }

// Limits the size of every file the process (and a child it starts)
// writes, with SIGXFSZ ignored, so that a write beyond the limit fails as
// on a full disk; the limit and the signal are restored when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
  bool set_ = false;
};

// How the results file cannot take the tournament's lines.
enum class Unwritable { kDirectory, kSizeLimit };

class TournamentStopTest : public ::testing::TestWithParam<Unwritable> {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    results_ = dir_ + "/engine_values2.txt";
    if (GetParam() == Unwritable::kDirectory) {
      ASSERT_EQ(mkdir(results_.c_str(), 0755), 0);
    } else {
      std::ofstream(results_, std::ios::binary) << EarlierResults();
    }
  }
  void TearDown() override { RemoveDirTree(dir_); }

  // Runs a tournament of two one-ply players with every allocation of the
  // libraries refused from the failAt-th on; returns its output lines.
  std::vector<std::string> Run(int64_t failAt, int32_t* returned) {
    const bool limited = GetParam() == Unwritable::kSizeLimit;
    const FileSizeLimit limit(limited ? ResultsLimit() : RLIM_INFINITY);
    EXPECT_TRUE(limit.set());
    testing::internal::CaptureStdout();
    dovrbase::CountUnmeteredAllocations(failAt, INT64_MAX / 2);
    *returned = RunTournament(2, 1, 1, dovrbase::Rand, results_.c_str());
    dovrbase::StopCountingUnmeteredAllocations();
    return SplitLines(testing::internal::GetCapturedStdout());
  }

  std::string dir_;
  std::string results_;
};

// Short of memory for its players, the tournament says so in one line.
// Once it has them it needs no more: with every later allocation refused,
// it plays the first generation, prints it whole, and stops at the first
// line of the results that cannot be written, saying so in one line. A
// line cut by the file-size limit is taken back: the file ends in whole
// lines.
TEST_P(TournamentStopTest, StopsWithOneLineAndCutsNoLine) {
  int64_t failAt = 0;
  for (;; ++failAt) {
    ASSERT_LT(failAt, 1000) << "the players never made";
    int32_t returned = 0;
    const std::vector<std::string> lines = Run(failAt, &returned);
    EXPECT_EQ(returned, -1) << failAt;
    if (lines != std::vector<std::string>{"# not enough memory for 2 players"}) {
      ExpectFirstGenerationThenStop(lines, results_);
      break;
    }
  }
  EXPECT_GT(failAt, 0);
  if (GetParam() == Unwritable::kSizeLimit) {
    const std::string text = ReadFile(results_);
    ASSERT_EQ(text.compare(0, EarlierResults().size(), EarlierResults()), 0);
    EXPECT_TRUE(IsResultLine(text.substr(EarlierResults().size()), 0, 1))
        << text.substr(EarlierResults().size());
  }
}

INSTANTIATE_TEST_SUITE_P(Results, TournamentStopTest,
                         ::testing::Values(Unwritable::kDirectory, Unwritable::kSizeLimit),
                         [](const ::testing::TestParamInfo<Unwritable>& info) {
                           return std::string(info.param == Unwritable::kDirectory ? "Directory"
                                                                                   : "SizeLimit");
                         });

// ---- Through the program ----

// The korvan program in a working directory of its own.
class ProgramTest : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 60000;

  void SetUp() override {
    dir_ = MakeTempDir();
    ASSERT_TRUE(korvan_.Start(KORVAN_BINARY, dir_));
    ASSERT_TRUE(korvan_.ReadUntilLine("# Korvan is running", kWaitMs));
  }
  void TearDown() override {
    korvan_.SendLine("quit");
    EXPECT_TRUE(korvan_.ReadUntilLine("# bye bye", kWaitMs));
    int status = -1;
    EXPECT_TRUE(korvan_.WaitExit(kWaitMs, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    RemoveDirTree(dir_);
  }

  // Sends the line and a ping; returns the lines written before the pong.
  std::vector<std::string> Run(const std::string& line) {
    korvan_.SendLine(line);
    korvan_.SendLine("ping 1");
    std::vector<std::string> seen;
    EXPECT_TRUE(korvan_.ReadUntilLine("pong 1", kWaitMs, &seen)) << line;
    if (!seen.empty()) seen.pop_back();
    return seen;
  }

  ChildProcess korvan_;
  std::string dir_;
};

TEST_F(ProgramTest, PlaygameWritesTheGameOnOneLine) {
  const std::vector<std::string> lines = Run("playgame 10 6");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(IsMovesLine(lines[0], 6)) << lines[0];
  EXPECT_TRUE(AreMateLines(lines, 1)) << lines.back();
  // The driver's own game is untouched: still at the start.
  Run("force");
  EXPECT_EQ(Run("e2e4"), (std::vector<std::string>{"# received move e2e4", "# I'm not thinking"}));
}

TEST_F(ProgramTest, BadNumbersGetTheUsageLine) {
  const std::string playgame = "# playgame ms_per_move max_moves";
  const std::string learn = "# learn engines_count ms_per_move max_moves";
  const std::pair<const char*, std::string> cases[] = {
      {"playgame", playgame},     {"playgame 5", playgame},   {"playgame 0 5", playgame},
      {"playgame -1 5", playgame}, {"PLAYGAME x 5", playgame}, {"learn", learn},
      {"learn 1 1 1", learn},     {"learn 0 1 1", learn},     {"learn 2 0 1", learn},
      {"learn 2 1 0", learn},     {"learn 2 1", learn},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.first), std::vector<std::string>{c.second}) << c.first;
  }
  EXPECT_FALSE(std::ifstream(dir_ + "/engine_values2.txt").good());
}

// Under a file-size limit that the results file has met, "learn" plays its
// first generation, says that the results could not be written, and the
// program goes on.
TEST(LearnLimitTest, AResultsFileAtTheLimitEndsTheRunAndTheProgramGoesOn) {
  const std::string dir = MakeTempDir();
  std::ofstream(dir + "/engine_values2.txt", std::ios::binary) << EarlierResults();
  ChildProcess korvan;
  bool started = false;
  {
    // The program inherits the limit and the ignored signal.
    const FileSizeLimit limit(ResultsLimit());
    ASSERT_TRUE(limit.set());
    started = korvan.Start(KORVAN_BINARY, dir);
  }
  ASSERT_TRUE(started);
  constexpr int kWaitMs = 60000;
  ASSERT_TRUE(korvan.ReadUntilLine("# Korvan is running", kWaitMs));
  korvan.SendLine("learn 2 1 1");
  korvan.SendLine("ping 1");
  std::vector<std::string> lines;
  ASSERT_TRUE(korvan.ReadUntilLine("pong 1", kWaitMs, &lines));
  lines.pop_back();
  ExpectFirstGenerationThenStop(lines, "engine_values2.txt");
  const std::string text = ReadFile(dir + "/engine_values2.txt");
  ASSERT_EQ(text.compare(0, EarlierResults().size(), EarlierResults()), 0);
  EXPECT_TRUE(IsResultLine(text.substr(EarlierResults().size()), 0, 1));
  korvan.SendLine("quit");
  EXPECT_TRUE(korvan.ReadUntilLine("# bye bye", kWaitMs));
  int status = -1;
  EXPECT_TRUE(korvan.WaitExit(kWaitMs, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  RemoveDirTree(dir);
}

}  // namespace
}  // namespace clChess
