// clsTFormulaField<clsString>: the cell of a computed ("=") column. A text
// cell that also knows the row holding it and the formula of its column.
//
// Reading it (every getter, GetText and the comparisons go through Value)
// defines the columns of its own row as variables in the current scope of
// the archive's current user, under the rowset's name and "."; the formula
// itself is not evaluated there, so the cell reads as the empty text.
// SetString (and SetText, SetCurrency) stores the stored text, which the
// row record carries; the numeric setters change nothing. Clone gives a
// plain text cell holding the stored text.
//
// Thread safety: not synchronised; used on the thread that runs the archive.

#ifndef VELMORA_ARCHIVE_CELL_FORMULA_H_
#define VELMORA_ARCHIVE_CELL_FORMULA_H_

#include <cstdint>
#include <cstdio>

#include "velmora/archive/cell_typed.h"

namespace velmora {

class clsRowData;

template <typename T>
class clsTFormulaField;

template <>
class clsTFormulaField<clsString> : public clsTField<clsString> {
 public:
  // row may be null (the cell then binds nothing); it is not owned.
  clsTFormulaField(clsRowData* row, const clsString& formula);
  ~clsTFormulaField() override = default;

  clsField* Clone() const override;
  // Binds the row's columns as variables, empties the result and returns it.
  const clsString& Value() const override;
  // Does nothing: the numeric setters end here.
  void SetValue(const clsString& value) override;

  // The formula as a counted string, its bytes scrambled with key when key
  // is not 0. Read fails on a short or malformed string (the formula is
  // then empty).
  bool ReadFormula(uint32_t key, FILE* stream);
  bool WriteFormula(uint32_t key, FILE* stream) const;

  const clsString& GetFormula() const { return mFormula; }
  clsRowData* GetRow() const { return mRow; }
  // The text that SetString stored (the getters do not see it).
  const clsString& GetStoredText() const { return mValue; }

 private:
  clsRowData* mRow;
  clsString mFormula;
  mutable clsString mResult;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_CELL_FORMULA_H_
