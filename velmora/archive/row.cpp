// clsRow and clsRowData: cell access, comparisons, text lines and the archive file's row records.

#include "velmora/archive/row.h"

#include <iterator>
#include <new>
#include <typeinfo>

#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/cell_formula.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"

namespace velmora {

namespace {

// Bit of the text signature for each 5-bit word hash.
constexpr uint8_t kSignatureBits[] = {0, 4, 8,  12, 28, 24, 20, 16, 1, 5, 9,  13, 29, 25, 21, 17,
                                      2, 6, 10, 14, 30, 26, 22, 18, 3, 7, 11, 15, 31, 27, 23, 19};
static_assert(std::size(kSignatureBits) == 32, "one bit for each 5-bit hash");

// Where cell i starts in a buffer with an offset table of n signed
// 16-bit little-endian offsets in front: behind the table for cell 0, else
// at offset i - 1 (so offset n - 1 is where the last cell ends).
int32_t FixedOffset(const uint8_t* buffer, int32_t i, int32_t n) {
  if (i == 0) return 2 * n;
  const uint8_t* entry = buffer + 2 * (i - 1);
  return static_cast<int16_t>(static_cast<uint16_t>(entry[0] | (entry[1] << 8)));
}

}  // namespace

// ---- clsRow ----

bool clsRow::SetDeleted(bool deleted) {
  SetModified(true);
  return SetFlag(kDeleted, deleted);
}

int clsRow::CompareField(int32_t col, const clsField* value) const {
  const clsField* cell = GetField(col);
  return cell != nullptr ? cell->CompareValue(value) : -1;
}

int clsRow::CompareFieldWith(int32_t col, const clsRow* other, int32_t otherCol) const {
  if (GetRowSet() == nullptr) return -1;
  const clsField* a = GetField(col);
  const clsField* b = other != nullptr ? other->GetField(otherCol) : nullptr;
  if (a != nullptr) {
    const int order = a->CompareValue(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return b != nullptr ? -1 : 0;
}

bool clsRow::EqualsStrings(const clsStrings& texts) const {
  for (int32_t k = 0; k < texts.GetCount(); ++k) {
    const clsString* text = texts.ItemAt(k);
    if (text == nullptr) continue;
    const clsField* cell = GetField(k);
    if (cell == nullptr || cell->GetString(0).CompareNoCase(*text) != 0) return false;
  }
  return true;
}

clsString clsRow::GetString(int32_t col, int32_t elem) const {
  const clsField* cell = GetField(col);
  return cell != nullptr ? cell->GetString(elem) : clsString();
}

int32_t clsRow::GetInt(int32_t col, int32_t elem) const {
  const clsField* cell = GetField(col);
  return cell != nullptr ? cell->GetInt(elem) : 0;
}

int64_t clsRow::GetInt64(int32_t col, int32_t elem) const {
  const clsField* cell = GetField(col);
  return cell != nullptr ? cell->GetInt64(elem) : 0;
}

double clsRow::GetDouble(int32_t col, int32_t elem) const {
  const clsField* cell = GetField(col);
  return cell != nullptr ? cell->GetDouble(elem) : 0.0;
}

clsCurrency clsRow::GetCurrency(int32_t col, int32_t elem) const {
  const clsField* cell = GetField(col);
  return cell != nullptr ? cell->GetCurrency(elem) : clsCurrency();
}

clsDateTime clsRow::GetDateTime(int32_t col, int32_t elem) const {
  const clsField* cell = GetField(col);
  return cell != nullptr ? cell->GetDateTime(elem) : clsDateTime(0.0);
}

// ---- clsRowData ----

clsRowData::clsRowData(clsRowSet* owner) : clsRow(owner) {
  clsArchivio* archive = owner->GetArchive();
  mRowId = archive != nullptr ? archive->NextRowId() : 0;
  BuildFields(owner->GetDefinition());
  SetModified(true);
}

clsField* clsRowData::CreateField(char typeLetter, const clsString& formula) {
  SetModified(true);
  clsField* cell = typeLetter == '=' ? dovrbase::NewObject<clsTFormulaField<clsString>>(this, formula)
                                     : clsField::Create(typeLetter);
  if (cell == nullptr || AddField(cell) < 0) return nullptr;
  return cell;
}

void clsRowData::Clear() {
  SetModified(true);
  mCells.DeleteAll();
}

bool clsRowData::CopyCellValue(int32_t i, const clsField& source) {
  clsField* own = mCells.ItemAt(i);
  if (own == nullptr) return false;
  // A formula cell stays the cell of its own row and column: only the
  // stored text moves.
  if (auto* formula = dynamic_cast<clsTFormulaField<clsString>*>(own)) {
    const auto* other = dynamic_cast<const clsTFormulaField<clsString>*>(&source);
    if (other == nullptr) return false;
    formula->SetString(other->GetStoredText(), 0);
    return true;
  }
  if (typeid(*own) != typeid(source)) return false;
  clsField* copy = source.Clone();
  if (copy == nullptr) return false;
  if (mCells.Insert(copy, i) < 0) {
    delete copy;
    return false;
  }
  mCells.RemoveAt(i + 1);
  return true;
}

bool clsRowData::CopyFrom(const clsRow* source, int32_t start, bool copyId) {
  if (source == nullptr) return false;
  SetModified(true);
  if (source->IsDeleted()) {
    SetDeleted(true);
  } else {
    const int32_t count = source->FieldCount();
    for (int32_t k = 0; k < count; ++k) {
      const int32_t target = start + k;
      if (GetField(target) == nullptr) continue;
      // Cells of the same class copy the value itself: the text form
      // rounds doubles and a formula cell reads as the empty text.
      const clsField* cell = source->GetField(k);
      if (cell != nullptr && CopyCellValue(target, *cell)) continue;
      const clsString text = cell != nullptr ? cell->GetString(0) : clsString();
      // A text the meter refused is no value of the source: the cell
      // keeps its own.
      if (dovrbase::MeterSpent()) continue;
      GetField(target)->SetString(text, 0);
    }
  }
  if (copyId) mRowId = source->GetRowId();
  return true;
}

int32_t clsRowData::ComputeField(clsArchivio* archive, char typeLetter, const clsString& formula,
                                 bool newCell, bool quoteOwnText, int32_t col) {
  // Under a spent meter nothing is stored: a refused text (the formula's
  // or its value) is no value of the formula.
  if (dovrbase::MeterSpent()) return -1;
  clsString value;
  if (!quoteOwnText && formula.GetLength() > 0 && archive != nullptr &&
      archive->GetCurrentUser() != nullptr) {
    // In a state of its own, so that a computation in progress on the
    // same user is left as it was. A computation cut short by the meter
    // (its own, or a spent one it ran under) stores nothing: its empty
    // text is no value of the formula.
    const int code = archive->GetCurrentUser()->ComputeCode(formula, value, false, true);
    if (IsMeterError(code) || dovrbase::MeterSpent()) return -1;
  }
  clsField* cell = newCell ? CreateField(typeLetter, clsString()) : GetField(col);
  if (cell == nullptr) return -1;
  if (quoteOwnText) {
    value = cell->GetString(0).Quote('"');
    // A quoted text the meter refused is stale: nothing is stored, and a
    // cell made for it goes again.
    if (dovrbase::MeterSpent()) {
      if (newCell) RemoveField(FieldCount() - 1);
      return -1;
    }
  }
  SetModified(true);
  cell->SetString(value, 0);
  return col;
}

bool clsRowData::ReadTextLine(const clsString& line, bool trim, const clsString& token, bool useMap,
                              const clsCInts* map, int32_t keyColumn) {
  try {
    SetModified(true);
    mExtra = 0;
    const bool mapped = useMap && map != nullptr;
    const int32_t pieces = mapped ? map->GetCount() : FieldCount();
    int32_t position = 0;
    for (int32_t i = 0; i < pieces; ++i) {
      clsString piece = line.GetToken('\t', position);
      int32_t col = i;
      if (mapped) {
        const int* entry = map->ItemAt(i);
        col = entry != nullptr ? *entry : 0;
      }
      // A piece the meter refused is no piece of the line: the cells
      // not yet reached keep their values.
      if (dovrbase::MeterSpent()) return false;
      clsField* cell = GetField(col);
      if (cell == nullptr) continue;
      if (trim) piece.Trim(' ', true);
      if (col == keyColumn && (piece.GetLength() == 0 || TextToInt(piece) < 1)) continue;
      cell->SetText(piece, token);
    }
    return true;
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    return false;
  } catch (...) {
    return false;
  }
}

bool clsRowData::LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length < 0) return false;
  SetModified(true);
  mExtra = 0;
  int32_t position = 0;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    clsField* cell = GetField(i);
    if (cell == nullptr) continue;
    position += cell->LoadFixed(key, buffer + position, length - position);
  }
  return true;
}

