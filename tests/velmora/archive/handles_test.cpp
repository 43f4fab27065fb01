// The rowset handle API: opening, numbering, closing, moving, reading.

#include <algorithm>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "sql_fixture.h"
#include "tests/watchdog.h"
#include "velmora/archive/limits.h"

namespace velmora::testing {
namespace {

class HandlesTest : public SqlFixture {
 protected:
  int32_t Open(const char* statement) {
    return archive.OpenRowSet(clsString(statement), clsString(), false);
  }
};

TEST_F(HandlesTest, EmptyStatementGivesAnEmptyResult) {
  const int32_t handle = Open("");
  ASSERT_EQ(handle, 17);
  EXPECT_TRUE(archive.IsEOF(handle));
  EXPECT_EQ(archive.GetRecordCount(handle), 0);
  EXPECT_EQ(archive.CloseRowSet(handle), 1);
}

TEST_F(HandlesTest, NumbersAreReusedOnlyAtTheEnd) {
  const int32_t first = Open("select * from ZSYSFOLDERS");
  const int32_t second = Open("select * from ZSYSOPTIONS");
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(archive.CloseRowSet(first), 1);
  const int32_t third = Open("select * from ZSYSVARS");
  EXPECT_EQ(third, second + 1);  // the first slot stays empty
  EXPECT_EQ(archive.GetRowSet(first), nullptr);
  EXPECT_EQ(archive.CloseRowSet(third), 1);
  EXPECT_EQ(Open("select * from ZSYSVARS"), third);  // the last number again
  EXPECT_EQ(archive.CloseRowSet(first), 0);          // closed already
  EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), 2);
}

TEST_F(HandlesTest, SlotsFreedInsideTheListWaitBeforeTheyAreReused) {
  constexpr int32_t kWaiting = static_cast<int32_t>(clsArchivio::kFreedSlotsWaiting);
  std::vector<int32_t> handles;
  for (int32_t i = 0; i <= kWaiting; ++i) handles.push_back(Open("select * from ZSYSVARS"));
  // The last stays open, so the slots closed before it lie inside the list.
  for (int32_t i = 0; i + 1 < kWaiting; ++i) EXPECT_EQ(archive.CloseRowSet(handles[i]), 1);
  const int32_t fresh = Open("select * from ZSYSVARS");
  EXPECT_EQ(fresh, handles.back() + 1);  // one slot short: a new number
  EXPECT_EQ(archive.CloseRowSet(fresh), 1);
  EXPECT_EQ(archive.CloseRowSet(handles[0]), 0);  // a closed handle names nothing
  EXPECT_EQ(archive.CloseRowSet(handles[kWaiting - 1]), 1);
  // Enough wait: the slot freed longest ago comes back first.
  EXPECT_EQ(Open("select * from ZSYSVARS"), handles[0]);
  EXPECT_EQ(Open("select * from ZSYSVARS"), handles.back() + 1);
}

TEST_F(HandlesTest, ReopeningBeforeClosingKeepsTheListShort) {
  // A script's query opens its new results before the old ones close, so
  // the slots it frees never lie at the end of the list.
  int32_t reading = Open("select * from ZSYSFOLDERS");
  int32_t working = Open("select * from ZSYSFOLDERS");
  int32_t longest = 0;
  for (int32_t pass = 0; pass < 2000; ++pass) {
    const int32_t nextReading = Open("select * from ZSYSFOLDERS");
    const int32_t nextWorking = Open("select * from ZSYSFOLDERS");
    ASSERT_GE(nextReading, 0);
    ASSERT_GE(nextWorking, 0);
    ASSERT_EQ(archive.CloseRowSet(reading), 1);
    ASSERT_EQ(archive.CloseRowSet(working), 1);
    reading = nextReading;
    working = nextWorking;
    longest = std::max(longest, archive.GetRowSets().GetCount());
  }
  EXPECT_LE(longest, 17 + 4 + static_cast<int32_t>(clsArchivio::kFreedSlotsWaiting));
  EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), 2);
  EXPECT_EQ(RowsOf(reading), RowsOf(working));
  EXPECT_EQ(archive.CloseRowSet(reading), 1);
  EXPECT_EQ(archive.CloseRowSet(working), 1);
}

