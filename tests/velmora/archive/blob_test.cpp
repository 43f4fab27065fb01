// Blob files: names, plain and encrypted round trips, and the failures
// that must be reported instead of passing for success.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dovrbase/meter.h"
#include "file_test_util.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/blob.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"
#include "tests/velmora/test_util.h"

namespace velmora::testing {
namespace {

clsString Bytes(const std::string& s) {
  clsString text;
  text.Set(s.data(), static_cast<int32_t>(s.size()));
  return text;
}

// An archive whose blob folder is a scratch folder, with a blob table laid
// out like ZSYSBLOBS.
class BlobTest : public ::testing::Test {
 protected:
  BlobTest() {
    archive.SetBlobFolder(clsString((folder.path() + "/").c_str()));
    blobs = new clsRowSet(&archive);
    archive.GetRowSets().Add(blobs);
    EXPECT_TRUE(blobs->SetDefinition(clsTableDef("Blobs", "idBlob,Type,FileName,CryptCode,BlobID",
                                                 "LLTLU", "idBlob", "idBlob", clsString(), 4,
                                                 -1, 0, clsString(), "")));
  }
  // A row describing blob id with the crypt code, made current.
  void Describe(int32_t id, int32_t cryptCode) {
    clsRow* row = blobs->GetRow(blobs->AddNew());
    row->SetInt(0, id, 0);
    row->SetInt(3, cryptCode, 0);
  }
  std::string FileOf(uint32_t id) { return Str(archive.GetBlobFileName(id)); }

