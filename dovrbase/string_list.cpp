/*
 * Builds and reads lists of heap-owned string copies. Split and Parse cut a text into pieces, Join
 * writes the pieces back into one text, and the accessors return copies. Each store first makes a
 * copy with NewCopy or NewPiece, then passes the collection's answer to Stored. Stored deletes the
 * copy when the collection refused it, so a refused copy is not left behind, while a failed
 * allocation hands a null item on to the collection. Split, Parse and Join each charge their
 * reading to the meter once, at the end.
 */
#include "dovrbase/string_list.h"

#include <cstring>
#include <new>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "dovrbase/text_scan.h"

namespace dovrbase {

namespace {

// A new heap copy of len characters at p, or null when it cannot be
// allocated (the list then holds a node without item).
clsString* NewPiece(const char* p, int32_t len) {
  clsString* piece = NewObject<clsString>();
  if (piece != nullptr) piece->Set(p, len);
  return piece;
}

clsString* NewCopy(const clsString& value) { return NewObject<clsString>(value); }

// Passes on the index of an append of copy; a copy that was not stored is
// deleted.
int32_t Stored(int32_t index, clsString* copy) {
  // An index below zero means the collection did not take the item, so it is still owned here.
  // Deleting a null copy does nothing.
  if (index < 0) delete copy;
  return index;
}

}  // namespace

// The default constructor runs first, so the list owns its items before Split fills it.
clsStrings::clsStrings(const clsString& text, char separator) : clsStrings() {
  Split(text.GetBuffer(), separator);
}

int32_t clsStrings::Split(const char* text, char separator) {
  if (text != nullptr) {
    // Measured once, then cut at each separator found a block at a time.
    const size_t length = std::strlen(text);
    const char* stop = text + length;
    int64_t pieces = 0;
    const char* start = text;
    while (start < stop) {
      // The search is bounded by what is left, and stop is the strlen end, so the terminating NUL
      // is never searched.
      const void* hit = std::memchr(start, separator, static_cast<size_t>(stop - start));
      const char* end = hit == nullptr ? stop : static_cast<const char*>(hit);
      clsString* piece = NewPiece(start, static_cast<int32_t>(end - start));
      Stored(AddObject(piece), piece);
      ++pieces;
      // Reaching stop means no separator remained. A separator that is the last byte instead moves
      // start to stop and ends the loop, so "a,,b," gives "a", "" and "b".
      if (end == stop) break;
      start = end + 1;
    }
    // The strlen pass and the memchr pass over the text, plus one scan stop per piece.
    ChargeRead(2 * static_cast<int64_t>(length) + pieces * kScanStopBytes);
  }
  return GetCount();
}

int32_t clsStrings::Parse(const clsString& text, char separator, int32_t mode, bool trim,
                          bool quoteAware) {
  const char* chars = text.GetBuffer();
  const int32_t length = text.GetLength();
  // Only quotes and separators act: the bytes between are passed over a
  // block at a time.
  const char stopBytes[] = {'\'', separator};
  const textscan::ByteSet stops(stopBytes, 2);
  textscan::StopFinder finder(chars, length, stops);
  int64_t stopsMet = 0;
  // Declared outside the piece loop, so an unclosed quote carries over into the next piece.
  bool quoted = false;
  int32_t start = 0;
  // A separator at the very end leaves start at length, so there is no empty last piece; an empty
  // text stores nothing.
  while (start < length) {
    int32_t end = start;
    for (; end < length; ++end) {
      // The first quote or separator at or after end, or length when none is left.
      end = finder.Next(end);
      if (end == length) break;
      ++stopsMet;
      // The quote state follows every quote, asked for or not.
      if (chars[end] == '\'') quoted = !quoted;
      if (chars[end] == separator && (!quoteAware || !quoted)) break;
    }
    clsString piece;
    piece.Set(chars + start, end - start);
    start = end + 1;
    if (trim) piece.Trim(' ', true, false);
    switch (mode) {
      case 0: {
        clsString* item = NewCopy(piece);
        Stored(AddObject(item), item);
        break;
      }
      case 1: {
        clsString* item = NewCopy(piece);
        Stored(Add(piece, item), item);
        break;
      }
      case 2:
      case 3: {
        int32_t position = 0;
        // position becomes -1 when the piece has no '=' or '=' is its last byte, so mode 2 then
        // stores an empty item. With trim, "a = 1" gives key "a" and item "1".
        clsString key = piece.GetToken('=', position, false, false);
        clsString* item =
            NewCopy(mode == 3 ? piece : (position < 0 ? clsString() : piece.Mid(position)));
        if (trim) {
          key.Trim(' ', true, false);
          // The mode 3 item is the whole piece, which is already trimmed above.
          if (mode == 2 && item != nullptr) item->Trim(' ', true, false);
        }
        Stored(Add(key, item), item);
        break;
      }
      default:
        break;
    }
  }
  ChargeRead(length + stopsMet * kScanStopBytes);
  return GetCount();
}

clsString clsStrings::Join(const clsString& separator, bool withKeys) const {
  const int32_t count = GetCount();
  const int32_t separatorLength = separator.GetLength();
  // The room for every item, each key with its '=', and the separators, plus 4, reserved up front.
  // A total above kMaxLength reserves nothing and leaves the growing to the appends.
  int64_t room = int64_t{count} * separatorLength + 4;
  for (int32_t i = 0; i < count; ++i) {
    const clsNodo<clsString>* node = NodeAt(i);
    if (node == nullptr || node->GetObject() == nullptr) continue;
    room += node->GetObject()->GetLength();
    if (withKeys) room += (node->GetKey() == nullptr ? 0 : node->GetKey()->GetLength()) + 1;
  }
  clsString result;
  if (room <= clsString::kMaxLength) result.Reserve(static_cast<int32_t>(room), false);
  // Each separator and item is an append of its own (with keys, three).
  const int64_t appends = count > 0 ? int64_t{count} * (withKeys ? 4 : 2) - 1 : 0;
  ChargeRead(appends * kAppendBytes);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) result.Append(separator.GetBuffer(), separatorLength);
    const clsNodo<clsString>* node = NodeAt(i);
    if (node == nullptr || node->GetObject() == nullptr) continue;
    if (withKeys) {
      const clsString& key = node->GetKey() == nullptr ? gEmptyText : *node->GetKey();
      result.Append(key.GetBuffer(), key.GetLength());
      result.Append("=", 1);
    }
    result.Append(node->GetObject()->GetBuffer(), node->GetObject()->GetLength());
  }
  return result;
}