TEST_F(HandlesTest, ClosingAResultSearchesOnlyWhereItsRowsWereShown) {
  // A result whose rows no reference ever showed leaves without a search
  // of the other results' rows: opening and closing results beside one of
  // 20,000 rows costs what it costs beside none (the meter counts the rows
  // scanned).
  auto openAndClose = [this] {
    dovrbase::clsMeter meter({INT64_MAX / 2, INT64_MAX / 2, INT64_MAX, 0, 0, 0});
    const dovrbase::clsMeterScope scope(&meter);
    for (int32_t pass = 0; pass < 500; ++pass) {
      const int32_t handle = Open("select * from ZSYSFOLDERS");
      EXPECT_GE(handle, 0);
      EXPECT_EQ(archive.CloseRowSet(handle), 1);
    }
    return meter.GetWork();
  };
  const int64_t alone = openAndClose();
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("Big", "Code,v", "LL", "", "", clsString(), 2, 0, 0, clsString(), "")));
  clsRowSet* table = archive.FindTable(clsString("Big"));
  for (int32_t v = 0; v < 20000; ++v) table->NewRowData()->SetInt(1, v, 0);
  const int32_t big = Open("select * from Big");
  ASSERT_EQ(archive.GetRowSet(big)->GetRowCount(), 20000);
  const int64_t beside = openAndClose();
  EXPECT_LT(beside, alone * 3 / 2) << alone << " alone";
  EXPECT_EQ(archive.CloseRowSet(big), 1);
}

TEST_F(HandlesTest, RemovingRowsNoResultShowsScansNoResult) {
  // The same for a table: one whose rows no reference ever showed loses
  // rows without a search of the results' rows, beside a result of 20,000
  // references to another table.
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("A", "Code,v", "LL", "", "", clsString(), 2, 0, 0, clsString(), "")));
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("Big", "Code,v", "LL", "", "", clsString(), 2, 0, 0, clsString(), "")));
  clsRowSet* a = archive.FindTable(clsString("A"));
  clsRowSet* big = archive.FindTable(clsString("Big"));
  a->GetDefinition().removeRows = 1;
  for (int32_t v = 0; v < 10; ++v) a->NewRowData()->SetInt(1, v, 0);
  for (int32_t v = 0; v < 20000; ++v) big->NewRowData()->SetInt(1, v, 0);
  const int32_t shown = Open("select * from Big");
  ASSERT_EQ(archive.GetRowSet(shown)->GetRowCount(), 20000);
  dovrbase::clsMeter meter({INT64_MAX / 2, INT64_MAX / 2, INT64_MAX, 0, 0, 0});
  {
    const dovrbase::clsMeterScope scope(&meter);
    EXPECT_EQ(a->DeleteRow(0), 1);
  }
  EXPECT_LT(meter.GetWork(), 20000 * kCostRowVisited / 2);
  EXPECT_EQ(archive.CloseRowSet(shown), 1);
}

TEST_F(HandlesTest, FailedStatementsLeaveNothingBehind) {
  const int32_t before = archive.GetRowSets().GetCount();
  const uint32_t live = LiveSqlCount();
  EXPECT_EQ(Open("select * from Unknown"), -1);
  EXPECT_FALSE(archive.Exec(clsString("delete from Unknown")));
  EXPECT_EQ(archive.GetRowSets().GetCount(), before);
  EXPECT_EQ(LiveSqlCount(), live);
  EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), 0);
  EXPECT_EQ(archive.GetCurrentUser()->GetScopeIndex(), 1);
}

