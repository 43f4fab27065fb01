// The archive's table lookup and its rowset handle API: a handle is an
// index into the rowset list; -1 means failure.

#include <new>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/open_result.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/archive/sql/sql.h"

namespace velmora {

namespace {

// Whether name is empty once its CR characters are removed.
bool OnlyCarriageReturns(const clsString& name) {
  // The loop looks at every byte, so an empty name also answers true and is treated as no name at
  // all.
  for (int32_t i = 0; i < name.GetLength(); ++i) {
    if (name.GetBuffer()[i] != '\r') return false;
  }
  return true;
}

// The dictionary is sorted before any lookup that finds it unsorted, since the index comes from
// FindIndex by name; FindTable takes a null result here as absent.
clsRowSet* Lookup(dovrbase::clsCollection<clsRowSet>& dictionary, const clsString& name) {
  if (!dictionary.IsSorted()) dictionary.Sort();
  return dictionary.ItemAt(dictionary.FindIndex(name));
}

}  // namespace

// ---- Open handles ----

bool clsOpenHandles::Add(int32_t handle) {
  // mOrder keeps the handles in the order they were added, and mAt maps each handle to its
  // position in mOrder. A handle already present succeeds without a second entry.
  if (Contains(handle)) return true;
  try {
    mOrder.push_back(handle);
  } catch (const std::bad_alloc&) {
    // When the push fails, neither container has changed, so false leaves the list as it was.
    dovrbase::AllocationFailed();
    return false;
  }
  try {
    mAt.emplace(handle, mOrder.size() - 1);
  } catch (const std::bad_alloc&) {
    // The push just made is undone, so mOrder and mAt keep holding the same handles.
    dovrbase::AllocationFailed();
    mOrder.pop_back();
    return false;
  }
  return true;
}

bool clsOpenHandles::Remove(int32_t handle) {
  const auto at = mAt.find(handle);
  if (at == mAt.end()) return false;
  // The entry becomes a hole (-1) instead of being erased, so the positions mAt holds for the
  // other handles stay right.
  mOrder[at->second] = -1;
  mAt.erase(at);
  // Trailing holes are dropped at once, so the back of mOrder is always a live handle, which
  // TakeLast relies on.
  TrimHoles();
  // Example: with [4,-1,-1,9,-1,-1,2] and three live handles, 7 > 6 compacts it to [4,9,2], and
  // mAt becomes 4→0, 9→1, 2→2.
  if (mOrder.size() > 2 * mAt.size()) {
    // More holes than handles: close them up, a pass that the Removes
    // which made the holes have paid for.
    size_t kept = 0;
    // The rewrite is in place: kept never passes the entry being read, so no unread entry is
    // overwritten.
    for (const int32_t entry : mOrder) {
      if (entry < 0) continue;
      mAt[entry] = kept;
      mOrder[kept++] = entry;
    }
    mOrder.resize(kept);
  }
  return true;
}

int32_t clsOpenHandles::TakeLast() {
  // Because of TrimHoles, a non-empty mOrder ends in a live handle, so -1 here means only that the
  // list is empty.
  if (mOrder.empty()) return -1;
  const int32_t handle = mOrder.back();
  mOrder.pop_back();
  mAt.erase(handle);
  TrimHoles();
  return handle;
}

void clsOpenHandles::TrimHoles() {
  while (!mOrder.empty() && mOrder.back() < 0) mOrder.pop_back();
}

// ---- Users ----

void clsUser::CloseHandles() {
  // Each handle leaves the list before its rowset goes, so the list is
  // never walked while it changes.
  for (int32_t handle = mOpenHandles.TakeLast(); handle >= 0; handle = mOpenHandles.TakeLast()) {
    // Without an archive, the handles only leave the list and no rowset is released.
    if (mArchivio != nullptr) mArchivio->ReleaseRowSet(handle);
  }
}

void clsArchivio::CloseUserHandles() {
  for (int32_t u = 0; u < mUsers.GetCount(); ++u) {
    clsUser* user = mUsers.ItemAt(u);
    if (user != nullptr) user->CloseHandles();
  }
}

// ---- Tables ----

clsRowSet* clsArchivio::FindTable(const clsString& name) {
  // An empty copy may be one that could not be made: the name itself is
  // looked at then, as a table taken for absent would be made again.
  if (name.Replace(clsString("\r"), clsString()).GetLength() == 0 && OnlyCarriageReturns(name)) {
    // Reached only when the copy without CRs is empty and the name itself holds nothing but CRs.
    // An empty copy of a name with other characters still goes to the lookup.
    return nullptr;
  }
  if (mCurrentUser == nullptr) return nullptr;
  // The current user's tables are searched first. The master user's tables are searched only when
  // the current user has no such table and is a different user.
  clsRowSet* table = Lookup(mCurrentUser->GetTables(), name);
  if (table == nullptr && mMasterUser != nullptr && mMasterUser != mCurrentUser) {
    table = Lookup(mMasterUser->GetTables(), name);
  }
  return table;
}

// Names are added to whatever names already holds, and tables with empty names are skipped. The
// count returned is of the whole list, earlier entries included.
int32_t clsArchivio::GetUserTableNames(clsUser* user, clsStrings& names) {
  if (user != nullptr) {
    dovrbase::clsCollection<clsRowSet>& tables = user->GetTables();
    for (int32_t i = 0; i < tables.GetCount(); ++i) {
      const clsRowSet* table = tables.ItemAt(i);
      if (table == nullptr) continue;
      const clsString name = table->GetName();
      if (name.GetLength() > 0) names.Set(name, name, false);
    }
  }
  return names.GetCount();
}

int32_t clsArchivio::GetTableNames(clsStrings& names) {
  const int32_t r = mCurrentUser != nullptr ? GetUserTableNames(mCurrentUser, names) : 0;
  // When the current user is the master user, its tables are listed once only.
  if (mMasterUser == mCurrentUser) return r;
  return r + GetUserTableNames(mMasterUser, names);
}

// Only the master user's tables are searched. For each table with hits, ids gets the hit count and
// then the row ids: rows 3 and 7 add 2, 3, 7.
int32_t clsArchivio::SearchTables(const clsString& columnName, const clsStrings& values,
                                  clsStrings& tableNames, clsCInts& ids, uint32_t mode) {
  if (mMasterUser != nullptr) {
    dovrbase::clsCollection<clsRowSet>& tables = mMasterUser->GetTables();
    for (int32_t i = 0; i < tables.GetCount(); ++i) {
      clsRowSet* table = tables.ItemAt(i);
      if (table == nullptr) continue;
      clsCInts found;
      // A table whose FindRows fails or finds nothing adds neither a name nor ids.
      if (!table->FindRows(columnName, values, found, mode) || found.GetCount() == 0) continue;
      const clsString name = table->GetName();
      tableNames.Set(name, name, false);
      ids.AddValues(found.GetCount(), 1);
      for (int32_t f = 0; f < found.GetCount(); ++f) ids.AddValues(*found.ItemAt(f), 1);
    }
  }
  return tableNames.GetCount();
}

bool clsArchivio::CreateTable(const clsTableDef& definition) {
  // The archive is marked modified even when the table is refused.
  mModified = 1;
  if (FindTable(definition.name) != nullptr || mMasterUser == nullptr) return false;
  // A definition refused by its own Init is empty: a table without a name
  // could never be found.
  if (definition.name.GetLength() == 0 ||
      definition.types.GetLength() != definition.columns.GetCount()) {
    // Also refused when the type letters do not give exactly one letter per column.
    return false;
  }
  auto* table = dovrbase::NewObject<clsRowSet>(this);
  if (table == nullptr) return false;
  // When AddNamedRowSet cannot add the table, it deletes the table itself.
  if (!table->SetDefinition(definition) || AddNamedRowSet(definition.name, table) < 0) {
    return false;
  }
  return true;
}

// Takes ownership of rowset. It is either in both the master user's dictionary and mRowSets, or it
// is deleted. The handle is its index in mRowSets. mMasterUser must be set.
int32_t clsArchivio::AddNamedRowSet(const clsString& name, clsRowSet* rowset) {
  if (rowset == nullptr) return -1;
  dovrbase::clsCollection<clsRowSet>& tables = mMasterUser->GetTables();
  const int32_t entry = tables.Add(name, rowset, true);
  const int32_t handle = entry >= 0 ? mRowSets.Add(rowset) : -1;
  if (handle < 0) {
    // The dictionary entry is taken back when no handle could be had, so no name is left leading
    // to the deleted rowset.
    if (entry >= 0) tables.Remove(entry, true, true, false);
    delete rowset;
    return -1;
  }
  return handle;
}

hvodbc::clsOdbcDatabase* clsArchivio::FindOdbcDatabase(const clsString& name) const {
  if (name.GetLength() == 0) return nullptr;
  return mOdbcDatabases.ItemAt(mOdbcDatabases.FindIndex(name));
}

// ---- Handles ----

int32_t clsArchivio::OpenRowSet(const clsString& statement, const clsString& /*name*/,
                                bool firstOnly) {
  // Bit 1 of mLogFlags logs every statement before it runs.
  if ((mLogFlags & 1) != 0) Log(statement);
  clsUser* user = mCurrentUser;
  // Reset on each call, so mLastRefusal describes only this statement.
  mLastRefusal = SqlRefusal::kNone;
  if (user == nullptr) {
    mLastRefusal = SqlRefusal::kNoUser;
    return -1;
  }
  auto* result = dovrbase::NewObject<clsSql>(this);
  if (result == nullptr) {
    mLastRefusal = SqlRefusal::kOutOfMemory;
    return -1;
  }
  // The statement's scope goes, and with it any scope it left open.
  const clsScopeFrame frame(*user);
  int32_t handle = -1;
  // An empty statement is not executed, yet it still yields a result and a handle.
  bool done = statement.GetLength() == 0;
  if (!done) {
    // A statement that runs out of memory fails like any other.
    try {
      done = result->Execute(statement, clsString(), firstOnly) >= 0;
      // The result's refusal is copied whether Execute succeeded or not.
      mLastRefusal = result->GetRefusal();
    } catch (...) {
      dovrbase::AllocationFailed();
      done = false;
      mLastRefusal = SqlRefusal::kOutOfMemory;
    }
  }
  if (done) {
    result->GetDefinition().name = clsString();
    // When AddResult fails, the result is deleted here. When the user's list cannot take the
    // handle, ReleaseRowSet deletes the result and frees its slot.
    handle = AddResult(result);
    if (handle < 0) {
      delete result;
    } else {
      result->SetHandle(handle);
      if (!user->GetOpenHandles().Add(handle)) {
        ReleaseRowSet(handle);
        handle = -1;
      }
    }
    // Any failure to give the result a handle is reported as out of memory.
    if (handle < 0) mLastRefusal = SqlRefusal::kOutOfMemory;
  } else {
    delete result;
  }
  return handle;
}

int32_t clsArchivio::AddResult(clsRowSet* result) {
  int32_t handle = -1;
  // Freed slots are reused only while at least kFreedSlotsWaiting are waiting. A slot that PutAt
  // refuses is used up anyway, and the next one is tried.
  while (handle < 0 && mFreedSlots.size() - mFreedHead >= kFreedSlotsWaiting) {
    const int32_t slot = mFreedSlots[mFreedHead++];
    if (mRowSets.PutAt(slot, result)) handle = slot;
  }
  // The slots taken leave the front once they are as many as those
  // waiting: a move of the rest that the takes have paid for.
  if (mFreedHead > 0 && 2 * mFreedHead >= mFreedSlots.size()) {
    mFreedSlots.erase(mFreedSlots.begin(),
                      mFreedSlots.begin() + static_cast<ptrdiff_t>(mFreedHead));
    mFreedHead = 0;
  }
  // No slot was reused, so the result goes to a new slot at the end of the list.
  return handle >= 0 ? handle : mRowSets.Add(result);
}

void clsArchivio::ReleaseRowSet(int32_t handle) {
  if (mRowSets.ItemAt(handle) == nullptr) return;
  mRowSets.DeleteAt(handle);
  // A handle outside the list after DeleteAt, or any handle while mEnding is set, is not kept for
  // reuse.
  if (handle >= mRowSets.GetCount() || mEnding != 0) return;
  // A slot that cannot be remembered stays empty.
  try {
    mFreedSlots.push_back(handle);
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
  }
}

int32_t clsArchivio::CloseRowSet(int32_t handle) {
  clsRowSet* rowset = mRowSets.ItemAt(handle);
  // The answer is 1 only when a rowset was closed. An unknown handle, a table, or a result still
  // being read all answer 0.
  if (rowset == nullptr) return 0;
  // Only results are closed, through the list of the user that opened
  // them; tables stay with the dictionary that names them.
  for (int32_t u = 0; u < mUsers.GetCount(); ++u) {
    clsUser* user = mUsers.ItemAt(u);
    if (user == nullptr || !user->GetOpenHandles().Contains(handle)) continue;
    // A result that another rowset reads from stays until that one goes.
    if (rowset->GetReaderCount() > 0) return 0;
    // The handle leaves the user's list before its rowset is released, so the list never names a
    // deleted rowset.
    user->GetOpenHandles().Remove(handle);
    ReleaseRowSet(handle);
    return 1;
  }
  return 0;
}

bool clsArchivio::Exec(const clsString& statement) {
  mModified = 1;
  // True when the statement yielded a valid result.
  return clsOpenResult(this, statement, false).valid();
}

// Answers the first column of the first row. It answers 0 when there is no valid result or no row,
// which cannot be told apart from a stored 0.
int32_t clsArchivio::QueryInt(const clsString& statement) {
  const clsOpenResult result(this, statement, true);
  if (!result.valid()) return 0;
  clsRowSet* rowset = mRowSets.ItemAt(result.get());
  const clsRow* row = rowset->GetRow(0);
  return row != nullptr ? row->GetInt(0, rowset->ElementIndex(0, -1)) : 0;
}

clsString clsArchivio::GetFieldText(int32_t handle, int32_t column) {
  const clsRowSet* rowset = mRowSets.ItemAt(handle);
  return rowset != nullptr ? rowset->GetFieldText(column, clsRowSet::kCurrentRow) : clsString();
}

// The middle argument is ignored, so this answers as GetFieldText.
clsString clsArchivio::GetFieldTextEx(int32_t handle, int32_t /*unused*/, int32_t column) {
  return GetFieldText(handle, column);
}

clsString clsArchivio::GetFieldTextByName(int32_t handle, const clsString& columnName) {
  const clsRowSet* rowset = mRowSets.ItemAt(handle);
  return rowset != nullptr ? rowset->GetFieldTextByName(columnName) : clsString();
}

clsString clsArchivio::GetFieldTextByNameEx(int32_t handle, int32_t /*unused*/,
                                            const clsString& columnName) {
  return GetFieldTextByName(handle, columnName);
}

int32_t clsArchivio::GetRecordCount(int32_t handle) {
  const clsRowSet* rowset = mRowSets.ItemAt(handle);
  // -1 tells an unknown handle apart from a rowset with 0 rows.
  return rowset != nullptr ? rowset->GetRowCount() : -1;
}

int32_t clsArchivio::GetFieldInt(int32_t handle, const clsString& columnName) {
  const clsRowSet* rowset = mRowSets.ItemAt(handle);
  if (rowset == nullptr) return 0;
  const int32_t column = rowset->GetDefinition().GetColumnIndex(columnName);
  if (column < 0) return 0;
  // 0 for an unknown handle or column, as for a stored 0.
  return rowset->GetFieldInt(column, clsRowSet::kCurrentRow, -1);
}

bool clsArchivio::IsEOF(int32_t handle) {
  const clsRowSet* rowset = mRowSets.ItemAt(handle);
  // An unknown handle reads as at the end, so a loop that runs until EOF stops at once.
  return rowset == nullptr || rowset->IsEOF();
}

int32_t clsArchivio::MoveNext(int32_t handle) {
  clsRowSet* rowset = mRowSets.ItemAt(handle);
  return rowset != nullptr ? rowset->MoveNext() : -1;
}

int32_t clsArchivio::MoveFirst(int32_t handle) {
  clsRowSet* rowset = mRowSets.ItemAt(handle);
  return rowset != nullptr ? rowset->MoveFirst() : -1;
}

int32_t clsArchivio::MoveTo(int32_t handle, int32_t row) {
  clsRowSet* rowset = mRowSets.ItemAt(handle);
  if (rowset == nullptr) return -1;
  if (row == clsRowSet::kBeforeFirst || row == clsRowSet::kEnd) {
    rowset->SetCursor(row);
    return row;
  }
  // kCurrentRow resolves to the cursor. Any other value is taken as a row index, which must exist
  // and hold a row.
  const int32_t index = row == clsRowSet::kCurrentRow ? rowset->GetCursor() : row;
  if (index >= 0 && index < rowset->GetRowCount() && rowset->GetRow(index) != nullptr) {
    rowset->SetCursor(index);
    return index;
  }
  // Off the rows, a negative request goes before the first row, and any other to the end. With 5
  // rows, MoveTo(7) answers kEnd.
  const int32_t cursor = row < 0 ? clsRowSet::kBeforeFirst : clsRowSet::kEnd;
  rowset->SetCursor(cursor);
  return cursor;
}

int32_t clsArchivio::GetFieldIndex(int32_t handle, const clsString& columnName) {
  const clsRowSet* rowset = mRowSets.ItemAt(handle);
  return rowset != nullptr ? rowset->GetDefinition().GetColumnIndex(columnName) : -1;
}

int32_t clsArchivio::AddRow(int32_t handle, int32_t sourceRow) {
  clsRowSet* rowset = mRowSets.ItemAt(handle);
  if (rowset == nullptr) return -1;
  // The source row is the cursor's row when kCurrentRow is passed.
  const int32_t source = sourceRow == clsRowSet::kCurrentRow ? rowset->GetCursor() : sourceRow;
  const int32_t index = rowset->AddNew();
  if (index < 0) return -1;
  rowset->CopyRow(source, index);
  // A copy the meter cut short is no copy: its row is deleted again.
  if (dovrbase::MeterSpent()) {
    rowset->DeleteRow(index);
    return -1;
  }
  return index;
}

bool clsArchivio::Insert(const clsString& table, const clsString& columns,
                         const clsString& values) {
  mModified = 1;
  // The statement comes from InsertText and runs through Exec, so the answer is Exec's.
  return Exec(InsertText(table, columns, values));
}

bool clsArchivio::AddFolder(const clsString& name, int32_t code, int32_t parent) {
  mModified = 1;
  clsString values = name.Quote('\'');
  // The values are the name quoted with single quotes, then the code and the parent in decimal:
  // code 3 and parent 0 end the text with ",3,0".
  values = values + "," + clsString().FromInt64(code) + "," + clsString().FromInt64(parent);
  return Insert(clsString("ZSYSFOLDERS"), clsString("Name,Code,Parent"), values);
}

}  // namespace velmora
