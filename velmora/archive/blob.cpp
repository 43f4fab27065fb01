// Blob files: their names, and writing, reading and deleting them.

#include "velmora/archive/blob.h"

#include <cstdio>

#include "velmora/archive/archive.h"
#include "velmora/archive/file_io.h"

namespace velmora {

namespace {

// The constant part of every blob key: 29 characters, the sixth of them
// two bytes long in UTF-8.
constexpr char kBlobKeyText[] = "Korva\xC3\xB6" "n.Blob%Key:7d4Q!velmora";

// The integer of column name in the current row of table; 0 without a
// table, a current row or the column.
int32_t CurrentRowInt(const clsRowSet* table, const char* name) {
  if (table == nullptr) return 0;
  const clsRow* row = table->GetRow(clsRowSet::kCurrentRow);
  if (row == nullptr) return 0;
  const int32_t column = table->GetDefinition().GetColumnIndex(clsString(name));
  if (column < 0) return 0;
  return row->GetInt(column, table->ElementIndex(column, -1));
}

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const clsString& name, clsString& data) {
  data = clsString();
  if (name.GetLength() == 0) return false;  // a name whose buffer was refused
  clsFileCalls& calls = clsFileCalls::Current();
  FILE* stream = calls.Open(name.GetBuffer(), "rb");
  if (stream == nullptr) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, stream);
    if (n > 0 && data.Append(buffer, static_cast<int32_t>(n)) < 0) {
      ok = false;
      break;
    }
    if (n < sizeof buffer) break;
  }
  ok = ok && std::ferror(stream) == 0;
  calls.Close(stream);
  if (!ok) data = clsString();
  return ok;
}

}  // namespace

clsString BlobKey(int32_t cryptCode) {
  clsString key;
  key.FromInt64(cryptCode);
  return key + kBlobKeyText;
}

clsString clsArchivio::GetBlobFileName(uint32_t blobId) const {
  clsString id;
  id.FromHex8(blobId);
  const clsString name = mArchiveIdText + "_" + id + ".blb";
  if (mBlobFolder.GetLength() == 0) return name;
  // The folder without one trailing separator, then "/".
  clsString folder = mBlobFolder;
  folder.NormalizePath();
  return folder + "/" + name;
}

bool clsArchivio::WriteBlob(clsRowSet* table, clsBlob& blob) {
  clsString data(blob.data);
  if (data.GetLength() != blob.data.GetLength()) return false;  // no room for the copy
  const int32_t code = CurrentRowInt(table, "CryptCode");
  if (code != 0 && data.GetLength() > 0) {
    const int32_t n = data.GetLength();
    data.Encrypt(BlobKey(code));
    if (data.GetLength() != 2 * n) return false;  // no room for the encrypted form
  }
  return WriteFileReplacing(GetBlobFileName(blob.blobId), clsString(), [&data](FILE* stream) {
    const size_t n = static_cast<size_t>(data.GetLength());
    return n == 0 || std::fwrite(data.GetBuffer(), 1, n, stream) == n;
  });
}

bool clsArchivio::ReadBlob(clsRowSet* table, clsBlob& blob) {
  if (!ReadWholeFile(GetBlobFileName(blob.blobId), blob.data)) return false;
  const int32_t code = CurrentRowInt(table, "CryptCode");
  if (code != 0) blob.data.Decrypt(BlobKey(code));
  return true;
}

bool clsArchivio::DeleteBlob(clsRowSet* table) {
  if (table == nullptr || table->GetRow(clsRowSet::kCurrentRow) == nullptr) return false;
  const uint32_t id = static_cast<uint32_t>(CurrentRowInt(table, "idBlob"));
  const clsString name = GetBlobFileName(id);
  if (name.GetLength() == 0 || clsFileCalls::Current().Remove(name.GetBuffer()) != 0) return false;
  table->DeleteRow(clsRowSet::kCurrentRow);
  return true;
}

}  // namespace velmora