TEST_F(HandlesTest, TheArchiveKeepsTheCauseOfTheLastStatementRefused) {
  EXPECT_EQ(Open("select * from Unknown"), -1);
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kUnknownTable);
  // A success clears it; closing a result leaves it as it is.
  const int32_t handle = Open("select * from ZSYSFOLDERS");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kNone);
  EXPECT_FALSE(archive.Exec(clsString("delete from Unknown")));
  EXPECT_EQ(archive.CloseRowSet(handle), 1);
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kUnknownTable);
  // Blanks are no statement; the empty statement is one.
  EXPECT_FALSE(archive.Exec(clsString("   ")));
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kUnknownStatement);
  EXPECT_TRUE(archive.Exec(clsString()));
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kNone);
  // A join refused for its joined table keeps the cause of the statement
  // run on that table.
  EXPECT_EQ(Open("select * from ZSYSFOLDERS inner join Unknown on ZSYSFOLDERS.Code=Unknown.a"),
            -1);
  EXPECT_EQ(archive.GetLastRefusal(), SqlRefusal::kUnknownTable);
}

TEST_F(HandlesTest, EveryRefusalHasATextOfItsOwn) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < kSqlRefusalCount; ++i) {
    texts.push_back(SqlRefusalText(static_cast<SqlRefusal>(i)));
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
}

TEST_F(HandlesTest, TablesAreNotClosedAsResults) {
  EXPECT_EQ(archive.CloseRowSet(0), 0);
  EXPECT_EQ(archive.CloseRowSet(-1), 0);
  EXPECT_EQ(archive.CloseRowSet(99), 0);
  EXPECT_NE(archive.GetRowSet(0), nullptr);
}

TEST_F(HandlesTest, ClosedThroughTheListOfTheUserThatOpenedThem) {
  clsUser* opener = archive.GetCurrentUser();
  const int32_t handle = Open("select * from ZSYSFOLDERS");
  ASSERT_GE(archive.NewUser(), 0);  // another user becomes current
  EXPECT_EQ(archive.CloseRowSet(handle), 1);
  EXPECT_EQ(opener->GetOpenHandles().GetCount(), 0);
}

TEST_F(HandlesTest, ResultThatAnotherRowsetReadsFromStays) {
  const int32_t handle = Open("select * from ZSYSFOLDERS");
  clsRowSet* result = archive.GetRowSet(handle);
  auto* reader = new clsRowSet(&archive);
  archive.GetRowSets().Add(reader);
  ASSERT_TRUE(reader->SetSource(result));
  ASSERT_GE(reader->AddRowReference(result->GetRow(0)), 0);
  EXPECT_EQ(archive.CloseRowSet(handle), 0);
  EXPECT_EQ(archive.GetRowSet(handle), result);
  EXPECT_NE(reader->GetRow(0), nullptr);
  archive.GetRowSets().DeleteAt(archive.GetRowSets().GetCount() - 1);
  EXPECT_EQ(archive.CloseRowSet(handle), 1);
}

// The open-handle list keeps the order of opening through removals in any
// order, and closes up its holes as they grow.
TEST(OpenHandlesTest, KeepsTheOrderOfOpening) {
  clsOpenHandles handles;
  for (int32_t h = 0; h < 10; ++h) ASSERT_TRUE(handles.Add(h));
  EXPECT_TRUE(handles.Add(3));  // held already: stays where it is
  for (int32_t h : {0, 2, 8, 4, 6}) EXPECT_TRUE(handles.Remove(h));
  EXPECT_FALSE(handles.Remove(4));
  EXPECT_FALSE(handles.Contains(4));
  EXPECT_TRUE(handles.Contains(5));
  ASSERT_TRUE(handles.Add(4));
  EXPECT_EQ(handles.GetCount(), 6);
  std::vector<int32_t> taken;
  for (int32_t h = handles.TakeLast(); h >= 0; h = handles.TakeLast()) taken.push_back(h);
  EXPECT_EQ(taken, (std::vector<int32_t>{4, 9, 7, 5, 3, 1}));
  EXPECT_EQ(handles.GetCount(), 0);
}

