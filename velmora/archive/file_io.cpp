#include "velmora/archive/file_io.h"

#include <atomic>

namespace velmora {

namespace {

clsFileCalls gLibraryCalls;
std::atomic<clsFileCalls*> gInstalledCalls{nullptr};

}  // namespace

FILE* clsFileCalls::Open(const char* name, const char* mode) { return std::fopen(name, mode); }

int clsFileCalls::Close(FILE* stream) { return std::fclose(stream); }

int clsFileCalls::Rename(const char* from, const char* to) { return std::rename(from, to); }

int clsFileCalls::Remove(const char* name) { return std::remove(name); }

clsFileCalls& clsFileCalls::Current() {
  clsFileCalls* calls = gInstalledCalls.load(std::memory_order_acquire);
  return calls == nullptr ? gLibraryCalls : *calls;
}

clsFileCalls* clsFileCalls::Install(clsFileCalls* calls) {
  return gInstalledCalls.exchange(calls, std::memory_order_acq_rel);
}

bool WriteFileReplacing(const clsString& name, const clsString& backup,
                        const std::function<bool(FILE*)>& write) {
  if (name.GetLength() == 0) return false;
  clsFileCalls& calls = clsFileCalls::Current();
  const clsString temporary = name + ".~tmp";
  FILE* stream = calls.Open(temporary.GetBuffer(), "wb");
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
