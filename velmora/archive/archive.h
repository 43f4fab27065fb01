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

#include <cstdint>
#include <cstdio>

#include "dovrbase/collection.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/vcollection.h"
#include "velmora/archive/hvodbc/odbc.h"
#include "velmora/archive/rowset.h"
#include "velmora/formula/parser.h"

namespace velmora {

class clsArchivio;
struct clsBlob;

// A user of an archive: an interpreter bound to it.
class clsUser : public clsParser {
 public:
  clsUser(clsArchivio* archive, uint32_t index);
  ~clsUser() override;

  clsArchivio* GetArchivio() const { return mArchivio; }
  uint32_t GetIndex() const { return mIndex; }
  // Table names and their rowsets (not owned).
  dovrbase::clsCollection<clsRowSet>& GetTables() { return mTables; }

 private:
  clsArchivio* mArchivio;
  uint32_t mIndex;
  dovrbase::clsCollection<clsRowSet> mTables{false};
};

class clsArchivio {
 public:
  // Seeds the C random generator with the time, draws the archive id,
  // starts the row-id counter at 1 and makes the master and current users.
  clsArchivio();
  virtual ~clsArchivio();

  // ---- Blob files (blob.cpp) ----
  // The blob of blob.blobId, described by the current row of table (its
  // CryptCode column chooses the encryption), written whole to its file
  // through a new file moved into place. False, any old file kept, when
  // the file cannot be written. blob is left as it was.
  virtual bool WriteBlob(clsRowSet* table, clsBlob& blob);
  // blob.data becomes the file of blob.blobId, decrypted as the current
  // row of table says. False, data emptied, when the file cannot be read.
  virtual bool ReadBlob(clsRowSet* table, clsBlob& blob);
  // Removes the file of the blob in table's current row (column idBlob),
  // then deletes that row. False, nothing changed, without a current row
  // or when the file cannot be removed.
  virtual bool DeleteBlob(clsRowSet* table);

  clsArchivio(const clsArchivio&) = delete;
  clsArchivio& operator=(const clsArchivio&) = delete;

  // Deletes every user, then makes the master user and the current user.
  // Returns 1.
  int ResetUsers();
  // A new user, which becomes the current user and gets the archive's
  // variables. Returns its index, or -1 when none could be made.
  int32_t NewUser();
  // Fills the global scope of the current user: the texts CR, LF, CRLF,
  // TAB and NULL, then the rows of ZSYSVARS (once the system tables
  // exist). False, nothing set, without a current user.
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
  // backup name and the new one moved into place. False, every file left
  // as it was, when there is no file name or any step fails.
  bool SaveAs(const clsString& fileName);
  // Header, value table and one entry per table of the master user's
  // dictionary. 1, or 0 for a null stream or when a write failed.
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
  // archive id text, "_", the blob id as 8 hexadecimal digits and ".blb".
  clsString GetBlobFileName(uint32_t blobId) const;
  // Folder of the blob files; empty is the current directory.
  const clsString& GetBlobFolder() const { return mBlobFolder; }
  void SetBlobFolder(const clsString& folder) { mBlobFolder = folder; }
  // Connection records of the ODBC classes, keyed by name; nothing fills
  // it in this system.
  dovrbase::clsCollection<hvodbc::clsOdbcDatabase>& GetOdbcDatabases() { return mOdbcDatabases; }

 private:
  dovrbase::clsPCollection<clsRowSet> mRowSets{true};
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