// The first handle opened, the last, one in the middle and one not held,
// each found many times among 100,000, then every handle taken off in
// the order of opening: the hash index finds each at once. Handles are
// compared as plain integers, which no meter or compare function sees,
// so here a scan of the order (some 10^11 comparisons) can show only as
// the watchdog's end, where these lookups take some 50 ms.
TEST(OpenHandlesTest, LookupsDoNotScanTheOrder) {
  constexpr int32_t kHandles = 100000;
  constexpr int32_t kRounds = 1000000;
  Watchdog dog(2, "4,000,000 lookups among 100,000 open handles");
  clsOpenHandles handles;
  for (int32_t h = 0; h < kHandles; ++h) ASSERT_TRUE(handles.Add(h));
  int32_t found[4] = {};
  // Read afresh each round, so that no lookup can be hoisted out of the loop.
  volatile int32_t probes[4] = {0, kHandles - 1, kHandles / 2, kHandles};
  for (int32_t round = 0; round < kRounds; ++round) {
    for (int p = 0; p < 4; ++p) found[p] += handles.Contains(probes[p]) ? 1 : 0;
  }
  EXPECT_EQ(found[0], kRounds);
  EXPECT_EQ(found[1], kRounds);
  EXPECT_EQ(found[2], kRounds);
  EXPECT_EQ(found[3], 0);
  for (int32_t h = 0; h < kHandles; ++h) ASSERT_TRUE(handles.Remove(h));
  EXPECT_EQ(handles.GetCount(), 0);
  EXPECT_EQ(handles.TakeLast(), -1);
}

TEST_F(HandlesTest, ReadersAreCountedOnTheirSource) {
  const int32_t handle = Open("select * from ZSYSFOLDERS");
  clsRowSet* result = archive.GetRowSet(handle);
  EXPECT_EQ(result->GetReaderCount(), 0);
  auto* first = new clsRowSet(&archive);
  auto* second = new clsRowSet(&archive);
  archive.GetRowSets().Add(first);
  archive.GetRowSets().Add(second);
  ASSERT_TRUE(first->SetSource(result));
  ASSERT_TRUE(second->SetSource(result));
  EXPECT_EQ(result->GetReaderCount(), 2);
  ASSERT_TRUE(second->SetSource(first));
  EXPECT_EQ(result->GetReaderCount(), 1);
  EXPECT_EQ(first->GetReaderCount(), 1);
  EXPECT_EQ(archive.CloseRowSet(handle), 0);
  first->Clear();
  EXPECT_EQ(result->GetReaderCount(), 0);
  EXPECT_EQ(archive.CloseRowSet(handle), 1);
  // A source that goes first leaves no reader of the list pointing at it.
  ASSERT_TRUE(first->SetSource(archive.GetRowSet(0)));
  archive.GetRowSets().DeleteAt(archive.GetRowSets().GetCount() - 2);  // first
  EXPECT_EQ(second->GetSource(), nullptr);
  archive.GetRowSets().DeleteAt(archive.GetRowSets().GetCount() - 1);
  EXPECT_EQ(archive.GetRowSet(0)->GetReaderCount(), 0);
}

// Results by the ten thousand closed in the order they were opened: each
// close once scanned the open-handle list and every rowset.
TEST_F(HandlesTest, ManyResultsCloseInTheOrderTheyWereOpened) {
  constexpr int32_t kResults = 30000;
  Watchdog dog(20, "30,000 results closed in opening order");
  const int32_t open = archive.GetCurrentUser()->GetOpenHandles().GetCount();
  std::vector<int32_t> handles;
  for (int32_t i = 0; i < kResults; ++i) {
    handles.push_back(Open("select * from ZSYSFOLDERS where Code=1"));
    ASSERT_GE(handles.back(), 0);
  }
  int32_t closed = 0;
  for (const int32_t handle : handles) closed += archive.CloseRowSet(handle);
  EXPECT_EQ(closed, kResults);
  EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), open);
  EXPECT_EQ(archive.GetRowSets().GetCount(), 17);
}

