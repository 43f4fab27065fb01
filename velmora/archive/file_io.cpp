// The file calls behind the seam, and a file written whole beside the old one, then moved in.

#include "velmora/archive/file_io.h"

#include <atomic>
#include <cerrno>

#include "velmora/archive/limits.h"

namespace velmora {

namespace {

clsFileCalls gLibraryCalls;
std::atomic<clsFileCalls*> gInstalledCalls{nullptr};

// Creates the new file beside name under the first of name + ".~tmp",
// ".~tmp1", ".~tmp2", ... that nothing has, into temporary; null when
// that fails for another reason than a taken name, or every name is taken.
FILE* CreateTemporary(clsFileCalls& calls, const clsString& name, clsString& temporary) {
  for (int32_t k = 0; k < kTemporaryNames; ++k) {
    temporary = name + ".~tmp";
    if (k > 0) {
      clsString number;
      number.FromInt64(k);
      temporary = temporary + number;
    }
    errno = 0;
    FILE* stream = calls.Open(temporary.GetBuffer(), "wbx");  // O_CREAT | O_EXCL
    if (stream != nullptr || errno != EEXIST) return stream;
  }
  return nullptr;
}

}  // namespace

FILE* clsFileCalls::Open(const char* name, const char* mode) { return std::fopen(name, mode); }

int clsFileCalls::Close(FILE* stream) { return std::fclose(stream); }

int clsFileCalls::Rename(const char* from, const char* to) { return std::rename(from, to); }

int clsFileCalls::Remove(const char* name) { return std::remove(name); }

int clsFileCalls::Lstat(const char* name, struct stat* info) { return lstat(name, info); }

clsFileCalls& clsFileCalls::Current() {
  clsFileCalls* calls = gInstalledCalls.load(std::memory_order_acquire);
  return calls == nullptr ? gLibraryCalls : *calls;
}

clsFileCalls* clsFileCalls::Install(clsFileCalls* calls) {
  return gInstalledCalls.exchange(calls, std::memory_order_acq_rel);
}

int NameExists(const clsString& name) {
  if (name.GetLength() == 0) return 0;
  struct stat info;
  errno = 0;
  if (clsFileCalls::Current().Lstat(name.GetBuffer(), &info) == 0) return 1;
  // Too large for this build's stat record is still there.
  if (errno == EOVERFLOW) return 1;
  return errno == ENOENT ? 0 : -1;
}

bool WriteFileReplacing(const clsString& name, const clsString& backup,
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
  const bool moveOld = backup.GetLength() > 0 && backup.CompareNoCase(name) != 0;
  if (moveOld && calls.Rename(name.GetBuffer(), backup.GetBuffer()) != 0) {
    calls.Remove(temporary.GetBuffer());
    return false;
  }
  if (calls.Rename(temporary.GetBuffer(), name.GetBuffer()) != 0) {
    if (moveOld) calls.Rename(backup.GetBuffer(), name.GetBuffer());
    calls.Remove(temporary.GetBuffer());
    return false;
  }
  return true;
}

}  // namespace velmora