const uint8_t* clsRowData::FixedFieldAddress(const uint8_t* buffer, int32_t i, int32_t n) const {
  if (buffer == nullptr || i < 0 || i > n) return nullptr;
  const int32_t offset = FixedOffset(buffer, i, n);
  return offset < 0 ? nullptr : buffer + offset;
}

bool clsRowData::LoadFixedOffsets(const uint8_t* buffer, int32_t length) {
  const int32_t n = FieldCount();
  if (buffer == nullptr || length < 2 * n) return false;
  SetModified(true);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t from = FixedOffset(buffer, i, n);
    const int32_t to = FixedOffset(buffer, i + 1, n);
    // Empty ranges, and offsets outside the buffer, describe no cell.
    if (from < 0 || to > length || from >= to) continue;
    clsField* cell = GetField(i);
    if (cell != nullptr) cell->LoadFixed(0, buffer + from, to - from);
  }
  return true;
}

bool clsRowData::Read(uint32_t key, FILE* stream, bool statusByte) {
  if (stream == nullptr) return false;
  try {
    SetModified(true);
    const int tag = std::fgetc(stream);
    uint32_t id = mRowId;
    if (tag == kRecordRow || tag == kRecordDeleted) {
      if (clsString::ReadVarint(stream, id) <= 0) return false;
      mRowId = id;
    } else if (tag != kRecordUpdate) {
      return false;
    }
    if (tag != kRecordDeleted) {
      if (statusByte) {
        const int status = std::fgetc(stream);
        if (status == EOF) return false;
        if (status > 1) SetDeleted(true);
      }
      for (int32_t i = 0; i < FieldCount(); ++i) {
        clsField* cell = GetField(i);
        if (cell != nullptr && !cell->Read(key, stream)) return false;
      }
      int end = std::fgetc(stream);
      mExtra = 0;
      if (end == kRecordExtra) {
        uint32_t extra = 0;
        if (clsString::ReadVarint(stream, extra) <= 0) return false;
        mExtra = extra;
        end = std::fgetc(stream);
      }
      if (end != kRecordEnd) return false;
    } else {
      SetDeleted(true);
    }
    // Only a whole record moves the counter: a corrupt id must not use up
    // the ids of the archive.
    clsArchivio* archive = mOwner != nullptr ? mOwner->GetArchive() : nullptr;
    if (archive != nullptr) archive->RaiseRowId(mRowId);
    return true;
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    return false;
  } catch (...) {
    return false;
  }
}