TEST_F(HandlesTest, UsersCloseTheirHandlesWhenTheyGo) {
  Open("select * from ZSYSFOLDERS");
  Open("select * from ZSYSOPTIONS");
  Open("select * from ZSYSFOLDERS where Code=1");
  const uint32_t live = LiveSqlCount();
  EXPECT_EQ(archive.ResetUsers(), 1);
  EXPECT_EQ(LiveSqlCount(), live - 3);
  EXPECT_EQ(archive.GetRowSets().GetCount(), 17);
  // The tables' rows were not freed with the results.
  EXPECT_EQ(archive.GetRowSet(1)->GetRowCount(), 6);
  EXPECT_EQ(Str(archive.GetRowSet(1)->GetFieldText(1, 3)), "System");
}

TEST_F(HandlesTest, Moves) {
  const int32_t handle = Open("select Code from ZSYSFOLDERS where Code<4");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(archive.MoveFirst(handle), 0);
  EXPECT_EQ(archive.GetFieldInt(handle, clsString("code")), 1);
  EXPECT_EQ(archive.MoveNext(handle), 1);
  EXPECT_EQ(Str(archive.GetFieldText(handle, 0)), "2");
  EXPECT_EQ(Str(archive.GetFieldTextByName(handle, clsString("Code"))), "2");
  EXPECT_EQ(Str(archive.GetFieldTextEx(handle, 7, 0)), "2");
  EXPECT_EQ(archive.MoveTo(handle, 2), 2);
  EXPECT_EQ(archive.MoveTo(handle, -3), 2);  // the current row stays
  EXPECT_EQ(archive.MoveTo(handle, 99), -2);
  EXPECT_TRUE(archive.IsEOF(handle));
  EXPECT_EQ(archive.MoveTo(handle, -7), -1);
  EXPECT_EQ(archive.MoveTo(handle, -2), -2);
  EXPECT_EQ(archive.MoveNext(handle), -2);
  EXPECT_EQ(archive.GetFieldInt(handle, clsString("Missing")), 0);
  EXPECT_EQ(archive.GetFieldIndex(handle, clsString("CODE")), 0);
  // Bad handles.
  EXPECT_EQ(archive.MoveTo(99, 0), -1);
  EXPECT_EQ(archive.MoveNext(99), -1);
  EXPECT_TRUE(archive.IsEOF(99));
  EXPECT_EQ(archive.GetRecordCount(99), -1);
  EXPECT_EQ(Str(archive.GetFieldText(99, 0)), "");
  EXPECT_EQ(archive.GetFieldIndex(99, clsString("Code")), -1);
  archive.CloseRowSet(handle);
}

TEST_F(HandlesTest, QueryInt) {
  EXPECT_EQ(archive.QueryInt(clsString("select Code from ZSYSFOLDERS where Name='System'")), 4);
  EXPECT_EQ(archive.QueryInt(clsString("select Code from ZSYSFOLDERS where Name='None'")), 0);
  EXPECT_EQ(archive.QueryInt(clsString("select Code from Nothing")), 0);
  EXPECT_EQ(archive.QueryInt(clsString("select Code from ZSYSFOLDERS order by Code desc")), 6);
  EXPECT_EQ(archive.GetRowSets().GetCount(), 17);
}

TEST_F(HandlesTest, AddRowCopiesIntoTheTable) {
  const int32_t handle = Open("select * from ZSYSFOLDERS where Code=5");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(archive.AddRow(handle, -3), 1);
  archive.CloseRowSet(handle);
  // The copy keeps its own autoincrement key (7) and takes the rest.
  EXPECT_EQ(Rows("select * from ZSYSFOLDERS where Name='ZSYSCOPY'"), "5,ZSYSCOPY,4,0|7,ZSYSCOPY,4,0");
  EXPECT_EQ(archive.AddRow(99, 0), -1);
}

TEST_F(HandlesTest, AddFolderQuotesItsName) {
  EXPECT_TRUE(archive.AddFolder(clsString("O'Neil"), 7, 2));
  EXPECT_EQ(Rows("select Name,Parent from ZSYSFOLDERS where Code=7"), "O'Neil,2");
  EXPECT_TRUE(archive.IsModified());
}

}  // namespace
}  // namespace velmora::testing
