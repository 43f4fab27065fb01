// Scans of texts sixteen bytes at a time, for clsString's comparisons,
// searches and conversions. Each function gives exactly what its comment
// says a byte-by-byte loop would give, and reads only the bytes it is
// given ([0, n)), so a text's buffer is never read past its end: such
// loops run at about a byte a nanosecond, the block scans at several.
//
// Internal to the base library's string sources; other code uses clsString.
//
// Thread safety: pure functions over the caller's bytes.

#ifndef DOVRBASE_TEXT_SCAN_H_
#define DOVRBASE_TEXT_SCAN_H_

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "dovrbase/ascii.h"

namespace dovrbase {
namespace textscan {

// Sixteen bytes as one value: the compiler keeps it in a vector register
// (SSE2 in both x86 builds) or splits it into words elsewhere. Blocks are
// only passed by reference, so no calling convention depends on them.
typedef uint8_t Block __attribute__((vector_size(16)));
constexpr int32_t kBlockBytes = 16;

inline void Load(const char* p, Block& out) { std::memcpy(&out, p, sizeof out); }

#ifdef __SSE2__
// One bit for each byte of a mask (0 or 0xFF a byte), the first byte's
// lowest.
inline uint32_t MaskBits(const Block& mask) {
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<const __m128i&>(mask)));
}
// Whether any byte of a mask is set.
inline bool Any(const Block& mask) { return MaskBits(mask) != 0; }
// The index of the first byte set in a mask that has one.
inline int32_t FirstSet(const Block& mask) { return __builtin_ctz(MaskBits(mask)); }
#else
inline uint32_t MaskBits(const Block& mask) {
  uint8_t bytes[kBlockBytes];
  std::memcpy(bytes, &mask, sizeof bytes);
  uint32_t bits = 0;
  for (int32_t b = 0; b < kBlockBytes; ++b) bits |= (bytes[b] != 0 ? 1u : 0u) << b;
  return bits;
}
inline bool Any(const Block& mask) {
  uint64_t words[2];
  std::memcpy(words, &mask, sizeof words);
  return (words[0] | words[1]) != 0;
}
inline int32_t FirstSet(const Block& mask) {
  uint8_t bytes[kBlockBytes];
  std::memcpy(bytes, &mask, sizeof bytes);
  int32_t i = 0;
  while (bytes[i] == 0) ++i;
  return i;
}
#endif

// A mask of the bytes equal to c.
inline void Equal(const Block& bytes, char c, Block& mask) {
  mask = (Block)(bytes == static_cast<uint8_t>(c));
}

// The bytes with A to Z lowered, as LowerAscii lowers them.
inline void Fold(const Block& bytes, Block& out) {
  const Block upper = (Block)((Block)(bytes - static_cast<uint8_t>('A')) < 26);
  out = bytes | (upper & 0x20);
}

// First i < n with LowerAscii(a[i]) != LowerAscii(b[i]) (a NUL is an
// ordinary byte), or, with stopAtNul, also a[i] == '\0'; n when none.
inline int32_t FoldedMismatch(const char* a, const char* b, int32_t n, bool stopAtNul = false) {
  int32_t i = 0;
  for (; i <= n - kBlockBytes; i += kBlockBytes) {
    Block x, y;
    Load(a + i, x);
    Load(b + i, y);
    Block stop = (Block)(x != y);
    if (Any(stop)) {
      Block fx, fy;
      Fold(x, fx);
      Fold(y, fy);
      stop = (Block)(fx != fy);
    }
    if (stopAtNul) {
      Block nul;
      Equal(x, '\0', nul);
      stop |= nul;
    }
    if (Any(stop)) return i + FirstSet(stop);
  }
  for (; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i]) || (stopAtNul && a[i] == '\0')) return i;
  }
  return n;
}

// First i < n with LowerAscii(p[i]) == LowerAscii(c); n when none.
inline int32_t FindFolded(const char* p, int32_t n, char c) {
  const char lower = LowerAscii(c);
  // A lower-case letter is met by itself and its capital, which differ in
  // bit 5 only; any other byte only by itself.
  const bool letter = IsAsciiLower(lower);
  const uint8_t bit = letter ? 0x20 : 0;
  int32_t i = 0;
  for (; i <= n - kBlockBytes; i += kBlockBytes) {
    Block x, hit;
    Load(p + i, x);
    x |= bit;
    Equal(x, lower, hit);
    if (Any(hit)) return i + FirstSet(hit);
  }
  for (; i < n; ++i) {
    if (LowerAscii(p[i]) == lower) return i;
  }
  return n;
}

// A set of bytes to look for. Up to kMaxSpread of them are each spread
// over a block once, so that a block is matched against the set with one
// comparison a byte of the set; a larger set is looked for byte by byte.
class ByteSet {
 public:
  static constexpr int32_t kMaxSpread = 32;

