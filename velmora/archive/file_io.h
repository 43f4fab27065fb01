// File calls of the archive's saves, behind one small seam, and the safe
// replacement of a file built on them.
//
// clsFileCalls::Current() answers the C library's fopen, fclose, rename and
// remove and the system's lstat unless a test has installed calls of its
// own (Install), through which it can make an open, a write part way
// through a file, the close or a rename fail, or show names as taken.
//
// WriteFileReplacing never loses the file it replaces, nor any other: the
// new contents go to a new file beside the target, created under a name
// nothing had, and only when every write, the flush and the close
// succeeded does the new file take the target's place.
//
// Thread safety: Install and Current may be called from any thread; the
// installed calls must outlive their use. Saves themselves run on the
// archive's thread.

#ifndef VELMORA_ARCHIVE_FILE_IO_H_
#define VELMORA_ARCHIVE_FILE_IO_H_

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "dovrbase/string.h"

namespace velmora {

using dovrbase::clsString;

class clsFileCalls {
 public:
  virtual ~clsFileCalls() = default;

  // As fopen, fclose, rename, remove and lstat (a failure sets errno).
  virtual FILE* Open(const char* name, const char* mode);
  virtual int Close(FILE* stream);
  virtual int Rename(const char* from, const char* to);
  virtual int Remove(const char* name);
  virtual int Lstat(const char* name, struct stat* info);

  // The calls in use.
  static clsFileCalls& Current();
  // Puts calls in use (null: the C library's again); returns the calls
  // that were in use before, null for the C library's.
  static clsFileCalls* Install(clsFileCalls* calls);
};

// 1 when something of that name exists (a file of any kind or access, a
// folder, a link even when it leads nowhere), 0 when nothing does, -1
// when it cannot be told (a folder on the way cannot be searched, say).
// The name is looked up, never opened.
int NameExists(const clsString& name);

// Writes the file name whole: write(stream) fills a new file and returns
// false when one of its writes failed. The new file is created exclusively
// beside name, as name followed by ".~tmp", or by ".~tmp1", ".~tmp2", ...
// when something has that name. When the new file is complete and closed,
// an existing file is first moved to backup (when backup is not empty and
// differs from name), then the new file is moved to name. False on any
// failure; the new file is then removed, and the file that stood under
// name is there unchanged.
bool WriteFileReplacing(const clsString& name, const clsString& backup,
                        const std::function<bool(FILE*)>& write);

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_FILE_IO_H_
