// Feeds arbitrary bytes to every entry of the archive decoder, plain and
// scrambled; whatever it accepts must dump.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace archive_decoder;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (uint32_t key : {0u, kSavedArchiveKey}) {
    const Decoded<Archive> archive = DecodeArchive(bytes, key);
    if (archive.ok) DumpArchive(archive.value);
    else if (archive.offset > size) __builtin_trap();
    const Decoded<Table> table = DecodeTableStream(bytes, key);
    if (table.ok) DumpTable(table.value);
    const Decoded<Row> row = DecodeRowRecord(bytes, "TLIUFSCDclt=", key);
    if (row.ok) DumpRow(row.value, {});
  }
  return 0;
}
