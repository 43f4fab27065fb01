// clsRow: one row of a rowset, the interface through which rowsets, SQL
// statements and formulas reach cell values, flags, text lines and the row
// record of the archive file. clsRowData owns one cell per column;
// clsRowReference (row_reference.h) shows a row of another rowset.
//
// Flags: bit 0 deleted, bit 1 modified, bit 2 marked (marked rows are left
// out of table streams and select results). Row ids come from the
// archive's row-id counter; a record read with a larger id raises it.
//
// Column and element arguments outside their range are silent: setters do
// nothing, getters return empty values, GetField returns null.
//
// Row record (Write / Read), numbers as varints:
//   0x45 'E' id                      a deleted row (written on request only)
//   0x54 'T' id cells [0xB0 extra] 0xAA
//   0x55 'U' cells [0xB0 extra] 0xAA  read only: the row keeps its id
// Each cell writes its own encoding (format.h); the extra value is written
// when it is above 0 taken as signed 32-bit. Read can also take one status
// byte after the tag (above 1: deleted).
//
// Thread safety: not synchronised; used on the thread that runs the archive.

#ifndef VELMORA_ARCHIVE_ROW_H_
#define VELMORA_ARCHIVE_ROW_H_

#include <cstdint>
#include <cstdio>

#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "velmora/archive/cell.h"

namespace velmora {

using dovrbase::clsCInts;
using dovrbase::clsStrings;

class clsArchivio;
class clsRowSet;
class clsTableDef;

// Tags and marks of the row record.
constexpr uint8_t kRecordDeleted = 0x45;  // 'E'
constexpr uint8_t kRecordRow = 0x54;      // 'T'
constexpr uint8_t kRecordUpdate = 0x55;   // 'U'
constexpr uint8_t kRecordExtra = 0xB0;
constexpr uint8_t kRecordEnd = 0xAA;

class clsRow {
 public:
  static constexpr uint32_t kDeleted = 1;
  static constexpr uint32_t kModified = 2;
  static constexpr uint32_t kMarked = 4;

  explicit clsRow(clsRowSet* owner) : mOwner(owner) {}
  virtual ~clsRow() = default;

  clsRow(const clsRow&) = delete;
  clsRow& operator=(const clsRow&) = delete;

  // The cell of column col, or null.
  virtual clsField* GetField(int32_t col) const = 0;
  virtual void Clear() = 0;
  // Takes the values of source's cells 0, 1, ... into the cells start,
  // start + 1, ...; a deleted source only makes this row deleted.
  virtual bool CopyFrom(const clsRow* source, int32_t start, bool copyId) = 0;

  virtual bool IsDeleted() const { return (mFlags & kDeleted) != 0; }
  // Marks the row modified, then sets or clears the bit; the new bit.
  virtual bool SetDeleted(bool deleted);
  virtual bool IsModified() const { return (mFlags & kModified) != 0; }
  virtual bool SetModified(bool modified) { return SetFlag(kModified, modified); }
  virtual bool IsMarked() const { return (mFlags & kMarked) != 0; }
  virtual bool SetMarked(bool marked) { return SetFlag(kMarked, marked); }

  // Stores into a cell (a new one of typeLetter when newCell is set, else
  // the cell of col) either its own text quoted, or the result of formula
  // on the archive's current user. Returns col, or -1 without a cell or
  // when the meter cut the formula short (nothing stored, no cell made).
  virtual int32_t ComputeField(clsArchivio* archive, char typeLetter, const clsString& formula,
                               bool newCell, bool quoteOwnText, int32_t col) = 0;
  // The rowset that holds this row; the one that holds its data; the row
  // that holds its data.
  virtual clsRowSet* GetRowSet() const = 0;
  virtual clsRowSet* GetBaseRowSet() const = 0;
  virtual clsRow* GetDataRow() = 0;

