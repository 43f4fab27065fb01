/*
 * Adds the text methods of the owning string list and the copy of the int list to the generic
 * pointer list. Strings are cut at '|' into either a new list or the shared gBarList, and can be
 * joined back or written to a file. Every piece is stored as an owned heap copy through AddCopies,
 * so a failed append adds nothing.
 */
#include "dovrbase/pcollection.h"

#include <cstdio>
#include <cstring>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"

namespace dovrbase {

clsCStrings::clsCStrings(const clsString& text) : clsC<clsString>(true) {
  Reserve(1);
  int32_t position = 0;
  while (position != -1) {
    // Each pass appends one piece; the loop ends once GetToken leaves position at -1.
    const clsString piece = text.GetToken('|', position, false, false);
    if (AddCopies(piece, 1) < 0) throw "memory error";
  }
}

clsString clsCStrings::GetAt(int32_t index) const {
  const clsString* item = ItemAt(index);
  return item == nullptr ? clsString() : *item;
}

clsString clsCStrings::TakeLast() {
  const int32_t last = GetCount() - 1;
  if (last < 0) return clsString();
  // The copy is taken before RemoveAt, because the owning list deletes the string it removes.
  clsString result = GetAt(last);
  RemoveAt(last);
  return result;
}

clsString clsCStrings::Join(const clsString& separator) const {
  const int32_t count = GetCount();
  const int32_t separatorLength = separator.GetLength();
  // One separator per item plus 4 bytes is more than the result needs: 3 items of length 2 with ",
  // " give 16 for a 10-byte result.
  int64_t room = int64_t{count} * separatorLength + 4;
  for (int32_t i = 0; i < count; ++i) {
    if (mItems[i] != nullptr) room += mItems[i]->GetLength();
  }
  clsString result;
  if (room <= clsString::kMaxLength) result.Reserve(static_cast<int32_t>(room), false);
  // Each separator and item is an append of its own.
  ChargeRead((count > 0 ? 2 * int64_t{count} - 1 : 0) * kAppendBytes);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) result.Append(separator.GetBuffer(), separatorLength);
    if (mItems[i] != nullptr) result.Append(mItems[i]->GetBuffer(), mItems[i]->GetLength());
  }
  return result;
}

bool clsCStrings::SaveToFile(const clsString& fileName, const clsString& suffix) const {
  if (fileName.GetLength() == 0) return false;
  FILE* file = std::fopen(fileName.GetBuffer(), "w+b");
  if (file == nullptr) return false;
  bool written = true;
  for (int32_t i = 0; i < GetCount(); ++i) {
    // A null entry is written as the suffix alone.
    const clsString line = (mItems[i] == nullptr ? gEmptyString : *mItems[i]) + suffix;
    if (line.GetLength() > 0 && std::fprintf(file, "%s", line.GetBuffer()) < 0) written = false;
  }
  // A full disk may only show when the buffered bytes go out on close.
  if (std::fclose(file) != 0) written = false;
  return written;
}

int32_t clsCStrings::SetBarList(const clsString& text) {
  gBarList.DeleteAll();
  const char* chars = text.GetBuffer();
  const int32_t length = text.GetLength();
  ChargeRead(length);
  int32_t start = 0;
  while (start < length) {
    // A trailing '|' leaves start at length, so no empty last piece follows; "a||b" gives "a", "",
    // "b".
    const void* bar = std::memchr(chars + start, '|', static_cast<size_t>(length - start));
    const int32_t end =
        bar == nullptr ? length : static_cast<int32_t>(static_cast<const char*>(bar) - chars);
    clsString piece;
    piece.Set(chars + start, end - start);
    // The pieces appended before the failure stay in gBarList.
    if (gBarList.AddCopies(piece, 1) < 0) return -1;
    start = end + 1;
  }
  return gBarList.GetCount();
}

bool clsCInts::Assign(const clsCInts& other) {
  if (&other == this) return true;
  DeleteAll();
  Reserve(other.GetCount());
  bool copied = true;
  for (int32_t i = 0; i < other.GetCount(); ++i) {
    // Null entries of other are skipped, so the later ones move down; a copy that fails is left
    // out and the loop goes on.
    if (other.mItems[i] != nullptr && AddCopies(*other.mItems[i], 1) < 0) copied = false;
  }
  return copied;
}

}  // namespace dovrbase
