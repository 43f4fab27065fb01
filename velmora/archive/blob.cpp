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

// value becomes the integer of column name in the current row of table;
// 0 without a table, a current row or the column. False when the column
// name could not be made to look it up: a crypt code or blob id taken as 0
// then would write a blob unencrypted or remove another blob's file.
bool CurrentRowInt(const clsRowSet* table, const char* name, int32_t& value) {
  value = 0;
  if (table == nullptr) return true;
  const clsRow* row = table->GetRow(clsRowSet::kCurrentRow);
  if (row == nullptr) return true;
  clsString columnName;
  if (!JoinWhole(columnName, {name})) return false;
  const int32_t column = table->GetDefinition().GetColumnIndex(columnName);
  if (column >= 0) value = row->GetInt(column, table->ElementIndex(column, -1));
  return true;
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
  JoinWhole(key, {cryptCode, kBlobKeyText});
  return key;
}

clsString clsArchivio::GetBlobFileName(uint32_t blobId) const {
  clsString name;
  clsString id;
  id.FromHex8(blobId);
  // An archive whose id text could not be made names no blob file.
  if (id.GetLength() != 8 || mArchiveIdText.GetLength() != 8) return name;
  if (mBlobFolder.GetLength() == 0) {
    JoinWhole(name, {mArchiveIdText, "_", id, ".blb"});
    return name;
  }
  // The folder without one trailing separator, then "/".
  clsString folder;
  if (!JoinWhole(folder, {mBlobFolder})) return name;
  folder.NormalizePath();
  JoinWhole(name, {folder, "/", mArchiveIdText, "_", id, ".blb"});
  return name;
}

bool clsArchivio::WriteBlob(clsRowSet* table, clsBlob& blob) {
  int32_t code = 0;
  if (!CurrentRowInt(table, "CryptCode", code)) return false;
  clsString data(blob.data);
  if (data.GetLength() != blob.data.GetLength()) return false;  // no room for the copy
  if (code != 0 && data.GetLength() > 0) {
    const clsString key = BlobKey(code);
    if (key.GetLength() == 0) return false;
    const int32_t n = data.GetLength();
    data.Encrypt(key);
    if (data.GetLength() != 2 * n) return false;  // no room for the encrypted form
  }
  return WriteFileReplacing(GetBlobFileName(blob.blobId), clsString(), [&data](FILE* stream) {
    const size_t n = static_cast<size_t>(data.GetLength());
    return n == 0 || std::fwrite(data.GetBuffer(), 1, n, stream) == n;
  });
}

bool clsArchivio::ReadBlob(clsRowSet* table, clsBlob& blob) {
  // The key first: bytes that could not be decrypted are no blob.
  int32_t code = 0;
  const bool coded = CurrentRowInt(table, "CryptCode", code);
  const clsString key = coded && code != 0 ? BlobKey(code) : clsString();
  if (!coded || (code != 0 && key.GetLength() == 0)) {
    blob.data = clsString();
    return false;
  }
  if (!ReadWholeFile(GetBlobFileName(blob.blobId), blob.data)) return false;
  if (code != 0) blob.data.Decrypt(key);
  return true;
}

bool clsArchivio::DeleteBlob(clsRowSet* table) {
  if (table == nullptr || table->GetRow(clsRowSet::kCurrentRow) == nullptr) return false;
  int32_t id = 0;
  if (!CurrentRowInt(table, "idBlob", id)) return false;
  const clsString name = GetBlobFileName(static_cast<uint32_t>(id));
  if (name.GetLength() == 0 || clsFileCalls::Current().Remove(name.GetBuffer()) != 0) return false;
  table->DeleteRow(clsRowSet::kCurrentRow);
  return true;
}

}  // namespace velmora
