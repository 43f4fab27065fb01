// clsArchivio's frame: construction, users and the archive's variables.

#include "velmora/archive/archive.h"

#include <cstdlib>
#include <ctime>
#include <new>

#include "dovrbase/meter.h"

namespace velmora {

// ---- clsUser ----

clsUser::clsUser(clsArchivio* archive, uint32_t index)
    : clsParser(archive), mArchivio(archive), mIndex(index) {}

clsUser::~clsUser() { CloseHandles(); }

// ---- clsArchivio ----

clsArchivio::clsArchivio() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const uint32_t a = static_cast<uint32_t>(std::rand());
  const uint32_t b = static_cast<uint32_t>(std::rand());
  mArchiveId = b ^ (a << 16);
  mArchiveIdText.FromHex8(mArchiveId);
  mRowIdCounter = 1;
  ResetUsers();
  CreateSystemTables();
}

clsArchivio::~clsArchivio() {
  // Users go first (each may still hold handles into the rowset list),
  // the rowsets last. The handles are closed while every user still lives.
  CloseUserHandles();
  mUsers.Clear(true);
  mCurrentUser = nullptr;
  mMasterUser = nullptr;
  // The rowsets from the last to the first, each still in the list while
  // it goes, so that one being deleted sees only live rowsets beside it
  // (results, opened after their tables, go before them).
  for (int32_t i = mRowSets.GetCount() - 1; i >= 0; --i) mRowSets.DeleteAt(i);
}

int clsArchivio::ResetUsers() {
  CloseUserHandles();
  mUsers.Clear(true);
  mMasterUser = nullptr;
  mCurrentUser = nullptr;
  mModified = 0;
  NewUser();
  mMasterUser = mCurrentUser;
  NewUser();
  return 1;
}

int32_t clsArchivio::NewUser() {
  clsUser* user = dovrbase::NewObject<clsUser>(this, static_cast<uint32_t>(mUsers.GetCount()));
  if (user == nullptr) return -1;
  mCurrentUser = user;
  LoadVariables();
  const int32_t index = mUsers.AddObject(user);
  if (index < 0) {
    if (mMasterUser == user) mMasterUser = nullptr;
    mCurrentUser = nullptr;
    delete user;
  }
  return index;
}

bool clsArchivio::LoadVariables() {
  if (mCurrentUser == nullptr) return false;
  clsVariabili* global = mCurrentUser->GetScope(0);
  if (global == nullptr) return true;
  clsFormulaValue value;
  value.SetText("\r");
  global->Set(clsString("CR"), value);
  value.SetText("\n");
  global->Set(clsString("LF"), value);
  value.SetText("\r\n");
  global->Set(clsString("CRLF"), value);
  value.SetText("\t");
  global->Set(clsString("TAB"), value);
  value.SetText("");
  global->Set(clsString("NULL"), value);
  // The rows of ZSYSVARS override these; while the archive is being built
  // the table does not exist yet and the statement that reads it fails.
  LoadTableVariables(global);
  return true;
}

}  // namespace velmora