bool clsRowData::WriteTextLine(clsString& out, bool trim, int32_t mode, const clsString& token) {
  out = clsString();
  if (mode != 0 && mode != 1) return true;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const clsField* cell = GetField(i);
    clsString text = cell != nullptr ? cell->GetText(token) : clsString();
    if (trim) text.Trim(' ', true);
    if (i > 0) out.Append(mode == 0 ? "\t" : ";", 1);
    out.Append(text.GetBuffer(), text.GetLength());
  }
  return true;
}

bool clsRowData::Write(uint32_t key, FILE* stream, bool writeDeleted) {
  if (stream == nullptr) return false;
  try {
    if (IsDeleted()) {
      if (!writeDeleted) return true;
      return std::fputc(kRecordDeleted, stream) != EOF && clsString::WriteVarint(stream, mRowId);
    }
    bool ok = std::fputc(kRecordRow, stream) != EOF && clsString::WriteVarint(stream, mRowId);
    for (int32_t i = 0; ok && i < FieldCount(); ++i) {
      const clsField* cell = GetField(i);
      ok = cell == nullptr || cell->Write(key, stream);
    }
    if (ok && static_cast<int32_t>(mExtra) > 0) {
      ok = std::fputc(kRecordExtra, stream) != EOF && clsString::WriteVarint(stream, mExtra);
    }
    return ok && std::fputc(kRecordEnd, stream) != EOF;
  } catch (...) {
    return false;
  }
}

