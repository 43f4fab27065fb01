// The tournament player: display names, random engine values, breeding from
// a better player, the values text and the score order of the ranking.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chess/player.h"
#include "dovrbase/collection.h"
#include "dovrbase/platform.h"
#include "test_util.h"

namespace clChess {
namespace {

using dovrbase::clsString;

// Hands out the given draws in order, then 0; counts what was drawn.
class ScriptedDraws {
 public:
  explicit ScriptedDraws(std::vector<int32_t> draws) : draws_(std::move(draws)) {}
  RandomSource Source() {
    return [this] { return next_ < draws_.size() ? draws_[next_++] : (++next_, 0); };
  }
  size_t drawn() const { return next_; }

 private:
  std::vector<int32_t> draws_;
  size_t next_ = 0;
};

TEST(DisplayNameTest, SeventyTwoPlainDistinctNamesThenNumbered) {
  std::set<std::string> names;
  for (int32_t i = 0; i < clsPlayer::kDisplayNameCount; ++i) {
    const std::string name = Text(DisplayName(i));
    ASSERT_FALSE(name.empty()) << i;
    // The results file quotes names with ' and turns points into commas.
    EXPECT_EQ(name.find_first_of("'.\t\r\n,"), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 72u);
  EXPECT_EQ(Text(DisplayName(72)), Text(DisplayName(0)) + " 2");
  EXPECT_EQ(Text(DisplayName(145)), Text(DisplayName(1)) + " 3");
  // Any player count gets distinct names.
  for (int32_t i = 72; i < 1000; ++i) names.insert(Text(DisplayName(i)));
  EXPECT_EQ(names.size(), 1000u);
  EXPECT_EQ(Text(DisplayName(-1)), "");
  // The longest name, and the last index, are made whole.
  EXPECT_EQ(Text(DisplayName(48 + 72 * 29826161)), "Wilhelmina 29826162");
  EXPECT_EQ(Text(DisplayName(INT32_MAX)), "Dunja 29826162");
}

TEST(RandomValueTest, DrawsMapToMultiplesOf256From256To32768) {
  struct Case {
    int32_t draw;
    int32_t value;
  };
  const Case cases[] = {
      {0, 256},         {255, 256},     {256, 512},         {1000, 1024},
      {32511, 32512},   {32512, 32768}, {32767, 32768},
      // A source beyond the platform generator's range stays in range.
      {32768, 256},     {-1, 32768},    {INT32_MAX, 32768}, {INT32_MIN, 256},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clsPlayer::RandomValue([&] { return c.draw; }), c.value) << c.draw;
  }
}

TEST(RandomValueTest, PlatformGeneratorCoversTheWholeRange) {
  dovrbase::SeedRand(12345);
  std::set<int32_t> seen;
  for (int i = 0; i < 100000; ++i) {
    const int32_t v = clsPlayer::RandomValue(dovrbase::Rand);
    ASSERT_GE(v, 256);
    ASSERT_LE(v, 32768);
    ASSERT_EQ(v % 256, 0);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 128u);  // 256, 512, ... 32768
}

TEST(PlayerTest, ConstructionDrawsFourteenValuesInOrder) {
  std::vector<int32_t> draws;
  for (int32_t k = 0; k < 14; ++k) draws.push_back(1000 * k + 7);
  ScriptedDraws script(draws);
  auto player = std::make_unique<clsPlayer>("Tester", script.Source());
  EXPECT_EQ(script.drawn(), 14u);
  for (int k = 0; k < 14; ++k) {
    EXPECT_EQ(player->engineValues[k], (1000 * k + 7 + 256) / 256 * 256) << k;
  }
  EXPECT_EQ(Text(player->name), "Tester");
  EXPECT_EQ(player->score, 0);
  EXPECT_EQ(Text(player->GetFEN()), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq");
  EXPECT_FALSE(player->IsRunning());
}

class InheritTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedDraws zeros({});
    player = std::make_unique<clsPlayer>("worse", zeros.Source());
    better = std::make_unique<clsPlayer>("better", zeros.Source());
  }
  // Breeds with the same draw for every value and returns the output.
  std::string InheritWith(std::vector<int32_t> draws) {
    ScriptedDraws script(std::move(draws));
    testing::internal::CaptureStdout();
    player->Inherit(*better, script.Source());
    drawn = script.drawn();
    return testing::internal::GetCapturedStdout();
  }
  std::unique_ptr<clsPlayer> player;
  std::unique_ptr<clsPlayer> better;
  size_t drawn = 0;
};

TEST_F(InheritTest, DrawBelowSixtyTakesTheBetterValuesRoundedDown) {
  for (int k = 0; k < 14; ++k) {
    player->engineValues[k] = 512;
    better->engineValues[k] = 1000 + 300 * k - (k == 13 ? 5000 : 0);
  }
  // 159 counts as 59: the draw is taken modulo 100.
  EXPECT_EQ(InheritWith(std::vector<int32_t>(14, 159)), "");
  EXPECT_EQ(drawn, 14u);
  // 1000, 1300, ... 4600 and -100, each rounded down to a multiple of 256
  // (-100 towards minus infinity).
  const int32_t expected[14] = {768,  1280, 1536, 1792, 2048, 2304, 2560,
                                3072, 3328, 3584, 3840, 4096, 4352, -256};
  for (int k = 0; k < 14; ++k) EXPECT_EQ(player->engineValues[k], expected[k]) << k;
}

TEST_F(InheritTest, EachDrawBandActsOnItsValue) {
  struct Case {
    int32_t draw;
    int32_t mine;
    int32_t theirs;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 256, 1300, 1280},             // take theirs
      {59, 256, 767, 512},              // take theirs, rounded down
      {60, 1024, 2048, 1536},           // the mean
      {79, 512, 1280, 768},             // the mean, 896 rounded down
      {60, -256, 1, -256},              // mean -127: rounded down to -256
      {60, INT32_MAX, INT32_MAX, INT32_MAX - 255},  // no overflow
      {80, 4096, 256, 4096},            // keep
      {96, 4095, 256, 4095},            // keep, as it is
      {196, 768, 256, 768},             // 196 counts as 96
  };
  for (const Case& c : cases) {
    player->engineValues[0] = c.mine;
    better->engineValues[0] = c.theirs;
    std::vector<int32_t> draws(14, 85);  // every other value stays
    draws[0] = c.draw;
    const int32_t before1 = player->engineValues[1];
    EXPECT_EQ(InheritWith(draws), "");
    EXPECT_EQ(player->engineValues[0], c.expected) << c.draw << " " << c.mine << " " << c.theirs;
    EXPECT_EQ(player->engineValues[1], before1);
  }
}

