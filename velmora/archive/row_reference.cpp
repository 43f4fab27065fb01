// clsRowReference: a result row that reads and writes through the row it shows.

#include "velmora/archive/row_reference.h"

#include "velmora/archive/archive.h"
#include "velmora/archive/rowset.h"

namespace velmora {

// Asks the owner's archive for a row id only to advance its counter, so that id stays used up even
// though the row then carries its target's id; a null target throws after that id is taken.
clsRowReference::clsRowReference(clsRowSet* owner, clsRow* target)
    : clsRow(owner), mTarget(target) {
  clsArchivio* archive = owner != nullptr ? owner->GetArchive() : nullptr;
  mRowId = archive != nullptr ? archive->NextRowId() : UINT32_MAX;
  if (target == nullptr) throw "Error in clsRowReference";
  mRowId = target->GetRowId();
  // The rowset holding the target must look for this reference when the
  // target goes.
  if (target->GetOwner() != nullptr) target->GetOwner()->mShown = 1;
}

// No owner or an empty map shows columns one to one; otherwise the entry decides, and a column
// past the map's end yields -1. With map {2, 0}: column 0 shows target column 2, column 1 shows
// column 0, column 5 gives -1.
int32_t clsRowReference::MapColumn(int32_t col) const {
  if (mOwner == nullptr) return col;
  const clsCInts& map = mOwner->GetReferenceMap();
  if (map.GetCount() == 0) return col;
  const int* entry = map.ItemAt(col);
  return entry != nullptr ? *entry : -1;
}

// A column without a map entry asks the target for column -1, which gives null.
clsField* clsRowReference::GetField(int32_t col) const { return mTarget->GetField(MapColumn(col)); }

// source's cells go into the target's cells from start on, with no column translation.
bool clsRowReference::CopyFrom(const clsRow* source, int32_t start, bool copyId) {
  return mTarget->CopyFrom(source, start, copyId);
}

int32_t clsRowReference::ComputeField(clsArchivio* archive, char typeLetter,
                                      const clsString& formula, bool newCell, bool quoteOwnText,
                                      int32_t col) {
  // col reaches the target as given, not through MapColumn.
  return mTarget->ComputeField(archive, typeLetter, formula, newCell, quoteOwnText, col);
}

bool clsRowReference::ReadTextLine(const clsString& line, bool trim, const clsString& token,
                                   bool useMap, const clsCInts* map, int32_t keyColumn) {
  return mTarget->ReadTextLine(line, trim, token, useMap, map, keyColumn);
}

bool clsRowReference::LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) {
  return mTarget->LoadFixed(key, buffer, length);
}

// The record fills the target's cells and may change the target's id; this reference keeps the id
// it took when made.
bool clsRowReference::Read(uint32_t key, FILE* stream, bool statusByte) {
  return mTarget->Read(key, stream, statusByte);
}

bool clsRowReference::WriteTextLine(clsString& out, bool trim, int32_t mode,
                                    const clsString& token) {
  return mTarget->WriteTextLine(out, trim, mode, token);
}

bool clsRowReference::Write(uint32_t key, FILE* stream, bool writeDeleted) {
  return mTarget->Write(key, stream, writeDeleted);
}

void clsRowReference::SetString(int32_t col, const clsString& value, int32_t elem) {
  // An unmapped column becomes -1, which the target's setter ignores.
  mTarget->SetString(MapColumn(col), value, elem);
}

void clsRowReference::SetInt(int32_t col, int32_t value, int32_t elem) {
  mTarget->SetInt(MapColumn(col), value, elem);
}

void clsRowReference::SetInt64(int32_t col, uint64_t value, int32_t elem) {
  mTarget->SetInt64(MapColumn(col), value, elem);
}

void clsRowReference::SetDouble(int32_t col, double value, int32_t elem) {
  mTarget->SetDouble(MapColumn(col), value, elem);
}

void clsRowReference::SetCurrency(int32_t col, const clsCurrency& value, int32_t elem) {
  mTarget->SetCurrency(MapColumn(col), value, elem);
}

void clsRowReference::SetDateTime(int32_t col, const clsDateTime& value, int32_t elem) {
  mTarget->SetDateTime(MapColumn(col), value, elem);
}

// Texts go to the target's cells in the target's order, not through the map.
void clsRowReference::FromStrings(const clsStrings& texts, const clsCInts& skipped) {
  mTarget->FromStrings(texts, skipped);
}

int32_t clsRowReference::FieldCount() const {
  const clsRowSet* rowset = mTarget->GetRowSet();
  // A target outside any rowset counts as having no columns.
  return rowset != nullptr ? rowset->GetDefinition().columns.GetCount() : 0;
}

int32_t clsRowReference::GetColumnWidth(int32_t col) const {
  return mTarget->GetColumnWidth(MapColumn(col));
}

int32_t clsRowReference::SetColumnWidth(int32_t col, int32_t width) {
  return mTarget->SetColumnWidth(MapColumn(col), width);
}

const uint8_t* clsRowReference::FixedFieldAddress(const uint8_t* buffer, int32_t i,
                                                  int32_t n) const {
  return mTarget->FixedFieldAddress(buffer, i, n);
}

bool clsRowReference::LoadFixedOffsets(const uint8_t* buffer, int32_t length) {
  return mTarget->LoadFixedOffsets(buffer, length);
}

int32_t clsRowReference::BuildFields(const clsTableDef& definition) {
  return mTarget->BuildFields(definition);
}

uint32_t clsRowReference::GetTextSignature(int32_t col) const {
  // col is passed through untranslated, as the target's own column.
  return mTarget->GetTextSignature(col);
}

}  // namespace velmora
