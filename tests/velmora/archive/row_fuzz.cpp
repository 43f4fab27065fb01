// libFuzzer target over the row record reader. The first byte picks a
// table layout, the second the key and whether records carry a status
// byte; the rest is a sequence of records read into new rows until one
// fails. A record that reads must write back to bytes that read again to
// the same row; every input must fail cleanly or read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "velmora/archive/archive.h"
#include "velmora/archive/row.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"

namespace {

struct Layout {
  const char* columns;
  const char* letters;
};
constexpr Layout kLayouts[] = {
    {"A", "L"},
    {"A", "T"},
    {"A,B,C,D,E", "LTFDC"},
    {"A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q", "TCDFILSUcdfilstu="},
    {"A,B", "=T"},
    {"A,B", "lt"},
};
constexpr uint32_t kKeys[] = {0, 4817, 0xFFFFFFFFu, 1};
constexpr int kMaxRecords = 16;

struct Closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Closer>;

std::string Texts(const velmora::clsRow& row) {
  std::string out;
  for (int32_t i = 0; i < row.FieldCount(); ++i) {
    const velmora::clsString t = row.GetField(i)->GetText(velmora::clsString("|"));
    if (t.GetLength() > 0) out.append(t.GetBuffer(), static_cast<size_t>(t.GetLength()));
    out.push_back('\x01');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Layout& layout = kLayouts[data[0] % (sizeof(kLayouts) / sizeof(kLayouts[0]))];
  const uint32_t key = kKeys[data[1] % 4];
  const bool statusByte = (data[1] & 4) != 0;
  data += 2;
  size -= 2;

  // One archive for many inputs (building its users is the slow part),
  // made anew before its ids run short; each input gets a new table.
  // The archive's own tables stay; the rowsets of the last input go, last
  // to first, each while the others are still alive.
  static std::unique_ptr<velmora::clsArchivio> shared;
  static int32_t ownTables = 0;
  if (shared == nullptr || shared->GetRowIdCounter() > 0x80000000u) {
    shared = std::make_unique<velmora::clsArchivio>();
    ownTables = shared->GetRowSets().GetCount();
  }
  velmora::clsArchivio& archive = *shared;
  for (int32_t i = archive.GetRowSets().GetCount() - 1; i >= ownTables; --i) {
    archive.GetRowSets().DeleteAt(i);
  }
  auto* table = new velmora::clsRowSet(&archive);
  archive.GetRowSets().Add(table);
  if (!table->SetDefinition(velmora::clsTableDef("F", layout.columns, layout.letters, "", "",
                                                 velmora::clsString(), 3, -1, 0,
                                                 velmora::clsString(), ""))) {
    __builtin_trap();
  }
  // fmemopen refuses a zero size: an empty input is one NUL byte short.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  File in(fmemopen(bytes.data(), size > 0 ? size : 1, "rb"));
  if (in == nullptr) return 0;
  if (size == 0) std::fgetc(in.get());

  for (int n = 0; n < kMaxRecords; ++n) {
    velmora::clsRowData* row = table->NewRowData();
    if (row == nullptr) return 0;  // ids used up by a record's id
    const uint32_t counter = archive.GetRowIdCounter();
    if (!row->Read(key, in.get(), statusByte)) {
      if (archive.GetRowIdCounter() != counter) __builtin_trap();
      return 0;
    }
    if (archive.GetRowIdCounter() < row->GetRowId()) __builtin_trap();

    File out(std::tmpfile());
    if (out == nullptr || !row->Write(key, out.get(), true)) __builtin_trap();
    std::rewind(out.get());
    velmora::clsRowData* back = table->NewRowData();
    if (back == nullptr) return 0;
    if (!back->Read(key, out.get(), false)) __builtin_trap();
    if (back->GetRowId() != row->GetRowId() || back->IsDeleted() != row->IsDeleted()) {
      __builtin_trap();
    }
    // The extra value is written only while it is above 0 as signed.
    const uint32_t extra = static_cast<int32_t>(row->GetExtra()) > 0 ? row->GetExtra() : 0;
    if (!row->IsDeleted() && (Texts(*back) != Texts(*row) || back->GetExtra() != extra)) {
      __builtin_trap();
    }
  }
  return 0;
}
