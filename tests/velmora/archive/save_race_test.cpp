// Saves of one archive file name by several processes at the same moment:
// whatever order their moves take, no file that was in the folder before
// is replaced, and every process's new file ends under the file's name or
// one of its backup names. Each round forks the savers, which wait on one
// pipe and start together when it closes; the checks count files and
// compare bytes, never times.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"
#include "../../watchdog.h"

namespace velmora::testing {
namespace {

constexpr int kRounds = 200;

// An archive whose only table is named after its saver, so that each
// saver's file has bytes of its own.
std::unique_ptr<clsArchivio> SaverArchive(int saver) {
  auto archive = std::make_unique<clsArchivio>();
  archive->GetMasterUser()->GetTables().Clear(true);
  const std::string name = "Saver" + std::to_string(saver);
  auto* table = new clsRowSet(archive.get());
  archive->GetRowSets().Add(table);
  EXPECT_TRUE(table->SetDefinition(clsTableDef(name.c_str(), "N", "L", "", "", clsString(), 4,
                                               -1, 0, clsString(), "")));
  archive->GetMasterUser()->GetTables().Add(clsString(name.c_str()), table);
  return archive;
}

// What one round left wrong, empty when nothing.
std::string CheckRound(const std::map<std::string, std::string>& files,
                       const std::vector<std::string>& saved, int failedSavers) {
  std::string wrong;
  if (failedSavers > 0) wrong += std::to_string(failedSavers) + " saves failed; ";
  const auto taken = files.find("test.~0_2");
  if (taken == files.end() || taken->second != "taken") wrong += "test.~0_2 replaced; ";
  std::map<std::string, int> found;  // bytes -> names holding them
  for (const auto& file : files) {
    if (file.first != "test.dvx" && file.first.rfind("test.~0_", 0) != 0) {
      wrong += "stray " + file.first + "; ";
    }
    ++found[file.second];
  }
  if (found["before"] != 1) wrong += "the earlier test.dvx lost; ";
  for (size_t i = 0; i < saved.size(); ++i) {
    if (found[saved[i]] != 1) wrong += "saver " + std::to_string(i) + "'s file lost; ";
  }
  return wrong;
}

struct RaceCase {
  int savers;
  bool withoutNoReplaceRename;  // the moves are made by link and unlink
};

void PrintTo(const RaceCase& c, std::ostream* os) {
  *os << c.savers << " savers" << (c.withoutNoReplaceRename ? " by link" : "");
}

class SaveRaceTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(SaveRaceTest, NoFileIsLostWhateverTheOrderOfTheMoves) {
  const RaceCase c = GetParam();
  std::vector<std::unique_ptr<clsArchivio>> archives;
  std::vector<std::string> saved;
  {
    ScratchFolder reference;
    for (int i = 0; i < c.savers; ++i) {
      archives.push_back(SaverArchive(i));
      const std::string name = reference / ("s" + std::to_string(i) + ".dvx");
      ASSERT_TRUE(archives.back()->SaveAs(clsString(name.c_str())));
      saved.push_back(ReadBytes(name));
    }
  }
  ScratchFolder folder;
  const std::string target = folder / "test.dvx";
  int lostRounds = 0;
  std::string firstWrong;
  // A round takes a millisecond or two, some twenty under the sanitizers.
  Watchdog dog(20, "a round of racing saves");  // restarted at each round
  for (int round = 0; round < kRounds; ++round) {
    dog.Restart();
    Empty(folder.path());
    WriteBytes(target, "before");
    WriteBytes(folder / "test.~0_2", "taken");
    int barrier[2];
    ASSERT_EQ(pipe(barrier), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < c.savers; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(barrier[1]);
        char byte;
        while (read(barrier[0], &byte, 1) < 0 && errno == EINTR) {
        }
        FailingCalls calls;  // fails nothing unless told
        calls.without_no_replace_rename = c.withoutNoReplaceRename;
        _exit(archives[static_cast<size_t>(i)]->SaveAs(clsString(target.c_str())) ? 0 : 1);
      }
      ASSERT_GT(pid, 0);
      children.push_back(pid);
    }
    close(barrier[0]);
    close(barrier[1]);  // every saver's read ends now
    int failed = 0;
    for (pid_t pid : children) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    const std::string wrong = CheckRound(Contents(folder.path()), saved, failed);
    if (!wrong.empty()) {
      ++lostRounds;
      if (firstWrong.empty()) firstWrong = "round " + std::to_string(round) + ": " + wrong;
    }
  }
  EXPECT_EQ(lostRounds, 0) << "rounds of " << kRounds << " that lost or left a file; first: "
                           << firstWrong;
}

INSTANTIATE_TEST_SUITE_P(Savers, SaveRaceTest,
                         ::testing::Values(RaceCase{2, false}, RaceCase{4, false},
                                           RaceCase{2, true}, RaceCase{4, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.savers) + "_savers" +
                                  (info.param.withoutNoReplaceRename ? "_link_unlink" : "");
                         });

}  // namespace
}  // namespace velmora::testing
