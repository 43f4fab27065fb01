// File calls of the archive's saves, behind one small seam, the safe
// replacement of a file built on them, and the names they use, made whole.
//
// clsFileCalls::Current() answers the C library's fopen, fclose, rename and
// remove and the system's renameat2 (with RENAME_NOREPLACE) and link
// unless a test has installed calls of its own (Install), through which it
// can make an open, a write part way through a file, the close or a move
// fail, or act as a file system without the no-replace rename.
//
// WriteFileReplacing never loses the file it replaces, nor any other, even
// while other programs save the same name: the new contents go to a new
// file beside the target, created under a name nothing had, and only when
// every write, the flush and the close succeeded does the new file take the
// target's place. With backup names, every move refuses to replace a name
// that is taken and goes on to the next free one instead.
//
// Thread safety: Install and Current may be called from any thread; the
// installed calls must outlive their use. Saves themselves run on the
// archive's thread.

#ifndef VELMORA_ARCHIVE_FILE_IO_H_
#define VELMORA_ARCHIVE_FILE_IO_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "dovrbase/string.h"

namespace velmora {

using dovrbase::clsString;

class clsFileCalls {
 public:
  virtual ~clsFileCalls() = default;

  // As fopen, fclose, rename, remove and link (a failure sets errno).
  virtual FILE* Open(const char* name, const char* mode);
  virtual int Close(FILE* stream);
  virtual int Rename(const char* from, const char* to);
  virtual int Remove(const char* name);
  virtual int Link(const char* from, const char* to);
  // As renameat2 with RENAME_NOREPLACE in the current folder: EEXIST when
  // something has the name to; EINVAL (or ENOSYS) where the file system or
  // the kernel does not carry out the flag.
  virtual int RenameNoReplace(const char* from, const char* to);

  // The calls in use.
  static clsFileCalls& Current();
  // Puts calls in use (null: the C library's again); returns the calls
  // that were in use before, null for the C library's.
  static clsFileCalls* Install(clsFileCalls* calls);
};

// A part of a text that JoinWhole makes: a text (not copied), or the
// decimal digits of a number.
class clsTextPart {
 public:
  clsTextPart(const clsString& text)  // NOLINT: implicit, parts are listed
      : mText(text.GetBuffer()), mLength(text.GetLength()) {}
  clsTextPart(const char* text)  // NOLINT
      : mText(text), mLength(text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text))) {}
  // The first length bytes of text.
  clsTextPart(const char* text, int32_t length) : mText(text), mLength(length) {}
  clsTextPart(int64_t number) : mNumber(number), mIsNumber(true) {}  // NOLINT

 private:
  friend bool JoinWhole(clsString& out, std::initializer_list<clsTextPart> parts);
  const char* mText = nullptr;
  int32_t mLength = 0;
  int64_t mNumber = 0;
  bool mIsNumber = false;
};

// out becomes the parts joined; false, out as it was, when a buffer for it
// could not be had or it would be empty. A name cut short by a failed
// allocation (a string whose buffer was refused is empty, an append that
// could not grow it leaves it as it was) names another file, or none: so
// every name under which a save creates, moves, replaces or removes a file,
// and every key it encrypts with, is made by JoinWhole, never by
// concatenation.
bool JoinWhole(clsString& out, std::initializer_list<clsTextPart> parts);

// Writes the file name whole: write(stream) fills a new file and returns
// false when one of its writes failed. The new file is created exclusively
// beside name, as name followed by ".~tmp", or by ".~tmp1", ".~tmp2", ...
// when something has that name. When the new file is complete and closed:
//
// - without backupPrefix (empty), the new file replaces name;
// - with backupPrefix, nothing is replaced. A file under name is moved to
//   the first of backupPrefix + "1", + "2", ... that nothing has (a file of
//   any kind or access, a folder, a link even when it leads nowhere), then
//   the new file is moved to name. Each move refuses a name that is taken
//   and tries the next, so a name another program takes meanwhile is never
//   overwritten; when another program's file has come under name before
//   the new one, that file is moved aside the same way, up to
//   kPlaceAttempts times.
//
// name and backupPrefix are taken as they stand, so a caller makes them
// whole first (JoinWhole): an empty backupPrefix replaces name. Every name
// made here (the new file's, a backup name) is made whole before a file is
// created or moved under it; one whose buffer cannot be had fails the
// save as a refused move does.
//
// False on any failure; the new file is then removed, and the file moved
// aside last is moved back under name unless something has taken it.
bool WriteFileReplacing(const clsString& name, const clsString& backupPrefix,
                        const std::function<bool(FILE*)>& write);

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_FILE_IO_H_
