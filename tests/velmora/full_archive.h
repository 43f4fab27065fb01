// An archive that has grown as a long-used one does: a user table T with
// thousands of rows, and a current user with thousands of variables,
// options and macros. The script and statement fuzz targets start from it,
// so that work which grows with what is stored shows up as a slow input.

#ifndef TESTS_VELMORA_FULL_ARCHIVE_H_
#define TESTS_VELMORA_FULL_ARCHIVE_H_

#include <cstdint>
#include <string>

#include "velmora/archive/archive.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/value.h"

namespace velmora {

constexpr int32_t kFullRows = 5000;
constexpr int32_t kFullNames = 5000;

// Fills a new archive: T(Code, Name, Price, Day, Tags) with kFullRows rows
// whose names repeat every 100 rows, and kFullNames variables (v0, v1, ...
// in the global scope), options and macros.
inline void FillArchive(clsArchivio& archive) {
  archive.CreateTable(clsTableDef("T", "Code,Name,Price,Day,Tags", "LTFDt", "", "", clsString(), 2,
                                  0, 0, clsString(), ""));
  for (int32_t i = 0; i < kFullRows; ++i) {
    const std::string insert = "insert into T(Name,Price,Day) values('n" + std::to_string(i % 100) +
                               "'," + std::to_string(i) + ",'01/02/2024')";
    archive.Exec(clsString(insert.c_str()));
  }
  clsParser& parser = *archive.GetCurrentUser();
  clsVariabili* globals = parser.GetScope(0);
  for (int32_t i = 0; i < kFullNames; ++i) {
    const std::string name = "v" + std::to_string(i);
    clsFormulaValue value;
    value.SetInt(i);
    globals->Set(clsString(name.c_str()), value);
    parser.SetOption(clsString(("o" + name).c_str()), clsString(name.c_str()));
    parser.SetMacro(clsString(("m" + name).c_str()), clsString(("v" + name + "+1").c_str()));
  }
}

}  // namespace velmora

#endif  // TESTS_VELMORA_FULL_ARCHIVE_H_
