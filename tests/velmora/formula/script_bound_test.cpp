// FSCRIPT lines that reopen their query in a loop until the statement
// bound stops them. Each pass opens the query's new results before the
// old ones close; the run must still take time in proportion to its
// statements, end with the bound's code and leave no result open. Label
// "slow": a million statements take seconds even in an optimised tree.

#include <string>

#include "../../watchdog.h"
#include "formula_cases.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

class ScriptBoundTest : public FormulaTest {};

TEST_F(ScriptBoundTest, QueryReopenedInALoopEndsAtTheStatementBound) {
  const char* lines[] = {
      "FSCRIPT('print 1'&CR&'query q as ''select * from ZSYSFOLDERS'''&CR&'next q')",
      "FSCRIPT('loop on q'&CR&'query q as \"select * from ZSYSFOLDERS\"'&CR&'next q'&CR&"
      "'next q ')",
  };
  const int32_t tables = archive.GetRowSets().GetCount();
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Watchdog dog(60, line);
    EXPECT_EQ(Result(line), std::to_string(kErrGeneric));
    EXPECT_EQ(archive.GetRowSets().GetCount(), tables);
    EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), 0);
  }
}

}  // namespace
}  // namespace velmora
