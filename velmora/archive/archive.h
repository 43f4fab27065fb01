// clsArchivio: the in-memory database. It owns every table and open query
// result (its rowset list, whose indexes are the rowset handles) and its
// users. Each user is a clsUser, a formula interpreter bound to the
// archive with its own variable scopes. An archive always has two users:
// the master user (the first) and the current user (the second), on whose
// interpreter statements and formulas run.
//
// This is the frame every parser needs: users, the current user, the
// rowset list and LoadVariables. The system tables, the handle API, the
// SQL dialect and the archive file are built on it by their own units.
//
// Thread safety: an archive, its users and rowsets are used by one thread
// at a time; it takes no locks.

#ifndef VELMORA_ARCHIVE_ARCHIVE_H_
#define VELMORA_ARCHIVE_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "dovrbase/collection.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/vcollection.h"
#include "velmora/archive/hvodbc/odbc.h"
#include "dovrbase/string_list.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/sql/refusal.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/parser.h"

namespace velmora {

class clsArchivio;
struct clsBlob;

// The handles a user opened and has not closed, in the order they were
// opened. Adding, finding and taking off a handle cost O(1) (amortised): a
// handle taken off leaves a hole in the order, and the holes are closed up
// once they are as many as the handles held.
class clsOpenHandles {
 public:
  clsOpenHandles() = default;
  clsOpenHandles(const clsOpenHandles&) = delete;
  clsOpenHandles& operator=(const clsOpenHandles&) = delete;

  // Appends handle (one already held stays where it is); false, nothing
  // changed, when memory runs out.
  bool Add(int32_t handle);
  bool Contains(int32_t handle) const { return mAt.count(handle) != 0; }
  // Takes handle off; false when it is not held.
  bool Remove(int32_t handle);
  // Takes off the handle opened last and returns it; -1 when none is held.
  int32_t TakeLast();
  int32_t GetCount() const { return static_cast<int32_t>(mAt.size()); }

 private:
  // Drops the holes at the end of the order.
  void TrimHoles();

  std::vector<int32_t> mOrder;                 // -1: a hole
  std::unordered_map<int32_t, size_t> mAt;     // handle -> index in mOrder
};

// A user of an archive: an interpreter bound to it.
class clsUser : public clsParser {
 public:
  clsUser(clsArchivio* archive, uint32_t index);
  ~clsUser() override;

  clsArchivio* GetArchivio() const { return mArchivio; }
  uint32_t GetIndex() const { return mIndex; }
  // Table names and their rowsets (not owned).
  dovrbase::clsCollection<clsRowSet>& GetTables() { return mTables; }
  // The handles this user opened and has not closed.
  clsOpenHandles& GetOpenHandles() { return mOpenHandles; }
  // Closes every handle of the open-handle list, each taken off the list
  // before its rowset goes (handles.cpp).
  void CloseHandles();

 private:
  clsArchivio* mArchivio;
  uint32_t mIndex;
  dovrbase::clsCollection<clsRowSet> mTables{false};
  clsOpenHandles mOpenHandles;
  clsStrings mStrings;
};

class clsArchivio {
 public:
  // Closed results whose slots inside the rowset list wait before the
  // oldest is handed out again: the list stays within this many slots of
  // the rowsets alive however often results are opened and closed, and a
  // handle kept after its close names no other result for as long as
  // that many others close after it.
  static constexpr size_t kFreedSlotsWaiting = 64;

  // Seeds the C random generator with the time, draws the archive id,
  // starts the row-id counter at 1, makes the master and current users and
  // the system tables. Made where no meter runs, so that an allocation that
  // fails there is seen by no one else: every part is checked, and
  // IsWhole tells whether all were made.
  clsArchivio();
  // Frees and never allocates: no memory is needed to end an archive, its
  // users, handles and rowsets.
  virtual ~clsArchivio();

  // Whether the constructor made the archive whole: its id text, both
  // users (each whole, with its variables) and every system table as its
  // row describes it, with its default rows. An archive that is not whole
  // is not to be used, only destroyed.
  bool IsWhole() const { return mWhole != 0; }

