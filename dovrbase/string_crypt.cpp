// MD5 text, the byte-stream scrambler, its key hash and the hex-text
// encryption built on it.  All arithmetic is on unsigned 32 bits, so that
// wrapping is defined; where a value is taken as signed it is converted
// explicitly (characters as signed 8-bit, the register shift as signed).

#include <cstdint>
#include <utility>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "dovrbase/string.h"

namespace dovrbase {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// ---- MD5 (RFC 1321) ----

// floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation of each step; the four rounds each repeat four amounts.
constexpr int kRotation[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr uint32_t RotateLeft(uint32_t x, int n) { return x << n | x >> (32 - n); }

// The four rounds, each as its own loop so that the compiler unrolls it
// with its function, message order and rotations fixed.
void Md5Block(uint32_t state[4], const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
           uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  auto step = [&](uint32_t f, int i, int g) {
    f += a + kSine[i] + m[g];
    a = d;
    d = c;
    c = b;
    b += RotateLeft(f, kRotation[i / 16][i % 4]);
  };
  for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i);
  for (int i = 16; i < 32; ++i) step((d & b) | (~d & c), i, (5 * i + 1) % 16);
  for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) % 16);
  for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) % 16);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// ---- Scrambler ----

// Advances the key register past a scrambled byte, whose index changes
// the register by `step` and then `flip` (see KeyClock). Both directions
// feed the scrambled byte, so they stay in step.
inline uint32_t NextKey(uint32_t k, uint32_t seed, uint8_t scrambled, uint32_t step,
                        uint32_t flip) {
  // The byte as a signed 8-bit value, sign-extended.
  k ^= seed + static_cast<uint32_t>(int32_t{static_cast<int8_t>(scrambled)});
  // (k + 3340) shifted as a signed value: the shift copies the sign bit.
  k ^= static_cast<uint32_t>(static_cast<int32_t>(k + 3340) >> 1);
  return (k + step) ^ flip;
}

// The changes of the key register that depend on the byte index i alone:
// +1 unless i is a multiple of 3, -1 unless it is one of 7, then ^11
// unless it is one of 13. The remainders are counted, not divided out,
// and the changes are ready before the register needs them.
class KeyClock {
 public:
  uint32_t Step() const { return (mBy3 != 0 ? 1u : 0u) - (mBy7 != 0 ? 1u : 0u); }
  uint32_t Flip() const { return mBy13 != 0 ? 11u : 0u; }
  void Tick() {
    if (++mBy3 == 3) mBy3 = 0;
    if (++mBy7 == 7) mBy7 = 0;
    if (++mBy13 == 13) mBy13 = 0;
  }

 private:
  int32_t mBy3 = 0;
  int32_t mBy7 = 0;
  int32_t mBy13 = 0;
};

constexpr uint32_t kKeyTable[7] = {0x7FAB1287, 0x11ACD083, 0x5FEBCDA1,
                                   0x00112264, 0x7346521B, 0x3FBA04C8,
                                   0x60818435};
constexpr int32_t kSecondPass = 188;

}  // namespace