void clsStrings::Assign(const clsStrings& other) {
  // Without this check, Clear would empty other before it is read.
  if (&other == this) return;
  Clear(true);
  for (int32_t i = 0; i < other.GetCount(); ++i) {
    const clsNodo<clsString>* node = other.NodeAt(i);
    if (node == nullptr || node->GetObject() == nullptr) continue;
    clsString* item = NewCopy(*node->GetObject());
    // A node without key is added under the empty text.
    Stored(Add(node->GetKey() == nullptr ? gEmptyText : *node->GetKey(), item), item);
  }
}

clsString clsStrings::GetAt(int32_t index) const {
  const clsString* item = ItemAt(index);
  return item == nullptr ? clsString() : *item;
}

clsString clsStrings::Lookup(const clsString& key) const {
  const clsString* item = ItemAt(FindIndex(key));
  return item == nullptr ? gEmptyString : *item;
}

clsString clsStrings::TakeValue(const clsString& key) {
  const int32_t index = FindIndex(key);
  if (index < 0) return clsString();
  // Taken as a copy before Remove, so the value outlives its node.
  clsString value = GetAt(index);
  Remove(index, false, false, false);
  return value;
}

int32_t clsStrings::Add(const clsString& value) {
  clsString* item = NewCopy(value);
  return Stored(AddObject(item), item);
}

int32_t clsStrings::Set(const char* key, const clsString& value, bool replace) {
  clsString* item = NewCopy(value);
  // replace goes through the collection's Set with the key made into a clsString; otherwise AddKey
  // appends a new entry.
  return Stored(replace ? Set(clsString(key), item) : AddKey(key, item), item);
}

int32_t clsStrings::Set(const clsString& key, const clsString& value, bool replace) {
  clsString* item = NewCopy(value);
  return Stored(replace ? Set(key, item) : Add(key, item), item);
}

}  // namespace dovrbase
