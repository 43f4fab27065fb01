// clsOpenResult: a result of clsArchivio::OpenRowSet that closes itself.
// Made, it runs the statement; gone, it hands the handle back through
// CloseRowSet, so every way out of a block closes the result. A refused
// statement leaves no handle (valid() is false) and nothing to close.
// Results held together close in the reverse order of their making.
//
// Thread safety: as the archive it holds, one thread at a time.

#ifndef VELMORA_ARCHIVE_OPEN_RESULT_H_
#define VELMORA_ARCHIVE_OPEN_RESULT_H_

#include <cstdint>

#include "dovrbase/string.h"
#include "velmora/archive/archive.h"

namespace velmora {

class clsOpenResult {
 public:
  clsOpenResult(clsArchivio* archive, const clsString& statement, bool firstOnly)
      : mArchive(archive),
        mHandle(archive->OpenRowSet(statement, clsString(), firstOnly)) {}
  ~clsOpenResult() {
    if (mHandle >= 0) mArchive->CloseRowSet(mHandle);
  }
  clsOpenResult(const clsOpenResult&) = delete;
  clsOpenResult& operator=(const clsOpenResult&) = delete;

  // The result's handle, -1 when the statement was refused.
  int32_t get() const { return mHandle; }
  bool valid() const { return mHandle >= 0; }

 private:
  clsArchivio* mArchive;
  int32_t mHandle;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_OPEN_RESULT_H_
