// MD5 text, the scrambler, its key hash and the hex-text encryption.
// Expected values come from the RFC 1321 suite and from a reference
// computed apart from this code, not from the code itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dovrbase/string.h"

namespace dovrbase {
namespace {

// FromHex decodes pairs of hex digits in either case. Because the loop needs i + 1 < size, an odd
// trailing digit is dropped; for example, "80FF0041" gives 4 bytes.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// ToHex writes two upper-case digits per byte, high nibble first. Iterating as unsigned char keeps
// bytes above 127 indexing 8 to 15 instead of going negative.
std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// The length is passed explicitly, so data with a NUL inside, such as the 00 in 80FF0041, reaches
// the string whole.
clsString Text(const std::string& bytes) {
  clsString s;
  s.Set(bytes.data(), static_cast<int32_t>(bytes.size()));
  return s;
}

// Exactly GetLength bytes are copied; an empty string skips reading the buffer entirely.
std::string Bytes(const clsString& s) {
  return s.GetLength() > 0 ? std::string(s.GetBuffer(), s.GetLength())
                           : std::string();
}

// Byte i is (i * step + offset) mod 256; for example, Pattern(3, 7, 1) gives 01 08 0F.
std::string Pattern(int n, int step, int offset) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i * step + offset) & 0xFF));
  return bytes;
}

// MD5 yields the digest as upper-case hex text.
TEST(MD5, MatchesTheRfc1321Suite) {
  const struct {
    const char* text;
    const char* digest;
  } kCases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(clsString(c.text).MD5().GetBuffer(), c.digest) << c.text;
  }
}

TEST(MD5, PadsAtTheBlockBoundaries) {
  // Bytes (7i + 1) mod 256: 55 and 56 straddle the one-block padding limit,
  // 63 to 65 the block size; high bytes and a NUL are hashed as bytes.
  const struct {
    int length;
    const char* digest;
  } kCases[] = {
      {55, "8C3EB046BCDB1F0FFE75FDBAF890CF13"},
      {56, "D5E0FA3122448DDD3D843A9C5ED9E839"},
      {63, "1DD0D6DDEB881B118518C2881555F34B"},
      {64, "7B412E00D38C31B0845A4F502D39D5E3"},
      {65, "BA03B626ACEB7B09C86C2D544AFE1DCE"},
      {119, "DAC58560B386C3D5B29EBBDEC5197E10"},
      {120, "6818845A0494B5FADE3155F6A8E47B15"},
      {128, "912F49566518D1B4C883F811D86DDECC"},
  };
  // With step 7 and offset 1, byte 73 is 0x00 (7 * 73 + 1 = 512), so lengths above 73 hash a NUL.
  for (const auto& c : kCases) {
    EXPECT_STREQ(Text(Pattern(c.length, 7, 1)).MD5().GetBuffer(), c.digest)
        << c.length;
  }
  EXPECT_STREQ(Text(FromHex("80FF0041")).MD5().GetBuffer(),
               "9C7288B6DAE72C6103F3109CBE9E5A1B");
}

// Bytes, seed and their scrambled form.
struct ScrambleCase {
  const char* plain;
  int32_t seed;
  const char* scrambled;
};

// Each case holds the plain hex, the seed and the scrambled hex. The seeds cover a positive value,
// -1, INT32_MAX and negative values.
const ScrambleCase kScrambleCases[] = {
    {"48656C6C6F2C20776F726C6421", 12345, "7139D4B2F0F0DEEEB8463852F3"},
    {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021"
     "222324252627",
     -1,
     "FF860C858B8301819301007506878E86E49C9E86819B999A979896909C9F9D9DA0A0"
     "A39C92939192"},
    {"80FF7F00616263", 2147483647, "7F38FA33EC363F"},
    {"61726368697665207461626C65", -559038737, "8E2F0C2708BAB318E48EB5AB07"},
    {"0B30557A9FC4E90E33587DA2C7EC11365B80A5CAEF14395E83A8CDF2173C6186ABD0"
     "F51A3F6489AED3F81D42678CB1D6FB20456A8FB4D9FE23486D92B7DC0126",
     -123456789,
     "E086704A188351CE04799AFC17DB1EAD531C661DCE55B56558EA00CDD18DC98A9B0C"
     "515BBB5BB96110E93BCFFA3D7094E905E85AB0C870793CD89D23E692263A"},
};

TEST(Scramble, MatchesReferenceVectorsBothWays) {
  for (const auto& c : kScrambleCases) {
    std::string bytes = FromHex(c.plain);
    // Scramble and Unscramble work in place, so the string's own storage is handed over as bytes.
    auto* buffer = reinterpret_cast<uint8_t*>(bytes.data());
    clsString::Scramble(buffer, static_cast<int32_t>(bytes.size()), c.seed);
    EXPECT_EQ(ToHex(bytes), c.scrambled) << c.seed;
    clsString::Unscramble(buffer, static_cast<int32_t>(bytes.size()), c.seed);
    EXPECT_EQ(ToHex(bytes), c.plain) << c.seed;
  }
}

// Seeds 0x5A5A1234 and 0x5A5A1235 differ in one bit, and the wrong one must not restore the bytes.
TEST(Scramble, RoundTripsOnlyWithTheSameSeed) {
  for (int length : {1, 2, 3, 7, 13, 1000}) {
    const std::string plain = Pattern(length, 91, 200);
    std::string bytes = plain;
    auto* buffer = reinterpret_cast<uint8_t*>(bytes.data());
    clsString::Scramble(buffer, length, 0x5A5A1234);
    // Even a one-byte buffer must change under this seed.
    EXPECT_NE(bytes, plain) << length;
    std::string other = bytes;
    clsString::Unscramble(reinterpret_cast<uint8_t*>(other.data()), length,
                          0x5A5A1235);
    EXPECT_NE(other, plain) << length;
    clsString::Unscramble(buffer, length, 0x5A5A1234);
    EXPECT_EQ(bytes, plain) << length;
  }
}

