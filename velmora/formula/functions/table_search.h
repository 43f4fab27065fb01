// The sum of a range of sheet cells, which SUM adds for an argument that
// is a range ("S1.A1:B2": sheet code, ".", first cell, ":", last cell).
// The cells are rows of the system table ZSYST_CELLS of the sheet whose
// Code the range names in ZSYST_SHEETS.
//
// Thread safety: runs on the thread of the archive it reads.

#ifndef VELMORA_FORMULA_FUNCTIONS_TABLE_SEARCH_H_
#define VELMORA_FORMULA_FUNCTIONS_TABLE_SEARCH_H_

#include "dovrbase/string.h"

namespace velmora {

class clsArchivio;

// The sum of the Value texts (read as numbers) of the cells in the range,
// at most one per cell of the range counted; 0 when the sheet or the cell
// table is missing. Cell letters may be written in either case; a range
// written last cell first sums the same cells.
double SumSheetRange(clsArchivio* archive, const dovrbase::clsString& range);

}  // namespace velmora

#endif  // VELMORA_FORMULA_FUNCTIONS_TABLE_SEARCH_H_