  // The cell's CompareValue(value); -1 without a cell.
  virtual int CompareField(int32_t col, const clsField* value) const;
  // -1, 0 or 1: this row's cell col against other's cell otherCol.
  virtual int CompareFieldWith(int32_t col, const clsRow* other, int32_t otherCol) const;
  // Every non-null item k equals the text of cell k ignoring case.
  virtual bool EqualsStrings(const clsStrings& texts) const;

  // One line of TAB-separated pieces into the cells (through map when
  // useMap is set); a piece for keyColumn is applied only when it is a
  // number of at least 1. False once the meter refused a piece: the cells
  // not reached keep their values.
  virtual bool ReadTextLine(const clsString& line, bool trim, const clsString& token, bool useMap,
                            const clsCInts* map, int32_t keyColumn) = 0;
  // The cells from a packed buffer of length bytes, one after another.
  virtual bool LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) = 0;
  // One row record; false on a bad tag, a short or malformed record or a
  // missing end mark.
  virtual bool Read(uint32_t key, FILE* stream, bool statusByte) = 0;
  // The export texts of the cells: mode 0 TAB-separated, 1
  // ";"-separated, any other mode the empty text.
  virtual bool WriteTextLine(clsString& out, bool trim, int32_t mode, const clsString& token) = 0;
  // One row record; false when a write failed.
  virtual bool Write(uint32_t key, FILE* stream, bool writeDeleted) = 0;

  virtual void SetString(int32_t col, const clsString& value, int32_t elem) = 0;
  virtual void SetInt(int32_t col, int32_t value, int32_t elem) = 0;
  virtual void SetInt64(int32_t col, uint64_t value, int32_t elem) = 0;
  virtual void SetDouble(int32_t col, double value, int32_t elem) = 0;
  virtual void SetCurrency(int32_t col, const clsCurrency& value, int32_t elem) = 0;
  virtual void SetDateTime(int32_t col, const clsDateTime& value, int32_t elem) = 0;

  virtual clsString GetString(int32_t col, int32_t elem) const;
  virtual int32_t GetInt(int32_t col, int32_t elem) const;
  virtual int64_t GetInt64(int32_t col, int32_t elem) const;
  virtual double GetDouble(int32_t col, int32_t elem) const;
  virtual clsCurrency GetCurrency(int32_t col, int32_t elem) const;
  virtual clsDateTime GetDateTime(int32_t col, int32_t elem) const;

  // Appends a cell (taken over); its index or -1 (the cell is then
  // deleted).
  virtual int32_t AddField(clsField* cell) = 0;
  virtual bool RemoveField(int32_t i) = 0;
  // Cell i gets text i unless i is in skipped.
  virtual void FromStrings(const clsStrings& texts, const clsCInts& skipped) = 0;
  // Appends the text of every cell.
  virtual void ToStrings(clsStrings& out) const = 0;
  virtual int32_t GetFieldCount() const = 0;
  virtual int32_t FieldCount() const = 0;
  // The definition's width of col; kDefaultColumnWidth when missing or below 1.
  virtual int32_t GetColumnWidth(int32_t col) const = 0;
  virtual int32_t SetColumnWidth(int32_t col, int32_t width) = 0;

  virtual uint32_t GetExtra() const { return mExtra; }
  virtual void SetExtra(uint32_t extra) { mExtra = extra; }

  // Where cell i starts in a buffer with an offset table of n signed
  // 16-bit offsets in front (cell 0 behind the table, cell i at offset
  // i - 1, and offset n - 1 where the last cell ends); null for a bad
  // index or a negative offset.
  virtual const uint8_t* FixedFieldAddress(const uint8_t* buffer, int32_t i, int32_t n) const = 0;
  // The cells from a buffer of length bytes with an offset table; cells
  // whose range is empty or leaves the buffer are skipped.
  virtual bool LoadFixedOffsets(const uint8_t* buffer, int32_t length) = 0;
  // Replaces the cells by one per type letter of definition; the count.
  virtual int32_t BuildFields(const clsTableDef& definition) = 0;
  // Trims the blanks at the right of every text cell; false once the
  // meter refused a copy (the cells not reached keep their texts).
  virtual bool TrimStringFields() = 0;
  virtual bool SwapFields(int32_t i, int32_t j) = 0;
  virtual bool MoveField(int32_t from, int32_t to) = 0;
  // A 32-bit mask of the words (runs of four letters or digits) of the
  // text of col; 0 without a cell.
  virtual uint32_t GetTextSignature(int32_t col) const = 0;

