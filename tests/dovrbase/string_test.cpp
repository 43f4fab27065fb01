// clsString: buffer model, construction, assignment, concatenation and the
// case-insensitive comparisons.

#include "dovrbase/string.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace dovrbase {
namespace {

// The tests build their own strings and check them only through clsString's public calls, so no
// state passes between them. An empty text holds no buffer at all, and a shorter assignment reuses
// the buffer it already has. Text copies GetLength bytes starting at CharAt(0), and CharAt never
// returns null, so a string with no buffer reads as "". Several cases pass a string its own buffer
// as the source, which checks that the text is read before that buffer is freed or overwritten.
std::string Text(const clsString& s) {
  return std::string(s.CharAt(0), static_cast<size_t>(s.GetLength()));
}

TEST(StringConstruction, EveryConstructorGivesItsText) {
  EXPECT_EQ(clsString().GetBuffer(), nullptr);
  EXPECT_EQ(clsString(static_cast<const char*>(nullptr)).GetBuffer(), nullptr);
  EXPECT_EQ(clsString("").GetBuffer(), nullptr);
  EXPECT_EQ(Text(clsString("abc")), "abc");
  EXPECT_EQ(Text(clsString(0)), "0");
  EXPECT_EQ(Text(clsString(-7)), "-7");
  // INT_MIN is the one int whose negation overflows, so it tests the sign handling.
  EXPECT_EQ(Text(clsString(INT_MIN)), "-2147483648");
  EXPECT_EQ(Text(clsString(INT_MAX)), "2147483647");
  EXPECT_EQ(Text(clsString('x')), "x");
  EXPECT_EQ(clsString('\0').GetBuffer(), nullptr);
  EXPECT_EQ(clsString('*', 0).GetBuffer(), nullptr);
  EXPECT_EQ(clsString('*', -4).GetBuffer(), nullptr);

  const clsString stars('*', 3);
  EXPECT_EQ(Text(stars), "***");
  EXPECT_EQ(stars.GetSize(), 3);

  const clsString joined("ab", clsString("cd"));
  EXPECT_EQ(Text(joined), "abcd");
  EXPECT_EQ(joined.GetSize(), 4);
  EXPECT_EQ(Text(clsString(nullptr, clsString("cd"))), "cd");
  EXPECT_EQ(clsString("", clsString()).GetBuffer(), nullptr);

  const clsString copy(joined);
  EXPECT_EQ(Text(copy), "abcd");
  // A copy gets a buffer of its own rather than sharing the source's.
  EXPECT_NE(copy.GetBuffer(), joined.GetBuffer());
}

TEST(StringConstruction, GlobalEmptyStringsHoldNoBuffer) {
  EXPECT_EQ(gEmptyString.GetBuffer(), nullptr);
  EXPECT_EQ(gEmptyString.GetLength(), 0);
  EXPECT_EQ(gEmptyText.GetBuffer(), nullptr);
  EXPECT_EQ(gEmptyText.GetLength(), 0);
}

TEST(StringBuffer, AssignmentGrowsOnlyWhenNeeded) {
  clsString s("abc");
  // Ten characters take a size of 11. The shorter "vwxyz" then fits in the same buffer, so the
  // size stays 11.
  s = "0123456789";
  EXPECT_EQ(s.GetSize(), 11);
  const char* buffer = s.GetBuffer();
  s = "vwxyz";
  EXPECT_EQ(s.GetBuffer(), buffer);
  EXPECT_EQ(Text(s), "vwxyz");
  EXPECT_EQ(s.GetSize(), 11);

  // Emptying keeps the buffer and writes the NUL.
  s.Set("abc", 0);
  EXPECT_EQ(s.GetBuffer(), buffer);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(*s.GetBuffer(), '\0');
  s = "x";
  // A length of -1 takes the C string's length, here 0. Both this and a null source empty the
  // string in place.
  s.Set("", -1);
  EXPECT_EQ(s.GetBuffer(), buffer);
  EXPECT_EQ(s.GetLength(), 0);
  s.Set(nullptr, 5);
  EXPECT_EQ(s.GetBuffer(), buffer);
  EXPECT_EQ(s.GetLength(), 0);
}

TEST(StringBuffer, SetOptionsFilterTheCopy) {
  struct Case {
    const char* text;
    unsigned options;
    const char* expected;
  };
  // With options 3, blanks are trimmed before line breaks become a space. So " x\r " becomes "x\r"
  // and then "x ", and a lone \r also turns into a space. Option 2 trims only spaces, never tabs
  // or CR and LF.
  const Case cases[] = {
      {"  ab  ", 2, "ab"},      {" a b ", 2, "a b"},     {"a", 2, "a"},
      {"   ", 2, ""},           {"x\r\ny", 1, "x y"},    {"ab\r\n", 3, "ab "},
      {"\tab\t ", 2, "\tab\t"}, {"a\n\nb", 0, "a\n\nb"}, {" \r\n ", 2, "\r\n"},
      {" x\r ", 3, "x "},
  };
  for (const Case& c : cases) {
    clsString s;
    s.Set(c.text, -1, c.options);
    EXPECT_EQ(Text(s), c.expected) << '"' << c.text << "\" options " << c.options;
  }
  // The filter walks exactly len characters.
  clsString s;
  // Only "  ab  " is filtered, so "cd" is never read.
  s.Set("  ab  cd", 6, 2);
  EXPECT_EQ(Text(s), "ab");
}

TEST(StringBuffer, ReserveAndSetLength) {
  clsString s("abc");
  EXPECT_TRUE(s.Reserve(20, true));
  EXPECT_EQ(s.GetSize(), 20);
  EXPECT_EQ(Text(s), "abc");
  // Reserve with false drops the text even when no new buffer is needed.
  EXPECT_TRUE(s.Reserve(5, false));  // no new buffer, but emptied
  EXPECT_EQ(s.GetSize(), 20);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_FALSE(clsString().Reserve(0, true));
  clsString huge("x");
  EXPECT_FALSE(huge.Reserve(INT32_MAX, true));

  struct Case {
    const char* text;
    int32_t n;
    const char* expected;
  };
  // SetLength pads with the given character or cuts the text; a negative length empties it.
  const Case cases[] = {
      {"ab", 5, "ab***"}, {"ab", 1, "a"}, {"ab", -3, ""}, {"", 2, "**"}, {"ab", 2, "ab"}};
  for (const Case& c : cases) {
    clsString t(c.text);
    t.SetLength('*', c.n);
    EXPECT_EQ(Text(t), c.expected) << c.text << " to " << c.n;
  }
}

// A string reading its own buffer must not lose it while it is written.
TEST(StringBuffer, SelfAliasingKeepsTheText) {
  clsString s("hello world");
  // The source lies inside the buffer being written.
  s.Set(s.GetBuffer() + 6, -1);
  EXPECT_EQ(Text(s), "world");

  clsString a("  spaced  ");
  a.Set(a.GetBuffer(), a.GetLength(), 2);
  EXPECT_EQ(Text(a), "spaced");

  clsString b("abc");
  b = b.GetBuffer() + 1;
  EXPECT_EQ(Text(b), "bc");

  // Appending the whole text to itself forces a new buffer.
  clsString c("abcd");
  // A size of 5 is full with four characters, so the append needs a new buffer while it still
  // reads the old one. The second append reads "cda" from offset 2 of "abcdabcd", giving 11.
  ASSERT_EQ(c.GetSize(), 5);
  EXPECT_EQ(c.Append(c.GetBuffer(), c.GetLength()), 8);
  EXPECT_EQ(Text(c), "abcdabcd");
  EXPECT_EQ(c.Append(c.GetBuffer() + 2, 3), 11);
  EXPECT_EQ(Text(c), "abcdabcdcda");

  clsString d("self");
  const clsString& same = d;
  d = same;
  EXPECT_EQ(Text(d), "self");
}

TEST(StringConcatenation, AppendPrependAndPlus) {
  clsString s("ab");
  // Append returns the length after appending.
  EXPECT_EQ(s.Append("xyz", -1), 2);  // a negative len appends nothing
  EXPECT_EQ(Text(s), "ab");
  EXPECT_EQ(s.Append(nullptr, 3), 2);
  EXPECT_EQ(s.Append("xyz", 2), 4);
  EXPECT_EQ(Text(s), "abxy");

  clsString empty;
  // Here -1 means the whole C string, unlike on the non-empty string above.
  EXPECT_EQ(empty.Append("xyz", -1), 3);  // on an empty string: Set
  EXPECT_EQ(Text(empty), "xyz");

  clsString p("bc");
  EXPECT_EQ(p.Prepend('a'), 3);
  EXPECT_EQ(Text(p), "abc");
  clsString q;
  EXPECT_EQ(q.Prepend('z'), 1);
  EXPECT_EQ(Text(q), "z");

  const clsString base("ab");
  EXPECT_EQ(Text(base + "cd"), "abcd");
  EXPECT_EQ(Text(base + static_cast<const char*>(nullptr)), "ab");
  EXPECT_EQ(Text(base + clsString("cd")), "abcd");
  EXPECT_EQ(Text(clsString() + "cd"), "cd");
  EXPECT_EQ(Text(clsString() + clsString()), "");
  // Operator + builds a new string and leaves its left operand unchanged.
  EXPECT_EQ(Text(base), "ab");
}

TEST(StringAccess, CharAtNeverReturnsNull) {
  clsString s("abc");
  EXPECT_EQ(*s.CharAt(1), 'b');
  // Index 3 is the NUL inside the buffer. Indices below 0 or past the length get an empty string
  // kept elsewhere.
  EXPECT_EQ(s.CharAt(3), s.GetBuffer() + 3);
  EXPECT_EQ(*s.CharAt(3), '\0');
  EXPECT_STREQ(s.CharAt(-1), "");
  EXPECT_STREQ(s.CharAt(4), "");
  EXPECT_STREQ(clsString().CharAt(0), "");
  const clsString& view = s;
  EXPECT_STREQ(view.CharAt(7), "");

  // The writable form changes the text in place; a stray write lands in
  // scratch space that the next out-of-range call hands back empty.
  *s.CharAt(0) = 'X';
  EXPECT_EQ(Text(s), "Xbc");
  *s.CharAt(9) = 'q';
  // The write at 9 went to that scratch space, not into s.
  EXPECT_STREQ(s.CharAt(9), "");
}

TEST(StringCompare, CompareNNoCaseAndCompare) {
  // CompareN ignores case and compares at most n characters; -1 compares the whole strings. A
  // mismatch returns the difference of the first differing characters, here 'c' - 'd'. A null
  // sorts below any text.
  EXPECT_EQ(clsString::CompareN("HELLO world", "hello", 5), 0);
  EXPECT_EQ(clsString::CompareN("abc", "xyz", 0), 0);
  EXPECT_EQ(clsString::CompareN(nullptr, "x", 3), -1);
  EXPECT_EQ(clsString::CompareN(nullptr, nullptr, 3), 0);
  EXPECT_EQ(clsString::CompareN("x", nullptr, 3), 1);
  EXPECT_EQ(clsString::CompareN("abc", "ABD", -1), 'c' - 'd');
  EXPECT_LT(clsString::CompareN("ab", "abc", -1), 0);
  EXPECT_EQ(clsString::CompareN("ab", "abc", 2), 0);
  // Signed characters: above 127 compares below ASCII.
  EXPECT_LT(clsString::CompareN("\xe9", "a", -1), 0);

  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {{"abc", "ABC", 0}, {"abc", "abd", -1}, {"ab", "abc", -1}, {"", "a", -1},
                        {"a", "", 1},      {"", "", 0},        {"b", "A", 1}};
  for (const Case& c : cases) {
    const int r = clsString(c.a).CompareNoCase(clsString(c.b));
    // Only the sign of CompareNoCase is checked.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(clsString("a").CompareNoCase(clsString()), 1);

  // A null argument compares as 1 even against an empty string, while "" equals one.
  EXPECT_EQ(clsString("x").Compare(nullptr), 1);
  EXPECT_EQ(clsString().Compare(nullptr), 1);
  EXPECT_EQ(clsString().Compare("a"), -1);
  EXPECT_EQ(clsString().Compare(""), 0);
  EXPECT_EQ(clsString("a").Compare(""), 1);
  EXPECT_EQ(clsString("Abc").Compare("aBC"), 0);
  EXPECT_LT(clsString("abc").Compare("abd"), 0);
}

}  // namespace
}  // namespace dovrbase