  // ---- Blob files (blob.cpp) ----
  // The blob of blob.blobId, described by the current row of table (its
  // CryptCode column chooses the encryption), written whole to its file
  // through a new file moved into place. False, any old file kept, when
  // the file cannot be written, or its name, key or bytes cannot be made.
  // blob is left as it was.
  virtual bool WriteBlob(clsRowSet* table, clsBlob& blob);
  // blob.data becomes the file of blob.blobId, decrypted as the current
  // row of table says. False, data emptied, when the file cannot be read
  // or its name or key cannot be made.
  virtual bool ReadBlob(clsRowSet* table, clsBlob& blob);
  // Removes the file of the blob in table's current row (column idBlob),
  // then deletes that row. False, nothing changed, without a current row,
  // when the file's name cannot be made or the file cannot be removed.
  virtual bool DeleteBlob(clsRowSet* table);

  clsArchivio(const clsArchivio&) = delete;
  clsArchivio& operator=(const clsArchivio&) = delete;

  // Deletes every user, then makes the master user and the current user.
  // Returns 1, or 0 when either could not be made whole (the archive then
  // has fewer than two users).
  int ResetUsers();
  // A new user, which becomes the current user and gets the archive's
  // variables. Returns its index, or -1, the current user as it was, when
  // none could be made whole (clsParser::IsWhole) with its variables.
  int32_t NewUser();
  // Fills the global scope of the current user: the texts CR, LF, CRLF,
  // TAB and NULL, then the rows of ZSYSVARS (once the system tables
  // exist). False without a current user or its global scope, and when a
  // variable could not be set (it then keeps its old value or stays
  // absent; a running meter is spent).
  bool LoadVariables();

  clsUser* GetCurrentUser() const { return mCurrentUser; }
  clsUser* GetMasterUser() const { return mMasterUser; }
  int32_t GetUserCount() const { return mUsers.GetCount(); }
  clsUser* GetUser(int32_t index) const { return mUsers.ItemAt(index); }

  // Every table and open result; the index is the rowset handle.
  dovrbase::clsPCollection<clsRowSet>& GetRowSets() { return mRowSets; }
  uint32_t GetArchiveId() const { return mArchiveId; }
  const clsString& GetArchiveIdText() const { return mArchiveIdText; }
  // Hands out the next row or rowset id; 0 once the last id (0xFFFFFFFF)
  // has been handed out: ids never wrap to numbers already in use.
  uint32_t NextRowId() { return mRowIdCounter == UINT32_MAX ? 0 : ++mRowIdCounter; }
  // Raises the counter to id when id is larger, so that an id read from a
  // file is never handed out again.
  void RaiseRowId(uint32_t id) {
    if (id > mRowIdCounter) mRowIdCounter = id;
  }
  uint32_t GetRowIdCounter() const { return mRowIdCounter; }
  bool IsModified() const { return mModified != 0; }
  void SetModified(bool modified) { mModified = modified ? 1 : 0; }

  // ---- Archive file (archive_file.cpp) ----
  // Keeps fileName (when not empty) and writes the archive to it. The
  // whole file goes to a new file beside it first; only when every write
  // and the close succeeded is an existing file moved to its numbered
  // backup name (the first of the series that nothing has) and the new one
  // moved into place. No other file is replaced or removed. False, every
  // file left as it was, when there is no file name or any step fails,
  // among them a name or the archive's bytes that could not be made whole
  // for want of memory (fileName is then not kept).
  bool SaveAs(const clsString& fileName);
  // Header, value table and one entry per table of the master user's
  // dictionary. 1, or 0 for a null stream, when a write failed or a part
  // could not be made.
  int Write(FILE* stream);
  const clsString& GetFileName() const { return mFileName; }
  int32_t GetFormatVersion() const { return mFormatVersion; }
  int32_t GetBackupSeries() const { return mBackupSeries; }
  uint32_t GetSaveWord() const { return mSaveWord; }
  uint32_t GetTableStringKey() const { return mTableStringKey; }
  // Paged 32-bit values written into the archive file; empty unless filled.
  dovrbase::clsTArray<unsigned int>& GetValueTable() { return mValueTable; }

