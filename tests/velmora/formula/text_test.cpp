// Text functions, computed through whole formulas; the formula console's
// bitboard formulas; FTEXT on the kinds of file it meets.
//
// A negative number in a later argument is written 0-x: a minus with a
// value below it on the stack subtracts from the previous argument.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/velmora/formula/formula_cases.h"
#include "tests/watchdog.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

using TextTest = FormulaTest;

TEST_F(TextTest, BuildingAndQuoting) {
  const FormulaCase cases[] = {
      {"FS('a', 1, 2.5)", "a12.5", 0},
      {"FS('a', 1/0, 'b')", "ab", 0},  // an error argument adds nothing
      {"FS()", "", 8},
      {"FSS('-', 'a', 'b', 'c')", "a-b-c", 0},
      {"FSS('-', 'a')", "a", 0},
      {"FSS('-')", "", 8},
      {"FP(2, 'x', 'y', 'z')", "y", 0},
      {"FP(1, 'x')", "x", 0},
      {"FP(0, 'x')", "", 0},
      {"FP(3, 'x')", "", 0},
      {"FP(0-1, 'x')", "", 0},
      {"FQ('it''s')", "'it''s'", 0},
      {"FQ('')", "''", 0},
      {"FQ()", "", 8},
      {"FCHAR(65)", "A", 0},
      {"FCHAR(321)", "A", 0},          // the low 8 bits
      {"FCHAR(0)", "", 0},
      {"FFILL('7', 3, '0')", "007", 0},
      {"FFILL('7', 0-3, '0')", "700", 0},
      {"FFILL('12345', 3, '0')", "345", 0},
      {"FFILL('12345', 0-3, '0')", "123", 0},
      {"FFILL('7', 0, '0')", "", 0},
      {"FFILL('7', 3)", "", 8},
  };
  Check(cases);
}

TEST_F(TextTest, CuttingAndCase) {
  const FormulaCase cases[] = {
      {"FLEN(12.5)", "4", 0},
      {"FLEN('')", "0", 0},
      {"FLEN(1/0)", "0", 0},
      {"FMID('abcdef', 2, 3)", "bcd", 0},
      {"FMID('abcdef', 3)", "cdef", 0},
      {"FMID('abc', 0, 2)", "", 0},
      {"FMID('abc', 4)", "", 0},
      {"FMID('abc', 2, 99)", "bc", 0},
      {"FMID('abc')", "", 8},
      {"FCASE('hello world', 3)", "Hello World", 0},
      {"FCASE('Hello', 0)", "HELLO", 0},
      {"FCASE('HeLLo', 1)", "hello", 0},
      {"FCASE('hello world', 2)", "Hello world", 0},
      {"FCASE(12, 7)", "12", 0},
      {"FREVERSE('abcdefgh', 2)", "ghefcdab", 0},
      {"FREVERSE('abc', 1)", "cba", 0},
      {"FREVERSE('abc', 0)", "abc", 0},
      {"FTRIM('xxaxx', 'x')", "a", 0},
      {"FTRIML('xxaxx', 'x')", "axx", 0},
      {"FTRIMR('xxaxx', 'x')", "xxa", 0},
      {"FTRIM('a', 'xy')", "", 12},
      {"FTRIM('a', '')", "", 12},
      {"FTRIM('a')", "", 8},
      {"FONLYONE('a    b', ' ')", "a b", 0},
      {"FONLYONE('a--b----c', '-')", "a-b-c", 0},
      {"FONLYONE('aXxb', 'x')", "axb", 0},  // ignoring case
      {"FONLYONE('ab', '')", "ab", 0},
      {"FSUBST('banana', 'A', 'xy')", "bxynxynxy", 0},
      {"FSUBST('', 'a', 'b')", "", 0},
      {"FSUBST('ab', 'abc', 'x')", "ab", 0},
      {"FSUBST('abc', '', 'x')", "abc", 0},
      {"FSUBST('abc', 'b')", "", 8},
  };
  Check(cases);
  EXPECT_EQ(KindOf("FLEN(12.5)"), clsFormulaValue::kUInt64);
  EXPECT_EQ(KindOf("FCASE(12, 7)"), clsFormulaValue::kNumber);  // left as it was
  EXPECT_EQ(KindOf("FCASE(12, 0)"), clsFormulaValue::kText);
}

