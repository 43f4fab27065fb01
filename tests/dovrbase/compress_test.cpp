// Stored and zlib blocks: exact header bytes, round trips at every level,
// and corrupt blocks, which must fail cleanly (no read or write outside
// the input or the result, checked in the sanitizer tree).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovrbase/compress.h"

namespace dovrbase {
namespace {

using Bytes = std::vector<uint8_t>;

// Sample is a 32-bit linear congruential generator with the fixed seed 12345, so it yields the
// same bytes on every run. Each byte is one of the 7 letters 'a' to 'g', taken from bits 16 and up
// of the state.
Bytes Sample(size_t n) {
  // Text-like data with repeats, so that every level finds matches.
  Bytes data(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned overflow wraps modulo 2^32 by definition, so the sequence does not depend on the
    // platform.
    x = x * 1103515245 + 12345;
    data[i] = static_cast<uint8_t>('a' + (x >> 16) % 7);
  }
  return data;
}

// A null result becomes an empty vector, so a failed Compress compares unequal to any non-empty
// expectation. Otherwise GetResultSize bytes are copied from the returned pointer into a vector
// the test owns.
Bytes Pack(clsCompress& packer, const Bytes& data) {
  const uint8_t* block =
      packer.Compress(data.data(), static_cast<uint32_t>(data.size()));
  if (block == nullptr) return {};
  return Bytes(block, block + packer.GetResultSize());
}

// This mirrors Pack for Decompress: null gives an empty vector, otherwise GetResultSize bytes are
// copied out.
Bytes Unpack(clsCompress& packer, const Bytes& block) {
  const uint8_t* data =
      packer.Decompress(block.data(), static_cast<uint32_t>(block.size()));
  if (data == nullptr) return {};
  return Bytes(data, data + packer.GetResultSize());
}

// PutU32 writes v little-endian at byte offset at; for example, 4001 (0x0FA1) becomes A1 0F 00 00.
// Using at() makes a too-short vector throw instead of writing past its end.
void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// A damaged block, named for the failure message.
struct Case {
  // This text is streamed after each failed expectation to name the case.
  const char* what;
  Bytes block;
};

// Every case must make Decompress return null and also leave the result size at 0.
void ExpectAllFail(clsCompress& packer, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Each block is its own exact-size copy, so that any read past it is seen.
    EXPECT_EQ(packer.Decompress(c.block.data(), static_cast<uint32_t>(c.block.size())),
              nullptr)
        << c.what;
    // On failure the result size must be reset to 0 and not keep the size from the previous
    // successful call.
    EXPECT_EQ(packer.GetResultSize(), 0u) << c.what;
  }
}

// A stored block is a u32 method 0, a u32 second word 0, the length as a little-endian u64, then
// the raw bytes.
TEST(Compress, StoredBlockIsTheHeaderAndTheData) {
  clsCompress packer;
  const Bytes block = Pack(packer, Bytes{'a', 'b', 'c'});
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                          'a', 'b', 'c'};
  EXPECT_EQ(block, expected);
  // 19 is the 16-byte header plus the 3 data bytes.
  const uint8_t* data = packer.Decompress(block.data(), 19);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(packer.GetResultSize(), 3u);
  EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
  EXPECT_EQ(data[3], 0);  // zeroed spare bytes behind the data
}

TEST(Compress, RefusesNoData) {
  const uint8_t byte = 1;
  clsCompress stored;
  clsCompressLZ lz;
  // The static_cast gives the initializer list a single element type, so both classes run the same
  // checks through a base pointer.
  for (clsCompress* packer : {&stored, static_cast<clsCompress*>(&lz)}) {
    // A success comes first so that the result size is non-zero; the later checks then show that
    // each refusal resets it.
    ASSERT_NE(packer->Compress(&byte, 1), nullptr);
    EXPECT_EQ(packer->Compress(nullptr, 5), nullptr);
    EXPECT_EQ(packer->GetResultSize(), 0u);
    EXPECT_EQ(packer->Compress(&byte, 0), nullptr);
    EXPECT_EQ(packer->Decompress(nullptr, 20), nullptr);
    EXPECT_EQ(packer->Decompress(&byte, 0), nullptr);
    EXPECT_EQ(packer->GetResultSize(), 0u);
  }
}

TEST(CompressLZ, RoundTripsAtEveryLevel) {
  // The lengths run from a single byte up to one million.
  for (size_t length : {size_t{1}, size_t{100}, size_t{1000000}}) {
    const Bytes data = Sample(length);
    for (int32_t level = 0; level <= 9; ++level) {
      clsCompressLZ packer(level);
      const Bytes block = Pack(packer, data);
      // Every compressed block must be longer than its 16-byte header.
      ASSERT_GT(block.size(), 16u) << length << " " << level;
      const Bytes header = {2, 0, 0, 0, 0, 0, 0, 0};
      EXPECT_TRUE(std::equal(header.begin(), header.end(), block.begin()));
      uint64_t stored = 0;
      // This reads byte 15 down to byte 8, so the length field is assembled as a little-endian
      // u64.
      for (int i = 7; i >= 0; --i) stored = stored << 8 | block[8 + i];
      EXPECT_EQ(stored, length);
      EXPECT_EQ(Unpack(packer, block), data) << length << " " << level;
    }
  }
}