TEST_F(InheritTest, DrawOfNinetySevenAndAboveMutatesAndWritesPlus) {
  // Value 0 mutates with the next draw (5000 gives 5120); value 2 with
  // draw 99 mutates to 32768; the rest stay.
  player->engineValues[0] = 256;
  player->engineValues[2] = 256;
  std::vector<int32_t> draws = {97, 5000, 90, 199, 32767};
  for (int k = 3; k < 14; ++k) draws.push_back(80);
  EXPECT_EQ(InheritWith(draws), "++");
  EXPECT_EQ(drawn, 16u);
  EXPECT_EQ(player->engineValues[0], 5120);
  EXPECT_EQ(player->engineValues[2], 32768);
}

TEST(PlayerTest, ValuesTextIsFourteenTabEndedPawnFigures) {
  ScriptedDraws zeros({});
  auto player = std::make_unique<clsPlayer>("p", zeros.Source());
  const int32_t values[14] = {12800, 1048576, -524288, 256, 32768, 0, 1,
                              2560,  1280,    10240,   5120, 3840, 3072, 15360};
  for (int k = 0; k < 14; ++k) player->engineValues[k] = values[k];
  EXPECT_EQ(Text(player->ValuesText()),
            "0.012207\t1.000000\t-0.500000\t0.000244\t0.031250\t0.000000\t0.000001\t"
            "0.002441\t0.001221\t0.009766\t0.004883\t0.003662\t0.002930\t0.014648\t");
  // The longest text of all: every value the lowest.
  for (int32_t& value : player->engineValues) value = INT32_MIN;
  std::string lowest;
  for (int k = 0; k < 14; ++k) lowest += "-2048.000000\t";
  EXPECT_EQ(Text(player->ValuesText()), lowest);
}

TEST(PlayerTest, CompareScoreOrdersWholeSixtyFourBitScores) {
  ScriptedDraws zeros({});
  auto a = std::make_unique<clsPlayer>("a", zeros.Source());
  auto b = std::make_unique<clsPlayer>("b", zeros.Source());
  struct Case {
    int64_t a;
    int64_t b;
    int expected;
  };
  const Case cases[] = {
      {5, 5, 0},
      {6, 5, 1},
      {-6, 5, -1},
      {int64_t{1} << 40, 0, 1},  // differs only above bit 31
      {0, int64_t{1} << 32, -1},
      {INT64_MIN, INT64_MAX, -1},
  };
  for (const Case& c : cases) {
    a->score = c.a;
    b->score = c.b;
    EXPECT_EQ(clsPlayer::CompareScore(a.get(), b.get()), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(clsPlayer::CompareScore(b.get(), a.get()), -c.expected) << c.a << " " << c.b;
  }
  EXPECT_EQ(clsPlayer::CompareScore(a.get(), nullptr), 1);
  EXPECT_EQ(clsPlayer::CompareScore(nullptr, a.get()), -1);
  EXPECT_EQ(clsPlayer::CompareScore(nullptr, nullptr), 0);
}

TEST(PlayerTest, DescendingSortWithCompareScoreRanksHighestFirst) {
  ScriptedDraws zeros({});
  dovrbase::clsCollection<clsPlayer> players(true);
  const int64_t scores[] = {5, -3, int64_t{9} << 33, 0, 7, -(int64_t{1} << 40)};
  for (int64_t s : scores) {
    auto* p = new clsPlayer("p", zeros.Source());
    p->score = s;
    players.AddObject(p);
  }
  players.SetDescending(true);
  players.SetCompareFunction(clsPlayer::CompareScore);
  players.QuickSort(0, players.GetCount() - 1);
  std::vector<int64_t> ranked;
  for (int32_t k = 0; k < players.GetCount(); ++k) ranked.push_back(players.ItemAt(k)->score);
  EXPECT_EQ(ranked, (std::vector<int64_t>{int64_t{9} << 33, 7, 5, 0, -3, -(int64_t{1} << 40)}));
}

}  // namespace
}  // namespace clChess
