// clsRowReference: a row of a query result that shows a row of another
// rowset (its target, not owned). The marked bit is the reference's own;
// everything about the data is the target's: the deleted and modified
// bits, the cells, the record and text-line forms.
//
// Operations that take a column translate it through the owner's
// reference column map first: with a non-empty map, column c shows the
// target's column map[c], and a column without an entry shows nothing.
// Deleting a reference leaves its target alone; the rowset holding the
// target drops the reference before the target goes.
//
// Thread safety: not synchronised; used on the thread that runs the archive.

#ifndef VELMORA_ARCHIVE_ROW_REFERENCE_H_
#define VELMORA_ARCHIVE_ROW_REFERENCE_H_

#include <cstdint>

#include "velmora/archive/row.h"

namespace velmora {

class clsRowReference : public clsRow {
 public:
  // Uses up one id of the owner's archive, then carries the target's id.
  // A null target throws the C string "Error in clsRowReference".
  clsRowReference(clsRowSet* owner, clsRow* target);
  ~clsRowReference() override = default;

  clsRow* GetTarget() const { return mTarget; }
  // The target's column that column col shows, or -1.
  int32_t MapColumn(int32_t col) const;

  clsField* GetField(int32_t col) const override;
  // Forgets the target; the reference is then unusable.
  void Clear() override { mTarget = nullptr; }
  bool CopyFrom(const clsRow* source, int32_t start, bool copyId) override;
  bool IsDeleted() const override { return mTarget->IsDeleted(); }
  bool SetDeleted(bool deleted) override { return mTarget->SetDeleted(deleted); }
  bool IsModified() const override { return mTarget->IsModified(); }
  bool SetModified(bool modified) override { return mTarget->SetModified(modified); }
  int32_t ComputeField(clsArchivio* archive, char typeLetter, const clsString& formula,
                       bool newCell, bool quoteOwnText, int32_t col) override;
  clsRowSet* GetRowSet() const override { return mOwner; }
  clsRowSet* GetBaseRowSet() const override { return mTarget->GetBaseRowSet(); }
  clsRow* GetDataRow() override { return mTarget->GetDataRow(); }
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
  int32_t AddField(clsField* cell) override { return mTarget->AddField(cell); }
  bool RemoveField(int32_t i) override { return mTarget->RemoveField(i); }
  void FromStrings(const clsStrings& texts, const clsCInts& skipped) override;
  void ToStrings(clsStrings& out) const override { mTarget->ToStrings(out); }
  int32_t GetFieldCount() const override { return mTarget->GetFieldCount(); }
  // The column count of the target's rowset, not a cell count.
  int32_t FieldCount() const override;
  int32_t GetColumnWidth(int32_t col) const override;
  int32_t SetColumnWidth(int32_t col, int32_t width) override;
  uint32_t GetExtra() const override { return mTarget->GetExtra(); }
  void SetExtra(uint32_t extra) override { mTarget->SetExtra(extra); }
  const uint8_t* FixedFieldAddress(const uint8_t* buffer, int32_t i, int32_t n) const override;
  bool LoadFixedOffsets(const uint8_t* buffer, int32_t length) override;
  int32_t BuildFields(const clsTableDef& definition) override;
  bool TrimStringFields() override { return mTarget->TrimStringFields(); }
  bool SwapFields(int32_t i, int32_t j) override { return mTarget->SwapFields(i, j); }
  bool MoveField(int32_t from, int32_t to) override { return mTarget->MoveField(from, to); }
  uint32_t GetTextSignature(int32_t col) const override;

 private:
  clsRow* mTarget;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_ROW_REFERENCE_H_