// Levels below 0 must pack exactly like 0 and levels above 9 exactly like 9; gCompress must be at
// level 9.
TEST(CompressLZ, ClampsTheLevelToZeroToNine) {
  const Bytes data = Sample(20000);
  clsCompressLZ low(-5), zero(0), high(12), nine(9);
  EXPECT_EQ(Pack(low, data), Pack(zero, data));
  EXPECT_EQ(Pack(high, data), Pack(nine, data));
  // This ordering shows that the clamped levels really differ in output.
  EXPECT_LT(Pack(nine, data).size(), Pack(zero, data).size());
  EXPECT_EQ(gCompress.GetLevel(), 9);
  EXPECT_EQ(Unpack(gCompress, Pack(gCompress, data)), data);
}

TEST(CompressLZ, AcceptsTheMethodOneForms) {
  const Bytes data = Sample(5000);
  clsCompressLZ packer;
  const Bytes block = Pack(packer, data);
  Bytes method1 = block;
  method1[0] = 1;
  EXPECT_EQ(Unpack(packer, method1), data);
  // Short form: 01 00 00 00, the length as u32, then the stream.
  Bytes shortForm(block.begin() + 8, block.end());
  PutU32(shortForm, 0, 1);
  PutU32(shortForm, 4, static_cast<uint32_t>(data.size()));
  EXPECT_EQ(Unpack(packer, shortForm), data);
}

TEST(Compress, EachClassRefusesTheOtherMethod) {
  const Bytes data = Sample(300);
  clsCompress stored;
  clsCompressLZ lz;
  const Bytes storedBlock = Pack(stored, data);
  const Bytes lzBlock = Pack(lz, data);
  // 316 is the 16-byte stored header plus 300 data bytes.
  EXPECT_EQ(lz.Decompress(storedBlock.data(), 316), nullptr);
  EXPECT_EQ(stored.Decompress(lzBlock.data(),
                              static_cast<uint32_t>(lzBlock.size())),
            nullptr);
  EXPECT_EQ(stored.GetResultSize(), 0u);
}

TEST(Compress, CorruptStoredBlocksFail) {
  clsCompress packer;
  const Bytes good = Pack(packer, Sample(40));
  std::vector<Case> cases;
  Bytes longer = good;
  // Byte 8 is the low byte of the u64 length, so 40 becomes 41.
  longer[8] = 41;  // claims one byte more than it holds
  cases.push_back({"length beyond the block", longer});
  Bytes huge = good;
  // Byte 15 is the top byte of the length, so this sets bit 63 on top of 40.
  huge[15] = 0x80;
  cases.push_back({"length of 2^63", huge});
  cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 10)});
  // Only the 16-byte header is left, and its length field still says 40.
  cases.push_back({"header only, claiming data", Bytes(good.begin(), good.begin() + 16)});
  Bytes method = good;
  // Byte 4 starts the second u32 word, which a stored block must keep at zero.
  method[4] = 1;
  cases.push_back({"non-zero second word", method});
  ExpectAllFail(packer, cases);
}

TEST(CompressLZ, CorruptBlocksFail) {
  const Bytes data = Sample(4000);
  clsCompressLZ packer;
  const Bytes good = Pack(packer, data);
  ASSERT_EQ(Unpack(packer, good), data);
  std::vector<Case> cases;
  Bytes more = good;
  // Only the low 4 bytes of the u64 length are rewritten; the upper 4 stay zero.
  PutU32(more, 8, 4001);  // the stream yields fewer bytes than claimed
  cases.push_back({"claims more than the stream yields", more});
  Bytes less = good;
  // The claimed length must match the stream exactly, in either direction.
  PutU32(less, 8, 3999);
  cases.push_back({"claims less than the stream yields", less});
  Bytes huge = good;
  PutU32(huge, 8, 0xFFFFFFFF);
  cases.push_back({"claims 4 GB", huge});
  Bytes huge64 = good;
  // Byte 15 sets bit 56, so the claimed length is 2^56 + 4000, which needs more than 32 bits.
  huge64[15] = 0x01;
  cases.push_back({"claims more than 32 bits", huge64});
  cases.push_back({"stream cut short", Bytes(good.begin(), good.end() - 6)});
  Bytes flipped = good;
  // This flips bits in a byte at the middle of the block, past the 16-byte header and inside the
  // stream.
  flipped[good.size() / 2] ^= 0x55;
  cases.push_back({"stream damaged", flipped});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 16)});
  // 12 bytes are enough for the 8-byte short header but fewer than the 16 of the full one.
  cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 12)});
  cases.push_back({"shorter than the short header", Bytes(good.begin(), good.begin() + 7)});
  Bytes unknown = good;
  unknown[0] = 3;
  cases.push_back({"unknown method", unknown});
  Bytes second = good;
  // Byte 5 lies in the second word, which must be zero for method 2.
  second[5] = 1;
  cases.push_back({"method 2 with a non-zero second word", second});
  // This is the short form from the method-one test, but it claims 0xFFFFFF00 bytes.
  Bytes shortHuge(good.begin() + 8, good.end());
  PutU32(shortHuge, 0, 1);
  PutU32(shortHuge, 4, 0xFFFFFF00);
  cases.push_back({"short form claiming 4 GB", shortHuge});
  ExpectAllFail(packer, cases);
}

// length * 105 wraps in 32 bits from about 40.9 MB on; at this length the
// wrapped buffer would be 64 bytes, too small for any stream.
TEST(CompressLZ, SizesItsBufferWithout32BitOverflow) {
  const uint32_t length = 40904451;
  // All the bytes are zero and level 1 is used, so the test exercises the buffer size rather than
  // the compression ratio.
  const Bytes data(length, 0);
  clsCompressLZ packer(1);
  const Bytes block = Pack(packer, data);
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(Unpack(packer, block), data);
}

}  // namespace
}  // namespace dovrbase
