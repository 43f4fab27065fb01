// clsTableDef: the definition of a table or query result, embedded by value
// in its rowset or built on the stack to describe a table to create. A plain
// record: its fields are public, copying copies every field (the owner
// pointer too).
//
// Columns: `columns` holds one name per column in order (clsColumnList
// below), `types` one type letter per column (see clsField::Create),
// `widths` display widths (a missing entry counts as kDefaultColumnWidth).
// Init keeps the letters and names equal in number and refuses a
// definition where they differ. Column names are looked up ignoring case;
// the first equal name wins.
//
// `links` holds one item per linked column, keyed by the column name: either
// "table.keyField:shownField" (the key field may carry "?condition") or a
// value list "|'stored':'shown'|...". `formulas` holds the formula of each
// computed ("=") column, keyed by its name.
//
// clsLinkedField is the parsed form of one link item; clsMaster one
// master-detail link of a rowset.
//
// Thread safety: not synchronised; used on the thread that runs the archive.

#ifndef VELMORA_ARCHIVE_TABLE_DEF_H_
#define VELMORA_ARCHIVE_TABLE_DEF_H_

#include <cstdint>
#include <vector>

#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"

namespace velmora {

using dovrbase::clsCInts;
using dovrbase::clsString;
using dovrbase::clsStrings;

class clsRowSet;

// The display width of a column without a usable width entry (none, or one
// below 1); the archive file also stores it for a width it cannot hold.
constexpr int32_t kDefaultColumnWidth = 80;

// The column names of a definition: one item per column in order, keyed
// by its name (key and item alike; an empty name has no key), with an
// index of the keys kept beside them, so that FindIndex finds a name
// without passing over the names before it. The index answers exactly as
// a scan of the keys in order with clsString::CompareNoCase would: the
// first key equal to the name ignoring case. Every change of the list
// goes through the members below, which keep the index right (a change
// that moves many names at once, such as Assign, SetList or Rename, has
// the index made anew at the next lookup).
//
// Costs (dovrbase/meter.h): a lookup charges kCostNameLookup (limits.h)
// and the bytes of the name it hashes and of the key it compares
// (ChargeRead); an index made anew charges the bytes of every key it
// hashes. Without memory for the index the lookups scan the keys, as the
// list always did. A lookup may make the index: like the definition that
// holds it, the list is used by one thread at a time.
class clsColumnList {
 public:
  clsColumnList() = default;
  clsColumnList(const clsColumnList& other) { Assign(other); }
  clsColumnList& operator=(const clsColumnList& other) {
    Assign(other);
    return *this;
  }
  ~clsColumnList() = default;

  int32_t GetCount() const { return mNames.GetCount(); }
  // A copy of the name of column i; empty for a bad index or a missing item.
  clsString GetAt(int32_t i) const { return mNames.GetAt(i); }
  // The name of column i itself; null for a bad index or a missing item.
  const clsString* ItemAt(int32_t i) const { return mNames.ItemAt(i); }
  // The items in order with separator before every index but the first
  // (clsStrings::Join).
  clsString Join(const clsString& separator, bool withKeys) const {
    return mNames.Join(separator, withKeys);
  }
  // The index of the first column whose key equals name ignoring case, or
  // -1.
  int32_t FindIndex(const clsString& name) const;

  // Replaces the names by copies of other's (clsStrings::Assign: a node
  // without item is left out).
  void Assign(const clsColumnList& other);
  // Replaces the names by the pieces of a comma list, each its own key:
  // empty pieces count, but not one after a final comma.
  void SetList(const clsString& text);
  // Appends name as key and item; its index, or -1 when it could not be
  // stored.
  int32_t Add(const clsString& name);
  // Gives column i the name (key and item); false for a bad index.
  bool Rename(int32_t i, const clsString& name);
  void Clear();

 private:
  // One slot of the index: a column and the hash of its key.
  struct Slot {
    uint32_t hash = 0;
    int32_t column = -1;  // -1: free
  };

  // Marks the index out of date; the next lookup makes it anew.
  void Invalidate() const {
    mIndexed = false;
    mSlots.clear();
    mTaken = 0;
  }
  // Makes the index when it is out of date; false when it cannot be had
  // (no memory), the lookups then scanning the keys.
  bool MakeIndex() const;
  // Enters column i, whose key has hash, unless an earlier key equal to
  // its own is entered (the first stays). Throws std::bad_alloc when the
  // slots cannot grow.
  void Enter(int32_t i, uint32_t hash) const;
  // The slot where the column of a key equal to key is entered, or the
  // free slot where it would go.
  size_t SlotOf(uint32_t hash, const clsString& key) const;