void clsRowData::SetString(int32_t col, const clsString& value, int32_t elem) {
  clsField* cell = GetField(col);
  if (cell == nullptr) return;
  SetModified(true);
  cell->SetString(value, elem);
}

void clsRowData::SetInt(int32_t col, int32_t value, int32_t elem) {
  clsField* cell = GetField(col);
  if (cell == nullptr) return;
  SetModified(true);
  cell->SetInt(value, elem);
}

void clsRowData::SetInt64(int32_t col, uint64_t value, int32_t elem) {
  clsField* cell = GetField(col);
  if (cell == nullptr) return;
  SetModified(true);
  cell->SetInt64(value, elem);
}

void clsRowData::SetDouble(int32_t col, double value, int32_t elem) {
  clsField* cell = GetField(col);
  if (cell == nullptr) return;
  SetModified(true);
  cell->SetDouble(value, elem);
}

void clsRowData::SetCurrency(int32_t col, const clsCurrency& value, int32_t elem) {
  clsField* cell = GetField(col);
  if (cell == nullptr) return;
  SetModified(true);
  cell->SetCurrency(value, elem);
}

void clsRowData::SetDateTime(int32_t col, const clsDateTime& value, int32_t elem) {
  clsField* cell = GetField(col);
  if (cell == nullptr) return;
  SetModified(true);
  cell->SetDateTime(value, elem);
}

int32_t clsRowData::AddField(clsField* cell) {
  SetModified(true);
  if (cell == nullptr) return -1;
  const int32_t index = mCells.Add(cell);
  if (index < 0) delete cell;
  return index;
}

bool clsRowData::RemoveField(int32_t i) {
  SetModified(true);
  if (i < 0 || i >= FieldCount()) return false;
  // RemoveAt closes the gap; null cells never stand in the list.
  return mCells.RemoveAt(i);
}

void clsRowData::FromStrings(const clsStrings& texts, const clsCInts& skipped) {
  const int32_t count = texts.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    bool skip = false;
    for (int32_t s = 0; s < skipped.GetCount() && !skip; ++s) {
      const int* entry = skipped.ItemAt(s);
      skip = entry != nullptr && *entry == i;
    }
    clsField* cell = GetField(i);
    if (skip || cell == nullptr) continue;
    const clsString* text = texts.ItemAt(i);
    cell->SetString(text != nullptr ? *text : clsString(), 0);
  }
}

void clsRowData::ToStrings(clsStrings& out) const {
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const clsField* cell = GetField(i);
    if (cell != nullptr) out.Add(cell->GetString(0));
  }
}