clsString clsString::MD5() const {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto* data = reinterpret_cast<const uint8_t*>(mBuffer);
  const uint32_t length = static_cast<uint32_t>(GetLength());
  ChargeRead(int64_t{length} * kHashByteReads);
  uint32_t done = 0;
  for (; length - done >= 64; done += 64) Md5Block(state, data + done);
  // The tail, the 0x80 mark, zeros and the message length in bits as a
  // little-endian 64-bit number, in one or two blocks.
  uint8_t tail[128] = {};
  const uint32_t rest = length - done;
  for (uint32_t i = 0; i < rest; ++i) tail[i] = data[done + i];
  tail[rest] = 0x80;
  const uint32_t tailLength = rest < 56 ? 64 : 128;
  const uint64_t bits = uint64_t{length} * 8;
  for (int i = 0; i < 8; ++i) {
    tail[tailLength - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  for (uint32_t at = 0; at < tailLength; at += 64) Md5Block(state, tail + at);

  char text[33];
  for (int i = 0; i < 16; ++i) {
    const uint8_t byte = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
    text[2 * i] = kHexDigits[byte >> 4];
    text[2 * i + 1] = kHexDigits[byte & 15];
  }
  text[32] = '\0';
  return clsString(text);
}

void clsString::Scramble(uint8_t* buffer, int32_t length, int32_t seed) {
  if (buffer == nullptr || length <= 0) return;
  ChargeRead(int64_t{length} * kScrambleByteReads);
  const uint32_t s = static_cast<uint32_t>(seed);
  uint32_t k = s;
  KeyClock clock;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t scrambled = buffer[i] ^ static_cast<uint8_t>(k);
    buffer[i] = scrambled;
    k = NextKey(k, s, scrambled, clock.Step(), clock.Flip());
    clock.Tick();
  }
}

void clsString::Unscramble(uint8_t* buffer, int32_t length, int32_t seed) {
  if (buffer == nullptr || length <= 0) return;
  ChargeRead(int64_t{length} * kScrambleByteReads);
  const uint32_t s = static_cast<uint32_t>(seed);
  uint32_t k = s;
  KeyClock clock;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t scrambled = buffer[i];
    buffer[i] = scrambled ^ static_cast<uint8_t>(k);
    k = NextKey(k, s, scrambled, clock.Step(), clock.Flip());
    clock.Tick();
  }
}

int32_t clsString::KeyHash(const clsString& key) const {
  uint32_t h = kKeyTable[GetLength() % 7] ^ 0x34AB77CF;
  const int32_t keyLength = key.GetLength();
  ChargeRead(int64_t{keyLength} * kHashByteReads);
  for (int32_t i = 0; i < keyLength; ++i) {
    const uint32_t c =
        static_cast<uint32_t>(int32_t{static_cast<int8_t>(key.mBuffer[i])});
    h = ((h + c) * 23) ^ (c + 0x56CCA297);
  }
  return static_cast<int32_t>(h);
}

clsString& clsString::Encrypt(const clsString& key) {
  const int32_t n = GetLength();
  if (n < 1) return *this;
  if (n > kMaxLength / 2) {  // no room for the hexadecimal form
    MakeEmpty();
    return *this;
  }
  // The room for the hexadecimal form first: a text whose room is refused
  // stays as it was.
  if (!Reserve(2 * n, true)) return *this;
  const int32_t seed = KeyHash(key);
  auto* bytes = reinterpret_cast<uint8_t*>(mBuffer);
  Scramble(bytes, n, seed);
  std::swap(bytes[0], bytes[n - 1]);
  Scramble(bytes, n, seed ^ kSecondPass);
  // Widen in place, from the last byte backwards: digit 2i + 1 never
  // reaches a byte that is still to be read.
  ChargeRead(2 * int64_t{n});
  for (int32_t i = n - 1; i >= 0; --i) {
    const uint8_t byte = bytes[i];
    mBuffer[2 * i] = kHexDigits[byte >> 4];
    mBuffer[2 * i + 1] = kHexDigits[byte & 15];
  }
  SetEnd(2 * n);
  return *this;
}

clsString& clsString::Decrypt(const clsString& key) {
  const int32_t n = GetLength() / 2;
  if (GetLength() < 1) return *this;
  ChargeRead(2 * int64_t{n});
  for (int32_t i = 0; i < n; ++i) {
    int32_t value = 0;
    for (int32_t j = 2 * i; j < 2 * i + 2; ++j) {
      const int32_t c = static_cast<int8_t>(mBuffer[j]);
      if (c == '-') continue;
      // Only 0-9 and upper-case A-F are digits; anything else still
      // decodes to some byte.
      value = value * 16 + (c < ':' ? c - '0' : c - 55);
    }
    mBuffer[i] = static_cast<char>(value);
  }
  SetLength(' ', n);
  if (n < 1) return *this;
  const int32_t seed = KeyHash(key);
  auto* bytes = reinterpret_cast<uint8_t*>(mBuffer);
  Unscramble(bytes, n, seed ^ kSecondPass);
  std::swap(bytes[0], bytes[n - 1]);
  Unscramble(bytes, n, seed);
  return *this;
}

}  // namespace dovrbase