  ScratchFolder folder;
  clsArchivio archive;
  clsRowSet* blobs = nullptr;
};

TEST_F(BlobTest, FileNamesJoinTheFolderArchiveIdAndBlobId) {
  const std::string id = Str(archive.GetArchiveIdText());
  EXPECT_EQ(FileOf(26), folder.path() + "/" + id + "_0000001A.blb");
  EXPECT_EQ(FileOf(0xFFFFFFFF), folder.path() + "/" + id + "_FFFFFFFF.blb");
  archive.SetBlobFolder(clsString());
  EXPECT_EQ(FileOf(1), id + "_00000001.blb");
}

// The stored forms were computed apart from this library, by a small model
// of the key hash, the scrambler and the encryption written from their
// description, with the key made of the code and the library's constant.
TEST_F(BlobTest, PlainAndEncryptedBlobsRoundTrip) {
  const std::string data("bytes \0 of any \xFF value", 22);
  const struct {
    int32_t code;
    std::string stored;
  } cases[] = {
      {0, data},
      {7, "9ABB9117F98134774021906B75BB88C876196B3F92B6"},
      {-12, "7A4B6177A93114B75001A04B251BD8D8B6493B4F22E6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Describe(5, c.code);
    clsBlob blob{5, Bytes(data)};
    ASSERT_TRUE(archive.WriteBlob(blobs, blob));
    EXPECT_EQ(Str(blob.data), data);  // the caller's bytes stay as they were
    EXPECT_EQ(ReadBytes(FileOf(5)), c.stored);
    clsBlob back{5, clsString("stale")};
    ASSERT_TRUE(archive.ReadBlob(blobs, back));
    EXPECT_EQ(Str(back.data), data);
  }
}

TEST_F(BlobTest, TheKeyFollowsTheCryptCode) {
  EXPECT_EQ(Str(BlobKey(-12)).rfind("-12", 0), 0u);
  EXPECT_EQ(Str(BlobKey(7)).size(), 1u + 30u);
  Describe(9, 7);
  clsBlob blob{9, clsString("secret")};
  ASSERT_TRUE(archive.WriteBlob(blobs, blob));
  Describe(9, 8);  // read under another code
  clsBlob other{9, clsString()};
  ASSERT_TRUE(archive.ReadBlob(blobs, other));
  EXPECT_NE(Str(other.data), "secret");
}

TEST_F(BlobTest, AnEmptyEncryptedBlobMakesAnEmptyFile) {
  Describe(3, 7);
  clsBlob blob{3, clsString()};
  ASSERT_TRUE(archive.WriteBlob(blobs, blob));
  EXPECT_TRUE(Exists(FileOf(3)));
  EXPECT_EQ(ReadBytes(FileOf(3)), "");
  clsBlob back{3, clsString("x")};
  EXPECT_TRUE(archive.ReadBlob(blobs, back));
  EXPECT_EQ(back.data.GetLength(), 0);
}

TEST_F(BlobTest, FailuresAreReported) {
  Describe(4, 0);
  clsBlob missing{4, clsString("left")};
  EXPECT_FALSE(archive.ReadBlob(blobs, missing));
  EXPECT_EQ(missing.data.GetLength(), 0);

  archive.SetBlobFolder(clsString((folder.path() + "/no/such/folder").c_str()));
  clsBlob blob{4, clsString("data")};
  EXPECT_FALSE(archive.WriteBlob(blobs, blob));
  EXPECT_EQ(Str(blob.data), "data");
}

// A blob write that fails part way keeps the blob file it would replace.
TEST_F(BlobTest, AFailedWriteKeepsTheOldFile) {
  Describe(6, 0);
  clsBlob old{6, clsString("old contents")};
  ASSERT_TRUE(archive.WriteBlob(blobs, old));
  const std::string large(100000, 'n');
  for (long budget : {0L, 5L, 50000L}) {
    FailingCalls calls;
    calls.write_budget = budget;
    clsBlob blob{6, Bytes(large)};
    EXPECT_FALSE(archive.WriteBlob(blobs, blob)) << budget;
    EXPECT_EQ(ReadBytes(FileOf(6)), "old contents") << budget;
  }
  EXPECT_EQ(Listing(folder.path()), Str(archive.GetArchiveIdText()) + "_00000006.blb ");
}

TEST_F(BlobTest, DeleteRemovesTheFileThenTheRow) {
  // Without a current row there is no blob to delete; the file of id 0
  // (the id such a row would give) stays.
  clsBlob zero{0, clsString("blob 0")};
  ASSERT_TRUE(archive.WriteBlob(blobs, zero));
  EXPECT_FALSE(archive.DeleteBlob(blobs));
  EXPECT_FALSE(archive.DeleteBlob(nullptr));
  EXPECT_EQ(ReadBytes(FileOf(0)), "blob 0");

  Describe(11, 0);
  const int32_t row = blobs->GetCursor();
  EXPECT_FALSE(archive.DeleteBlob(blobs));  // no file: the row stays
  EXPECT_FALSE(blobs->GetRow(row)->IsDeleted());

  clsBlob blob{11, clsString("x")};
  ASSERT_TRUE(archive.WriteBlob(blobs, blob));
  EXPECT_TRUE(archive.DeleteBlob(blobs));
  EXPECT_FALSE(Exists(FileOf(11)));
  EXPECT_TRUE(blobs->GetRow(row)->IsDeleted());
}

// Without a current row the crypt code is 0 and the id of the record is
// used as it stands.
TEST_F(BlobTest, WithoutACurrentRowTheBlobIsPlain) {
  clsBlob blob{12, clsString("plain")};
  ASSERT_TRUE(archive.WriteBlob(blobs, blob));
  EXPECT_EQ(ReadBytes(FileOf(12)), "plain");
  ASSERT_TRUE(archive.WriteBlob(nullptr, blob));
  clsBlob back{12, clsString()};
  EXPECT_TRUE(archive.ReadBlob(nullptr, back));
  EXPECT_EQ(Str(back.data), "plain");
}

// Each allocation of a blob's write, read and delete refused in turn, none
// of them under a meter: each either does its work whole or fails with
// every file as it was (a read: with no data). The blob is encrypted, so
// that a key or a crypt code that could not be had would show in the
// bytes written or read.
TEST_F(BlobTest, EachFailedAllocationDoesTheWorkWholeOrNothing) {
  const std::string data = "blob bytes";
  Describe(5, 7);
  clsBlob blob{5, Bytes(data)};
  ASSERT_TRUE(archive.WriteBlob(blobs, blob));
  const std::string file = Str(archive.GetBlobFileName(5)).substr(folder.path().size() + 1);
  const std::string other = Str(archive.GetBlobFileName(6)).substr(folder.path().size() + 1);
  const std::map<std::string, std::string> before = {
      {file, "old"}, {other, "other"}, {file + ".~tmp", "stale"}};
  std::map<std::string, std::string> written = before;
  written[file] = ReadBytes(FileOf(5));
  std::map<std::string, std::string> deleted = written;
  deleted.erase(file);
  enum Work { kWrite, kRead, kDelete };
  const char* const kWorkNames[] = {"write", "read", "delete"};
  for (Work work : {kWrite, kRead, kDelete}) {
    int64_t made = 0;
    int64_t failAt = 0;
    bool ok = false;
    for (; failAt <= made; ++failAt) {
      SCOPED_TRACE(std::string(kWorkNames[work]) + ", allocation " + std::to_string(failAt));
      Empty(folder.path());
      for (const auto& entry : work == kWrite ? before : written) {
        WriteBytes(folder / entry.first, entry.second);
      }
      Describe(5, 7);
      const int32_t row = blobs->GetCursor();
      clsBlob back{5, clsString("stale")};
      dovrbase::CountUnmeteredAllocations(failAt);
      ok = work == kWrite  ? archive.WriteBlob(blobs, blob)
           : work == kRead ? archive.ReadBlob(blobs, back)
                           : archive.DeleteBlob(blobs);
      made = dovrbase::StopCountingUnmeteredAllocations();
      EXPECT_EQ(Str(blob.data), data);
      if (work == kRead) {
        EXPECT_EQ(Str(back.data), ok ? data : "");
      }
      EXPECT_EQ(Contents(folder.path()), work == kWrite    ? (ok ? written : before)
                                         : work == kDelete ? (ok ? deleted : written)
                                                           : written);
      EXPECT_EQ(blobs->GetRow(row)->IsDeleted(), work == kDelete && ok);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(ok) << kWorkNames[work] << " with no allocation refused";
    EXPECT_GT(failAt, 3) << kWorkNames[work];
  }
}

}  // namespace
}  // namespace velmora::testing
