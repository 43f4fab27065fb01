// clsString conversions: numbers, varints and reading from files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "dovrbase/string.h"
#include "forked_run.h"

namespace dovrbase {
namespace {

// Copies exactly GetLength bytes from CharAt(0), so an embedded NUL is kept and compared, where a
// C-string copy would stop at it.
std::string Text(const clsString& s) {
  return std::string(s.CharAt(0), static_cast<size_t>(s.GetLength()));
}

// A 0x or 0b prefix chooses the base, and `end` reports where reading stopped: "0b102" reads 0b10
// = 2 and stops at the '2', offset 4.
TEST(StringParse, ParseUIntTable) {
  struct Case {
    const char* text;
    uint64_t value;
    // The offset of `end` from the start of `text`, not a count of digits.
    int stop;  // where reading stopped
  };
  const Case cases[] = {
      {"42", 42, 2},
      {"0x1F", 31, 4},
      {"0xff", 255, 4},
      {"0b101", 5, 5},
      {"10b1", 1, 4},
      {"-0x10", 16, 5},
      {"12abc", 12, 2},
      {"", 0, 0},
      {"0x", 0, 2},
      {"0b102", 2, 4},
      {"7 8", 7, 1},
      // Only letters count as digits above 9: '_' and '[' end the number.
      {"12_3", 12, 2},
      {"0x1[", 1, 3},
      {"0xA_", 10, 3},
      {"9[", 9, 1},
      // Unsigned 64-bit arithmetic wraps.
      {"18446744073709551615", UINT64_MAX, 20},
      {"18446744073709551616", 0, 20},
  };
  // Checks both the value and the stop, so a parser that reads the right number but leaves `end`
  // in the wrong place still fails.
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(clsString::ParseUInt(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.stop) << c.text;
  }
  // `end` is preset to a non-null value so that the check below shows a null input writes nullptr
  // back rather than leaving `end` as it was.
  const char* end = reinterpret_cast<const char*>(1);
  EXPECT_EQ(clsString::ParseUInt(nullptr, &end), 0u);
  EXPECT_EQ(end, nullptr);
}

// Leading blanks are skipped. The last two cases pin that one above INT64_MAX wraps to INT64_MIN,
// unlike ToLong below, which saturates.
TEST(StringParse, ToInt64Table) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {
      {"  42", 42},
      {"0x1F", 31},
      {"0b101", 5},
      {"-5", 0},
      {"12abc", 12},
      {"", 0},
      {"   ", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MIN},
  };
  // A fresh clsString for each case, so no case sees a buffer left by another.
  for (const Case& c : cases) EXPECT_EQ(clsString(c.text).ToInt64(), c.value) << c.text;
}

// A comma reads as a decimal point as well as a dot; the argument -1 is what comes back when there
// is nothing to read.
TEST(StringParse, ToDoubleTable) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"3,25", 3.25},
      {"3.25", 3.25},
      {"-0.5", -0.5},
      {" 7", 7},
      {"1.5E2", 150},
      {"2.5e-1", 0.25},
      {"1E5", 1},
      {"0x10.8", 16.8},
      {"12abc", 12},
      {"-", 0},
      {"1.5e1.0", 15},
      {"2.05", 2.05},
      // Digits beyond 64 bits scale the value instead of wrapping it.
      {"100000000000000000000", 1e20},
      {"0.333333333333333333333333", 1.0 / 3},
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place, so decimal fractions such as 2.05 need
  // not match bit for bit.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(clsString(c.text).ToDouble(-1), c.value) << c.text;
  // The default is returned for empty or all-blank text, while a lone "-" in the table reads as 0.
  EXPECT_EQ(clsString("").ToDouble(-1), -1);
  EXPECT_EQ(clsString("  ").ToDouble(9.5), 9.5);
  // ParseDouble takes no default: null and empty both give 0.
  EXPECT_EQ(clsString::ParseDouble(nullptr), 0);
  EXPECT_EQ(clsString::ParseDouble(""), 0);
  EXPECT_DOUBLE_EQ(clsString::ParseDouble("-2.5"), -2.5);
  // Numbers of 30 and 300 digits read as huge doubles, not wrapped ones.
  EXPECT_NEAR(clsString("123456789012345678901234567890.5").ToDouble() / 1.2345678901234568e29, 1.0,
              1e-12);
  // A ratio within 1e-12 rather than an exact match, since 300 decimal digits have no exact
  // double.
  EXPECT_NEAR(clsString(std::string(300, '9').c_str()).ToDouble() / 1e300, 1.0, 1e-12);
}

