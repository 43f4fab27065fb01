// clsStrings: the keyed list of strings, a clsCollection<clsString> whose
// items are owned copies, optionally keyed (keys ignore case). It is how
// the system splits texts into lists and joins lists back into one text.
//
// Every operation that stores a value stores a new copy; an item that
// cannot be allocated is stored as a node without item, which the readers
// (Assign, GetAt, Join) pass over.
//
// Thread safety: not synchronised; each list belongs to one thread.

#ifndef DOVRBASE_STRING_LIST_H_
#define DOVRBASE_STRING_LIST_H_

#include <cstdint>

#include "dovrbase/collection.h"
#include "dovrbase/string.h"

namespace dovrbase {

class clsStrings : public clsCollection<clsString> {
 public:
  clsStrings() : clsCollection<clsString>(true) {}
  // The pieces of text cut at separator (see Split).
  clsStrings(const clsString& text, char separator);

  using clsCollection<clsString>::Add;
  using clsCollection<clsString>::Set;

  // Appends, without key, every piece of text cut at separator: empty
  // pieces at the start and between two separators count, a separator at
  // the very end gives no empty last piece. Returns the count.
  int32_t Split(const char* text, char separator);
  // Cuts text at separator (with quoteAware, not inside single quotes;
  // the quotes stay in the piece) and stores each piece by mode:
  //   0  without key, the piece as item
  //   1  the piece as key and as item
  //   2  key: the piece up to its first '='; item: the rest after it
  //   3  key: the piece up to its first '='; item: the whole piece
  // Any other mode stores nothing. trim removes blanks at both ends of the
  // piece and of the key and item cut from it. Returns the count.
  int32_t Parse(const clsString& text, char separator, int32_t mode, bool trim, bool quoteAware);
  // The items in order with separator before every index but the first
  // (also before a missing item); withKeys writes each item as key=item.
  clsString Join(const clsString& separator, bool withKeys) const;
  // Replaces the contents with copies of the keyed items of other (nodes
  // without item skipped). Assigning a list to itself changes nothing.
  void Assign(const clsStrings& other);

  // A copy of the item at index; empty for a bad index or an empty slot.
  clsString GetAt(int32_t index) const;
  // A copy of the item stored under key; empty when there is none.
  clsString Lookup(const clsString& key) const;
  // A copy of the item stored under key, whose node is then removed
  // leaving an empty slot (the count stays). Empty when there is none.
  clsString TakeValue(const clsString& key);

  // Appends a copy of value without key; returns its index or -1.
  int32_t Add(const clsString& value);
  // Stores a copy of value under key: replace gives an existing entry of
  // that key the new item, otherwise a new entry is always appended.
  // Returns the index, or -1.
  int32_t Set(const char* key, const clsString& value, bool replace);
  int32_t Set(const clsString& key, const clsString& value, bool replace);
};

}  // namespace dovrbase

#endif  // DOVRBASE_STRING_LIST_H_
