// The system tables every archive is born with, as data: one row per
// table in creation order. clsArchivio::CreateSystemTables builds a
// definition from each and adds the default rows of ZSYSOPTIONS and
// ZSYSFOLDERS when it created them.
//
// Thread safety: constant data.

#ifndef VELMORA_ARCHIVE_SYSTEM_TABLES_H_
#define VELMORA_ARCHIVE_SYSTEM_TABLES_H_

#include <cstdint>

namespace velmora {

struct SystemTable {
  const char* name;
  const char* columns;
  const char* types;
  const char* keyField;
  const char* orderFields;
  int32_t folderCode;
  int32_t autoIncrementColumn;
  int32_t autoIncrementCounter;
  const char* links;
};

constexpr int32_t kSystemTableCount = 17;
extern const SystemTable kSystemTables[kSystemTableCount];

// The file the log is written to, in the current directory.
constexpr char kLogFileName[] = "velmora_log.txt";

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_SYSTEM_TABLES_H_