// Each exponent may carry an exponent of its own; a long chain must not
// exhaust the stack.
TEST(StringParse, LongExponentChainIsRead) {
  // Builds "1.5e0.0e0.0e…0": 200000 exponents, each of them zero, so the value stays 1.5; a reader
  // that recursed once per exponent would need 200000 frames.
  std::string text = "1.5e";
  for (int i = 0; i < 200000; ++i) text += "0.0e";
  text += "0";
  EXPECT_DOUBLE_EQ(clsString(text.c_str()).ToDouble(), 1.5);
}

// Letters count as digits ("A" is 10, "1A" is 1 * 10 + 10 = 20), and a minus anywhere makes the
// value negative: "1-2" and "12-" both give -12.
TEST(StringParse, ToLongTable) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {
      {"-12", -12},
      {"1-2", -12},
      {"A", 10},
      {"", 0},
      {"12-", -12},
      {"1A", 20},
      // Saturates instead of overflowing; the extremes are exact.
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", INT64_MIN},
  };
  for (const Case& c : cases) {
    // Preset so the second check shows ToLong writes its result through `out` in every case, empty
    // text included.
    int64_t out = 0x5555;
    EXPECT_EQ(clsString(c.text).ToLong(out), c.value) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

// A width pads with zeros and also keeps only the lowest digits: 0x1FF in base 16 to width 2 gives
// "FF". A negative width changes nothing.
TEST(StringFormat, FromUInt64Table) {
  struct Case {
    uint64_t value;
    int base;
    int32_t width;
    const char* expected;
  };
  const Case cases[] = {
      {255, 16, 0, "FF"},
      {255, 16, 4, "00FF"},
      {0x1FF, 16, 2, "FF"},
      {0, 10, 0, "0"},
      {35, 36, 0, "Z"},
      {5, 2, 0, "101"},
      {UINT64_MAX, 10, 0, "18446744073709551615"},
      {UINT64_MAX, 2, 0, "1111111111111111111111111111111111111111111111111111111111111111"},
      {7, 10, -3, "7"},
  };
  for (const Case& c : cases) {
    clsString s;
    EXPECT_TRUE(s.FromUInt64(c.value, c.base, c.width));
    EXPECT_EQ(Text(s), c.expected) << c.value << " base " << c.base;
  }
  // Bases 0, 1, 37, -1 and 100 are refused with false, and the text already held ("keep") is left
  // as it was.
  for (const int base : {0, 1, 37, -1, 100}) {
    clsString s("keep");
    EXPECT_FALSE(s.FromUInt64(10, base, 0)) << base;
    EXPECT_EQ(Text(s), "keep");
  }
}

TEST(StringFormat, DecimalTexts) {
  EXPECT_EQ(Text(clsString::DecimalText(-42)), "-42");
  EXPECT_EQ(Text(clsString::DecimalText(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(Text(clsString::UnsignedText(0)), "0");
  EXPECT_EQ(Text(clsString::UnsignedText(UINT64_MAX)), "18446744073709551615");
}

// Three appends give 6 bytes: the five of "one\r\n" untranslated, then "t", because a clsString
// made from c_str() ends at the embedded NUL, then nothing for the empty text.
TEST(StringFile, AppendToFileAddsTheBytesAsTheyAre) {
  char path[] = "/tmp/append_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Leaves a unique path with no file behind it.
  std::remove(path);  // the first append creates the file
  EXPECT_TRUE(clsString("one\r\n").AppendToFile(path));
  EXPECT_TRUE(clsString(std::string("t\0o", 3).c_str()).AppendToFile(path));
  EXPECT_TRUE(clsString().AppendToFile(path));
  clsString all;
  EXPECT_EQ(all.LoadFromFile(path), 6);
  EXPECT_EQ(std::string(all.GetBuffer(), 6), "one\r\nt");
  std::remove(path);
  // A path in a directory that is not there fails instead of creating anything.
  EXPECT_FALSE(clsString("x").AppendToFile("/nonexistent-dir/file"));
}

// A write that meets a file-size limit (or a full disk) puts nothing down:
// the file keeps its whole lines, never the start of another.
TEST(StringFile, AppendToFileWritesAllThePiecesOrNone) {
  char path[] = "/tmp/append_limitXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Run in a child process, so the size limit and the ignored signal stay out of the test runner.
  const ChildRun run = RunInChild([&path] {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 10-byte limit: "ping 1\r\n" is 8 bytes and fits, while "quit\r\n" would make 14, so the
    // second append must fail and put down none of its pieces.
    const rlimit limit{10, 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    const bool first = AppendToFile(path, {"ping 1", "\r\n"});
    const bool second = AppendToFile(path, {"quit", "\r\n"});
    std::printf("%d %d", first ? 1 : 0, second ? 1 : 0);
  });
  EXPECT_TRUE(ExitedNormally(run));
  // The child's printed results: the first append succeeded and the second failed.
  EXPECT_EQ(run.output, "1 0");
  clsString all;
  EXPECT_EQ(all.LoadFromFile(path), 8);
  EXPECT_STREQ(all.CharAt(0), "ping 1\r\n");
  std::remove(path);
}

TEST(StringFormat, NumberTextsPrintAsTheStringsDo) {
  EXPECT_STREQ(NumberText(int64_t{INT64_MIN}).c_str(), "-9223372036854775808");
  EXPECT_STREQ(NumberText(-1.0705566, 6).c_str(), "-1.070557");
  // Both paths must format 1e300 to nine decimals into the same text.
  EXPECT_STREQ(NumberText(1e300, 9).c_str(), clsString().FromDouble(1e300, 9).CharAt(0));
  // "2.50": two decimals are kept even when the last one is zero.
  EXPECT_EQ(NumberText(2.5, 2).GetLength(), 4);
}

TEST(StringFormat, FromInt64AndHex) {
  clsString s;
  EXPECT_EQ(Text(s.FromInt64(-42)), "-42");
  EXPECT_EQ(Text(s.FromInt64(0)), "0");
  EXPECT_EQ(Text(s.FromInt64(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(Text(s.FromInt64(INT64_MAX)), "9223372036854775807");
  EXPECT_EQ(Text(s.FromHex8(0)), "00000000");
  EXPECT_EQ(Text(s.FromHex8(0xABC)), "00000ABC");
  EXPECT_EQ(Text(s.FromHex8(0xFFFFFFFF)), "FFFFFFFF");

  // SetRaw8 takes exactly eight bytes, NULs and 0xFF included, and puts a NUL after them.
  const unsigned char raw[8] = {0, 'a', 0, 0, 0xFF, 'b', 0, 0};
  s.SetRaw8(raw);
  ASSERT_EQ(s.GetLength(), 8);
  EXPECT_EQ(std::string(s.GetBuffer(), 8), std::string(reinterpret_cast<const char*>(raw), 8));
  EXPECT_EQ(s.GetBuffer()[8], '\0');
}

TEST(StringFormat, FromDoubleTable) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // With -1 as decimals, trailing zeros are dropped and at most ten decimals are shown, so 1/3
  // gives ten threes and 1e-11 gives "0".
  const Case cases[] = {
      {1.5, -1, "1.5"},
      {2.0, -1, "2"},
      {0, -1, "0"},
      {1.0 / 3, -1, "0.3333333333"},
      {2.0, 2, "2.00"},
      {-0.25, -1, "-0.25"},
      {100, -1, "100"},
      {1e-11, -1, "0"},
      {123.456, 0, "123"},
      {-7.5, 1, "-7.5"},
      {1e15, -1, "1000000000000000"},
  };
  for (const Case& c : cases) {
    clsString s;
    EXPECT_EQ(Text(s.FromDouble(c.value, c.decimals)), c.expected) << c.value << " " << c.decimals;
  }
}

// Values whose text is longer than any fixed buffer still format exactly
// (1e300 is the double nearest to it, printed with all its digits).
TEST(StringFormat, FromDoubleOfHugeValues) {
  const std::string digits =
      "10000000000000000525047602552044202487044685811081591549158541155118024579889081957863713750"
      "80447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233"
      "79478809005936895323497079994508111903896764088007465274278014249457925878882005684283811566"
      "94721963868654594005401600";
  clsString s;
  // With two decimals the integer part keeps all 301 digits of the value, then ".00".
  EXPECT_EQ(Text(s.FromDouble(1e300, 2)), digits.substr(0, 301) + ".00");
  EXPECT_EQ(Text(s.FromDouble(1e300, -1)), digits.substr(0, 301));
  EXPECT_NEAR(s.ToDouble() / 1e300, 1.0, 1e-15);
  // The largest double has 309 integer digits; with the minus sign and no decimals the text is 310
  // long.
  s.FromDouble(-std::numeric_limits<double>::max(), 0);
  EXPECT_EQ(s.GetLength(), 310);
  EXPECT_EQ(*s.CharAt(0), '-');
  EXPECT_NEAR(s.ToDouble() / std::numeric_limits<double>::max(), -1.0, 1e-15);
}

// The 32-bit build computes with SSE2 like the 64-bit one, so doubles round
// alike. 2.675 is stored just below 2.675; times 100 it rounds to exactly
// 267.5 in double arithmetic, so adding a half gives 268 hundredths. The
// x87 unit keeps the product in 80 bits, just below 267.5, and gives 267.
TEST(StringFormat, RoundingAgreesAcrossBuilds) {
  // `volatile` stops the compiler folding the arithmetic at compile time, so it is done at run
  // time by the build's floating-point unit.
  volatile double value = 2.675;
  clsString s;
  // FromDouble rounds the stored value, which is just below 2.675, so two decimals give 2.67, not
  // the 268 hundredths of the scaled floor on the next line.
  EXPECT_EQ(Text(s.FromDouble(value, 2)), "2.67");
  EXPECT_EQ(Text(s.FromDouble(std::floor(value * 100.0 + 0.5), 0)), "268");
  EXPECT_EQ(Text(s.FromDouble(std::floor(clsString("2.675").ToDouble() * 100.0 + 0.5), 0)), "268");
  volatile double tenth = 0.1;
  // Seventeen decimals show the binary error of 0.1 * 3.
  EXPECT_EQ(Text(s.FromDouble(tenth * 3.0, 17)), "0.30000000000000004");
}

// Seven bits a byte, lowest group first, the high bit set while more follow: 700 = 0x2BC gives
// 0x3C | 0x80 = 0xBC, then 700 >> 7 = 5.
TEST(StringVarint, EncodesAndDecodesTheSharedForm) {
  struct Case {
    uint32_t value;
    std::string bytes;
  };
  const Case cases[] = {
      {0, std::string(1, '\0')},
      {33, "\x21"},
      {127, "\x7f"},
      {128, "\x80\x01"},
      {700, "\xbc\x05"},
      {0x11AA22BB, "\xbb\xc5\xa8\x8d\x01"},
      {0x33774400, "\x80\x88\xdd\x9b\x03"},
      {UINT32_MAX, "\xff\xff\xff\xff\x0f"},
  };
  for (const Case& c : cases) {
    // Sized for the longest encoding, which UINT32_MAX fills: five bytes, the last holding its top
    // four bits, 0x0F.
    char buffer[clsString::kMaxVarintBytes];
    const int n = clsString::EncodeVarint(buffer, c.value);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.bytes) << c.value;
    uint32_t decoded = 0;
    // DecodeVarint returns a pointer just past the bytes it took; it must equal the end, so no
    // byte is left over or read beyond.
    EXPECT_EQ(clsString::DecodeVarint(c.bytes.data(), c.bytes.data() + c.bytes.size(), decoded),
              c.bytes.data() + c.bytes.size());
    EXPECT_EQ(decoded, c.value);
  }
}

TEST(StringVarint, MalformedInputIsRefused) {
  // Each of these returns nullptr, and `value` keeps its 77, so a refused decode writes nothing.
  const std::string cases[] = {
      "",                                          // nothing
      "\x80",                                      // ends inside
      "\xff\xff\xff\xff",                          // ends inside after four bytes
      std::string("\x80\x80\x80\x80\x80\x00", 6),  // six bytes
      "\xff\xff\xff\xff\x1f",                      // beyond 32 bits
  };
  for (const std::string& bytes : cases) {
    uint32_t value = 77;
    EXPECT_EQ(clsString::DecodeVarint(bytes.data(), bytes.data() + bytes.size(), value), nullptr);
    EXPECT_EQ(value, 77u);
  }
  // The limit is honoured even when more bytes follow in memory.
  const char bytes[] = "\x80\x01";
  uint32_t value = 0;
  // The array holds 0x80 0x01, but the limit is one byte, so the decoder sees only a continuation
  // byte and must refuse.
  EXPECT_EQ(clsString::DecodeVarint(bytes, bytes + 1, value), nullptr);
}

// A temporary file holding the given bytes, rewound for reading.
class StreamTest : public ::testing::Test {
 protected:
  // Closes the stream left open by the last Stream call, if there is one.
  void TearDown() override {
    if (mFile != nullptr) std::fclose(mFile);
  }
  // Each call closes the stream before it; tmpfile's file is deleted when it is closed.
  FILE* Stream(const std::string& bytes) {
    if (mFile != nullptr) std::fclose(mFile);
    mFile = std::tmpfile();
    if (mFile == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), mFile);
    std::rewind(mFile);
    return mFile;
  }
  FILE* mFile = nullptr;
};

TEST_F(StreamTest, ReadCountedTakesExactlyItsBytes) {
  // Three records: a length of 3 and "abc", a length of 128 as 0x80 0x01 and 128 z's, a zero
  // length as one NUL byte. A fourth read at the end still succeeds, empty.
  FILE* f = Stream(std::string("\x03"
                               "abc"
                               "\x80\x01") +
                   std::string(128, 'z') + std::string(1, '\0'));
  ASSERT_NE(f, nullptr);
  clsString s;
  EXPECT_TRUE(s.ReadCounted(f));
  EXPECT_EQ(Text(s), "abc");
  EXPECT_TRUE(s.ReadCounted(f));
  EXPECT_EQ(Text(s), std::string(128, 'z'));
  EXPECT_TRUE(s.ReadCounted(f));  // a zero length
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_TRUE(s.ReadCounted(f));  // the stream is at its end
  EXPECT_EQ(s.GetLength(), 0);
}

TEST_F(StreamTest, ReadCountedRefusesCutAndOverlongInput) {
  struct Case {
    std::string bytes;
    const char* what;
  };
  // 0x80 0x80 0x80 0x05 reads as 5 << 21 = 10485760 = 0xA00000, the cap itself; this case fails
  // only because no text follows it.
  const Case cases[] = {
      {"\x80", "ends inside the length"},
      {"\x05"
       "ab",
       "ends inside the text"},
      {"\x80\x80\x80\x80\x80\x01", "six-byte length"},
      {"\xff\xff\xff\xff\x0f", "length reads as negative"},
      {"\x80\x80\x80\x05", "cap itself, no text behind it"},
  };
  for (const Case& c : cases) {
    clsString s("old");
    // A refusal also empties the text that held "old".
    EXPECT_FALSE(s.ReadCounted(Stream(c.bytes))) << c.what;
    EXPECT_EQ(s.GetLength(), 0) << c.what;
  }
  clsString s;
  // 10485761 = 0xA00001, one above the cap.
  FILE* f = Stream("\x81\x80\x80\x05");
  bool threw = false;
  // One above the cap, ReadCounted throws a C string instead of returning false.
  try {
    s.ReadCounted(f);
  } catch (const char* message) {
    threw = true;
    EXPECT_STREQ(message, "clsString: length overflow!");
  }
  EXPECT_TRUE(threw);
}

TEST_F(StreamTest, ReadReportsAShortStream) {
  clsString s;
  // A short stream returns false, yet the text still takes the length asked for, with NULs where
  // bytes were missing; a negative count fails and leaves it empty.
  EXPECT_FALSE(s.Read(Stream("ab"), 5));
  ASSERT_EQ(s.GetLength(), 5);  // the unread characters are NUL
  EXPECT_EQ(std::string(s.GetBuffer(), 5), std::string("ab\0\0\0", 5));
  EXPECT_TRUE(s.Read(Stream("abcdef"), 3));
  EXPECT_EQ(Text(s), "abc");
  EXPECT_FALSE(s.Read(Stream("ab"), -1));
  EXPECT_EQ(s.GetLength(), 0);
}

TEST_F(StreamTest, VarintsRoundTripThroughAStream) {
  FILE* f = Stream("");
  ASSERT_NE(f, nullptr);
  // Values of one, two, four and five encoded bytes: 0xA00000 needs 24 bits, so four groups of
  // seven.
  const uint32_t values[] = {0, 1, 300, 0xA00000, UINT32_MAX};
  for (const uint32_t v : values) EXPECT_TRUE(clsString::WriteVarint(f, v));
  std::rewind(f);
  for (const uint32_t v : values) {
    uint32_t read = 0;
    // ReadVarint gives a positive count when it reads a value, 0 at the end before any byte, and
    // -1 when the stream ends inside a varint.
    EXPECT_GT(clsString::ReadVarint(f, read), 0);
    EXPECT_EQ(read, v);
  }
  uint32_t read = 0;
  EXPECT_EQ(clsString::ReadVarint(f, read), 0);  // clean end
  EXPECT_EQ(clsString::ReadVarint(Stream("\x80\x80"), read), -1);
}

TEST_F(StreamTest, LoadFromFileReadsTheWholeFile) {
  char name[] = "/tmp/korvan_string_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  ASSERT_NE(f, nullptr);
  // 17 bytes with a NUL inside; LoadFromFile must return all of them and add a NUL after.
  const std::string content("line one\r\n\0binary", 17);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);

  clsString s("previous text");
  EXPECT_EQ(s.LoadFromFile(clsString(name)), 17);
  EXPECT_EQ(std::string(s.GetBuffer(), 17), content);
  EXPECT_EQ(s.GetBuffer()[17], '\0');
  std::remove(name);

  // The file is gone: loading gives 0 and empties the text loaded before, and an empty name or a
  // directory gives 0 as well.
  EXPECT_EQ(s.LoadFromFile(clsString(name)), 0);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.LoadFromFile(clsString()), 0);
  EXPECT_EQ(s.LoadFromFile(clsString("/tmp")), 0);  // a directory holds no text
}

}  // namespace
}  // namespace dovrbase