  ByteSet(const char* bytes, int32_t count) : mCount(count) {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      mBits[b >> 6] |= uint64_t{1} << (b & 63);
      if (i < kMaxSpread) mSpread[i] = Block{} + b;
    }
  }

  bool Has(char c) const {
    const uint8_t b = static_cast<uint8_t>(c);
    return ((mBits[b >> 6] >> (b & 63)) & 1) != 0;
  }
  // Whether blocks can be matched against the whole set.
  bool Spread() const { return mCount <= kMaxSpread; }
  // The bytes examined that scanning n bytes for the set counts as: each
  // byte is compared with up to four bytes of the set at the cost of one.
  int64_t ScanBytes(int64_t n) const { return n * ((mCount + 3) / 4 > 1 ? (mCount + 3) / 4 : 1); }
  // The mask of the bytes of x in the set (Spread() only).
  void Match(const Block& x, Block& hit) const {
    hit = Block{};
    for (int32_t s = 0; s < mCount; ++s) hit |= (Block)(x == mSpread[s]);
  }

 private:
  int32_t mCount;
  uint64_t mBits[4] = {};
  Block mSpread[kMaxSpread];
};

// Finds, one after another, the bytes of a set in p[0, n) for a scan that
// stops at each of them: the mask of a block is kept, so a stop after
// a stop in the same block costs a bit scan instead of a block read. The
// bytes from the position asked on must not change between questions
// (a scan that rewrites its text in place writes only behind it).
class StopFinder {
 public:
  StopFinder(const char* p, int32_t n, const ByteSet& set) : mP(p), mN(n), mSet(set) {}

  // The first position at or after i whose byte is in the set, or n.
  int32_t Next(int32_t i) {
    if (i - mBlockAt >= 0 && i - mBlockAt < kBlockBytes) {
      const uint32_t rest = mMask >> (i - mBlockAt);
      if (rest != 0) return i + __builtin_ctz(rest);
      i = mBlockAt + kBlockBytes;
    }
    if (mSet.Spread()) {
      for (; i <= mN - kBlockBytes; i += kBlockBytes) {
        Block x, hit;
        Load(mP + i, x);
        mSet.Match(x, hit);
        if (Any(hit)) {
          mBlockAt = i;
          mMask = MaskBits(hit);
          return i + __builtin_ctz(mMask);
        }
      }
    }
    while (i < mN && !mSet.Has(mP[i])) ++i;
    return i;
  }

 private:
  const char* mP;
  int32_t mN;
  const ByteSet& mSet;
  int32_t mBlockAt = -2 * kBlockBytes;  // no block read yet
  uint32_t mMask = 0;
};

// First i < n at which p[i] is in the set; n when none.
inline int32_t FindAny(const char* p, int32_t n, const ByteSet& set) {
  int32_t i = 0;
  if (set.Spread()) {
    for (; i <= n - kBlockBytes; i += kBlockBytes) {
      Block x, hit;
      Load(p + i, x);
      set.Match(x, hit);
      if (Any(hit)) return i + FirstSet(hit);
    }
  }
  while (i < n && !set.Has(p[i])) ++i;
  return i;
}

// First i < n at which p[i] is not in the set; n when none.
inline int32_t SkipAny(const char* p, int32_t n, const ByteSet& set) {
  int32_t i = 0;
  // Runs are mostly short: the first byte is looked at alone.
  if (i < n && !set.Has(p[i])) return i;
  if (set.Spread()) {
    for (; i <= n - kBlockBytes; i += kBlockBytes) {
      Block x, hit;
      Load(p + i, x);
      set.Match(x, hit);
      if (Any(~hit)) return i + FirstSet(~hit);
    }
  }
  while (i < n && set.Has(p[i])) ++i;
  return i;
}

// Moves the bytes of p from i on down to out (out <= i) up to the first
// byte in the set or to n; that byte is not moved, and i and out end past
// the bytes moved. A block without such a byte moves whole: it
// overwrites only bytes already read.
inline void MoveUntil(char* p, int32_t n, int32_t& i, int32_t& out, const ByteSet& set) {
  if (set.Spread()) {
    while (i <= n - kBlockBytes) {
      Block x, hit;
      Load(p + i, x);
      set.Match(x, hit);
      if (Any(hit)) {
        const int32_t plain = FirstSet(hit);
        if (out != i) {
          for (int32_t t = 0; t < plain; ++t) p[out + t] = p[i + t];
        }
        i += plain;
        out += plain;
        return;
      }
      if (out != i) std::memcpy(p + out, &x, sizeof x);
      i += kBlockBytes;
      out += kBlockBytes;
    }
  }
  while (i < n && !set.Has(p[i])) p[out++] = p[i++];
}

// Moves count bytes of p from `from` down to out (out <= from); out
// advances past them. Short pieces go byte by byte, which costs less
// than a call.
inline void MoveDown(char* p, int32_t from, int32_t count, int32_t& out) {
  if (out != from) {
    if (count < kBlockBytes) {
      for (int32_t t = 0; t < count; ++t) p[out + t] = p[from + t];
    } else {
      std::memmove(p + out, p + from, static_cast<size_t>(count));
    }
  }
  out += count;
}

