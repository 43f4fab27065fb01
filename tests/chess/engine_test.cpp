// The engine object: construction, the search thread, stopping, and the
// hand-over of the best move and the texts between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cctype>
#include <string>
#include <thread>

#include "chess/engine.h"
#include "test_util.h"
#include "../watchdog.h"

namespace clChess {
namespace {

using dovrbase::clsString;

constexpr char kKiwipete[] = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

// A move in coordinates: from, to and an optional promotion letter.
bool IsMoveText(const std::string& text) {
  auto square = [&](size_t i) {
    return text[i] >= 'a' && text[i] <= 'h' && text[i + 1] >= '1' && text[i + 1] <= '8';
  };
  if (text.size() != 4 && text.size() != 5) return false;
  return square(0) && square(2) && (text.size() == 4 || std::string("qrbn").find(text[4]) != std::string::npos);
}

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "depth score 0 nodes move", the score in pawns with two decimals.
bool IsPvText(const std::string& text) {
  size_t a = text.find(' '), b = text.find(' ', a + 1), c = text.find(' ', b + 1), d = text.find(' ', c + 1);
  if (d == std::string::npos) return false;
  std::string score = text.substr(a + 1, b - a - 1);
  if (!score.empty() && score[0] == '-') score.erase(0, 1);
  size_t point = score.find('.');
  return IsNumber(text.substr(0, a)) && point != std::string::npos && score.size() == point + 3 &&
         IsNumber(score.substr(0, point)) && IsNumber(score.substr(point + 1)) &&
         text.substr(b + 1, c - b - 1) == "0" && IsNumber(text.substr(c + 1, d - c - 1)) &&
         IsMoveText(text.substr(d + 1));
}

void WaitUntilIdle(clsEngine& engine) {
  while (engine.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class EngineTest : public ::testing::Test {
 protected:
  std::unique_ptr<clsEngine> engine = NewEngine();
};

TEST_F(EngineTest, ConstructionState) {
  // What the default engine values do is pinned by the golden searches
  // (search_test) and the scored games (learn_test); here only that they
  // lie where the learning mode breeds values: multiples of 256 from 256 to
  // 32768.
  for (int k = 0; k < clsEngine::kEngineValueCount; ++k) {
    EXPECT_EQ(engine->engineValues[k] % 256, 0) << k;
    EXPECT_GE(engine->engineValues[k], 256) << k;
    EXPECT_LE(engine->engineValues[k], 32768) << k;
  }
  EXPECT_EQ(engine->maxDepth, 64);
  EXPECT_EQ(engine->debugLevel, 0);
  EXPECT_EQ(engine->fullMoveCounter, 0);
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_EQ(Text(engine->GetFEN()), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq");
  EXPECT_EQ(engine->TakeBestMove().GetLength(), 0);
  EXPECT_EQ(engine->GetPvText().GetLength(), 0);
}

TEST_F(EngineTest, SearchEndingByItselfLeavesTheMoveOnce) {
  engine->maxDepth = 2;
  engine->Start();
  WaitUntilIdle(*engine);
  EXPECT_EQ(Text(engine->TakeBestMove()), "e2e4");
  EXPECT_EQ(engine->TakeBestMove().GetLength(), 0);
  // The ended thread is joined before the next one starts.
  engine->maxDepth = 4;
  engine->Start();
  WaitUntilIdle(*engine);
  EXPECT_EQ(Text(engine->TakeBestMove()), "b2b3");
  EXPECT_EQ(Text(engine->GetPvText()), "4 -1.07 0 331942 b2b3");
}

TEST_F(EngineTest, StopEndsARunningSearchWithItsBestMoveSoFar) {
  engine->SetFEN(kKiwipete);
  ASSERT_TRUE(engine->Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(engine->Stop());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // debug level 0 writes nothing
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_EQ(engine->TakeBestMove().GetLength(), 4);
  // Stop without a search only sets the flag.
  EXPECT_FALSE(engine->Stop());
}

TEST_F(EngineTest, StopAtDebugLevelOneAnnouncesItself) {
  engine->debugLevel = 1;
  testing::internal::CaptureStdout();
  engine->Stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "# stopping engine...\n# engine stopped\n");
}

// At debug level 2 Stop lets the search run to its end.
TEST_F(EngineTest, StopAtDebugLevelTwoWaitsForTheEnd) {
  engine->SetFEN("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
  engine->maxDepth = 2;
  engine->debugLevel = 2;
  testing::internal::CaptureStdout();
  engine->Start();
  engine->Stop();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("# nodes 316\n# engine stopped\n"), std::string::npos);
  EXPECT_EQ(Text(engine->TakeBestMove()), "a1a8");
}

// The texts are read by the controlling thread while the search rewrites
// them; ThreadSanitizer checks the hand-over.
TEST_F(EngineTest, TextsAreReadWhileTheSearchRuns) {
  engine->SetFEN(kKiwipete);
  ASSERT_TRUE(engine->Start());
  int seen = 0;
  for (int k = 0; k < 200 && engine->IsRunning(); ++k) {
    std::string text = Text(engine->GetPvText());
    if (!text.empty()) {
      EXPECT_TRUE(IsPvText(text)) << text;
      ++seen;
    }
    std::string now = Text(engine->ProgressText());
    if (now != "-0") {
      size_t dash = now.find('-');
      EXPECT_TRUE(dash != std::string::npos && IsMoveText(now.substr(0, dash)) &&
                  IsNumber(now.substr(dash + 1)))
          << now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  engine->Stop();
  EXPECT_GT(seen, 0);
}

// A Stop that comes before the new thread has begun its search is kept.
TEST_F(EngineTest, StopRightAfterStartIsNotLost) {
  // A lost stop leaves Stop waiting for a search to depth 64.
  Watchdog watchdog(20, "a search stopped right after its start");
  for (int k = 0; k < 20; ++k) {
    ASSERT_TRUE(engine->Start());
    engine->Stop();
    EXPECT_FALSE(engine->IsRunning());
  }
}

TEST_F(EngineTest, SetFenStopsARunningSearch) {
  ASSERT_TRUE(engine->Start());
  engine->SetFEN("7k/8/8/8/8/8/8/K7 w - -");
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_EQ(Text(engine->GetFEN()), "7k/8/8/8/8/8/8/K7 w ");
  EXPECT_EQ(engine->TakeBestMove().GetLength(), 0);
}

TEST_F(EngineTest, DestroyingARunningEngineEndsItsSearch) {
  Watchdog watchdog(20, "destroying an engine during its search");
  const int threads = SettledThreadCount();
  engine->SetFEN(kKiwipete);
  ASSERT_TRUE(engine->Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  engine.reset();
  EXPECT_EQ(SettledThreadCount(), threads) << "the search thread outlived its engine";
}

TEST_F(EngineTest, ProgressTextNamesTheRootMoveAndNodes) {
  EXPECT_EQ(Text(engine->ProgressText()), "-0");
  engine->maxDepth = 2;
  engine->IterativeDeepening();
  // The last root move searched at depth 2 and the final node count.
  EXPECT_EQ(Text(engine->ProgressText()), "b1a3-" + std::to_string(engine->NodeCount()));
}

TEST_F(EngineTest, DumpPosition) {
  engine->SetFEN(kStartFen);
  testing::internal::CaptureStdout();
  engine->DumpPosition();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq\n"
            "Level: 0 FEN: \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq\"\n"
            "rnbqkbnr\npppppppp\n--------\n--------\n--------\n--------\nPPPPPPPP\nRNBQKBNR\n"
            " w K Q k q\n");
  engine->debugLevel = 1;
  testing::internal::CaptureStdout();
  engine->DumpPosition();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("0x000000000000FFFF *pNode->pMyPieces\n", 0), 0u) << out;
  for (const char* label : {"0xFFFF000000000000 *pNode->pOtherPieces\n", "0x0800000000000008 board.boKings\n",
                            "0x1000000000000010 board.boQueens\n", "0x8100000000000081 board.boRooks\n",
                            "0x2400000000000024 board.boBishops\n", "0x4200000000000042 board.boKnights\n",
                            "0x00FF00000000FF00 board.boPawns\n"}) {
    EXPECT_NE(out.find(label), std::string::npos) << label;
  }
}

}  // namespace
}  // namespace clChess