  // ---- Blob folder and data sources ----
  // The name of the file of a blob: the blob folder joined with the
  // archive id text, "_", the blob id as 8 hexadecimal digits and ".blb";
  // empty when it could not be made whole.
  clsString GetBlobFileName(uint32_t blobId) const;
  // Folder of the blob files; empty is the current directory.
  const clsString& GetBlobFolder() const { return mBlobFolder; }
  void SetBlobFolder(const clsString& folder) { mBlobFolder = folder; }
  // Connection records of the ODBC classes, keyed by name; nothing in this
  // system fills it, a caller may.
  dovrbase::clsCollection<hvodbc::clsOdbcDatabase>& GetOdbcDatabases() { return mOdbcDatabases; }
  // ---- Tables (handles.cpp) ----
  // The rowset named name (ignoring case) in the current user's
  // dictionary, then in the master user's; null for a name that is empty
  // once its CR characters are removed.
  clsRowSet* FindTable(const clsString& name);
  // Appends the non-empty table names of user's dictionary; the count of
  // names afterwards.
  int32_t GetUserTableNames(clsUser* user, clsStrings& names);
  // The names of the current user's and the master user's tables.
  int32_t GetTableNames(clsStrings& names);
  // For every table whose rows match every value (FindRows with mode in
  // columnName, or in any column when it is empty): its name into
  // tableNames, then the count of ids and the ids into ids. Returns the
  // number of table names.
  int32_t SearchTables(const clsString& columnName, const clsStrings& values,
                       clsStrings& tableNames, clsCInts& ids, uint32_t mode);
  // A new table of the definition, entered in the master user's
  // dictionary. False, nothing created, when the name is empty or exists
  // (ignoring case) or the definition's letters and names differ in number.
  bool CreateTable(const clsTableDef& definition);
  // Enters rowset (taken over) under name in the master user's dictionary
  // and the rowset list; its handle, or -1 (the rowset is then deleted).
  int32_t AddNamedRowSet(const clsString& name, clsRowSet* rowset);
  // The data-source record of that name in the ODBC database list, or
  // null. Statements on linked tables fail either way: without a record,
  // or refused by it.
  hvodbc::clsOdbcDatabase* FindOdbcDatabase(const clsString& name) const;

  // ---- Handles (handles.cpp) ----
  // Runs statement in a new result on the current user, inside a scope
  // of its own; the result's handle, recorded in the user's open-handle
  // list, or -1 (nothing left behind). An empty statement gives an empty
  // result. firstOnly asks for a single row. The handle is a new number
  // at the end of the list, or, once kFreedSlotsWaiting closed results
  // have left their slots inside the list, the slot freed longest ago.
  // A clsOpenResult (open_result.h) pairs it with CloseRowSet for a block.
  int32_t OpenRowSet(const clsString& statement, const clsString& name, bool firstOnly);
  // Closes a result opened by OpenRowSet: taken off the open-handle list
  // of the user that opened it, then deleted. 0 (nothing closed) for a
  // bad handle, a table, or a result that another rowset reads from (its
  // reader count, so the cost does not grow with the rowset list).
  int32_t CloseRowSet(int32_t handle);
  // Why the last statement that OpenRowSet ran was refused (kNone when it
  // succeeded): its result's cause, or the archive's own when no result
  // could be made or kept. A statement run inside another (for a join's
  // table, by a formula) sets it too, until the outer one ends.
  SqlRefusal GetLastRefusal() const { return mLastRefusal; }
  // OpenRowSet and CloseRowSet; true when the statement succeeded.
  bool Exec(const clsString& statement);
  // The integer in column 0 of row 0 of the statement's result; 0 when it
  // fails or finds no row.
  int32_t QueryInt(const clsString& statement);
  clsString GetFieldText(int32_t handle, int32_t column);
  clsString GetFieldTextEx(int32_t handle, int32_t unused, int32_t column);
  clsString GetFieldTextByName(int32_t handle, const clsString& columnName);
  clsString GetFieldTextByNameEx(int32_t handle, int32_t unused, const clsString& columnName);
  int32_t GetRecordCount(int32_t handle);
  int32_t GetFieldInt(int32_t handle, const clsString& columnName);
  bool IsEOF(int32_t handle);
  int32_t MoveNext(int32_t handle);
  int32_t MoveTo(int32_t handle, int32_t row);
  int32_t MoveFirst(int32_t handle);
  int32_t GetFieldIndex(int32_t handle, const clsString& columnName);
  // A new row copied from source row (-3: the cursor); its index or -1.
  // A copy the meter cuts short leaves no new row but a deleted one.
  int32_t AddRow(int32_t handle, int32_t sourceRow);
  // The rowset behind a handle, or null for a bad one.
  clsRowSet* GetRowSet(int32_t handle) const { return mRowSets.ItemAt(handle); }
  // insert into table(columns) values(values); Exec's result.
  bool Insert(const clsString& table, const clsString& columns, const clsString& values);
  // A row of ZSYSFOLDERS with the name quoted, the code and the parent.
  bool AddFolder(const clsString& name, int32_t code, int32_t parent);