// First i < n with p[i] != c; n when none.
inline int32_t SkipRun(const char* p, int32_t n, char c) {
  int32_t i = 0;
  for (; i <= n - kBlockBytes; i += kBlockBytes) {
    Block x, same;
    Load(p + i, x);
    Equal(x, c, same);
    if (Any(~same)) return i + FirstSet(~same);
  }
  while (i < n && p[i] == c) ++i;
  return i;
}

// How many bytes equal to c end p[0, n).
inline int32_t TrailingRun(const char* p, int32_t n, char c) {
  int32_t end = n;
  for (; end >= kBlockBytes; end -= kBlockBytes) {
    Block x, same;
    Load(p + end - kBlockBytes, x);
    Equal(x, c, same);
    if (Any(~same)) break;
  }
  while (end > 0 && p[end - 1] == c) --end;
  return n - end;
}

// How many bytes of p[0, n) equal c.
inline int64_t CountByte(const char* p, int32_t n, char c) {
  int64_t count = 0;
  int32_t i = 0;
  while (i <= n - kBlockBytes) {
    // Per-byte counters, emptied before any of them could pass 255.
    Block counters = {};
    for (int32_t blocks = 0; blocks < 255 && i <= n - kBlockBytes; ++blocks, i += kBlockBytes) {
      Block x, same;
      Load(p + i, x);
      Equal(x, c, same);
      counters -= same;  // a match is 0xFF, that is -1
    }
    uint8_t bytes[kBlockBytes];
    std::memcpy(bytes, &counters, sizeof bytes);
    for (const uint8_t b : bytes) count += b;
  }
  for (; i < n; ++i) count += p[i] == c;
  return count;
}

// ---- Digits eight at a time ----

// The eight bytes at p as a word, the first byte lowest, on any machine.
inline uint64_t LoadLowFirst(const char* p) {
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
  return w;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// High bit of each byte of w (all below 0x80) set when the byte is at
// least lo / more than hi.
constexpr uint64_t AtLeast(uint64_t w, uint8_t lo) { return (w + (0x80 - lo) * kOnes) & kHighBits; }
constexpr uint64_t Above(uint64_t w, uint8_t hi) { return (w + (0x7F - hi) * kOnes) & kHighBits; }

// When the eight bytes at p are all digits of base (2, 10 or 16, as
// DigitValue reads them: letters of either case above 9), their value,
// the first digit highest, in value; otherwise false.
inline bool EightDigits(const char* p, unsigned base, uint64_t& value) {
  const uint64_t w = LoadLowFirst(p);
  uint64_t digits;
  if (base == 10) {
    if ((w & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
        ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull) {
      return false;
    }
    digits = w & 0x0F0F0F0F0F0F0F0Full;
  } else if (base == 2) {
    if ((w & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull) return false;
    digits = w & kOnes;
  } else {
    if ((w & kHighBits) != 0) return false;
    const uint64_t decimal = AtLeast(w, '0') & ~Above(w, '9');
    const uint64_t lowered = w | 0x2020202020202020ull;
    const uint64_t letter = AtLeast(lowered, 'a') & ~Above(lowered, 'f');
    if ((decimal | letter) != kHighBits) return false;
    // Bit 6 marks a letter: its low four bits count from 1 for a.
    digits = (w & 0x0F0F0F0F0F0F0F0Full) + 9 * ((w >> 6) & kOnes);
  }
  const uint64_t b1 = base;
  const uint64_t b2 = b1 * b1;
  const uint64_t b4 = b2 * b2;
  // Neighbouring digits, then pairs, then fours join into one number.
  digits = (digits * b1 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
  digits = (digits * b2 + (digits >> 16)) & 0x0000FFFF0000FFFFull;
  value = (digits * b4 + (digits >> 32)) & 0xFFFFFFFFull;
  return true;
}

// Sixteen digits of base at p as EightDigits reads them: their value in
// value (wrapping at 2^64) or false.
inline bool SixteenDigits(const char* p, unsigned base, uint64_t& value) {
#ifdef __SSE2__
  if (base == 10) {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i t = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(t, nine), nine)) != 0xFFFF) return false;
    // The first digit of each pair is the lower byte of its 16-bit lane;
    // pairs join into fours, fours into eights.
    const __m128i pairs =
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(t, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
                      _mm_srli_epi16(t, 8));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                          _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
    const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
    const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    value = uint64_t{high} * 100000000 + low;
    return true;
  }
#endif
  uint64_t high, low;
  if (!EightDigits(p, base, high) || !EightDigits(p + 8, base, low)) return false;
  const uint64_t base4 = uint64_t{base} * base * base * base;
  value = high * (base4 * base4) + low;
  return true;
}

}  // namespace textscan
}  // namespace dovrbase

#endif  // DOVRBASE_TEXT_SCAN_H_
