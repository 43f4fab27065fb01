#include "dovrbase/compress.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace dovrbase {

namespace {

constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflated = 1;
constexpr uint32_t kMethodLZ = 2;
constexpr uint32_t kShortHeaderSize = 8;
// Spare bytes behind unpacked data, so that callers may treat it as text.
constexpr uint32_t kSpare = 32;
// Deflate cannot expand more than 1032 to 1: its densest code is a 258-byte
// match written as two 1-bit codes.  A header claiming more than that of its
// payload is a lie, and is refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

uint64_t LoadU64(const uint8_t* p) {
  return uint64_t{LoadU32(p)} | uint64_t{LoadU32(p + 4)} << 32;
}

void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void StoreU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteHeader(uint8_t* block, uint32_t method, uint64_t length) {
  StoreU32(block, method);
  StoreU32(block + 4, 0);
  StoreU64(block + 8, length);
}

int ClampLevel(int32_t level) {
  if (level < 0) return 0;
  if (level > 9) return 9;
  return level;
}

}  // namespace

clsCompress::clsCompress(int32_t level)
    : level_(level), result_(nullptr), resultSize_(0) {}

clsCompress::~clsCompress() { ClearResult(); }

void clsCompress::ClearResult() {
  delete[] result_;
  result_ = nullptr;
  resultSize_ = 0;
}

uint8_t* clsCompress::NewResult(uint64_t size) {
  ClearResult();
  if (size > SIZE_MAX) return nullptr;
  result_ = new (std::nothrow) uint8_t[static_cast<size_t>(size)]();
  return result_;
}

const uint8_t* clsCompress::Compress(const uint8_t* data, uint32_t length) {
  ClearResult();
  if (data == nullptr || length == 0 || length > UINT32_MAX - kHeaderSize) {
    return nullptr;
  }
  uint8_t* block = NewResult(uint64_t{kHeaderSize} + length);
  if (block == nullptr) return nullptr;
  WriteHeader(block, kMethodStored, length);
  std::memcpy(block + kHeaderSize, data, length);
  SetResultSize(kHeaderSize + length);
  return block;
}

const uint8_t* clsCompress::Decompress(const uint8_t* block, uint32_t length) {
  ClearResult();
  if (block == nullptr || length < kHeaderSize) return nullptr;
  if (LoadU64(block) != 0) return nullptr;  // method 0 and the zero word
  const uint64_t unpacked = LoadU64(block + 8);
  if (unpacked > length - kHeaderSize) return nullptr;
  uint8_t* data = NewResult(unpacked + kSpare);
  if (data == nullptr) return nullptr;
  std::memcpy(data, block + kHeaderSize, static_cast<size_t>(unpacked));
  SetResultSize(static_cast<uint32_t>(unpacked));
  return data;
}

const uint8_t* clsCompressLZ::Compress(const uint8_t* data, uint32_t length) {
  ClearResult();
  if (data == nullptr || length == 0) return nullptr;
  // 5% and 64 bytes over the input exceed zlib's worst-case growth; counted
  // in 64 bits, since length * 105 overflows 32 bits above 40 MB.
  const uint64_t capacity = uint64_t{length} * 105 / 100 + 64;
  uint8_t* block = NewResult(capacity);
  if (block == nullptr) return nullptr;
  WriteHeader(block, kMethodLZ, length);
  uLongf packed = static_cast<uLongf>(capacity - kHeaderSize);
  if (compress2(block + kHeaderSize, &packed, data, length,
                ClampLevel(GetLevel())) != Z_OK ||
      packed > UINT32_MAX - kHeaderSize) {
    ClearResult();
    return nullptr;
  }
  SetResultSize(static_cast<uint32_t>(packed + kHeaderSize));
  return block;
}

const uint8_t* clsCompressLZ::Decompress(const uint8_t* block,
                                         uint32_t length) {
  ClearResult();
  if (block == nullptr || length < kShortHeaderSize) return nullptr;
  const uint32_t method = LoadU32(block);
  const uint32_t second = LoadU32(block + 4);
  uint64_t unpacked;
  uint32_t header;
  if (method == kMethodDeflated && second != 0) {
    unpacked = second;  // short form: the second word is the length
    header = kShortHeaderSize;
  } else if ((method == kMethodDeflated || method == kMethodLZ) &&
             second == 0 && length >= kHeaderSize) {
    unpacked = LoadU64(block + 8);
    header = kHeaderSize;
  } else {
    return nullptr;
  }
  const uint32_t payload = length - header;
  if (unpacked > UINT32_MAX - kSpare ||
      unpacked > payload * kMaxInflateRatio) {
    return nullptr;
  }
  uint8_t* data = NewResult(unpacked + kSpare);
  if (data == nullptr) return nullptr;
  uLongf produced = static_cast<uLongf>(unpacked);
  if (uncompress(data, &produced, block + header, payload) != Z_OK ||
      produced != unpacked) {
    ClearResult();
    return nullptr;
  }
  SetResultSize(static_cast<uint32_t>(unpacked));
  return data;
}

}  // namespace dovrbase
