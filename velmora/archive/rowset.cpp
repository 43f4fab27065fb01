// clsRowSet: rows, cursor, columns, seeks and sources of a table or query result.

#include "velmora/archive/rowset.h"

#include <climits>
#include <new>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/cell_formula.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/row_reference.h"

namespace velmora {

namespace {

// The C string of a text, "" for one without buffer.
const char* CStr(const clsString& text) {
  return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

}  // namespace

clsRowSet::clsRowSet(clsArchivio* archive) : mArchive(archive) {
  mDefinition.owner = this;
  if (mArchive != nullptr) mArchive->NextRowId();
}

clsRowSet::~clsRowSet() {
  // No scope of the archive's users may go on reading a deleted rowset.
  if (mArchive != nullptr) {
    for (int32_t u = 0; u < mArchive->GetUserCount(); ++u) {
      clsUser* user = mArchive->GetUser(u);
      if (user == nullptr) continue;
      for (int32_t s = 0; s <= user->GetScopeIndex(); ++s) {
        clsVariabili* scope = user->GetScope(s);
        if (scope != nullptr && scope->GetRowSet() == this) scope->BindRowSet(nullptr, -1);
      }
    }
    // Nor may a rowset of the list go on reading it as its source.
    dovrbase::clsPCollection<clsRowSet>& rowsets = mArchive->GetRowSets();
    for (int32_t r = 0; r < rowsets.GetCount() && mReaders > 0; ++r) {
      clsRowSet* reader = rowsets.ItemAt(r);
      if (reader != nullptr && reader != this && reader->mSource == this) reader->SetSource(nullptr);
    }
  }
  // The lists and the definition go with their members.
  ReleaseRows();
}

void clsRowSet::Clear() {
  ReleaseRows();
  mOrderKeys.DeleteAll();
  mReferenceMap.DeleteAll();
  mElementIndexes.DeleteAll();
  mDefinition = clsTableDef();
  mDefinition.owner = this;
  mLinkedFields.Clear(true);
  mCursor = kBeforeFirst;
}

void clsRowSet::ReleaseRows() {
  if (mHeldBytes != 0) {
    dovrbase::clsMeter* meter = dovrbase::CurrentMeter();
    if (meter != nullptr) meter->Free(mHeldBytes);
    mHeldBytes = 0;
  }
  if (mRows.GetCount() > 0 && mShown != 0) {
    dovrbase::ChargeWork(kCostRowVisited * int64_t{mRows.GetCount()});
    DropReferencesTo(nullptr);
  }
  mRows.DeleteAll();
  mReferenceCount = 0;
  mShown = 0;
  if (mSource != nullptr) --mSource->mReaders;
  mSource = nullptr;
}

void clsRowSet::DropReferencesTo(const clsRow* leaving) {
  if (mArchive == nullptr || mShown == 0) return;
  dovrbase::clsPCollection<clsRowSet>& rowsets = mArchive->GetRowSets();
  // First each reference that goes is marked by forgetting its target: one
  // goes when its target leaves, or is a reference that goes. Every row is
  // still alive while the marks are made, in passes until one marks none
  // that another reference could show; then the marked references are
  // deleted. No memory is needed, so that rows can leave in a destructor.
  int64_t marked = 0;
  for (bool again = true; again;) {
    again = false;
    for (int32_t r = 0; r < rowsets.GetCount(); ++r) {
      clsRowSet* rowset = rowsets.ItemAt(r);
      // A rowset's references never show its own rows (no source chain
      // leads back to itself).
      if (rowset == nullptr || rowset == this || rowset->mReferenceCount == 0) continue;
      // Charged, not stopped: rows that leave must leave no reference.
      dovrbase::ChargeWork(kCostRowVisited * int64_t{rowset->mRows.GetCount()});
      for (int32_t i = 0; i < rowset->mRows.GetCount(); ++i) {
        auto* reference = dynamic_cast<clsRowReference*>(rowset->mRows.ItemAt(i));
        const clsRow* target = reference != nullptr ? reference->GetTarget() : nullptr;
        if (target == nullptr) continue;
        bool goes = leaving != nullptr ? target == leaving : target->GetOwner() == this;
        // Only a reference held where references have shown rows can be
        // the target of another.
        const clsRowSet* owner = target->GetOwner();
        if (!goes && marked > 0 && owner != nullptr && owner->mShown != 0 &&
            owner->mReferenceCount > 0) {
          const auto* through = dynamic_cast<const clsRowReference*>(target);
          goes = through != nullptr && through->GetTarget() == nullptr;
        }
        if (!goes) continue;
        reference->Clear();
        ++marked;
        if (rowset->mShown != 0) again = true;
      }
    }
  }
  for (int32_t r = 0; r < rowsets.GetCount() && marked > 0; ++r) {
    clsRowSet* rowset = rowsets.ItemAt(r);
    if (rowset == nullptr || rowset == this || rowset->mReferenceCount == 0) continue;
    for (int32_t i = 0; i < rowset->mRows.GetCount() && marked > 0; ++i) {
      const auto* reference = dynamic_cast<const clsRowReference*>(rowset->mRows.ItemAt(i));
      if (reference == nullptr || reference->GetTarget() != nullptr) continue;
      --rowset->mReferenceCount;
      --marked;
      rowset->mRows.DeleteAt(i);
    }
  }
}

void clsRowSet::RemoveRowAt(int32_t index) {
  const clsRow* row = mRows.ItemAt(index);
  if (row == nullptr) return;
  DropReferencesTo(row);
  if (dynamic_cast<const clsRowReference*>(row) != nullptr) --mReferenceCount;
  mRows.DeleteAt(index);
}

bool clsRowSet::SetSource(clsRowSet* source) {
  for (const clsRowSet* s = source; s != nullptr; s = s->mSource) {
    if (s == this) return false;
  }
  if (mSource != nullptr) --mSource->mReaders;
  mSource = source;
  if (source != nullptr) ++source->mReaders;
  return true;
}

clsRowSet* clsRowSet::GetRoot() {
  clsRowSet* root = this;
  while (root->mSource != nullptr) root = root->mSource;
  return root;
}

clsString clsRowSet::GetRootLinkList() const {
  const clsRowSet* root = this;
  while (root->mSource != nullptr) root = root->mSource;
  return root->mDefinition.GetLinkList();
}

char clsRowSet::GetColumnType(int32_t column) const {
  if (column < 0 || column >= mDefinition.columns.GetCount()) return 'T';
  if (column >= mDefinition.types.GetLength()) return 0;
  return *mDefinition.types.CharAt(column);
}

clsRow* clsRowSet::GetRow(int32_t index) const {
  return mRows.ItemAt(index == kCurrentRow ? mCursor : index);
}

int32_t clsRowSet::IndexOf(const clsRow* row) const {
  if (row == nullptr) return -1;
  const int32_t count = mRows.GetCount();
  int32_t i = 0;
  while (i < count && mRows.ItemAt(i) != row) ++i;
  dovrbase::ChargeWork(kCostRowPassed * int64_t{i < count ? i + 1 : count});
  return i < count ? i : -1;
}

// ---- New rows ----

int32_t clsRowSet::AddNew() {
  int32_t result = -1;
  clsRowData* data = nullptr;
  if (mSource != nullptr) {
    data =
        mSource->mSource != nullptr ? mSource->mSource->NewRowDataAtRoot() : mSource->NewRowData();
    if (data != nullptr) {
      result = AddRowReference(data);
      data->SetMarked(false);
      // A row its reference could not be held for is deleted again, not
      // left in the table as an empty row no result shows.
      if (result < 0) data->SetDeleted(true);
    }
  } else {
    data = NewRowData();
    if (data != nullptr) {
      result = mRows.GetCount() - 1;
      data->SetMarked(false);
    }
  }
  mCursor = result;
  if (data != nullptr) ApplyMasterLinks(data);
  return result;
}

bool clsRowSet::AutoIncrementColumn(int32_t& column) const {
  column = mDefinition.autoIncrementColumn;
  return column >= 0 && column < mDefinition.columns.GetCount() && GetColumnType(column) == 'L';
}

bool clsRowSet::StoreAutoIncrement(clsRow* row, bool increment) {
  int32_t column = 0;
  if (row == nullptr || !AutoIncrementColumn(column)) return false;
  if (increment) {
    if (mDefinition.autoIncrementCounter == INT32_MAX) return false;
    ++mDefinition.autoIncrementCounter;
  }
  row->SetInt(column, mDefinition.autoIncrementCounter, 0);
  return true;
}

bool clsRowSet::SetRootAutoIncrement(clsRow* row, bool increment) {
  return GetRoot()->StoreAutoIncrement(row, increment);
}

// Takes bytes for a new row from the running computation's meter; false,
// the row refused as a failed allocation is, when it has no room for them.
// Rows removed one by one keep theirs until Clear: an over-count, never an
// under-count.
bool clsRowSet::HoldRow(int64_t bytes) {
  dovrbase::clsMeter* meter = dovrbase::CurrentMeter();
  if (meter != nullptr && !meter->Hold(bytes)) return false;
  mHeldBytes += bytes;
  return true;
}

clsRowData* clsRowSet::NewRowData() {
  clsRowData* row = MakeRowData();
  if (row != nullptr) AddRowData(row);
  return row;
}

clsRowData* clsRowSet::MakeRowData() {
  // A key counter that is used up refuses the row rather than wrap to keys
  // already given.
  clsRowSet* root = GetRoot();
  int32_t column = 0;
  const bool keyed = root->AutoIncrementColumn(column);
  if (keyed && root->mDefinition.autoIncrementCounter == INT32_MAX) return nullptr;
  if (!HoldRow(kRowBytes + kCellBytes * int64_t{mDefinition.columns.GetCount()})) return nullptr;
  auto* row = dovrbase::NewObject<clsRowData>(this);
  if (row == nullptr) return nullptr;
  // The archive's ids used up, a cell that could not be made, or no room
  // to add the row: no row.
  if ((mArchive != nullptr && row->GetRowId() == 0) ||
      row->FieldCount() != mDefinition.types.GetLength() || !mRows.ReserveAppends(1)) {
    delete row;
    return nullptr;
  }
  if (keyed) row->SetInt(column, root->mDefinition.autoIncrementCounter + 1, 0);
  return row;
}

void clsRowSet::AddRowData(clsRowData* row) {
  clsRowSet* root = GetRoot();
  int32_t column = 0;
  if (root->AutoIncrementColumn(column)) ++root->mDefinition.autoIncrementCounter;
  mCursor = mRows.Add(row);  // into the room MakeRowData made
}

clsRowData* clsRowSet::NewRowDataAtRoot() { return GetRoot()->NewRowData(); }

int32_t clsRowSet::AddRowReference(clsRow* target) {
  if (target == nullptr || !HoldRow(kRowBytes)) return -1;
  auto* reference = dovrbase::NewObject<clsRowReference>(this, target);
  if (reference == nullptr) return -1;
  const int32_t index = mRows.Add(reference);
  if (index < 0) {
    delete reference;
    return -1;
  }
  ++mReferenceCount;
  return index;
}

bool clsRowSet::ApplyMasterLinks(clsRow* row) {
  for (int32_t i = 0; i < mMasterLinks.GetCount(); ++i) {
    const clsMaster* master = mMasterLinks.ItemAt(i);
    if (master == nullptr || row == nullptr) continue;
    const int32_t column = mDefinition.GetColumnIndex(master->ownColumn);
    int32_t value = 0;
    const clsRowSet* source =
        mArchive != nullptr ? mArchive->GetRowSets().ItemAt(master->masterHandle) : nullptr;
    if (source != nullptr) {
      value = source->GetFieldInt(source->mDefinition.GetColumnIndex(master->masterColumn),
                                  kCurrentRow, -1);
    }
    row->SetInt(column, value, 0);
  }
  return true;
}

// ---- Changing rows ----

int32_t clsRowSet::DeleteRow(int32_t row) {
  const int32_t index = row == kCurrentRow ? mCursor : row;
  clsRow* target = mRows.ItemAt(index);
  if (target == nullptr) return 0;
  if (mDefinition.removeRows == 0) return target->SetDeleted(true) ? 1 : 0;
  RemoveRowAt(index);
  return 1;
}

int32_t clsRowSet::CopyRow(int32_t from, int32_t to) {
  clsRow* source = GetRow(from);
  clsRow* target = GetRow(to);
  if (source == nullptr || target == nullptr) return -1;
  // Under a spent meter every copy would be refused: nothing is copied.
  if (dovrbase::MeterSpent()) return -1;
  // The target keeps the key it was given when it was made: the key lives
  // in the row that holds the data, under its own rowset's definition.
  clsRow* data = target->GetDataRow();
  clsRowSet* base = data != nullptr ? data->GetRowSet() : nullptr;
  int32_t column = 0;
  const bool keyed = base != nullptr && base->AutoIncrementColumn(column);
  const int32_t key = keyed ? data->GetInt(column, 0) : 0;
  target->CopyFrom(source, 0, false);
  if (keyed) data->SetInt(column, key, 0);
  return 0;
}

// ---- Reading and writing cells ----

int32_t clsRowSet::ElementIndex(int32_t column, int32_t given) const {
  if (given >= 0) return given;
  const int* entry = mElementIndexes.ItemAt(column);
  return entry != nullptr ? *entry : 0;
}

clsString clsRowSet::GetFieldText(int32_t column, int32_t row) const {
  if (column < 0) return clsString();
  const clsRow* target = GetRow(row);
  return target != nullptr ? target->GetString(column, ElementIndex(column, -1)) : clsString();
}

clsString clsRowSet::GetFieldTextByName(const clsString& columnName) const {
  const int32_t column = mDefinition.GetColumnIndex(columnName);
  return column < 0 ? clsString() : GetFieldText(column, kCurrentRow);
}

int32_t clsRowSet::GetFieldInt(int32_t column, int32_t row, int32_t element) const {
  const clsRow* target = GetRow(row);
  if (target == nullptr) return 0;
  return target->GetInt(column, element < 0 ? ElementIndex(column, -1) : element);
}

int32_t clsRowSet::SetFieldString(int32_t column, const clsString& text) {
  clsRow* target = GetRow(kCurrentRow);
  if (target == nullptr) return -1;
  // Under a spent meter the text may be what a refused buffer left (an
  // empty or an older text): it is not stored.
  if (dovrbase::MeterSpent()) return -1;
  target->SetString(column, text, ElementIndex(column, -1));
  return 0;
}

// ---- The cursor ----

int32_t clsRowSet::MoveNext() {
  if (mCursor == kEnd) return kEnd;
  for (int32_t i = mCursor < 0 ? 0 : mCursor + 1; i < mRows.GetCount(); ++i) {
    if (mRows.ItemAt(i) != nullptr) return mCursor = i;
  }
  return mCursor = kEnd;
}

int32_t clsRowSet::MoveFirst() {
  if (mRows.ItemAt(0) != nullptr) return mCursor = 0;
  mCursor = 0;
  return MoveNext();
}

bool clsRowSet::SetDefinition(const clsTableDef& definition) {
  if (definition.types.GetLength() != definition.columns.GetCount()) return false;
  mDefinition = definition;
  mDefinition.owner = this;
  return true;
}

int32_t clsRowSet::SeekRange(const clsString& lowColumn, const clsString& highColumn,
                             const clsField* value) {
  const int32_t low = mDefinition.GetColumnIndex(lowColumn);
  const int32_t high = mDefinition.GetColumnIndex(highColumn);
  for (int32_t i = 0; i < mRows.GetCount(); ++i) {
    if (!dovrbase::ChargeWork(kCostRowVisited)) break;
    const clsRow* row = mRows.ItemAt(i);
    if (row != nullptr && row->CompareField(low, value) <= 0 &&
        row->CompareField(high, value) >= 0) {
      return mCursor = i;
    }
  }
  return mCursor = kEnd;
}

int32_t clsRowSet::SeekInt(int32_t column, int32_t value) {
  const clsTField<int32_t> cell(value);
  for (int32_t i = 0; i < mRows.GetCount(); ++i) {
    if (!dovrbase::ChargeWork(kCostRowVisited)) break;
    const clsRow* row = mRows.ItemAt(i);
    if (row != nullptr && row->CompareField(column, &cell) == 0) return mCursor = i;
  }
  return mCursor = kEnd;
}

// ---- Rows as variables ----

int32_t clsRowSet::BindRowVariables(const clsString& prefix, int32_t row) {
  const int32_t index = row == kCurrentRow ? mCursor : row;
  return BindRow(prefix, index, mRows.ItemAt(index));
}

int32_t clsRowSet::BindRowVariables(const clsString& prefix, const clsRow* row) {
  const int32_t index = (row != nullptr && GetRow(kCurrentRow) == row) ? mCursor : IndexOf(row);
  return BindRow(prefix, index, row);
}

int32_t clsRowSet::BindRow(const clsString& prefix, int32_t index, const clsRow* row) {
  const int32_t columns = mDefinition.columns.GetCount();
  clsUser* user = mArchive != nullptr ? mArchive->GetCurrentUser() : nullptr;
  if (user == nullptr) return columns;
  clsString full(prefix);
  if (full.GetLength() > 0 && *full.CharAt(full.GetLength() - 1) != '.') full.Append(".", 1);
  // A refused copy would bind a stale value, or under a wrong or empty
  // name: binding stops at the first refusal, checked once the name and
  // the value are made.
  clsFormulaValue value;
  const clsString indexName = full + "$ROW_INDEX";
  if (!value.SetString(clsString().FromInt64(index)) || dovrbase::MeterSpent() ||
      !user->SetVariable(indexName, value)) {
    return columns;
  }
  for (int32_t c = 0; c < columns; ++c) {
    if (!dovrbase::ChargeWork(kCostToken)) break;
    if (GetColumnType(c) == '=') continue;
    // A formula cell reads as the empty text, and reading it would bind
    // this row again: its value is taken as read.
    const clsField* cell = row != nullptr ? row->GetField(c) : nullptr;
    const bool readable =
        cell != nullptr && dynamic_cast<const clsTFormulaField<clsString>*>(cell) == nullptr;
    const clsString name = full + mDefinition.GetColumnName(c);
    if (!value.SetString(readable ? cell->GetString(ElementIndex(c, -1)) : clsString()) ||
        dovrbase::MeterSpent() || !user->SetVariable(name, value)) {
      break;
    }
  }
  return columns;
}

bool clsRowSet::AnyRowMatches(const clsString& formula) {
  clsUser* user = mArchive != nullptr ? mArchive->GetCurrentUser() : nullptr;
  if (user == nullptr) return false;
  const clsString name = GetName();
  for (int32_t i = 0; i < mRows.GetCount(); ++i) {
    if (!dovrbase::ChargeWork(kCostRowVisited)) return false;
    // Rows a delete marked are gone for every reader.
    const clsRow* row = mRows.ItemAt(i);
    if (row == nullptr || row->IsDeleted() || row->IsMarked()) continue;
    BindRowVariables(name, i);
    if (TextToInt(user->ComputeText(formula, true)) != 0) return true;
  }
  return false;
}

bool clsRowSet::FindRows(const clsString& columnName, const clsStrings& values, clsCInts& foundIds,
                         uint32_t mode) {
  foundIds.DeleteAll();
  int32_t column = -1;
  if (columnName.GetLength() > 0) {
    column = mDefinition.GetColumnIndex(columnName);
    if (column < 0) return false;
  }
  if (mRows.GetCount() == 0) return false;
  for (int32_t v = 0; v < values.GetCount(); ++v) {
    const clsString* item = values.ItemAt(v);
    const clsString value = item != nullptr ? *item : clsString();
    bool found = false;
    for (int32_t i = 0; i < mRows.GetCount() && !found; ++i) {
      if (!dovrbase::ChargeWork(kCostRowVisited)) return false;
      const clsRow* row = mRows.ItemAt(i);
      if (row == nullptr || row->IsDeleted() || row->IsMarked()) continue;
      if (column >= 0) {
        const clsString text = row->GetString(column, ElementIndex(column, -1));
        found = value.CompareEx(CStr(text), mode, text.GetLength()) != 0;
      } else {
        for (int32_t c = 0; c < row->FieldCount() && !found; ++c) {
          const clsString text = row->GetString(c, ElementIndex(c, -1));
          found = text.CompareEx(CStr(value), mode, value.GetLength()) != 0;
        }
      }
      if (found && foundIds.AddValues(static_cast<int>(row->GetRowId()), 1) < 0) return false;
    }
    if (!found) return false;
  }
  return true;
}

void clsRowSet::BuildLinkedFields() {
  mLinkedFields.Clear(true);
  const clsString text = GetRootLinkList() + "," + mExtraLinkText;
  int32_t position = 0;
  while (position >= 0 && dovrbase::ChargeWork(kCostToken)) {
    const clsString item = text.GetToken(',', position);
    if (item.GetLength() == 0) continue;
    auto* field = dovrbase::NewObject<clsLinkedField>(this, item);
    if (field == nullptr) continue;
    if (mLinkedFields.Set(field->name, field) < 0) delete field;
  }
}

// ---- Order ----

int clsRowSet::CompareRowsByKeys(const clsRow* a, const clsRow* b) const {
  if (a == nullptr && b == nullptr) return 0;
  for (int32_t i = 0; i < mOrderKeys.GetCount(); ++i) {
    const int* key = mOrderKeys.ItemAt(i);
    if (key == nullptr || *key == 0) continue;
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    const int32_t column = *key > 0 ? *key - 1 : -*key - 1;
    int order = a->CompareFieldWith(column, b, column);
    if (*key < 0) order = -order;
    if (order != 0) return order;
  }
  return 0;
}

int clsRowSet::SortCompare(const void* a, const void* b) {
  const clsRow* rowA = *static_cast<const clsRow* const*>(a);
  const clsRow* rowB = *static_cast<const clsRow* const*>(b);
  if (rowA == rowB) return 0;
  const clsRowSet* rowset = rowA != nullptr ? rowA->GetRowSet() : rowB->GetRowSet();
  return rowset != nullptr ? rowset->CompareRowsByKeys(rowA, rowB) : 0;
}

}  // namespace velmora
