// Rowsets: new rows and their keys, copies, deletes, the cursor, seeks,
// references and their column map, rows as variables and searches.

#include "tests/velmora/throwing_new.h"

#include "velmora/archive/rowset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cell_io.h"
#include "dovrbase/meter.h"
#include "row_fixture.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/row_reference.h"

namespace velmora::testing {
namespace {

class RowSetTest : public ArchiveFixture {
 protected:
  // Items: Id (autoincrement), Name, Price.
  clsRowSet* Items() {
    clsRowSet* items = Table("Items", "Id,Name,Price", "LTF", 0, 0);
    for (const char* name : {"pen", "ink", "pad"}) {
      items->AddNew();
      items->SetFieldString(1, clsString(name));
      items->SetFieldString(2, clsString(name[0] == 'p' ? "2.5" : "7"));
    }
    return items;
  }
  std::string Text(clsRowSet* rowset, int32_t column, int32_t row) {
    return Std(rowset->GetFieldText(column, row));
  }
};

TEST_F(RowSetTest, AutoIncrementAndCopyRow) {
  clsRowSet* items = Items();
  EXPECT_EQ(Text(items, 0, 0), "1");
  EXPECT_EQ(Text(items, 0, 2), "3");
  EXPECT_EQ(items->GetDefinition().autoIncrementCounter, 3);
  EXPECT_EQ(items->GetCursor(), 2);
  // A copy keeps the target's key, also for a row made before the last.
  EXPECT_EQ(items->CopyRow(2, 0), 0);
  EXPECT_EQ(Text(items, 0, 0), "1");
  EXPECT_EQ(Text(items, 1, 0), "pad");
  EXPECT_EQ(items->CopyRow(-3, 1), 0);
  EXPECT_EQ(Text(items, 0, 1), "2");
  EXPECT_EQ(items->CopyRow(7, 0), -1);
  EXPECT_EQ(items->CopyRow(0, -1), -1);
  // A key counter at its end refuses new rows.
  items->GetDefinition().autoIncrementCounter = INT32_MAX;
  EXPECT_EQ(items->AddNew(), -1);
  EXPECT_EQ(items->GetRowCount(), 3);
}

TEST_F(RowSetTest, AddNewOnAResult) {
  clsRowSet* items = Items();
  clsRowSet* result = Result(items, "R");
  clsRowSet* nested = Result(result, "R2");
  EXPECT_EQ(result->AddNew(), 0);
  EXPECT_EQ(items->GetRowCount(), 4);
  EXPECT_EQ(items->GetCursor(), 3);
  EXPECT_EQ(Text(result, 0, -3), "4");
  EXPECT_EQ(nested->AddNew(), 0);
  EXPECT_EQ(items->GetRowCount(), 5);
  EXPECT_EQ(Text(nested, 0, 0), "5");
  EXPECT_EQ(result->GetRowCount(), 1);  // rows go to the root, references here
  auto* reference = dynamic_cast<clsRowReference*>(nested->GetRow(0));
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->GetTarget(), items->GetRow(4));
  EXPECT_EQ(reference->GetRowId(), items->GetRow(4)->GetRowId());
  EXPECT_FALSE(result->SetSource(nested));  // no cycles
}

TEST_F(RowSetTest, DeleteMarksOrRemoves) {
  clsRowSet* items = Items();
  items->SetCursor(1);
  EXPECT_EQ(items->DeleteRow(-3), 1);
  EXPECT_TRUE(items->GetRow(1)->IsDeleted());
  EXPECT_TRUE(items->GetRow(1)->IsModified());
  EXPECT_EQ(items->DeleteRow(9), 0);
  items->GetDefinition().removeRows = 1;
  EXPECT_EQ(items->DeleteRow(-3), 1);
  EXPECT_EQ(items->GetRow(1), nullptr);
  EXPECT_EQ(items->GetRowCount(), 3);  // later rows keep their indexes
  EXPECT_EQ(Text(items, 1, -3), "");
  EXPECT_EQ(items->MoveNext(), 2);
  EXPECT_EQ(items->DeleteRow(2), 1);
  EXPECT_EQ(items->GetRowCount(), 1);  // null slots at the end are dropped
  EXPECT_EQ(items->DeleteRow(2), 0);
}

TEST_F(RowSetTest, MovesOverNullSlots) {
  clsRowSet* empty = Table("E", "A", "T");
  EXPECT_EQ(empty->MoveNext(), -2);
  EXPECT_EQ(empty->MoveFirst(), -2);
  EXPECT_TRUE(empty->IsEOF());
  clsRowSet* items = Items();
  items->GetDefinition().removeRows = 1;
  items->DeleteRow(0);
  items->SetCursor(-1);
  EXPECT_EQ(items->MoveNext(), 1);
  EXPECT_EQ(items->MoveNext(), 2);
  EXPECT_EQ(items->MoveNext(), -2);
  EXPECT_EQ(items->MoveNext(), -2);
  EXPECT_TRUE(items->IsEOF());
  EXPECT_EQ(items->MoveFirst(), 1);
  EXPECT_FALSE(items->IsEOF());
}

// Removing rows takes every reference to them along, through chains of
// results, and a result's cursor is left on an empty slot, not a freed row.
TEST_F(RowSetTest, RemovedRowsLeaveNoReferences) {
  clsRowSet* items = Items();
  clsRowSet* result = Result(items, "R");
  clsRowSet* second = Result(result, "R2");
  for (int32_t i = 0; i < 3; ++i) result->AddRowReference(items->GetRow(i));
  second->AddRowReference(result->GetRow(1));
  result->SetCursor(1);
  items->GetDefinition().removeRows = 1;
  EXPECT_EQ(items->DeleteRow(1), 1);
  EXPECT_EQ(result->GetRow(1), nullptr);
  EXPECT_EQ(second->GetRowCount(), 0);
  EXPECT_EQ(Text(result, 1, -3), "");
  EXPECT_EQ(result->MoveNext(), 2);
  // Clearing a table drops the rest; deleting a result leaves the table.
  items->Clear();
  EXPECT_EQ(result->GetRowCount(), 0);
  clsRowSet* fresh = Items();
  clsRowSet* view = Result(fresh, "V");
  view->AddRowReference(fresh->GetRow(0));
  archive.GetRowSets().DeleteAt(archive.GetRowSets().GetCount() - 1);
  EXPECT_EQ(Text(fresh, 1, 0), "pen");
  // A result made before its table: the archive deletes the table first,
  // and the result's references go with its rows.
  auto* early = new clsRowSet(&archive);
  archive.GetRowSets().Insert(early, 0);
  early->AddRowReference(fresh->GetRow(2));
  EXPECT_EQ(Std(early->GetFieldText(1, 0)), "pad");
}

// Only a rowset whose rows some reference has shown looks for references
// when its rows go; a result that another rowset reads is such a rowset.
TEST_F(RowSetTest, ClearingAResultThatIsReadTakesTheReferencesToItsRows) {
  clsRowSet* items = Items();
  clsRowSet* result = Result(items, "R");
  clsRowSet* reader = Result(result, "R2");
  for (int32_t i = 0; i < 3; ++i) result->AddRowReference(items->GetRow(i));
  reader->AddRowReference(result->GetRow(2));
  result->Clear();
  EXPECT_EQ(reader->GetRowCount(), 0);
  EXPECT_EQ(Text(items, 1, 2), "pad");
}

// How many allocations `leave` asks for. Rows leave in destructors too,
// where a refused allocation would end the process: their leaving may need
// none.
template <class Leave>
int64_t AllocationsAsked(Leave leave) {
  dovrbase::CountUnmeteredAllocations(-1);
  leave();
  return dovrbase::StopCountingUnmeteredAllocations();
}

// The references to references go along too when the rowset that reads a
// result stands before it in the archive's list, and a reference to a row
// that stays is kept: whatever the order of the rowsets, no reference is
// left to a freed row (which the sanitizers would catch being read). Their
// going needs no memory.
TEST_F(RowSetTest, ReferencesToLeavingRowsGoWhateverTheOrderOfTheRowsets) {
  clsRowSet* items = Items();
  clsRowSet* result = Result(items, "R");
  auto* reader = new clsRowSet(&archive);
  archive.GetRowSets().Insert(reader, 0);
  ASSERT_TRUE(reader->SetSource(result));
  for (int32_t i = 0; i < 3; ++i) result->AddRowReference(items->GetRow(i));
  for (int32_t i = 0; i < 3; ++i) reader->AddRowReference(result->GetRow(i));
  items->GetDefinition().removeRows = 1;
  int32_t deleted = 0;
  EXPECT_EQ(AllocationsAsked([&] { deleted = items->DeleteRow(0); }), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(result->GetRow(0), nullptr);
  EXPECT_EQ(reader->GetRow(0), nullptr);
  EXPECT_EQ(Text(reader, 1, 1), "ink");
  EXPECT_EQ(Text(reader, 1, 2), "pad");
  // The rest go with their table, as its destructor takes them.
  dovrbase::clsPCollection<clsRowSet>& rowsets = archive.GetRowSets();
  int32_t at = 0;
  while (rowsets.ItemAt(at) != items) ++at;
  EXPECT_EQ(AllocationsAsked([&] { rowsets.DeleteAt(at); }), 0);
  EXPECT_EQ(result->GetRowCount(), 0);
  EXPECT_EQ(reader->GetRowCount(), 0);
}

TEST_F(RowSetTest, ReferenceColumnMap) {
  clsRowSet* table = Table("Q", "A,B,C,D", "TTTT");
  table->NewRowData()->FromStrings(clsStrings(clsString("a|b|c|d"), '|'), clsCInts());
  clsRowSet* result = Result(table, "R");
  result->AddRowReference(table->GetRow(0));
  clsRow* reference = result->GetRow(0);
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(Std(reference->GetString(c, 0)), Std(table->GetRow(0)->GetString(c, 0)));
  }
  result->GetReferenceMap().AddValues(2, 1);
  result->GetReferenceMap().AddValues(0, 1);
  EXPECT_EQ(Std(reference->GetString(0, 0)), "c");
  EXPECT_EQ(Std(reference->GetString(1, 0)), "a");
  EXPECT_EQ(reference->GetField(2), nullptr);
  EXPECT_EQ(reference->FieldCount(), 4);
  reference->SetString(1, clsString("z"), 0);
  EXPECT_EQ(Text(table, 0, 0), "z");
  EXPECT_EQ(reference->CompareField(0, table->GetRow(0)->GetField(2)), 0);
  // Deleted and modified are the target's; marked is the reference's own.
  table->GetRow(0)->SetModified(false);
  reference->SetDeleted(true);
  EXPECT_TRUE(table->GetRow(0)->IsDeleted());
  EXPECT_TRUE(table->GetRow(0)->IsModified());
  reference->SetMarked(true);
  EXPECT_FALSE(table->GetRow(0)->IsMarked());
  EXPECT_EQ(reference->GetDataRow(), table->GetRow(0));
  EXPECT_EQ(reference->GetBaseRowSet(), table);
  EXPECT_EQ(reference->GetRowSet(), result);
  EXPECT_EQ(result->AddRowReference(nullptr), -1);
  try {
    clsRowReference bad(result, nullptr);
    ADD_FAILURE();
  } catch (const char* text) {
    EXPECT_STREQ(text, "Error in clsRowReference");
  }
}

TEST_F(RowSetTest, Seeks) {
  clsRowSet* ranges = Table("Bands", "Low,High,Rate", "LLF");
  const int32_t bands[][2] = {{0, 9}, {10, 19}, {20, 29}};
  for (const auto& band : bands) {
    clsRow* row = ranges->NewRowData();
    row->SetInt(0, band[0], 0);
    row->SetInt(1, band[1], 0);
  }
  const clsTField<int32_t> fifteen(15);
  EXPECT_EQ(ranges->SeekRange(clsString("low"), clsString("HIGH"), &fifteen), 1);
  EXPECT_EQ(ranges->GetCursor(), 1);
  const clsTField<int32_t> far(99);
  EXPECT_EQ(ranges->SeekRange(clsString("Low"), clsString("High"), &far), -2);
  EXPECT_EQ(ranges->GetCursor(), -2);
  EXPECT_EQ(ranges->SeekInt(1, 29), 2);
  EXPECT_EQ(ranges->SeekInt(1, 30), -2);
  EXPECT_EQ(ranges->SeekInt(7, 0), -2);
}

TEST_F(RowSetTest, ColumnsAndDefinitions) {
  clsRowSet* items = Items();
  EXPECT_EQ(items->GetColumnType(-1), 'T');
  EXPECT_EQ(items->GetColumnType(3), 'T');
  EXPECT_EQ(items->GetColumnType(2), 'F');
  EXPECT_EQ(Std(items->GetColumnList()), "Id,Name,Price");
  EXPECT_EQ(Std(items->GetFieldTextByName(clsString("name"))), "pad");
  EXPECT_EQ(Std(items->GetFieldTextByName(clsString("none"))), "");
  EXPECT_EQ(items->GetFieldInt(0, 1, -1), 2);
  EXPECT_EQ(items->GetFieldInt(0, 5, -1), 0);
  clsTableDef odd;
  odd.SetColumnList(clsString("A,B"));
  odd.types = "TTT";
  EXPECT_FALSE(items->SetDefinition(odd));
  EXPECT_EQ(Std(items->GetColumnList()), "Id,Name,Price");
  items->SetCursor(-1);
  EXPECT_EQ(items->SetFieldString(1, clsString("x")), -1);
}

TEST_F(RowSetTest, BindRowVariables) {
  clsRowSet* table = Table("T", "A,Calc", "T=");
  table->NewRowData()->SetString(0, clsString("x"), 0);
  for (const char* prefix : {"T", "T."}) {
    EXPECT_EQ(table->BindRowVariables(clsString(prefix), 0), 2);
    EXPECT_EQ(Variable("T.A"), "x");
    EXPECT_EQ(Variable("T.$ROW_INDEX"), "0");
    EXPECT_EQ(Variable("T.Calc"), "<none>");
  }
  table->BindRowVariables(clsString(), -3);
  EXPECT_EQ(Variable("A"), "x");
  EXPECT_EQ(Variable("$ROW_INDEX"), "0");
  // A formula cell under a column that no longer says "=" reads as the
  // empty text without binding the row again.
  table->GetDefinition().types = "TT";
  table->GetRow(0)->GetString(1, 0);
  EXPECT_EQ(Variable("T.Calc"), "");
  table->BindRowVariables(clsString("U"), 4);
  EXPECT_EQ(Variable("U.A"), "");
  EXPECT_EQ(Variable("U.$ROW_INDEX"), "4");
}

// A scope bound to a rowset reads its current row's columns under the
// rowset's name; deleting the rowset unbinds the scope.
TEST_F(RowSetTest, BoundScope) {
  clsRowSet* items = Items();
  clsUser* user = archive.GetCurrentUser();
  user->PushScope();
  clsVariabili* scope = user->GetCurrentScope();
  scope->BindRowSet(items, -1);
  items->SetCursor(1);
  EXPECT_EQ(Variable("items.price"), "7");
  EXPECT_EQ(Variable("Price"), "<none>");
  const int32_t index = scope->Find(clsString("Items.Name"));
  EXPECT_EQ(std::string(scope->GetName(index).GetBuffer()), "Name");
  clsString result;
  EXPECT_EQ(user->Compute(clsString("Items.Price*2"), result, false), 0);
  EXPECT_EQ(Std(result), "14");
  archive.GetRowSets().DeleteAt(archive.GetRowSets().GetCount() - 1);
  EXPECT_EQ(scope->GetRowSet(), nullptr);
  EXPECT_EQ(Variable("items.price"), "<none>");
}

TEST_F(RowSetTest, AnyRowMatches) {
  clsRowSet* items = Items();
  EXPECT_TRUE(items->AnyRowMatches(clsString("Items.Price*1>5")));
  EXPECT_FALSE(items->AnyRowMatches(clsString("Items.Price*1>50")));
  EXPECT_FALSE(Table("E", "A", "T")->AnyRowMatches(clsString("1")));
}

TEST_F(RowSetTest, FindRows) {
  clsRowSet* items = Items();
  clsCInts ids;
  constexpr unsigned kEqual = clsString::kCompareEqual;
  EXPECT_TRUE(
      items->FindRows(clsString("Name"), clsStrings(clsString("PAD|pen"), '|'), ids, kEqual));
  ASSERT_EQ(ids.GetCount(), 2);
  EXPECT_EQ(static_cast<uint32_t>(*ids.ItemAt(0)), items->GetRow(2)->GetRowId());
  EXPECT_EQ(static_cast<uint32_t>(*ids.ItemAt(1)), items->GetRow(0)->GetRowId());
  EXPECT_FALSE(
      items->FindRows(clsString("Name"), clsStrings(clsString("ink|cap"), '|'), ids, kEqual));
  EXPECT_EQ(ids.GetCount(), 1);
  // Without a column any cell may match.
  EXPECT_TRUE(items->FindRows(clsString(), clsStrings(clsString("7"), '|'), ids,
                              clsString::kCompareStartsWith));
  EXPECT_EQ(static_cast<uint32_t>(*ids.ItemAt(0)), items->GetRow(1)->GetRowId());
  EXPECT_FALSE(items->FindRows(clsString("Nope"), clsStrings(clsString("x"), '|'), ids, kEqual));
  EXPECT_FALSE(
      Table("E", "A", "T")->FindRows(clsString(), clsStrings(clsString("x"), '|'), ids, kEqual));
}

TEST_F(RowSetTest, OrderKeys) {
  clsRowSet* items = Items();
  items->GetOrderKeys().AddValues(-3, 1);  // Price descending
  items->GetOrderKeys().AddValues(2, 1);   // then Name ascending
  clsRow* rows[3] = {items->GetRow(0), items->GetRow(1), items->GetRow(2)};
  std::qsort(rows, 3, sizeof(clsRow*), clsRowSet::SortCompare);
  EXPECT_EQ(rows[0], items->GetRow(1));
  EXPECT_EQ(rows[1], items->GetRow(2));
  EXPECT_EQ(rows[2], items->GetRow(0));
  EXPECT_EQ(items->CompareRowsByKeys(nullptr, nullptr), 0);
  EXPECT_EQ(items->CompareRowsByKeys(nullptr, rows[0]), -1);
}

TEST_F(RowSetTest, MasterLinksAndLinkedFields) {
  clsRowSet* orders = Table("Orders", "Id,Customer", "LL", 0, 100);
  orders->AddNew();
  clsRowSet* lines = Table("Lines", "Order,Item", "LT");
  auto* master = new clsMaster;
  // The handle of a rowset is its index in the list.
  master->masterHandle = archive.GetRowSets().GetCount() - 2;
  master->masterColumn = "Id";
  master->ownColumn = "Order";
  lines->GetMasterLinks().Add(master);
  ASSERT_EQ(archive.GetRowSets().ItemAt(master->masterHandle), orders);
  lines->AddNew();
  EXPECT_EQ(lines->GetFieldInt(0, -3, -1), 101);
  lines->GetDefinition().SetLinkList(clsString("Item=Items.Id:Name"));
  clsRowSet* result = Result(lines, "R");
  result->GetExtraLinkText() = "Order=|'1':'one'|";
  result->BuildLinkedFields();
  EXPECT_EQ(result->GetLinkedFields().GetCount(), 2);
  EXPECT_EQ(Std(result->GetRootLinkList()), "Item=Items.Id:Name");
}

}  // namespace
}  // namespace velmora::testing