TEST_F(TextTest, TokensAndSearching) {
  const FormulaCase cases[] = {
      {"FTOKEN('a,b,c', ',', 1)", "b", 0},
      {"FTOKEN('a,,c', ',', 1, 0)", "a", 0},   // empty: the default token
      {"FTOKEN('a,b', ',', 5, 0)", "", 0},     // too few tokens: no default
      {"FTOKEN('a,b', ',', 0, 1)", "", 23},
      {"FTOKEN('a,b,c', ',', 0-1)", "", 0},
      {"FTOKEN('a;b', ';;', 1)", "b", 0},      // one character of the separator
      {"FTOKEN('a,b', ',')", "", 8},
      {"FTOKENLW('a,b,c', ',', 1)", "a,b", 0},
      {"FTOKENLW('a,b,c', ',', 2)", "a,b,c", 0},
      {"FTOKENLW('a,,c', ',', 1, 0)", "a,", 0},
      {"FTOKENRW('a,b,c', ',', 1)", "c", 0},
      {"FTOKENRW('a,b,c', ',', 0)", "b,c", 0},
      {"FTOKENRW('a,b,c', ',', 2)", "", 0},
      {"FTOKENRW('a,b,c', ',', 2, 0)", "a", 0},
      {"FTOKENL('k=v', '=')", "k", 0},
      {"FTOKENL('kv', '=')", "kv", 0},
      {"FTOKENR('k=v=w', '=')", "v=w", 0},
      {"FTOKENR('kv', '=')", "", 0},
      {"FTOKENR('kv')", "", 8},
      {"FINSTR('B', 'abc')", "1", 0},
      {"FINSTR('b', 'abc', 2)", "-1", 0},
      {"FINSTR('c', 'abcabc', 3)", "5", 0},
      {"FINSTR('z', 'abc')", "-1", 0},
      {"FINSTR('a', 'abc', 0-1)", "-1", 0},
      {"FINSTR('a', '')", "-1", 0},
      {"FINSTR('abcd', 'abc')", "-1", 0},
      {"FINSTR('a')", "", 8},
  };
  Check(cases);
  EXPECT_EQ(KindOf("FINSTR('B', 'abc')"), clsFormulaValue::kNumber);
}

TEST_F(TextTest, Choosing) {
  const FormulaCase cases[] = {
      {"FNE('', '', 'x', 'y')", "x", 0},
      {"FNE('', '')", "", 0},
      {"FNE()", "", 8},
      {"FEQ('B', 'a', 'b')", "1", 0},
      {"FEQ('c', 'a', 'b')", "0", 0},
      {"FEQ('a')", "", 8},
      {"FSELECT('k2', 'k1', 'v1', 'K2', 'v2')", "v2", 0},
      {"FSELECT('k', 'k', 'v1', 'k', 'v2')", "v1", 0},  // the first pair wins
      {"FSELECT('z', 'a', 1, 'z')", "", 0},  // a match without value
      {"FSELECT('z', 'a', 1)", "", 8},
  };
  Check(cases);
  EXPECT_EQ(KindOf("FEQ('B', 'a', 'b')"), clsFormulaValue::kText);
}

TEST_F(TextTest, Md5MatchesTheRfc1321Vectors) {
  const FormulaCase cases[] = {
      {"FMD5('')", "D41D8CD98F00B204E9800998ECF8427E", 0},
      {"FMD5('a')", "0CC175B9C0F1B6A831C399E269772661", 0},
      {"FMD5('abc')", "900150983CD24FB0D6963F7D28E17F72", 0},
      {"FMD5('message digest')", "F96B697D7CB7938D525A2F31AAF161D0", 0},
      {"FMD5('abcdefghijklmnopqrstuvwxyz')", "C3FCD3D76192E4007DFB496CCA67E13B", 0},
      {"FMD5('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789')",
       "D174AB98D277D9F5A5611C2C9F419D9F", 0},
      {"FMD5('1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890')",
       "57EDF4A22BE3C955AC49DA2E2107B67A", 0},
      {"FMD5()", "", 8},
  };
  Check(cases);
}

TEST_F(TextTest, NumberConversions) {
  const FormulaCase cases[] = {
      {"FHEX(255)", "00000000000000FF", 0},
      {"FHEX(0xFFFFFFFFFFFFFFFF)", "FFFFFFFFFFFFFFFF", 0},
      {"FHEX('0x10')", "0000000000000010", 0},
      {"FBIN(5)", "101", 0},
      {"FBIN(0)", "0", 0},
      {"F64(1)",
       "00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000001\n", 0},
      {"F64(0xFF00000000000081)",
       "11111111\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n10000001\n", 0},
      {"FHEX()", "", 8},
      {"F64(1, 2)", "", 8},
  };
  Check(cases);
}

