#include "dovrbase/compress.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"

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

// zlib's own parameters of each level (deflate.c): match lengths that make
// it search less (good), stop lazy matching (lazy) and stop the search
// (nice), and how many earlier places with the same three bytes it tries
// (chain).
struct DeflateLevel {
  int good;
  int lazy;
  int nice;
  int chain;
};
constexpr DeflateLevel kDeflateLevels[10] = {
    {0, 0, 0, 0},         {4, 4, 8, 4},        {4, 5, 16, 8},     {4, 6, 32, 32},
    {4, 4, 16, 16},       {8, 16, 32, 32},     {8, 16, 128, 128}, {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096}};

// Tries of earlier places a match search makes at most. zlib's levels 6
// to 9 try 128 to 4096, and on a text over a few letters, where every
// three bytes occurred at thousands of places, level 9 costs microseconds
// a byte; at 32 the worst text costs about 80 ns a byte, and packs a few
// percent worse at most.
constexpr int kMaxDeflateChain = 32;

}  // namespace

clsCompress::clsCompress(int32_t level)
    : level_(level), result_(nullptr), resultSize_(0), held_(0) {}

clsCompress::~clsCompress() { ClearResult(); }

void clsCompress::ClearResult() {
  if (result_ != nullptr) {
    clsMeter* meter = CurrentMeter();
    if (meter != nullptr) meter->Free(static_cast<int64_t>(held_));
  }
  delete[] result_;
  result_ = nullptr;
  resultSize_ = 0;
  held_ = 0;
}

uint8_t* clsCompress::NewResult(uint64_t size) {
  ClearResult();
  if (size > SIZE_MAX || size > static_cast<uint64_t>(INT64_MAX)) return nullptr;
  // Held against the installed meter as a text buffer is.
  clsMeter* meter = CurrentMeter();
  if (meter != nullptr && !meter->Hold(static_cast<int64_t>(size))) return nullptr;
  result_ = NewArray<uint8_t>(static_cast<size_t>(size));
  if (result_ == nullptr) {
    if (meter != nullptr) meter->Free(static_cast<int64_t>(size));
    return nullptr;
  }
  held_ = size;
  return result_;
}

const uint8_t* clsCompress::Compress(const uint8_t* data, uint32_t length) {
  ClearResult();
  if (data == nullptr || length == 0 || length > UINT32_MAX - kHeaderSize) {
    return nullptr;
  }
  if (!ChargeRead(length)) return nullptr;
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
  if (!ChargeRead(static_cast<int64_t>(unpacked))) return nullptr;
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
  // Charged before the work, which is all zlib's: at most about 80 ns a
  // byte with the search bounded.
  if (!ChargeRead(int64_t{length} * kDeflateByteReads)) return nullptr;
  uint8_t* block = NewResult(capacity);
  if (block == nullptr) return nullptr;
  WriteHeader(block, kMethodLZ, length);
  const int level = ClampLevel(GetLevel());
  z_stream stream = {};
  if (deflateInit(&stream, level) != Z_OK) {
    ClearResult();
    return nullptr;
  }
  const DeflateLevel& tuning = kDeflateLevels[level];
  if (tuning.chain > kMaxDeflateChain) {
    deflateTune(&stream, tuning.good, tuning.lazy, tuning.nice, kMaxDeflateChain);
  }
  // zlib counts what it is given in uInt: larger sizes go in parts.
  constexpr uint64_t kMaxPart = static_cast<uInt>(-1);
  uint64_t inLeft = length;
  uint64_t outLeft = capacity - kHeaderSize;
  stream.next_in = const_cast<Bytef*>(data);
  stream.next_out = block + kHeaderSize;
  int status = Z_OK;
  do {
    if (stream.avail_out == 0) {
      stream.avail_out = static_cast<uInt>(outLeft < kMaxPart ? outLeft : kMaxPart);
      outLeft -= stream.avail_out;
    }
    if (stream.avail_in == 0) {
      stream.avail_in = static_cast<uInt>(inLeft < kMaxPart ? inLeft : kMaxPart);
      inLeft -= stream.avail_in;
    }
    status = deflate(&stream, inLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
  } while (status == Z_OK);
  const uint64_t packed = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END || packed > UINT32_MAX - kHeaderSize) {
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
  if (!ChargeRead(static_cast<int64_t>(unpacked) * kInflateByteReads)) return nullptr;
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