  uint32_t GetRowId() const { return mRowId; }
  void SetRowId(uint32_t id) { mRowId = id; }
  clsRowSet* GetOwner() const { return mOwner; }

 protected:
  bool SetFlag(uint32_t bit, bool on) {
    mFlags = on ? (mFlags | bit) : (mFlags & ~bit);
    return on;
  }

  clsRowSet* mOwner;
  uint32_t mFlags = 0;
  uint32_t mRowId = 0;
  uint32_t mExtra = 0;
};

class clsRowData : public clsRow {
 public:
  // Takes the archive's next row id (0 when the counter is used up: the
  // rowset then refuses the row) and builds one cell per column of the
  // owner's definition. owner must not be null.
  explicit clsRowData(clsRowSet* owner);
  ~clsRowData() override = default;

  // Builds the cell of a type letter ("=": a formula cell of formula and
  // this row) and appends it; null when it could not be made.
  clsField* CreateField(char typeLetter, const clsString& formula);

  clsField* GetField(int32_t col) const override { return mCells.ItemAt(col); }
  void Clear() override;
  bool CopyFrom(const clsRow* source, int32_t start, bool copyId) override;
  int32_t ComputeField(clsArchivio* archive, char typeLetter, const clsString& formula,
                       bool newCell, bool quoteOwnText, int32_t col) override;
  clsRowSet* GetRowSet() const override { return mOwner; }
  clsRowSet* GetBaseRowSet() const override { return mOwner; }
  clsRow* GetDataRow() override { return this; }
  bool ReadTextLine(const clsString& line, bool trim, const clsString& token, bool useMap,
                    const clsCInts* map, int32_t keyColumn) override;
  bool LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) override;
  bool Read(uint32_t key, FILE* stream, bool statusByte) override;
  bool WriteTextLine(clsString& out, bool trim, int32_t mode, const clsString& token) override;
  bool Write(uint32_t key, FILE* stream, bool writeDeleted) override;
  void SetString(int32_t col, const clsString& value, int32_t elem) override;
  void SetInt(int32_t col, int32_t value, int32_t elem) override;
  void SetInt64(int32_t col, uint64_t value, int32_t elem) override;
  void SetDouble(int32_t col, double value, int32_t elem) override;
  void SetCurrency(int32_t col, const clsCurrency& value, int32_t elem) override;
  void SetDateTime(int32_t col, const clsDateTime& value, int32_t elem) override;
  int32_t AddField(clsField* cell) override;
  bool RemoveField(int32_t i) override;
  void FromStrings(const clsStrings& texts, const clsCInts& skipped) override;
  void ToStrings(clsStrings& out) const override;
  int32_t GetFieldCount() const override { return FieldCount(); }
  int32_t FieldCount() const override { return mCells.GetCount(); }
  int32_t GetColumnWidth(int32_t col) const override;
  int32_t SetColumnWidth(int32_t col, int32_t width) override;
  const uint8_t* FixedFieldAddress(const uint8_t* buffer, int32_t i, int32_t n) const override;
  bool LoadFixedOffsets(const uint8_t* buffer, int32_t length) override;
  int32_t BuildFields(const clsTableDef& definition) override;
  bool TrimStringFields() override;
  bool SwapFields(int32_t i, int32_t j) override;
  bool MoveField(int32_t from, int32_t to) override;
  uint32_t GetTextSignature(int32_t col) const override;

 private:
  // Replaces cell i by a copy of source of exactly its class; false when
  // the copy could not be made.
  bool CopyCellValue(int32_t i, const clsField& source);

  dovrbase::clsPCollection<clsField> mCells{true};
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_ROW_H_