// The formula console's bitboard formulas over its named masks, with the
// results worked out bit by bit: BIT is bit 19; products of two unsigned
// integers wrap modulo 2^64, quotients are unsigned; '-' binds tighter
// than '*' and '/', and '#&' and '#^' apply left to right after both.
TEST_F(TextTest, ConsoleBitboardFormulas) {
  const struct {
    const char* name;
    uint64_t value;
  } masks[] = {
      {"W", 0x8080808080808080ULL},    {"E", 0x0101010101010101ULL},
      {"E1", 0x0101010101010100ULL},   {"N", 0xff00000000000000ULL},
      {"S", 0x00000000000000FFULL},    {"A1H8", 0x0102040810204080ULL},
      {"A1G7", 0x0002040810204080ULL}, {"H1G7", 0x0002040810204081ULL},
      {"H1A8", 0x8040201008040201ULL}, {"H1H8", 0x0102040810204081ULL},
      {"A2A8G8", 0xFEFCF8F0E0C08000ULL}, {"A1A8h8", 0xFFFEFCF8F0E0C080ULL},
      {"BIT", 0x0000000000080000ULL},
  };
  for (const auto& mask : masks) {
    clsFormulaValue value;
    value.SetUInt64(mask.value);
    Set(mask.name, value);
  }
  const FormulaCase cases[] = {
      // BIT*H1G7 has bits 19 26 33 40 47 54 61; #&W keeps 47; -1 sets 0..46.
      {"F64((((BIT*H1G7)#&W)-0x1)#&(BIT*H1G7)#^BIT)",
       "00000000\n00000000\n00000001\n00000010\n00000100\n00000000\n00000000\n00000000\n", 0},
      // BIT*H1A8 has bits 19 28 37 46 55; #&E is 0 and 0-1 wraps to all ones.
      {"F64(((BIT*H1A8#&E)-0x1)#&(BIT*H1A8)#^BIT)",
       "00000000\n10000000\n01000000\n00100000\n00010000\n00000000\n00000000\n00000000\n", 0},
      // The quotient is 2; 2*H1A8 has bits 1 10 19 28 37 46 55.
      {"F64((BIT*H1A8)#^((BIT*H1A8)/0x40000000000000)*H1A8)",
       "00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000100\n00000010\n", 0},
      // BIT*H1H8 has bits 19 26 33 40 47 54 61; the quotient 32 times H1H8
      // adds bits 5 and 12.
      {"F64((BIT*H1H8)#^((BIT*H1H8)/0x100000000000000*H1H8))",
       "00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00010000\n00100000\n", 0},
      // Bits 27 35 43 51 59.
      {"F64(BIT*E1)",
       "00001000\n00001000\n00001000\n00001000\n00001000\n00000000\n00000000\n00000000\n", 0},
      // BIT*E has bits 19 27 .. 59; the quotient 8 times E adds bits 3 and 11.
      {"F64((((BIT*E)/0x100000000000000)*E)#^(BIT*E))",
       "00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00001000\n00001000\n", 0},
      // E-BIT = 0x0101010100F90101, 0-E-1 = ~E: 0xF80000, then BIT off.
      {"F64((E-BIT)#&(0x0-E-0x1)#^BIT)",
       "00000000\n00000000\n00000000\n00000000\n00000000\n11110000\n00000000\n00000000\n", 0},
      // ((W-BIT)#&W)#^W is bit 23; BIT minus it wraps to 0xFFFFFFFFFF880000,
      // which /0x80 shifts right by 7.
      {"F64(BIT-((W-BIT)#&W#^W)/0x80)",
       "00000001\n11111111\n11111111\n11111111\n11111111\n11111111\n00010000\n00000000\n", 0},
  };
  Check(cases);
}

// Texts beyond kMaxTextLength become error values before they are built,
// and counts at the ends of the 32-bit range neither overflow nor allocate.
TEST_F(TextTest, BuiltTextsStayWithinTheBound) {
  const std::string max = std::to_string(kMaxTextLength);
  const std::string over = std::to_string(kMaxTextLength + 1);
  EXPECT_EQ(Result("FLEN(FFILL('x', " + max + ", 'y'))"), max);
  EXPECT_EQ(Result("FLEN(FFILL('x', 0-" + max + ", 'y'))"), max);
  const FormulaCase cases[] = {
      {"FFILL('x', 16777217, 'y')", "", 14},
      {"FFILL('x', 0-16777217, 'y')", "", 14},
      {"FFILL('x', 0-2147483648, 'y')", "", 14},  // -n is 2^31
      {"FFILL('x', 1.0e12, 'y')", "", 14},        // reads as -2^31
      {"FMID('abc', 0-2147483648)", "", 0},
      {"FMID('abc', 2147483647, 2147483647)", "", 0},
      {"FMID('abc', 2, 0-2147483648)", "bc", 0},
  };
  Check(cases);
  clsFormulaValue big;
  big.SetString(clsString('a', 9 * 1000 * 1000));
  Set("big", big);
  clsFormulaValue quotes;
  quotes.SetString(clsString('\'', 9 * 1000 * 1000));
  Set("quotes", quotes);
  const FormulaCase large[] = {
      {"FLEN(FSUBST(big, 'a', 'b'))", "9000000", 0},
      {"FSUBST(big, 'a', 'aa')", "", 14},
      {"FLEN(FSUBST(big, 'aaa', 'aaaa'))", "12000000", 0},
      {"FS(big, big)", "", 14},
      {"FSS('', big, big)", "", 14},
      {"FQ(quotes)", "", 14},
      {"FLEN(FQ(big))", "9000002", 0},
  };
  Check(large);
  std::string result;
  EXPECT_EQ(Run("1+FS(big, big)", result), 14);
  EXPECT_EQ(ErrorText(), "Error in Function: FS(big, big)");
}

