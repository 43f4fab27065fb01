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
  // Built where no meter runs: every part is checked, as a failed
  // allocation here is seen by no one else.
  const bool users = ResetUsers() == 1;
  const bool tables = users && CreateSystemTables();
  mWhole = users && tables && mArchiveIdText.GetLength() == 8 ? 1 : 0;
}

clsArchivio::~clsArchivio() {
  // Nothing here may need memory: the slots the closed results leave
  // are not remembered for reuse.
  mEnding = 1;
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
  if (NewUser() < 0) return 0;
  mMasterUser = mCurrentUser;
  return NewUser() < 0 ? 0 : 1;
}

int32_t clsArchivio::NewUser() {
  clsUser* user = dovrbase::NewObject<clsUser>(this, static_cast<uint32_t>(mUsers.GetCount()));
  if (user == nullptr) return -1;
  clsUser* const previous = mCurrentUser;
  mCurrentUser = user;
  const int32_t index = user->IsWhole() && LoadVariables() ? mUsers.AddObject(user) : -1;
  if (index < 0) {
    mCurrentUser = previous;
    delete user;
  }
  return index;
}

bool clsArchivio::LoadVariables() {
  if (mCurrentUser == nullptr) return false;
  clsVariabili* global = mCurrentUser->GetScope(0);
  if (global == nullptr) return false;
  static constexpr struct {
    const char* name;
    const char* text;
  } kTexts[] = {{"CR", "\r"}, {"LF", "\n"}, {"CRLF", "\r\n"}, {"TAB", "\t"}, {"NULL", ""}};
  // A name or text whose copy failed is left out rather than set short
  // (SetText answers false); a variable whose node could not be made
  // throws, and keeps its old value.
  try {
    bool whole = true;
    for (const auto& entry : kTexts) {
      const clsString name(entry.name);
      clsFormulaValue value;
      whole = name.GetLength() > 0 && value.SetText(entry.text) && global->Set(name, value) &&
              whole;
    }
    return LoadTableVariables(global) && whole;
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    return false;
  }
}

}  // namespace velmora
