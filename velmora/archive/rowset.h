// clsRowSet: a table or a query result of an archive. The archive's rowset
// list owns every one; a rowset handle is its index in that list.
//
// A rowset owns its rows (null slots stand where rows were removed; later
// rows keep their indexes), embeds its definition and keeps a cursor: a row
// index, -1 before the first row or -2 after the last. Wherever a row index
// is an argument, -3 stands for the cursor's row. A query result usually
// holds clsRowReference rows showing the rows of its source; the source
// chain ends at the root table, where the rows added to a result are made.
//
// Rows removed from a rowset (DeleteRow with the remove flag, Clear, the
// destructor) take with them every reference that other rowsets of the
// archive hold to them, so no reference is left pointing at a freed row.
// Neither that nor anything else the destructor does needs memory.
//
// Failures are results: -1 for AddNew, CopyRow, SetFieldString and
// AddRowReference, -2 for seeks, false for SetDefinition, FindRows and
// AnyRowMatches, empty texts and 0 for reads of missing rows or cells.
// The seeks and row searches charge the running computation's meter for
// each row they visit (kCostRowVisited); a spent meter ends them as not
// found.
//
// Thread safety: not synchronised; used on its archive's thread.

#ifndef VELMORA_ARCHIVE_ROWSET_H_
#define VELMORA_ARCHIVE_ROWSET_H_

#include <cstdint>

#include "dovrbase/collection.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "velmora/archive/row.h"
#include "velmora/archive/table_def.h"

namespace velmora {

class clsArchivio;

class clsRowSet {
 public:
  // The row index that stands for the current row.
  static constexpr int32_t kCurrentRow = -3;
  static constexpr int32_t kBeforeFirst = -1;
  static constexpr int32_t kEnd = -2;

  // Empty, cursor -1, no source; uses up one id of the archive's counter.
  explicit clsRowSet(clsArchivio* archive);
  virtual ~clsRowSet();

  clsRowSet(const clsRowSet&) = delete;
  clsRowSet& operator=(const clsRowSet&) = delete;

  // Deletes every row, forgets the source, empties the lists, resets the
  // definition and the linked fields; cursor -1.
  void Clear();

  clsString GetName() const { return mDefinition.name; }
  clsString GetColumnName(int32_t column) const { return mDefinition.GetColumnName(column); }
  clsString GetColumnList() const { return mDefinition.GetColumnList(); }
  // The link list of the root's definition.
  clsString GetRootLinkList() const;
  // The type letter of column; 'T' outside the column count, 0 when the
  // letters are too short.
  char GetColumnType(int32_t column) const;

  // A new row, made current: a data row here, or, with a source, a data
  // row at the end of the source chain and a reference to it here. Its
  // index, or -1.
  int32_t AddNew();
  // Stores into row the master column of each master link's rowset.
  bool ApplyMasterLinks(clsRow* row);
  // Marks the row deleted (1, or 0 for a missing row), or, with the
  // definition's remove flag, deletes it and nulls its slot (1).
  int32_t DeleteRow(int32_t row);
  // Copies the values of row from into row to (either may be -3), keeping
  // the target's autoincrement key. 0, or -1 when a row is missing or the
  // meter is spent (nothing copied; a cell whose copy the meter refuses
  // on the way keeps its value).
  int32_t CopyRow(int32_t from, int32_t to);
  // On the root: stores the autoincrement counter (raised first when
  // increment is set) into the autoincrement column of row. False when the
  // root has no such "L" column.
  bool SetRootAutoIncrement(clsRow* row, bool increment);
  // Appends a reference to target; its index, or -1.
  int32_t AddRowReference(clsRow* target);
  // Appends a data row with its autoincrement key and makes it current;
  // null when it could not be made (the archive's ids used up included).
  clsRowData* NewRowData();
  clsRowData* NewRowDataAtRoot();
  // The two steps of NewRowData, for a row that must be whole before any
  // rowset shows it (an insert's). MakeRowData makes the row, every cell
  // of the definition built and the next autoincrement key stored, and
  // room for it in the row list, but adds it nowhere and raises no
  // counter: null when it could not be made (nothing changed but a row id
  // and the bytes held for it). AddRowData adds a row that MakeRowData of
  // this rowset made, no other row having been made or added since,
  // raises the key counter and makes the row current; it allocates
  // nothing and cannot fail.
  clsRowData* MakeRowData();
  void AddRowData(clsRowData* row);

