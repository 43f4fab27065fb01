// libFuzzer target over the cell readers. The first byte picks the column
// type letter (every letter that makes a cell), the second the key; the
// rest is the encoded input. A value that reads must write back to bytes
// that read again to the same value; every input must fail cleanly or read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "velmora/archive/cell.h"
#include "tests/velmora/test_util.h"

namespace {

constexpr char kLetters[] = "TCDFILSUcdfilstu";
constexpr uint32_t kKeys[] = {0, 4817, 0xFFFFFFFFu, 1};

struct Closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Closer>;

File StreamOf(const uint8_t* data, size_t size) {
  File f(std::tmpfile());
  if (f != nullptr && size > 0) std::fwrite(data, 1, size, f.get());
  if (f != nullptr) std::rewind(f.get());
  return f;
}

std::string Text(const velmora::clsField& cell) {
  return velmora::Str(cell.GetText(velmora::clsString("|")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char letter = kLetters[data[0] % (sizeof(kLetters) - 1)];
  const uint32_t key = kKeys[data[1] % 4];
  data += 2;
  size -= 2;

  std::unique_ptr<velmora::clsField> cell(velmora::clsField::Create(letter));
  File in = StreamOf(data, size);
  if (cell == nullptr || in == nullptr) return 0;
  bool ok = false;
  try {
    ok = cell->Read(key, in.get());
  } catch (const char*) {
    return 0;  // a counted length over the limit
  }

  // Fixed buffers: the bytes given bound every load.
  std::unique_ptr<velmora::clsField> fixed(velmora::clsField::Create(letter));
  fixed->SetInt(1, 0);
  const int32_t length = static_cast<int32_t>(size);
  if (fixed->LoadFixed(key, size > 0 ? data : nullptr, length) > length) __builtin_trap();

  if (!ok) return 0;
  File out(std::tmpfile());
  if (out == nullptr || !cell->Write(key, out.get())) __builtin_trap();
  std::rewind(out.get());
  std::unique_ptr<velmora::clsField> back(velmora::clsField::Create(letter));
  if (!back->Read(key, out.get())) __builtin_trap();
  if (Text(*back) != Text(*cell) || back->Count() != cell->Count()) __builtin_trap();
  return 0;
}
