// The learning tournament run whole: its output lines generation by
// generation, the ranking, and the results file. Each run plays 100
// generations.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chess/korvan.h"
#include "chess/match.h"
#include "chess/player.h"
#include "child_process.h"
#include "game_lines.h"
#include "test_util.h"

namespace clChess {
namespace {

using dovrbase::clsString;

// "-"? digits, the decimal point, six digits; read as a number.
bool ParsePawns(const std::string& text, char point, double* value) {
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t dot = text.find(point);
  if (dot == std::string::npos || dot == start || text.size() != dot + 7) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (i != dot && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  std::string copy = text;
  copy[dot] = '.';
  *value = std::strtod(copy.c_str(), nullptr);
  return true;
}

// A repeatable random source (a linear congruential sequence, 0..32767).
class SeededDraws {
 public:
  explicit SeededDraws(uint32_t seed) : state_(seed) {}
  RandomSource Source() {
    return [this] {
      state_ = state_ * 1103515245u + 12345u;
      return static_cast<int32_t>((state_ >> 16) & 0x7fff);
    };
  }

 private:
  uint32_t state_;
};

class LearnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    results_ = dir_ + "/engine_values2.txt";
  }
  void TearDown() override { RemoveDirTree(dir_); }

  // Runs the tournament and returns its output lines.
  std::vector<std::string> RunLearn(int32_t players, int32_t ms, int32_t plies, uint32_t seed) {
    SeededDraws draws(seed);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunTournament(players, ms, plies, draws.Source(), results_.c_str()), 0);
    return SplitLines(testing::internal::GetCapturedStdout());
  }

