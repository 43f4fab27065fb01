// Test fixture: an archive with tables made from a column list and type
// letters, owned by the archive's rowset list like real tables.

#ifndef TESTS_VELMORA_ARCHIVE_ROW_FIXTURE_H_
#define TESTS_VELMORA_ARCHIVE_ROW_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "velmora/archive/archive.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"
#include "tests/velmora/test_util.h"

namespace velmora::testing {

class ArchiveFixture : public ::testing::Test {
 protected:
  // A table in the archive's rowset list; autoColumn -1: no autoincrement.
  clsRowSet* Table(const char* name, const char* columns, const char* types,
                   int32_t autoColumn = -1, int32_t counter = 0) {
    auto* table = new clsRowSet(&archive);
    archive.GetRowSets().Add(table);
    EXPECT_TRUE(table->SetDefinition(clsTableDef(name, columns, types, "", "", clsString(), 3,
                                                 autoColumn, counter, clsString(), "")));
    return table;
  }
  // A result over source in the archive's rowset list.
  clsRowSet* Result(clsRowSet* source, const char* name) {
    auto* result = new clsRowSet(&archive);
    archive.GetRowSets().Add(result);
    result->SetDefinition(source->GetDefinition());
    result->GetDefinition().name = name;
    EXPECT_TRUE(result->SetSource(source));
    return result;
  }
  // The text of a variable of the current user, "<none>" when undefined.
  std::string Variable(const char* name) {
    clsFormulaValue value;
    if (!archive.GetCurrentUser()->GetVariable(clsString(name), value)) return "<none>";
    return velmora::Str(value.ToString());
  }

  clsArchivio archive;
};

}  // namespace velmora::testing

#endif  // TESTS_VELMORA_ARCHIVE_ROW_FIXTURE_H_