// Zero and negative lengths, including INT32_MIN, must leave the buffer untouched in both
// directions.
TEST(Scramble, LeavesTheBufferAloneWithoutLength) {
  std::string bytes = "abc";
  for (int32_t length : {0, -1, INT32_MIN}) {
    clsString::Scramble(reinterpret_cast<uint8_t*>(bytes.data()), length, 77);
    clsString::Unscramble(reinterpret_cast<uint8_t*>(bytes.data()), length, 77);
    EXPECT_EQ(bytes, "abc");
  }
}

// The text is 'x' repeated, so only its length and the key vary. The lengths 3 and 10 give the
// same seed because 10 mod 7 = 3.
TEST(KeyHash, DependsOnTheTextLengthModSevenAndTheKey) {
  const struct {
    int length;
    const char* key;
    int32_t seed;
  } kCases[] = {
      {0, "", 1258317128},
      {1, "", 621258572},
      {6, "", 1412101114},
      {5, "secret", 860681015},
      {12, "K\xE9y\xFF", -1682634349},  // characters above 127 sign-extend
      {3, "abc", 140946056},
      {10, "abc", 140946056},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(clsString('x', c.length).KeyHash(clsString(c.key)), c.seed)
        << c.length << " " << c.key;
  }
}

// Encrypt replaces the bytes with upper-case hex cipher text in place, and Decrypt with the same
// key turns it back into the bytes.
TEST(Encrypt, MatchesReferenceVectorsAndDecryptsBack) {
  const struct {
    const char* plain;  // hex
    const char* key;
    const char* cipher;
  } kCases[] = {
      {"48656C6C6F2C20776F726C6421", "blob key", "3D1D9706078688EA97E230E5C6"},
      {"000180FEFF", "\xE8\xE9", "44A1D62FAE"},
      {"54686520717569636B2062726F776E20666F78", "",
       "FC01AA9F9D03CDC2675D3EA6AD2588B4E64FB8"},
  };
  for (const auto& c : kCases) {
    clsString text = Text(FromHex(c.plain));
    text.Encrypt(clsString(c.key));
    EXPECT_STREQ(text.GetBuffer(), c.cipher);
    text.Decrypt(clsString(c.key));
    EXPECT_EQ(ToHex(Bytes(text)), c.plain);
  }
}

// Lengths 1 to 64 must give exactly two upper-case hex digits per byte and decrypt back.
TEST(Encrypt, RoundTripsEveryLengthAsUpperCaseHex) {
  const clsString key("blob-17");
  for (int length = 1; length <= 64; ++length) {
    const std::string plain = Pattern(length, 53, 129);
    clsString text = Text(plain);
    text.Encrypt(key);
    ASSERT_EQ(text.GetLength(), 2 * length);
    EXPECT_EQ(Bytes(text).find_first_not_of("0123456789ABCDEF"),
              std::string::npos);
    // Length 1 is skipped because, as the next test shows, one byte encrypts the same under every
    // key.
    if (length > 1) {
      clsString wrong = text;
      wrong.Decrypt(clsString("blob-18"));
      EXPECT_NE(Bytes(wrong), plain) << length;
    }
    text.Decrypt(key);
    EXPECT_EQ(Bytes(text), plain) << length;
  }
}

TEST(Encrypt, OneByteIsTwoDigitsOfTheByteXor188WhateverTheKey) {
  // Both passes XOR byte 0 with the low byte of their seed, and the two
  // seeds differ by 188 alone.
  for (const char* key : {"", "k", "another key"}) {
    clsString text("x");
    text.Encrypt(clsString(key));
    EXPECT_STREQ(text.GetBuffer(), "C4") << key;  // 0x78 ^ 0xBC
    text.Decrypt(clsString(key));
    EXPECT_STREQ(text.GetBuffer(), "x");
  }
}

// Three kinds of empty input are covered: a default text, a text cut to length 0 by SetLength, and
// a lone hex digit.
TEST(Encrypt, LeavesEmptyTextEmpty) {
  clsString none;
  EXPECT_EQ(none.Encrypt(clsString("k")).GetLength(), 0);
  EXPECT_EQ(none.Decrypt(clsString("k")).GetLength(), 0);
  clsString emptied("abc");
  emptied.SetLength(' ', 0);
  EXPECT_EQ(emptied.Encrypt(clsString("k")).GetLength(), 0);
  clsString oneDigit("7");  // half of one character is nothing
  EXPECT_EQ(oneDigit.Decrypt(clsString("k")).GetLength(), 0);
}

TEST(Decrypt, SkipsDashesAndIgnoresAnOddLastCharacter) {
  // "-A" decodes to 0x0A and "1b" to 1 * 16 + 'b' - 55; the 7 is ignored.
  clsString text("-A1b7");
  text.Decrypt(clsString("k"));
  // The decoded bytes 0x0A and 0x3B (16 + 98 - 55 = 59) still pass through Decrypt's key passes,
  // which is why the expected result differs from them.
  EXPECT_EQ(ToHex(Bytes(text)), "C72A");
}

}  // namespace
}  // namespace dovrbase
