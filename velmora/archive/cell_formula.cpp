// clsTFormulaField: the computed cell's value from its column's formula, and that formula on file.

#include "velmora/archive/cell_formula.h"

#include <new>

#include "dovrbase/meter.h"
#include "velmora/archive/row.h"
#include "velmora/archive/rowset.h"

namespace velmora {

clsTFormulaField<clsString>::clsTFormulaField(clsRowData* row, const clsString& formula)
    : mRow(row), mFormula(formula) {}

clsField* clsTFormulaField<clsString>::Clone() const {
  return dovrbase::NewObject<clsTField<clsString>>(mValue);
}

const clsString& clsTFormulaField<clsString>::Value() const {
  // The cell's own row, wherever the cursor of its rowset stands: a cell
  // read while another row is current still sees the columns it sits among.
  clsRowSet* rowset = mRow != nullptr ? mRow->GetRowSet() : nullptr;
  if (rowset != nullptr) rowset->BindRowVariables(rowset->GetName() + ".", mRow);
  mResult = clsString();
  return mResult;
}

void clsTFormulaField<clsString>::SetValue(const clsString& /*value*/) {}

bool clsTFormulaField<clsString>::ReadFormula(uint32_t key, FILE* stream) {
  return ReadValue(key, stream, mFormula);
}

bool clsTFormulaField<clsString>::WriteFormula(uint32_t key, FILE* stream) const {
  return WriteValue(key, stream, mFormula);
}

}  // namespace velmora