  // given when it is 0 or more, else the element index of column.
  int32_t ElementIndex(int32_t column, int32_t given) const;
  clsString GetFieldText(int32_t column, int32_t row) const;
  clsString GetFieldTextByName(const clsString& columnName) const;
  int32_t GetFieldInt(int32_t column, int32_t row, int32_t element) const;
  // SetString on the current row; 0, or -1 without a current row or under
  // a spent meter (the text may be a refused buffer's leftover: nothing is
  // stored).
  int32_t SetFieldString(int32_t column, const clsString& text);

  bool IsEOF() const { return mCursor == kEnd || GetRowCount() == 0; }
  // The next row whose slot is not null, or -2.
  int32_t MoveNext();
  int32_t MoveFirst();

  // Copies definition in; false, nothing copied, when its type letters
  // and column names differ in number.
  bool SetDefinition(const clsTableDef& definition);
  // The first row with low column <= value <= high column becomes
  // current; its index, or -2.
  int32_t SeekRange(const clsString& lowColumn, const clsString& highColumn, const clsField* value);
  // The first row whose column equals value becomes current; its index,
  // or -2.
  int32_t SeekInt(int32_t column, int32_t value);

  // Sets prefix + "." + column name (and prefix + ".$ROW_INDEX") for the
  // columns of row in the current scope of the archive's current user;
  // computed columns are left out. Each column is a trip of the meter's
  // (a refused one ends the binding). Returns the column count.
  int32_t BindRowVariables(const clsString& prefix, int32_t row);
  // The same for a row of this rowset given by pointer.
  int32_t BindRowVariables(const clsString& prefix, const clsRow* row);
  // Row searches pass over rows that are deleted or marked.
  // True when formula gives a non-zero integer for some row.
  bool AnyRowMatches(const clsString& formula);
  // For each value the id of the first row that matches it (in the named
  // column, or in any column without a name) by CompareEx with mode.
  // True when every value matched.
  bool FindRows(const clsString& columnName, const clsStrings& values, clsCInts& foundIds,
                uint32_t mode);
  void BuildLinkedFields();

  // The table stream of this rowset, texts and cells scrambled with key
  // (0: plain); withoutRows leaves the rows out. 1, or 0 when the
  // definition has no name (nothing written), a write failed, a part could
  // not be made whole or an exception ended the writing. Defined in
  // archive_file.cpp.
  int Write(FILE* stream, uint32_t key, bool withoutRows);

  // -1, 0 or 1 under the order keys.
  int CompareRowsByKeys(const clsRow* a, const clsRow* b) const;
  // qsort comparison of two clsRow* slots, by the order keys of the first
  // row's rowset.
  static int SortCompare(const void* a, const void* b);

