// The threads the protocol driver starts, in process, when none can be
// created: a driver whose standard-input reader cannot start ends its loop
// at once and says why, rather than wait for input that nothing reads (a
// program under an address-space cap of 16 to 24 MB once said it was
// running and then never answered or ended); a search that cannot start
// still answers with a move.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../no_threads.h"
#include "../watchdog.h"
#include "chess/korvan.h"
#include "dovrbase/stdin_thread.h"
#include "dovrbase/string_list.h"

namespace clChess {
namespace {

TEST(DriverStartTest, AReaderThatCannotStartEndsTheLoopAtOnceAndSaysWhy) {
  // A loop that waited for the reader would never end.
  Watchdog dog(5, "the driver's loop without a standard-input reader");
  auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
  testing::internal::CaptureStdout();
  bool ran = true;
  {
    const NoNewThreads none;
    ASSERT_TRUE(none.set());
    // The loop itself, on this thread: only the reader needs a new one.
    ran = korvan->Run();
  }
  const std::string written = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ran);
  ASSERT_NE(korvan->StartFailure(), nullptr);
  EXPECT_STREQ(korvan->StartFailure(), "no thread for the standard-input reader");
  EXPECT_FALSE(dovrbase::gStdIn.IsRunning());
  // It never said it was running.
  EXPECT_EQ(written, "");
}

// A search whose thread cannot be created still answers the move: the
// first legal move of its position is played, as for a search stopped
// before it scored any.
TEST(DriverStartTest, ASearchThatCannotStartStillPlaysALegalMove) {
  auto korvan = std::make_unique<clsKorvan>(dovrbase::clsStrings());
  testing::internal::CaptureStdout();
  korvan->ExecuteCommand("new", "");  // the engine plays Black
  {
    const NoNewThreads none;
    ASSERT_TRUE(none.set());
    EXPECT_EQ(korvan->ExecuteCommand("usermove", "e2e4"), clsKorvan::kDone);
  }
  korvan->ExecuteCommand("perft", "1");  // plays the pending move first
  const std::string written = testing::internal::GetCapturedStdout();
  const size_t at = written.find("\nmove ");
  ASSERT_NE(at, std::string::npos) << "no move played:\n" << written;
  const std::string move = written.substr(at + 6, 4);
  // One of Black's: from the seventh or eighth rank.
  EXPECT_TRUE(move[1] == '7' || move[1] == '8') << move;
}

}  // namespace
}  // namespace clChess