  // ---- System tables, variables and log (system_tables.cpp) ----
  // The 17 system tables, and the default rows of those newly created.
  // True when every one is there afterwards, each one created here made
  // as its row describes it and holding its default rows; false when any
  // could not be made whole.
  bool CreateSystemTables();
  // The folder path of a table ("Tables.System"); empty for an unknown
  // table. A cycle of Parent links ends the walk.
  clsString GetTableFolder(const clsString& tableName);
  // Appends line to the log (at most 101 lines, the oldest dropped) and
  // rewrites "velmora_log.txt" with the whole log.
  void Log(const clsString& line);
  const dovrbase::clsCStrings& GetLogLines() const { return mLogLines; }
  // Bit 0: log every statement opened; bit 1: log every formula computed.
  uint32_t GetLogFlags() const { return mLogFlags; }
  void SetLogFlags(uint32_t flags) { mLogFlags = flags; }

 private:
  friend class clsUser;

  // The rows of ZSYSVARS (Name, Value) as text variables of scope; true,
  // nothing set, when the table does not exist. False when the rows could
  // not be read or a variable not set.
  bool LoadTableVariables(clsVariabili* scope);
  // Deletes the rowset of handle and nulls its slot; trailing null slots
  // are dropped so that the last numbers are handed out again, and a slot
  // inside the list joins the freed slots.
  void ReleaseRowSet(int32_t handle);
  // Enters a result in the rowset list (OpenRowSet's rule); its handle, or
  // -1.
  int32_t AddResult(clsRowSet* result);
  // Closes the handles of every user (all of them still alive).
  void CloseUserHandles();

  dovrbase::clsCStrings mLogLines;
  uint32_t mLogFlags = 0;

  dovrbase::clsPCollection<clsRowSet> mRowSets{true};
  SqlRefusal mLastRefusal = SqlRefusal::kNone;
  // Slots freed inside the rowset list, oldest first from mFreedHead; a
  // slot that has left the list's end since, or been filled, is passed
  // over. A vector read from a head rather than a deque, which allocates
  // when it is made: an archive is made without an allocation that throws.
  std::vector<int32_t> mFreedSlots;
  size_t mFreedHead = 0;
  // Set while the archive is destroyed: freed slots are not remembered.
  uint8_t mEnding = 0;
  uint8_t mWhole = 0;
  uint32_t mArchiveId = 0;
  clsString mArchiveIdText;
  uint32_t mRowIdCounter = 1;
  clsUser* mMasterUser = nullptr;
  dovrbase::clsCollection<clsUser> mUsers{true};
  uint8_t mModified = 0;
  clsUser* mCurrentUser = nullptr;

  int32_t mFormatVersion = 33;
  uint32_t mSecondHeaderWord = 0;
  int32_t mBackupSeries = 0;
  dovrbase::clsTArray<unsigned int> mValueTable;
  clsString mBlobFolder;
  dovrbase::clsCollection<hvodbc::clsOdbcDatabase> mOdbcDatabases{true};
  clsString mFileName;
  uint32_t mSaveWord = 0;
  uint32_t mTableStringKey = 0;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_ARCHIVE_H_
