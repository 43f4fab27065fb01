// clsCompress packs a buffer into a self-describing block and unpacks it
// again.  The base class stores the data unchanged; clsCompressLZ deflates it
// with zlib.  Both write the same 16-byte header (little-endian):
//
//   offset 0  u32  method: 0 stored, 2 deflated (1 deflated, accepted when
//                  unpacking)
//   offset 4  u32  0
//   offset 8  u64  length of the unpacked data
//   offset 16      payload: the data itself, or the zlib stream
//
// Unpacking also accepts a short form of method 1 whose header is 8 bytes:
// u32 1 and the unpacked length as u32.
//
// Each call returns a buffer owned by the object, valid until its next call
// or its destruction, and sets GetResultSize(); every failure returns null
// with a result size of 0.  Decompress trusts nothing in its input.
//
// Each call charges the installed meter (meter.h) for its work before it
// does it, and the result buffer is held against the meter as a text
// buffer is; a call the meter refuses fails as one without memory does.
//
// An object is not synchronised: one thread at a time.  gCompress (level 9)
// is built before main and destroyed at exit.

#ifndef DOVRBASE_COMPRESS_H_
#define DOVRBASE_COMPRESS_H_

#include <cstdint>

namespace dovrbase {

class clsCompress {
 public:
  explicit clsCompress(int32_t level = 0);
  virtual ~clsCompress();

  clsCompress(const clsCompress&) = delete;
  clsCompress& operator=(const clsCompress&) = delete;

  // Returns the stored block of data[0, length), or null for null data or a
  // length of 0.
  virtual const uint8_t* Compress(const uint8_t* data, uint32_t length);

  // Returns the data of a stored block of `length` bytes, or null when the
  // block is not a well-formed stored block.  The returned buffer has 32
  // spare bytes behind the data.
  virtual const uint8_t* Decompress(const uint8_t* block, uint32_t length);

  uint32_t GetResultSize() const { return resultSize_; }
  int32_t GetLevel() const { return level_; }

 protected:
  // Replaces the result by a new zeroed buffer of `size` bytes; returns it,
  // or null (result cleared) when it cannot be allocated.
  uint8_t* NewResult(uint64_t size);
  // Drops the result: null pointer, size 0.
  void ClearResult();
  void SetResultSize(uint32_t size) { resultSize_ = size; }

  static constexpr uint32_t kHeaderSize = 16;

 private:
  int32_t level_;
  uint8_t* result_;
  uint32_t resultSize_;
  uint64_t held_;  // bytes of result_ held against the meter
};

// Deflates with zlib at the object's level clamped to 0..9, its search for
// matches bounded (see kMaxDeflateChain in compress.cpp), and inflates
// with uncompress.
class clsCompressLZ : public clsCompress {
 public:
  explicit clsCompressLZ(int32_t level = 9) : clsCompress(level) {}

  const uint8_t* Compress(const uint8_t* data, uint32_t length) override;
  const uint8_t* Decompress(const uint8_t* block, uint32_t length) override;
};

extern clsCompressLZ gCompress;

}  // namespace dovrbase

#endif  // DOVRBASE_COMPRESS_H_
