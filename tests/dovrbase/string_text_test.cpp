// clsString text functions: CompareEx, tokens, splitting, normalising,
// substrings, searching, replacing, quoting, paths and cell references.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"

namespace dovrbase {
namespace {

// Copies exactly GetLength bytes from CharAt(0), so embedded NULs survive and the result does not
// depend on a terminator. An empty text compares equal to "".
std::string Text(const clsString& s) {
  return std::string(s.CharAt(0), static_cast<size_t>(s.GetLength()));
}

// The mode is a bit set, and each row pins the result for one pair of texts, with otherLength -1
// meaning the whole other text. For example, "abc  " against "abc" gives 0 under mode 2, but 1
// under 258 (2|256), where trailing spaces are ignored. Modes 0, 4 and 8 carry no known bit and
// always give 0.
TEST(StringCompareEx, ModeTable) {
  struct Case {
    const char* self;
    const char* other;
    unsigned mode;
    int expected;
  };
  const Case cases[] = {
      // 2 equality, 256 trailing spaces ignored, 512 byte-exact
      {"abc", "ABC", 2, 1},
      {"abc  ", "abc", 2, 0},
      {"abc  ", "abc", 258, 1},
      {"abc", "abc   ", 258, 1},
      {"abc", "abd", 2, 0},
      {"abc", "ab", 2, 0},
      {"abc", "ABC", 512, 0},
      {"abc", "abc", 512, 1},
      {"abc", "abcd", 512, 0},
      {"abc ", "abc", 768, 0},
      // 16 contains, 32 starts with, 64 ends with
      {"Hello", "ell", 16, 1},
      {"Hello", "elo", 16, 0},
      {"Hello", "HELLO!", 16, 0},
      {"Hello", "HE", 32, 1},
      {"Hello", "el", 32, 0},
      {"Hello", "LO", 64, 1},
      {"Hello", "ll", 64, 0},
      {"Hello  ", "lo", 64, 0},
      {"Hello  ", "lo  ", 320, 1},
      {"Hello  ", "o ", 272, 1},
      {"Hello ", "hello  ", 288, 1},
      // 128 LIKE
      {"Hello", "h%o", 128, 1},
      {"Hello", "h%x", 128, 0},
      {"Hello", "hello", 128, 1},
      {"Hello", "hel", 128, 1},
      {"Hello", "%ll%", 128, 1},
      {"Hello", "%ll", 128, 1},
      {"Hello", "%%lo", 128, 1},
      {"Hello", "%%ll", 128, 0},
      {"Hello", "%", 128, 1},
      {"axbyc", "a%b%c", 128, 1},
      {"axbyd", "a%b%c", 128, 0},
      {"axbyc", "a%b%c%zzz", 128, 1},
      {"Hello  ", "%%lo", 384, 0},
      {"Hello", "", 128, 0},
      // no known bit
      {"abc", "abc", 0, 0},
      {"abc", "abc", 4, 0},
      {"abc", "abc", 8, 0},
  };
  // The failure message names both texts and the mode, so a failing row can be found in the table.
  for (const Case& c : cases) {
    EXPECT_EQ(clsString(c.self).CompareEx(c.other, c.mode, -1), c.expected)
        << '"' << c.self << "\" \"" << c.other << "\" mode " << c.mode;
  }
}

// Mode 1 returns an order rather than a flag, and it ignores case: "ABC" equals "abc", and "a"
// sorts before "B".
TEST(StringCompareEx, OrderingFollowsTheSortOrder) {
  struct Case {
    const char* self;
    const char* other;
    int sign;
  };
  const Case cases[] = {
      {"b", "a", 1},
      {"a", "ab", -1},
      {"ABC", "abc", 0},
      {"a", "B", -1},
      // Unsigned characters: above 127 sorts after ASCII.
      {"\xe9", "z", 1},
      {"", "a", -1},
      {"a", "", 1},
      // A string without buffer sorts before any text, even an empty one.
      {"", "", -1},
  };
  for (const Case& c : cases) {
    const int r = clsString(c.self).CompareEx(c.other, 1, -1);
    // Only the sign is pinned, so (r > 0) - (r < 0) folds any magnitude to -1, 0 or 1 before
    // comparing.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.self << " vs " << c.other;
  }
  // otherLength limits the other text; a NUL inside it ends it earlier.
  EXPECT_GT(clsString("abc").CompareEx("abd", 1, 2), 0);
  // otherLength 2 cuts "abd" to "ab", which then equals "ab" under mode 2. The row above compares
  // "abc" with that same "ab" and gets a positive order.
  EXPECT_EQ(clsString("ab").CompareEx("abd", 2, 2), 1);
  // otherLength is 4, but the NUL after "ab" ends the other text first, so it is still equal.
  EXPECT_EQ(clsString("ab").CompareEx("ab\0z", 2, 4), 1);
  // Bits 0 and 1 together: the equality result.
  EXPECT_EQ(clsString("b").CompareEx("a", 3, -1), 0);
  EXPECT_EQ(clsString("a").CompareEx("A", 3, -1), 1);
}

// A string whose buffer holds no text and a string with no buffer answer differently. For example,
// against "" under mode 128 the emptied one gives 1 and the bufferless one gives 0, while a null
// other matches the bufferless one under 128 and 16.
TEST(StringCompareEx, MissingAndEmptyTexts) {
  clsString emptied("x");  // holds a buffer but no text
  emptied.Set("", 0);
  // If Set("", 0) released the buffer, the emptied and none rows would test the same state.
  ASSERT_NE(emptied.GetBuffer(), nullptr);
  const clsString none;
  struct Case {
    const clsString* self;
    const char* other;
    unsigned mode;
    int expected;
  };
  const Case cases[] = {
      {&emptied, "", 2, 0},     {&emptied, "", 128, 1},    {&emptied, "", 16, 1},
      {&none, "", 2, 0},        {&none, "", 128, 0},       {&none, "", 16, 0},
      {&none, nullptr, 128, 1}, {&none, nullptr, 16, 1},   {&none, nullptr, 1, 0},
      {&none, "a", 1, -1},      {&emptied, nullptr, 1, 1}, {&emptied, nullptr, 128, 0},
      {&emptied, "a", 1, -1},   {&emptied, "", 1, 0},      {&emptied, "", 512, 1},
      {&none, nullptr, 512, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.self->CompareEx(c.other, c.mode, -1), c.expected)
        << (c.self == &none ? "no buffer" : "emptied") << " vs "
        << (c.other == nullptr ? "null" : c.other) << " mode " << c.mode;
  }
}

// All tokens of a text with their positions after each call.
std::vector<std::pair<std::string, int32_t>> Tokens(const char* text, char separator,
                                                    bool quoteAware, bool skipEmpty) {
  std::vector<std::pair<std::string, int32_t>> out;
  const clsString s(text);
  int32_t position = 0;
  // GetToken updates position in place and sets it to -1 after the last token. The cap of 100
  // keeps the loop from hanging when -1 is never reached.
  while (position >= 0 && out.size() < 100) {
    const clsString token = s.GetToken(separator, position, quoteAware, skipEmpty);
    // The recorded position is where the next call starts: "a,b" gives ("a", 2), because index 2
    // holds "b".
    out.emplace_back(Text(token), position);
  }
  return out;
}

// A trailing separator yields no empty token ("a," gives only "a"). skipEmpty skips empty fields
// before a token, yet "a,," still returns "" last. With quoteAware, separators inside quotes and
// doubled quotes ('it''s) stay in the token.
TEST(StringTokens, GetTokenTable) {
  using Result = std::vector<std::pair<std::string, int32_t>>;
  struct Case {
    const char* text;
    char separator;
    bool quoteAware;
    bool skipEmpty;
    Result expected;
  };
  const Case cases[] = {
      {"a,b", ',', false, false, {{"a", 2}, {"b", -1}}},
      {"a,,b", ',', false, false, {{"a", 2}, {"", 3}, {"b", -1}}},
      {",", ',', false, false, {{"", -1}}},
      {"a,", ',', false, false, {{"a", -1}}},
      {"", ',', false, false, {{"", -1}}},
      {"x", ',', false, true, {{"x", -1}}},
      {",,y", ',', false, true, {{"y", -1}}},
      {"a,,", ',', false, true, {{"a", 2}, {"", -1}}},
      {"'a,b',c", ',', true, false, {{"'a,b'", 6}, {"c", -1}}},
      {"'a,b',c", ',', false, false, {{"'a", 3}, {"b'", 6}, {"c", -1}}},
      {"\"x|y\"|z", '|', true, false, {{"\"x|y\"", 6}, {"z", -1}}},
      {"'it''s,x',y", ',', true, false, {{"'it''s,x'", 10}, {"y", -1}}},
      {"'ab,", ',', true, false, {{"'ab", -1}}},  // a separator at the very end cuts
      {"x 'a b' y", ' ', true, false, {{"x", 2}, {"'a b'", 8}, {"y", -1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(c.text, c.separator, c.quoteAware, c.skipEmpty), c.expected)
        << '"' << c.text << "\" quoteAware " << c.quoteAware << " skipEmpty " << c.skipEmpty;
  }
}

// A negative position returns an empty token and is left unchanged (-1 and -7 stay as they are). A
// position at or past the end, even INT32_MAX, returns empty and becomes -1.
TEST(StringTokens, PositionsOutsideTheTextAndWords) {
  const clsString s("one two  three");
  int32_t position = -1;
  EXPECT_EQ(s.GetToken(' ', position, false, false).GetLength(), 0);
  EXPECT_EQ(position, -1);
  position = -7;
  EXPECT_EQ(s.GetToken(' ', position, false, false).GetLength(), 0);
  EXPECT_EQ(position, -7);
  position = 99;
  EXPECT_EQ(s.GetToken(' ', position, false, false).GetLength(), 0);
  EXPECT_EQ(position, -1);
  position = INT32_MAX;
  EXPECT_EQ(s.GetToken(' ', position, false, false).GetLength(), 0);
  EXPECT_EQ(position, -1);

  EXPECT_EQ(Text(s.GetToken(' ')), "one");
  EXPECT_EQ(Text(clsString("a=b").GetToken('=')), "a");

  position = 0;
  // From 0 in "one two  three", Word returns "two" and moves position to 8. That is the empty
  // field between the two spaces, which the next call steps over to reach "three".
  EXPECT_EQ(Text(s.Word(position, 1)), "two");
  EXPECT_EQ(position, 8);
  EXPECT_EQ(Text(s.Word(position, 1)), "three");  // "" then "three"
  EXPECT_EQ(position, -1);
  position = 0;
  // A negative word count returns nothing and leaves position untouched.
  EXPECT_EQ(s.Word(position, -1).GetLength(), 0);
  EXPECT_EQ(position, 0);

  struct Cut {
    const char* text;
    char separator;
    bool quoteAware;
    const char* expected;
  };
  const Cut cuts[] = {{"a=b=c", '=', false, "a"},      {"abc", '=', false, "abc"},
                      {"'a=b'=c", '=', true, "'a=b'"}, {"'a=b'=c", '=', false, "'a"},
                      {"'a=b", '=', true, "'a=b"},     {"'ab=", '=', true, "'ab"}};
  for (const Cut& c : cuts) {
    clsString t(c.text);
    // CutAtSeparator truncates in place at the first separator and returns the new length. A text
    // with no separator ("abc") or with an unterminated quote ("'a=b") keeps its whole length, but
    // "'ab=" still cuts to 3.
    EXPECT_EQ(t.CutAtSeparator(c.separator, c.quoteAware),
              static_cast<int32_t>(std::string(c.expected).size()));
    EXPECT_EQ(Text(t), c.expected) << c.text;
  }
}

std::vector<std::string> Fields(const char* text, const char* separators) {
  clsCStrings out;
  // Two stale entries are added first, so the results show that SplitFields replaces the list's
  // contents rather than appending to them.
  out.AddCopies(clsString("stale"), 2);
  const int32_t count = clsString(text).SplitFields(separators, out);
  std::vector<std::string> fields;
  for (int32_t i = 0; i < out.GetCount(); ++i) fields.push_back(Text(out.GetAt(i)));
  // The returned count must match the entries actually left in the list.
  EXPECT_EQ(count, out.GetCount());
  return fields;
}

// Every separator found comes out as a field of its own, and the rows end with an empty field
// except "" and the unterminated "'abc". Spaces around fields are dropped when space is not a
// separator ("  x  =y" gives "x"). A null separator set leaves the text whole.
TEST(StringSplit, SplitFieldsTable) {
  using Result = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* separators;
    Result expected;
  };
  const Case cases[] = {
      {"a=1 and b", " =", {"a", "=", "1", " ", "and", " ", "b", ""}},
      {"name='O''Brien'", " =", {"name", "=", "'O''Brien'", ""}},
      {"a,,b", ",", {"a", ",", ",", "b", ""}},
      {"  x  =y", "=", {"x", "=", "y", ""}},
      {"", ",", {""}},
      {"'abc", ",", {"'abc"}},  // an unterminated quote runs to the end
      {"x='a b' , y", ",=", {"x", "=", "'a b'", "", ",", "y", ""}},
      {"f(\"p,q\")", ",", {"f(\"p,q\"", ")", ""}},
      {"a<=b", " =#%<>!/:;^{}|", {"a", "<", "=", "b", ""}},
      {"abc", nullptr, {"abc", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Fields(c.text, c.separators), c.expected) << c.text;
}

TEST(StringSplit, SplitByKeywordSections) {
  clsCStrings keywords;
  for (const char* k : {"update ", "set ", "order by ", "where "})
    keywords.AddCopies(clsString(k), 1);
  clsStrings out;
  // Each section is stored under its keyword and keeps its trailing space ("T "). The return value
  // counts the sections found.
  EXPECT_EQ(clsString("update T set a=1 where b=2").SplitBy(keywords, out), 3);
  EXPECT_EQ(Text(out.Lookup(clsString("update "))), "T ");
  EXPECT_EQ(Text(out.Lookup(clsString("set "))), "a=1 ");
  EXPECT_EQ(Text(out.Lookup(clsString("where "))), "b=2");

  // Text before the first keyword is dropped; quoted keywords do not count.
  clsStrings quoted;
  // "SET" and "WHERE" match the lowercase keywords, so keyword matching ignores case. Lookup uses
  // the keyword exactly as it was listed.
  EXPECT_EQ(clsString("x SET a='where ' WHERE b").SplitBy(keywords, quoted), 2);
  EXPECT_EQ(Text(quoted.Lookup(clsString("set "))), "a='where ' ");
  EXPECT_EQ(Text(quoted.Lookup(clsString("where "))), "b");

  clsStrings none;
  EXPECT_EQ(clsString("nothing here").SplitBy(keywords, none), 0);
}

// Runs of spaces collapse to one, a leading run keeps a single space and a trailing run goes.
// CR/LF runs become one space, so " \r\n " ends empty. Tabs stay, and quoted text is copied as is,
// even when the quote is unterminated or holds a doubled quote.
TEST(StringNormalize, NormalizeInPlaceTable) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"  a   'x   y'  b  ", " a 'x   y' b"},
      {"a\r\n\r\nb", "a b"},
      {" \r\n ", ""},
      {"a\tb", "a\tb"},
      {"say \"p   q\"   now", "say \"p   q\" now"},
      {"a 'b   c", "a 'b   c"},
      {"'x''  y'  z", "'x''  y' z"},
      {"", ""},
  };
  for (const Case& c : cases) {
    clsString s(c.text);
    EXPECT_EQ(Text(s.Normalized()), c.expected) << c.text;
    // Normalized returns a copy; s keeps its original text until NormalizeInPlace.
    EXPECT_EQ(Text(s), c.text);
    s.NormalizeInPlace();
    EXPECT_EQ(Text(s), c.expected) << c.text;
  }
}

TEST(StringSubstrings, CopiesOfParts) {
  const clsString s("abcdef");
  struct Case {
    clsString result;
    const char* expected;
  };
  // Substr clips its length at the end, and a negative length means "to the end". A negative
  // start, or a start at the length, gives "". Left with a negative count returns the whole text,
  // while Mid and From return "" for a negative index.
  const Case cases[] = {
      {s.Substr(1, 3), "bcd"},
      {s.Substr(2, -1), "cdef"},
      {s.Substr(4, 10), "ef"},
      {s.Substr(1, -5), "bcdef"},
      {s.Substr(-1, 2), ""},
      {s.Substr(6, 1), ""},
      {s.Substr(0, 0), ""},
      {s.From(4), "ef"},
      {s.From(-1), ""},
      {s.Mid(5), "f"},
      {s.Mid(6), ""},
      {s.Mid(-2), ""},
      {s.Left(2), "ab"},
      {s.Left(10), "abcdef"},
      {s.Left(-1), "abcdef"},
      {s.Left(0), ""},
      {s.LastChar(), "f"},
      {clsString().LastChar(), ""},
      {s.AfterChar('c'), "def"},
      {s.AfterChar('f'), ""},
      {s.AfterChar('z'), ""},
      {clsString("say it now").LastWord(), "now"},
      {clsString("trailing ").LastWord(), ""},
      {clsString("single").LastWord(), "single"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.result), c.expected);
  // A missing character yields a string with no buffer, not just an empty one. That difference
  // matters to CompareEx.
  EXPECT_EQ(s.AfterChar('z').GetBuffer(), nullptr);
  EXPECT_EQ(Text(s), "abcdef");

  clsString w("say it now");
  // KeepLastWord returns the new length, 3 for "now".
  EXPECT_EQ(w.KeepLastWord(), 3);
  EXPECT_EQ(Text(w), "now");

  clsString d("abcdef");
  // DeleteFirst and DeleteLeft change d in place and return it, so the steps chain: "abcdef"
  // becomes "bcdef", then "def", and DeleteLeft(-1) empties it.
  EXPECT_EQ(Text(d.DeleteFirst()), "bcdef");
  EXPECT_EQ(Text(d.DeleteLeft(2)), "def");
  EXPECT_EQ(Text(d.DeleteLeft(-1)), "");
  clsString e("abc");
  EXPECT_EQ(Text(e.DeleteLeft(3)), "");
  clsString f;
  EXPECT_EQ(Text(f.DeleteFirst()), "");
}

// n-character blocks are swapped pairwise from both ends inward, and a middle shorter than 2n
// stays in place. For "abcdefg" with n 2, "ab" and "fg" swap and "cde" stays, giving "fgcdeab".
// When n is zero, negative or more than half the length, the text is unchanged.
TEST(StringSubstrings, ReverseBlocksTable) {
  struct Case {
    const char* text;
    int32_t n;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdefgh", 2, "ghefcdab"},
      {"abc", 1, "cba"},
      {"abcd", 1, "dcba"},
      {"abcdefg", 2, "fgcdeab"},
      {"abcdef", 4, "abcdef"},
      {"abcdef", 3, "defabc"},
      {"abcdef", 0, "abcdef"},
      {"abcdef", -2, "abcdef"},
      {"abcdef", INT32_MAX, "abcdef"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    clsString s(c.text);
    EXPECT_EQ(Text(s.ReverseBlocks(c.n)), c.expected) << c.text << " " << c.n;
  }
}

TEST(StringTrimPad, TrimAndPadTable) {
  struct Case {
    const char* text;
    char c;
    bool both;
    bool rightOnly;
    const char* expected;
  };
  const Case cases[] = {
      {"xxaxx", 'x', true, false, "a"},        {"xxaxx", 'x', false, false, "axx"},
      {"xxaxx", 'x', false, true, "xxa"},      {"xxaxx", 'x', true, true, "a"},
      {"xxxx", 'x', true, false, ""},          {"xxxx", 'x', false, true, ""},
      {"  a b  ", ' ', false, false, "a b  "}, {"", 'x', true, false, ""},
  };
  for (const Case& c : cases) {
    clsString s(c.text);
    // When both is set, rightOnly no longer matters. Otherwise only the left is trimmed, unless
    // rightOnly is set.
    EXPECT_EQ(Text(s.Trim(c.c, c.both, c.rightOnly)), c.expected)
        << c.text << c.both << c.rightOnly;
  }
  clsString t("  a  ");
  EXPECT_EQ(Text(t.TrimRight()), "  a");

  struct Pad {
    const char* text;
    int32_t n;
    const char* expected;
  };
  // PadLeft makes the length exactly n: "7" becomes "007" and "12345" keeps its last three, "345".
  // n of 0 empties the text, and a negative n leaves it unchanged.
  const Pad pads[] = {{"7", 3, "007"}, {"12345", 3, "345"}, {"12", 2, "12"},
                      {"", 2, "00"},   {"12", 0, ""},       {"12", -1, "12"}};
  for (const Pad& p : pads) {
    clsString s(p.text);
    EXPECT_EQ(Text(s.PadLeft('0', p.n)), p.expected) << p.text << " " << p.n;
  }
}

TEST(StringCase, CaseCopies) {
  // The byte 0xE9 passes through every case change, so only ASCII letters are mapped.
  const clsString s("hello wORLD 3rd-party \xe9");
  EXPECT_EQ(Text(s.Upper()), "HELLO WORLD 3RD-PARTY \xe9");
  EXPECT_EQ(Text(s.Lower()), "hello world 3rd-party \xe9");
  EXPECT_EQ(Text(s.CapitalizeFirst()), "Hello wORLD 3rd-party \xe9");
  // Proper lowercases the rest of each word ("wORLD" becomes "World") and capitalises a letter
  // after '-', but not the 'r' after the digit in "3rd".
  EXPECT_EQ(Text(s.Proper()), "Hello World 3rd-Party \xe9");
  EXPECT_EQ(Text(clsString().Proper()), "");
}

TEST(StringSearch, FindTable) {
  struct Case {
    const char* text;
    const char* what;
    int32_t start;
    bool skipQuoted;
    int32_t expected;
  };
  // Find ignores case ("B" is found at 1). A start below zero or at or past the length gives -1.
  // An empty pattern returns the start while it lies inside the text. skipQuoted passes over
  // matches inside quotes.
  const Case cases[] = {
      {"abc", "B", 0, false, 1},
      {"'b' b", "b", 0, true, 4},
      {"'b' b", "b", 0, false, 1},
      {"abcabc", "bc", 2, false, 4},
      {"abc", "abcd", 0, false, -1},
      {"abc", "c", 3, false, -1},
      {"abc", "a", -1, false, -1},
      {"abc", "a", INT32_MIN, false, -1},
      {"abc", "a", 99, false, -1},
      {"", "a", 0, false, -1},
      {"abc", "", 1, false, 1},
      {"abc", "", 3, false, -1},
      {"x 'where' where", "where", 0, true, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clsString(c.text).Find(clsString(c.what), c.start, c.skipQuoted), c.expected)
        << c.text << " / " << c.what << " from " << c.start;
  }
  const clsString s("key=[value];");
  // Delimiters match without regard to case ("KEY="). If either delimiter is missing, or nothing
  // lies between them, the result is "".
  EXPECT_EQ(Text(s.Between(clsString("["), clsString("]"))), "value");
  EXPECT_EQ(Text(s.Between(clsString("KEY="), clsString(";"))), "[value]");
  EXPECT_EQ(Text(s.Between(clsString("("), clsString("]"))), "");
  EXPECT_EQ(Text(s.Between(clsString("["), clsString(")"))), "");
  EXPECT_EQ(Text(clsString("[]").Between(clsString("["), clsString("]"))), "");
}

TEST(StringReplace, ReplaceAndQuoteTable) {
  struct Case {
    const char* text;
    const char* what;
    const char* with;
    const char* expected;
  };
  // Matches ignore case and do not overlap, left to right: "aaa" with "aa" becomes "ba". An empty
  // pattern leaves the text as it is.
  const Case cases[] = {
      {"banana", "A", "xy", "bxynxynxy"},
      {"banana", "", "x", "banana"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "abc", "", ""},
      {"", "a", "b", ""},
      {"aXa", "x", "yy", "ayya"},
  };
  for (const Case& c : cases) {
    const clsString s(c.text);
    EXPECT_EQ(Text(s.Replace(clsString(c.what), clsString(c.with))), c.expected) << c.text;
    clsString t(c.text);
    // ReplaceAll changes t in place and must agree with the copy that Replace returns.
    EXPECT_EQ(Text(t.ReplaceAll(clsString(c.what), clsString(c.with))), c.expected) << c.text;
  }
  // Long texts outgrow the reserved room.
  const std::string many(1000, 'a');
  // Each of the 1000 'a's becomes three characters, so 3000 bytes must come out.
  EXPECT_EQ(Text(clsString(many.c_str()).Replace(clsString("a"), clsString("bcd"))).size(), 3000u);
  // The string may be its own pattern.
  clsString self("abc");
  self.ReplaceAll(self, clsString("x"));
  EXPECT_EQ(Text(self), "x");

  struct Quoting {
    const char* text;
    char q;
    const char* quoted;
  };
  // Quote wraps the text in q and doubles every q inside it. Unquote must restore the original
  // text.
  const Quoting quotes[] = {{"it's", '\'', "'it''s'"},
                            {"", '"', "\"\""},
                            {"a\"b", '"', "\"a\"\"b\""},
                            {"plain", '\'', "'plain'"}};
  for (const Quoting& q : quotes) {
    const clsString quoted = clsString(q.text).Quote(q.q);
    EXPECT_EQ(Text(quoted), q.quoted);
    clsString back(quoted);
    EXPECT_EQ(Text(back.Unquote()), q.text);
  }
  struct Unquoting {
    const char* text;
    const char* expected;
  };
  // A lone quote at either end is stripped, and doubled quotes collapse to one. A single quote
  // inside the text ("a'b") stays. In "'a\"\"b'" the doubled double quote collapses even though
  // the outer quote is '.
  const Unquoting unquotes[] = {{"'abc", "abc"}, {"abc'", "abc"}, {"a'b", "a'b"},       {"'", ""},
                                {"a''b", "a'b"}, {"\"x\"", "x"},  {"'a\"\"b'", "a\"b"}, {"", ""}};
  for (const Unquoting& u : unquotes) {
    clsString s(u.text);
    EXPECT_EQ(Text(s.Unquote()), u.expected) << u.text;
  }
}

TEST(StringPaths, PathCombineAndCellRefs) {
  struct Path {
    const char* directory;
    const char* name;
    const char* expected;
  };
  // Exactly one backslash joins the parts. Separators at the join and a trailing one on the name
  // are dropped, '/' counts as a separator, and an empty part yields the other part alone.
  const Path paths[] = {
      {"dir\\", "\\file", "dir\\file"}, {"", "file\\", "file"}, {"dir", "file", "dir\\file"},
      {"dir/", "/file/", "dir\\file"},  {"dir", "", "dir"},     {"", "", ""}};
  for (const Path& p : paths) {
    EXPECT_EQ(Text(clsString::PathCombine(clsString(p.directory), clsString(p.name))), p.expected)
        << p.directory << " + " << p.name;
  }
  // Each allocation of a combine refused in turn: a path cut short, once
  // the folder alone, would name another file.
  const clsString folder("a folder");
  const clsString file("a file whose name makes the path grow");
  // Allocation n is refused on each pass, and the loop ends on the first pass where the meter was
  // never spent, meaning every allocation succeeded. Each earlier pass must return "". The combine
  // must make at least two allocations.
  for (int64_t n = 0;; ++n) {
    clsMeter meter({INT64_MAX / 2, INT64_MAX / 2, 4, 1, 1, 1});
    meter.FailAllocation(n);
    const clsMeterScope scope(&meter);
    const std::string path = Text(clsString::PathCombine(folder, file));
    if (meter.Spent() == clsMeter::kNone) {
      EXPECT_EQ(path, "a folder\\a file whose name makes the path grow");
      EXPECT_GT(n, 1);
      break;
    }
    EXPECT_EQ(path, "") << "allocation " << n << " refused";
  }

  struct Cell {
    const char* text;
    int32_t row;
    int32_t column;
  };
  // Letters give the column (Z is 26) and digits give the row. '$' marks are skipped, missing
  // digits give row 0, and a trailing '-' negates the row. The table pins that "BA" gives 27 and
  // "AA" gives 1.
  const Cell cells[] = {
      {"C7", 7, 3},
      {"$B$12", 12, 2},
      {"A", 0, 1},
      {"Z1", 1, 26},
      {"BA1", 1, 27},
      {"AA1", 1, 1},
      {"", 0, 0},
      {"B5-", -5, 2},
      // Overlong references saturate instead of overflowing.
      {"A99999999999999", INT32_MAX, 1},
      {"ZZZZZZZZZZZZZZ1", 1, INT32_MAX},
  };
  for (const Cell& c : cells) {
    // Both outputs start at -99, so every row checks that ParseCellRef wrote each value, including
    // the zeros for "".
    int32_t row = -99;
    int32_t column = -99;
    clsString(c.text).ParseCellRef(row, column);
    EXPECT_EQ(row, c.row) << c.text;
    EXPECT_EQ(column, c.column) << c.text;
  }
}

}  // namespace
}  // namespace dovrbase