  // ---- Members ----
  clsArchivio* GetArchive() const { return mArchive; }
  clsRowSet* GetSource() const { return mSource; }
  // False, nothing changed, when the chain from source leads back here.
  bool SetSource(clsRowSet* source);
  // How many rowsets have this one as their source.
  int32_t GetReaderCount() const { return mReaders; }
  // The last rowset of the source chain (this one without a source).
  clsRowSet* GetRoot();
  const clsTableDef& GetDefinition() const { return mDefinition; }
  clsTableDef& GetDefinition() { return mDefinition; }
  int32_t GetRowCount() const { return mRows.GetCount(); }
  // The row at index (-3: the current row); null for a bad index or an
  // empty slot.
  clsRow* GetRow(int32_t index) const;
  // The index of row in this rowset, or -1; each row passed is charged
  // (kCostRowPassed).
  int32_t IndexOf(const clsRow* row) const;
  dovrbase::clsPCollection<clsRow>& GetRows() { return mRows; }
  int32_t GetCursor() const { return mCursor; }
  void SetCursor(int32_t cursor) { mCursor = cursor; }
  clsCInts& GetOrderKeys() { return mOrderKeys; }
  clsCInts& GetReferenceMap() { return mReferenceMap; }
  const clsCInts& GetReferenceMap() const { return mReferenceMap; }
  clsCInts& GetElementIndexes() { return mElementIndexes; }
  clsString& GetStatement() { return mStatement; }
  clsString& GetSecondText() { return mSecondText; }
  dovrbase::clsPCollection<clsMaster>& GetMasterLinks() { return mMasterLinks; }
  clsString& GetExtraLinkText() { return mExtraLinkText; }
  dovrbase::clsCollection<clsLinkedField>& GetLinkedFields() { return mLinkedFields; }
  int32_t GetHandle() const { return mHandle; }
  void SetHandle(int32_t handle) { mHandle = handle; }

 protected:
  // Holds bytes for a row against the running meter; false, nothing held,
  // when the meter refuses them. Clear gives them back.
  bool HoldRow(int64_t bytes);

 private:
  // Deletes every row (dropping every reference that rowsets of the
  // archive hold to them), gives back the bytes they held and leaves the
  // source: the part of Clear that the destructor needs. Allocates nothing.
  void ReleaseRows();
  // Deletes the row at index, nulls its slot and drops every reference
  // that rowsets of the archive hold to it.
  void RemoveRowAt(int32_t index);
  // Deletes, in every other rowset of the archive, the references whose
  // target is leaving (a row of this rowset), or every row of this rowset
  // when leaving is null, and so on for references to those. Nothing to do
  // while no reference has shown a row here. Allocates nothing.
  void DropReferencesTo(const clsRow* leaving);
  // The autoincrement column, when the definition has one inside the
  // column count with the letter 'L'.
  bool AutoIncrementColumn(int32_t& column) const;
  // Defines the variables of row (at index, -1 when not held here).
  int32_t BindRow(const clsString& prefix, int32_t index, const clsRow* row);
  // Stores the autoincrement counter (raised first when increment is set)
  // into row when the "L" column exists; false otherwise.
  bool StoreAutoIncrement(clsRow* row, bool increment);

  dovrbase::clsPCollection<clsRow> mRows{true};
  clsCInts mOrderKeys;
  clsCInts mReferenceMap;
  clsCInts mElementIndexes;
  int32_t mCursor = kBeforeFirst;
  clsArchivio* mArchive;
  clsRowSet* mSource = nullptr;
  clsString mStatement;
  clsString mSecondText;
  dovrbase::clsPCollection<clsMaster> mMasterLinks{true};
  clsString mExtraLinkText;
  dovrbase::clsCollection<clsLinkedField> mLinkedFields{true};
  clsTableDef mDefinition;
  int32_t mHandle = -1;
  // Rowsets whose source this is: SetSource and Clear keep it.
  int32_t mReaders = 0;
  // clsRowReference rows held; while 0, removing rows of another rowset
  // need not look here.
  int32_t mReferenceCount = 0;
  // Set once a clsRowReference shows a row held here, until Clear takes
  // every such reference along; while clear, rows leaving this rowset (a
  // result's, as a rule) need not be looked for in the other rowsets.
  uint8_t mShown = 0;
  // Bytes its rows hold against the meters of the computations that added
  // them (HoldRow); Clear gives them back.
  int64_t mHeldBytes = 0;

  friend class clsRowReference;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_ROWSET_H_
