// The file calls behind the seam, and a file written whole beside the old one, then moved in.

#include "velmora/archive/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "velmora/archive/limits.h"

namespace velmora {

namespace {

clsFileCalls gLibraryCalls;
std::atomic<clsFileCalls*> gInstalledCalls{nullptr};

// Creates the new file beside name under the first of name + ".~tmp",
// ".~tmp1", ".~tmp2", ... that nothing has, into temporary; null when
// that fails for another reason than a taken name (its name could not be
// made), or every name is taken.
FILE* CreateTemporary(clsFileCalls& calls, const clsString& name, clsString& temporary) {
  for (int32_t k = 0; k < kTemporaryNames; ++k) {
    const bool made = k == 0 ? JoinWhole(temporary, {name, ".~tmp"})
                             : JoinWhole(temporary, {name, ".~tmp", k});
    if (!made) return nullptr;
    errno = 0;
    FILE* stream = calls.Open(temporary.GetBuffer(), "wbx");  // O_CREAT | O_EXCL
    if (stream != nullptr || errno != EEXIST) return stream;
  }
  return nullptr;
}

// errno of a no-replace rename that the file system or kernel does not
// carry out (as opposed to one that found the name taken).
bool FlagUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Moves the file under from, a name of this save's own that no other
// program moves or removes, to to unless something has that name
// (EEXIST). 0, or -1 with errno. Without the no-replace rename, link gives
// the file its new name (refusing a taken one) and the own name is then
// removed; were that to fail, the file keeps both names and nothing is
// lost.
int MoveOwn(clsFileCalls& calls, const clsString& from, const clsString& to) {
  if (calls.RenameNoReplace(from.GetBuffer(), to.GetBuffer()) == 0) return 0;
  if (!FlagUnsupported(errno)) return -1;
  if (calls.Link(from.GetBuffer(), to.GetBuffer()) != 0) return -1;
  calls.Remove(from.GetBuffer());
  return 0;
}

// Outcome of moving aside the file under a name.
enum class Aside { kMoved, kNothingThere, kFailed };

// Without the no-replace rename: the file under name, which other programs
// may move too, is first renamed to an empty placeholder of this save's own
// (the only name that rename may replace), so that removing a name never
// removes a file that another program put there meanwhile; it is then
// linked to the first free backup name.
Aside MoveAsideByLink(clsFileCalls& calls, const clsString& name, const clsString& backupPrefix,
                      clsString& movedTo) {
  clsString own;
  FILE* placeholder = CreateTemporary(calls, name, own);
  if (placeholder == nullptr) return Aside::kFailed;
  calls.Close(placeholder);
  if (calls.Rename(name.GetBuffer(), own.GetBuffer()) != 0) {
    const bool nothing = errno == ENOENT;
    calls.Remove(own.GetBuffer());
    return nothing ? Aside::kNothingThere : Aside::kFailed;
  }
  for (int64_t k = 1;; ++k) {
    clsString backup;
    if (!JoinWhole(backup, {backupPrefix, k})) break;
    if (calls.Link(own.GetBuffer(), backup.GetBuffer()) == 0) {
      calls.Remove(own.GetBuffer());
      movedTo.Swap(backup);
      return Aside::kMoved;
    }
    if (errno != EEXIST) break;
  }
  // Back under name when nothing has taken it; else the file stays under
  // the placeholder's name, kept.
  MoveOwn(calls, own, name);
  return Aside::kFailed;
}

// Moves the file under name, whoever put it there, to the first of
// backupPrefix + "1", + "2", ... that nothing has; movedTo then names it
// (taken over without a copy, which could fail once the file is moved).
// A name taken by the time of the move is passed over, never replaced.
Aside MoveAside(clsFileCalls& calls, const clsString& name, const clsString& backupPrefix,
                clsString& movedTo) {
  // Every refusal is a name that something has, and a folder holds
  // finitely many: the count ends.
  for (int64_t k = 1;; ++k) {
    clsString backup;
    if (!JoinWhole(backup, {backupPrefix, k})) return Aside::kFailed;
    if (calls.RenameNoReplace(name.GetBuffer(), backup.GetBuffer()) == 0) {
      movedTo.Swap(backup);
      return Aside::kMoved;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return Aside::kNothingThere;
    if (FlagUnsupported(errno)) return MoveAsideByLink(calls, name, backupPrefix, movedTo);
    return Aside::kFailed;
  }
}

}  // namespace

bool JoinWhole(clsString& out, std::initializer_list<clsTextPart> parts) {
  clsString made;
  for (const clsTextPart& part : parts) {
    clsString digits;
    const char* text = part.mText;
    int32_t length = part.mLength;
    if (part.mIsNumber) {
      digits.FromInt64(part.mNumber);
      if (digits.GetLength() == 0) return false;
      text = digits.GetBuffer();
      length = digits.GetLength();
    }
    // Append answers -1 for a part it could not take whole.
    if (length > 0 && made.Append(text, length) < 0) return false;
  }
  if (made.GetLength() == 0) return false;
  out.Swap(made);
  return true;
}

FILE* clsFileCalls::Open(const char* name, const char* mode) { return std::fopen(name, mode); }

int clsFileCalls::Close(FILE* stream) { return std::fclose(stream); }

int clsFileCalls::Rename(const char* from, const char* to) { return std::rename(from, to); }

int clsFileCalls::Remove(const char* name) { return std::remove(name); }

int clsFileCalls::Link(const char* from, const char* to) { return link(from, to); }

int clsFileCalls::RenameNoReplace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

clsFileCalls& clsFileCalls::Current() {
  clsFileCalls* calls = gInstalledCalls.load(std::memory_order_acquire);
  return calls == nullptr ? gLibraryCalls : *calls;
}

clsFileCalls* clsFileCalls::Install(clsFileCalls* calls) {
  return gInstalledCalls.exchange(calls, std::memory_order_acq_rel);
}

bool WriteFileReplacing(const clsString& name, const clsString& backupPrefix,
                        const std::function<bool(FILE*)>& write) {
  if (name.GetLength() == 0) return false;
  clsFileCalls& calls = clsFileCalls::Current();
  clsString temporary;
  FILE* stream = CreateTemporary(calls, name, temporary);
  if (stream == nullptr) return false;
  bool ok = write(stream);
  ok = std::fflush(stream) == 0 && ok;
  ok = std::ferror(stream) == 0 && ok;
  ok = calls.Close(stream) == 0 && ok;
  if (!ok) {
    calls.Remove(temporary.GetBuffer());
    return false;
  }
  if (backupPrefix.GetLength() == 0) {
    if (calls.Rename(temporary.GetBuffer(), name.GetBuffer()) == 0) return true;
    calls.Remove(temporary.GetBuffer());
    return false;
  }
  clsString movedTo;  // where the file moved aside last went
  for (int32_t attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    const Aside aside = MoveAside(calls, name, backupPrefix, movedTo);
    if (aside == Aside::kFailed) break;
    if (MoveOwn(calls, temporary, name) == 0) return true;
    // EEXIST: another program's new file came under name first.
    if (errno != EEXIST) break;
  }
  calls.Remove(temporary.GetBuffer());
  // No save moves a file away from a backup name, so that name is as much
  // this save's own as its temporary one.
  if (movedTo.GetLength() > 0) MoveOwn(calls, movedTo, name);
  return false;
}

}  // namespace velmora