int32_t clsRowData::GetColumnWidth(int32_t col) const {
  const clsTableDef* definition = mOwner != nullptr ? &mOwner->GetDefinition() : nullptr;
  const int* width = definition != nullptr ? definition->widths.ItemAt(col) : nullptr;
  return (width == nullptr || *width < 1) ? kDefaultColumnWidth : *width;
}

int32_t clsRowData::SetColumnWidth(int32_t col, int32_t width) {
  if (mOwner == nullptr) return width;
  clsTableDef& definition = mOwner->GetDefinition();
  if (col < 0 || col >= definition.columns.GetCount()) return width;
  int* entry = definition.widths.ItemAt(col);
  if (entry != nullptr) *entry = width;
  return width;
}

int32_t clsRowData::BuildFields(const clsTableDef& definition) {
  SetModified(true);
  mCells.DeleteAll();
  const int32_t letters = definition.types.GetLength();
  // One array of the right size (an append grows a full array): a table
  // holds many rows.
  mCells.Reserve(letters + 1);
  for (int32_t i = 0; i < letters; ++i) {
    const char letter = *definition.types.CharAt(i);
    const clsString formula =
        letter == '=' ? definition.formulas.Lookup(definition.GetColumnName(i)) : clsString();
    if (CreateField(letter, formula) == nullptr) break;
  }
  return FieldCount();
}

bool clsRowData::TrimStringFields() {
  SetModified(true);
  for (int32_t i = 0; i < FieldCount(); ++i) {
    clsField* cell = GetField(i);
    if (dynamic_cast<clsTField<clsString>*>(cell) == nullptr) continue;
    // A formula cell reads as the empty text: trim what it stores.
    const auto* formula = dynamic_cast<clsTFormulaField<clsString>*>(cell);
    clsString text = formula != nullptr ? formula->GetStoredText() : cell->GetString(0);
    text.TrimRight();
    // A copy the meter refused is no text of the cell.
    if (dovrbase::MeterSpent()) return false;
    cell->SetString(text, 0);
  }
  return true;
}

bool clsRowData::SwapFields(int32_t i, int32_t j) {
  SetModified(true);
  if (GetField(i) == nullptr || GetField(j) == nullptr) return false;
  if (i == j) return true;
  // Take both out without releasing them, then put them back crossed.
  const int32_t low = i < j ? i : j;
  const int32_t high = i < j ? j : i;
  clsField* lowCell = GetField(low);
  clsField* highCell = GetField(high);
  mCells.SetOwns(false);
  mCells.RemoveAt(high);
  mCells.RemoveAt(low);
  mCells.SetOwns(true);
  mCells.Insert(highCell, low);
  mCells.Insert(lowCell, high);
  return true;
}

bool clsRowData::MoveField(int32_t from, int32_t to) {
  SetModified(true);
  clsField* cell = GetField(from);
  if (cell == nullptr || GetField(to) == nullptr || from == to) return false;
  mCells.SetOwns(false);
  mCells.RemoveAt(from);
  mCells.SetOwns(true);
  mCells.Insert(cell, to);
  return true;
}

uint32_t clsRowData::GetTextSignature(int32_t col) const {
  const clsField* cell = GetField(col);
  if (cell == nullptr) return 0;
  clsString text = cell->GetString(0);
  text.Trim(' ', true);
  dovrbase::ChargeRead(text.GetLength());
  uint32_t position = 0;
  uint32_t hash = 0;
  uint32_t mask = 0;
  for (int32_t i = 0; i < text.GetLength(); ++i) {
    const auto c = static_cast<unsigned char>(*text.CharAt(i));
    if (dovrbase::IsAsciiLetterOrDigit(static_cast<char>(c))) {
      ++position;
      hash ^= c * position;
      if (position == 4) mask |= uint32_t{1} << kSignatureBits[hash & 31];
    } else {
      hash = 0;
      position = 0;
    }
  }
  return mask;
}

}  // namespace velmora