  dovrbase::clsStrings mNames;
  // The index: an open-addressed table of the columns that have a key,
  // each under the first column of its key, at least twice as many slots
  // as columns.
  mutable std::vector<Slot> mSlots;
  mutable size_t mTaken = 0;  // slots that hold a column
  mutable bool mIndexed = false;
};

class clsTableDef {
 public:
  // The empty definition: no owner, folder 0, counter 0, no autoincrement
  // column (-1), empty texts and lists.
  clsTableDef();
  // The empty definition, then Init.
  clsTableDef(const char* name, const char* columnList, const char* typeLetters,
              const char* keyField, const char* orderFields, const clsString& filterFormula,
              int32_t folderCode, int32_t autoIncrementColumn, int32_t autoIncrementCounter,
              const clsString& dataSource, const char* linkList);
  clsTableDef(const clsTableDef& other);
  clsTableDef& operator=(const clsTableDef& other);
  ~clsTableDef() = default;

  // Fills the definition: name and folder; the columns split from the
  // comma list; the items of the link list text added (column name up to
  // "=", link up to ","; items with an empty link are
  // left out; earlier items stay); the type letters. When the letters and
  // the columns differ in number the definition is reset to the empty one
  // and false is returned: no table may be built from it. Otherwise key
  // field, order fields, autoincrement counter and column, filter formula
  // and data source are stored, the switches cleared, and true returned.
  // Null texts count as empty.
  bool Init(const char* name, const char* columnList, const char* typeLetters,
            const char* keyField, const char* orderFields, const clsString& filterFormula,
            int32_t folderCode, int32_t autoIncrementColumn, int32_t autoIncrementCounter,
            const clsString& dataSource, const char* linkList);

  // Appends a column with kDefaultColumnWidth; -1 when the name exists (ignoring case).
  int32_t AddColumn(const clsString& name, char typeLetter);
  // The name of column i; empty for a bad index.
  clsString GetColumnName(int32_t i) const;
  // The index of the column with that name (ignoring case), or -1. A name
  // not found that starts with "@" stands for the value column of a log
  // table: "@1..." finds "NuovoValore" when it exists, else (and for every
  // other "@" name) "Valore".
  int32_t GetColumnIndex(const clsString& name) const;
  // Puts prefix in front of every column name and of every name in the key
  // field and the order fields.
  void QualifyNames(const clsString& prefix);

  // The column names as one comma list, and back: the text is cut at every
  // ","; empty pieces count, but not one after a final comma.
  clsString GetColumnList() const;
  void SetColumnList(const clsString& text);
  // The links as "name=link" items joined with ","; SetLinkList
  // replaces them all, keeping items with an empty link.
  clsString GetLinkList() const;
  void SetLinkList(const clsString& text);
  // The formulas as "name=formula" items joined with CR.
  clsString GetFormulaList() const;
  void SetFormulaList(const clsString& text);

  clsRowSet* owner = nullptr;
  // Code of the folder row that holds the table (4 system, 3 application).
  int32_t folderCode = 0;
  // The last value handed to a new row's autoincrement column.
  int32_t autoIncrementCounter = 0;
  // The column that receives the counter; -1 for none.
  int32_t autoIncrementColumn = -1;
  clsString name;
  // Formula whose result a select adds to its where clause.
  clsString filterFormula;
  // Non-zero switches the filter formula on.
  int32_t filterOn = 0;
  // Set: deleting a row removes it; clear: the row is only marked deleted.
  uint8_t removeRows = 0;
  // An ODBC database record of the archive; non-empty sends the table's
  // statements to the ODBC classes.
  clsString dataSource;
  uint8_t dataSourceOption = 0;
  clsStrings links;
  clsStrings formulas;
  clsColumnList columns;
  clsString types;
  // Comma list of the columns that order the table.
  clsString orderFields;
  clsCInts widths;
  // Key column, or comma list of key columns.
  clsString keyField;
  // Key-name text of the table's key conditions.
  clsString keyConditions;

 private:
  void Reset();
};

// One link or value-list item, parsed from "name=link".
class clsLinkedField {
 public:
  // name = the text up to the first "="; a link starting with
  // "|" is a value list (the rest after that "|"); otherwise
  // table "." keyField ["?" condition] ":" shownField.
  clsLinkedField(clsRowSet* owner, const clsString& link);

  clsRowSet* owner;
  uint8_t flag = 0;
  clsString name;
  clsString table;
  clsString keyField;
  clsString condition;
  clsString shownField;
  clsString valueList;
  clsStrings values;
};

// One master-detail link: this rowset's own column follows the master
// column of the rowset behind the archive handle masterHandle.
class clsMaster {
 public:
  int32_t masterHandle = -1;
  clsString masterColumn;
  clsString ownColumn;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_TABLE_DEF_H_