// Searches that compare position by position would take the product of
// the lengths here (hours); these finish with the same answers.
TEST_F(TextTest, SearchesInLongTexts) {
  const FormulaCase cases[] = {
      {"FINSTR(FFILL('b', 2000000, 'A'), FFILL('a', 4000000, 'a'))", "-1", 0},
      {"FINSTR(FFILL('b', 2000000, 'A'), FFILL('b', 4000000, 'a'))", "2000000", 0},
      {"FLEN(FSUBST(FFILL('a', 4000000, 'a'), FFILL('b', 2000000, 'a'), ''))", "4000000", 0},
      {"FLEN(FSUBST(FFILL('b', 4000000, 'a'), FFILL('B', 2000000, 'A'), ''))", "2000000", 0},
      {"FLEN(FONLYONE(FFILL('a', 4000000, 'a'), FFILL('b', 1000000, 'a')))", "4000000", 0},
      {"FLEN(FONLYONE(FFILL('b', 4000000, 'a'), 'A'))", "2", 0},
  };
  Check(cases);
}

// FTEXT reads regular files only, whole, up to the first NUL byte; every
// other kind of file, and one beyond kMaxFileLength, fails with error 22.
class FileTextTest : public FormulaTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ftext_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : made_) unlink(path.c_str());
    rmdir(dir_.c_str());
  }
  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    made_.push_back(path);
    return path;
  }
  // A file of the given size holding 'a' and then zero bytes (sparse).
  std::string MakeSized(const std::string& name, off_t size) {
    const std::string path = Make(name, "a");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  }
  std::string Text(const std::string& path) { return "FTEXT('" + path + "')"; }

  std::string dir_;
  std::vector<std::string> made_;
};

TEST_F(FileTextTest, ReadsRegularFilesWhole) {
  EXPECT_EQ(Result(Text(Make("plain", "line one\r\nline two\n"))), "line one\r\nline two\n");
  EXPECT_EQ(Result(Text(Make("nul", std::string("ab\0cd", 5)))), "ab");
  EXPECT_EQ(Result(Text(Make("empty", ""))), "");
  EXPECT_EQ(Result("FLEN(" + Text(MakeSized("limit", kMaxFileLength)) + ")"), "1");
}

TEST_F(FileTextTest, EverythingElseFailsWithFileNotFound) {
  Watchdog dog(5, "FTEXT of a FIFO without a writer");
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  made_.push_back(fifo);
  const std::string cases[] = {
      dir_ + "/missing", dir_, fifo, "/dev/null", MakeSized("large", kMaxFileLength + 1),
      "",
  };
  for (const std::string& path : cases) {
    std::string result;
    EXPECT_EQ(Run(Text(path), result), 22) << path;
  }
  EXPECT_EQ(ErrorText(), "File not found: FTEXT('')");
  std::string result;
  EXPECT_EQ(Run("FTEXT()", result), 8);
}

// Kernel files state a size of 0 (/proc) or of a whole page (/sys) whatever
// they hold: FTEXT reads to the end, not to the stated size.
TEST_F(FileTextTest, KernelFilesAreReadToTheirEnd) {
  for (const char* path :
       {"/proc/self/status", "/proc/self/limits", "/sys/devices/system/cpu/online"}) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    SCOPED_TRACE(path);
    const std::string expected((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    std::string result;
    ASSERT_EQ(Run(Text(path), result), 0);
    // /proc/self is this test program, whose status changes as it runs:
    // the first lines must agree, and the rest be there.
    EXPECT_EQ(result.substr(0, result.find('\n')), expected.substr(0, expected.find('\n')));
    EXPECT_GT(result.size(), expected.size() / 2);
  }
}

}  // namespace
}  // namespace velmora
