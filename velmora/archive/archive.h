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

#include "dovrbase/collection.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "velmora/archive/rowset.h"
#include "velmora/formula/parser.h"

namespace velmora {

class clsArchivio;

// A user of an archive: an interpreter bound to it.
class clsUser : public clsParser {
 public:
  clsUser(clsArchivio* archive, uint32_t index);
  ~clsUser() override;

  clsArchivio* GetArchivio() const { return mArchivio; }
  uint32_t GetIndex() const { return mIndex; }

 private:
  clsArchivio* mArchivio;
  uint32_t mIndex;
};

class clsArchivio {
 public:
  // Seeds the C random generator with the time, draws the archive id,
  // starts the row-id counter at 1 and makes the master and current users.
  clsArchivio();
  virtual ~clsArchivio();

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

 private:
  dovrbase::clsPCollection<clsRowSet> mRowSets{true};
  uint32_t mArchiveId = 0;
  clsString mArchiveIdText;
  uint32_t mRowIdCounter = 1;
  clsUser* mMasterUser = nullptr;
  dovrbase::clsCollection<clsUser> mUsers{true};
  uint8_t mModified = 0;
  clsUser* mCurrentUser = nullptr;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_ARCHIVE_H_