  std::string ReadResults() const {
    std::ifstream in(results_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The results file split at CR LF; every line must end so.
  std::vector<std::string> ResultLines() const {
    const std::string text = ReadResults();
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "unended last line";
      if (end == std::string::npos) break;
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  std::string dir_;
  std::string results_;
};

struct Ranked {
  std::string name;
  double score;
};

// Walks the output of a tournament generation by generation, checking
// every line's form and each ranking against the games' scores. Returns
// each generation's ranking.
std::vector<std::vector<Ranked>> CheckOutput(const std::vector<std::string>& lines,
                                             int32_t players, int32_t plies) {
  std::vector<std::vector<Ranked>> rankings;
  // The players in the collection's order: as made, then as last ranked.
  std::vector<std::string> order;
  for (int i = 0; i < players; ++i) order.push_back(Text(DisplayName(i)));
  std::map<std::string, double> totals;
  size_t at = 0;
  auto next = [&]() -> std::string { return at < lines.size() ? lines[at++] : "<end>"; };
  const std::string n = std::to_string(players);
  for (int g = 0; g < kGenerations; ++g) {
    for (int i = 0; i < players; ++i) {
      for (int j = 0; j < players; ++j) {
        if (i == j) continue;
        EXPECT_EQ(next(), "# " + std::to_string(i) + "-" + std::to_string(j) + "/" + n + " '" +
                              order[i] + "' vs '" + order[j] + "':");
        // The moves line is missing only when the first search found none;
        // a search that finds a mate reports it, and its position, amid the
        // moves.
        std::string line = next();
        while (line.rfind("  score ", 0) != 0 && line != "<end>") {
          EXPECT_TRUE(IsMovesLine(line, plies) || IsMateReport(line) || IsMatePosition(line))
              << line;
          line = next();
        }
        double score = 0;
        EXPECT_TRUE(ParsePawns(line.substr(std::min<size_t>(8, line.size())), '.', &score))
            << line;
        totals[order[i]] += score;
        totals[order[j]] -= score;
      }
    }
    EXPECT_EQ(next(), "#----------------- generation " + std::to_string(g));
    std::vector<Ranked> ranking;
    for (int k = 0; k < players; ++k) {
      // "# '" name "' = " score
      const std::string line = next();
      const size_t equals = line.rfind("' = ");
      const bool ranked = line.compare(0, 3, "# '") == 0 && equals != std::string::npos;
      EXPECT_TRUE(ranked) << line;
      if (!ranked) continue;
      Ranked r{line.substr(3, equals - 3), 0};
      EXPECT_TRUE(ParsePawns(line.substr(equals + 4), '.', &r.score)) << line;
      EXPECT_EQ(totals.count(r.name), 1u) << r.name;
      // Each game's score is printed rounded to 1e-6.
      EXPECT_NEAR(r.score, totals[r.name], 1e-6 * (g + 1) * players * players) << r.name;
      if (k > 0) {
        EXPECT_GE(ranking.back().score, r.score) << "generation " << g;
      }
      ranking.push_back(r);
    }
    if (ranking.size() == order.size()) {
      for (int k = 0; k < players; ++k) order[k] = ranking[k].name;
    }
    rankings.push_back(ranking);
    EXPECT_EQ(next(), "#-----------------");
    // Mutations show as "+" in front of the closing "#".
    const std::string close = next();
    EXPECT_TRUE(!close.empty() && close.find_first_not_of('+') == close.size() - 1 &&
                close.back() == '#')
        << close;
  }
  EXPECT_EQ(at, lines.size());
  EXPECT_EQ(totals.size(), static_cast<size_t>(players));
  return rankings;
}

// Checks the results file against the rankings: one line per player and
// generation, 18 tab-ended fields with decimal commas.
void CheckResults(const std::vector<std::string>& lines,
                  const std::vector<std::vector<Ranked>>& rankings, int32_t players) {
  ASSERT_EQ(lines.size(), static_cast<size_t>(kGenerations * players));
  ASSERT_EQ(rankings.size(), static_cast<size_t>(kGenerations));
  for (size_t l = 0; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    const int g = static_cast<int>(l) / players;
    const int k = static_cast<int>(l) % players;
    EXPECT_EQ(line.find('.'), std::string::npos) << line;
    ASSERT_EQ(line.back(), '\t') << line;
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
      fields.push_back(line.substr(at, tab - at));
    }
    ASSERT_EQ(fields.size(), 18u) << line;
    EXPECT_EQ(fields[0], std::to_string(g));
    EXPECT_EQ(fields[1], std::to_string(k + 1));
    EXPECT_EQ(fields[2], "'" + rankings[g][k].name + "'");
    double value = 0;
    EXPECT_TRUE(ParsePawns(fields[3], ',', &value)) << fields[3];
    EXPECT_NEAR(value, rankings[g][k].score, 5e-7);
    for (int v = 4; v < 18; ++v) {
      EXPECT_TRUE(ParsePawns(fields[v], ',', &value)) << fields[v];
      // Multiples of 256 from 256 to 32768, bred values too (the six
      // decimals hold a value to within half a unit).
      const double units = value * 1048576.0;
      EXPECT_NEAR(units, std::round(units / 256) * 256, 1.0) << fields[v];
      EXPECT_GE(units, 255.0) << fields[v];
      EXPECT_LE(units, 32769.0) << fields[v];
    }
  }
}

TEST_F(LearnTest, TwoPlayersOfOnePlyPlayBothWaysEveryGeneration) {
  {
    std::ofstream out(results_, std::ios::binary);
    out << "earlier\r\n";
  }
  const std::vector<std::string> lines = RunLearn(2, 1, 1, 2024);
  // Generation 0: 0 against 1 and 1 against 0, the ranking and the close.
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "# 0-1/2 'Ardan' vs 'Belisa':");
  const auto rankings = CheckOutput(lines, 2, 1);
  // The file is appended to.
  std::vector<std::string> results = ResultLines();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], "earlier");
  results.erase(results.begin());
  CheckResults(results, rankings, 2);
  if (results.size() < 2) return;

  // Generation 0's values are the drawn ones: player 0 took the first 14
  // draws of seed 2024, player 1 the next 14. Worked out by hand: draw d
  // gives the multiple of 256 at or below d + 256, in pawns of 2^20 (the
  // first draws are 2012, 10608, 2336, ...: 2048, 10752, 2560, ...).
  const std::string values[2] = {
      "0,001953\t0,010254\t0,002441\t0,014160\t0,000244\t0,017822\t0,022705\t"
      "0,015625\t0,000244\t0,006348\t0,026367\t0,015381\t0,021729\t0,015869\t",
      "0,019287\t0,005615\t0,012451\t0,028564\t0,015625\t0,025391\t0,009033\t"
      "0,024414\t0,031250\t0,027588\t0,017822\t0,025391\t0,026123\t0,026367\t"};
  for (int k = 0; k < 2; ++k) {
    const int player = rankings[0][k].name == "Ardan" ? 0 : 1;
    const std::string& line = results[k];
    EXPECT_EQ(line.substr(line.size() - values[player].size()), values[player]) << line;
  }
}

TEST_F(LearnTest, ThreePlayersFourPliesRunToTheEnd) {
  const std::vector<std::string> lines = RunLearn(3, 1, 4, 99);
  const auto rankings = CheckOutput(lines, 3, 4);
  const std::vector<std::string> results = ResultLines();
  EXPECT_EQ(results.size(), 300u);
  CheckResults(results, rankings, 3);
}

// How long a tournament of two one-ply players may take through the program:
// about 25 s alone, and up to 170 s in the 32-bit tree beside two busy
// loops a core, where every move waits for its search to run; the limit
// is well above that and inside the slow tests' timeout (1200 s), so that
// one that never ends is reported here by name.
constexpr int kTournamentWaitMs = 450000;

// The command through the program: the results file lands in its working
// directory.
TEST(LearnCommandTest, RunsThroughTheProgram) {
  const std::string dir = MakeTempDir();
  ChildProcess korvan;
  ASSERT_TRUE(korvan.Start(KORVAN_BINARY, dir));
  korvan.SendLine("learn 2 1 1");
  korvan.SendLine("ping 1");
  std::vector<std::string> lines;
  ASSERT_TRUE(korvan.ReadUntilLine("pong 1", kTournamentWaitMs, &lines));
  lines.pop_back();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "# Korvan is running");
  lines.erase(lines.begin());
  const auto rankings = CheckOutput(lines, 2, 1);
  std::ifstream in(dir + "/engine_values2.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> results;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    results.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(text.size() - (text.rfind("\r\n") + 2), 0u);
  CheckResults(results, rankings, 2);
  korvan.SendLine("quit");
  EXPECT_TRUE(korvan.ReadUntilLine("# bye bye", 30000));
  int status = -1;
  EXPECT_TRUE(korvan.WaitExit(30000, &status));
  RemoveDirTree(dir);
}

// A game search of the driver's that runs when "learn" comes is stopped
// and its move played before the tournament starts.
TEST(LearnCommandTest, PlaysTheMoveOfARunningSearchFirst) {
  const std::string dir = MakeTempDir();
  ChildProcess korvan;
  ASSERT_TRUE(korvan.Start(KORVAN_BINARY, dir));
  for (const char* line : {"new", "time 100000", "go"}) korvan.SendLine(line);
  std::vector<std::string> lines;
  ASSERT_TRUE(korvan.ReadUntil([](const std::string& l) { return l.rfind("# moves ", 0) == 0; },
                               30000, nullptr, &lines));
  korvan.SendLine("learn 2 1 1");
  korvan.SendLine("ping 1");
  lines.clear();
  ASSERT_TRUE(korvan.ReadUntilLine("pong 1", kTournamentWaitMs, &lines));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("move ", 0), 0u) << "the tournament came first: " << lines[0];
  EXPECT_TRUE(IsMove(lines[0].substr(5))) << lines[0];
  korvan.SendLine("quit");
  EXPECT_TRUE(korvan.ReadUntilLine("# bye bye", 30000));
  int status = -1;
  EXPECT_TRUE(korvan.WaitExit(30000, &status));
  RemoveDirTree(dir);
}

}  // namespace
}  // namespace clChess
