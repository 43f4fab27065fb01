// clsString's searches (CompareEx's contains and LIKE modes, Find and
// Replace) against the byte-by-byte loops they replace, kept here as the
// reference: the same results on random texts over small alphabets (both
// cases, bytes above 127, NULs, blanks, quotes) and on the shapes that
// made those loops quadratic, whose work the meter shows to grow linearly.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "../watchdog.h"
#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "dovrbase/string.h"

namespace dovrbase {
namespace {

clsString Make(const std::string& bytes) {
  clsString s;
  s.Set(bytes.data(), static_cast<int32_t>(bytes.size()));
  return s;
}

std::string Text(const clsString& s) {
  return std::string(s.CharAt(0), static_cast<size_t>(s.GetLength()));
}

// ---- The reference: the loops as they were ----

// CompareEx's modes that search, as the loop over every position did
// them; self is a text as a clsString holds it (empty: no buffer).
int NaiveCompareEx(const std::string& self, const char* other, unsigned mode, int32_t otherLength) {
  const char* buffer = self.empty() ? nullptr : self.c_str();
  if (buffer == nullptr || other == nullptr) {
    if (mode & clsString::kCompareLike) return (buffer == nullptr && other == nullptr) ? 1 : 0;
    if (mode & clsString::kCompareContains) return other == nullptr ? 1 : 0;
    return 0;
  }
  const int32_t n = otherLength < 0 ? static_cast<int32_t>(std::strlen(other)) : otherLength;
  int32_t a = static_cast<int32_t>(strnlen(buffer, self.size()));
  int32_t b = static_cast<int32_t>(strnlen(other, static_cast<size_t>(n)));
  if (mode & clsString::kCompareTrimmed) {
    while (a > 0 && buffer[a - 1] == ' ') --a;
    while (b > 0 && other[b - 1] == ' ') --b;
  }
  if (a == 0 || b == 0) {
    if (mode & clsString::kCompareLike) return (a == 0 && b == 0) ? 1 : 0;
    if (mode & clsString::kCompareContains) return b == 0 ? 1 : 0;
    return 0;
  }
  if (mode & clsString::kCompareStartsWith)
    return (b <= a && EqualNoCaseAscii(buffer, other, b)) ? 1 : 0;
  if (mode & clsString::kCompareEndsWith)
    return (b <= a && EqualNoCaseAscii(buffer + a - b, other, b)) ? 1 : 0;
  if (mode & clsString::kCompareContains) {
    for (int32_t p = 0; p <= a - b; ++p) {
      if (EqualNoCaseAscii(buffer + p, other, b)) return 1;
    }
    return 0;
  }
  if (mode & clsString::kCompareLike) {
    // The whole C string cut at '%' into a start, a middle and an end.
    const std::string pattern(other);
    std::string pieces[3];
    size_t position = 0;
    for (int k = 0; k < 3 && position < pattern.size(); ++k) {
      const size_t cut = pattern.find('%', position);
      pieces[k] =
          pattern.substr(position, cut == std::string::npos ? std::string::npos : cut - position);
      position = cut == std::string::npos ? pattern.size() : cut + 1;
    }
    const unsigned modes[3] = {clsString::kCompareStartsWith, clsString::kCompareContains,
                               clsString::kCompareEndsWith};
    for (int k = 0; k < 3; ++k) {
      if (!pieces[k].empty() && NaiveCompareEx(self, pieces[k].c_str(), modes[k],
                                               static_cast<int32_t>(pieces[k].size())) == 0) {
        return 0;
      }
    }
    return 1;
  }
  return 0;
}

int32_t NaiveFind(const std::string& self, const std::string& what, int32_t start,
                  bool skipQuoted) {
  const int32_t length = static_cast<int32_t>(self.size());
  const int32_t whatLength = static_cast<int32_t>(what.size());
  if (start < 0 || length == 0) return -1;
  const char* buffer = self.c_str();
  bool quoted = false;
  for (int32_t p = start; p <= length - whatLength; ++p) {
    if (skipQuoted && buffer[p] == '\'') quoted = !quoted;
    if (buffer[p] == '\0' || quoted) continue;
    if (EqualNoCaseAscii(buffer + p, what.data(), whatLength)) return p;
  }
  return -1;
}

std::string NaiveReplace(const std::string& self, const std::string& what,
                         const std::string& with) {
  const int32_t length = static_cast<int32_t>(self.size());
  const int32_t whatLength = static_cast<int32_t>(what.size());
  if (whatLength == 0 || length == 0) return self;
  std::string result;
  int32_t last = 0;
  for (int32_t p = 0; p <= length - whatLength;) {
    if (EqualNoCaseAscii(self.data() + p, what.data(), whatLength)) {
      result.append(self, static_cast<size_t>(last), static_cast<size_t>(p - last));
      result += with;
      p += whatLength;
      last = p;
    } else {
      ++p;
    }
  }
  result.append(self, static_cast<size_t>(last), std::string::npos);
  return result;
}

// Texts joined by append (GCC 12 warns wrongly about operator+ here).
std::string Cat(const std::string& a, const std::string& b, const std::string& c = std::string()) {
  std::string joined(a);
  joined.append(b);
  joined.append(c);
  return joined;
}

// ---- Random texts ----

class Texts {
 public:
  explicit Texts(uint64_t seed) : mRandom(seed) {}

  std::string Over(const std::string& alphabet, int32_t maxLength) {
    const int32_t n = static_cast<int32_t>(mRandom() % static_cast<uint64_t>(maxLength + 1));
    std::string s;
    for (int32_t i = 0; i < n; ++i) s += alphabet[mRandom() % alphabet.size()];
    return s;
  }
  // Mostly a piece of text with its letters' case changed at random (so
  // that it is found), else a text of its own.
  std::string NeedleIn(const std::string& text, const std::string& alphabet) {
    if (text.empty() || mRandom() % 3 == 0) return Over(alphabet, 6);
    const size_t at = mRandom() % text.size();
    std::string piece = text.substr(at, mRandom() % (text.size() - at) + 1);
    for (char& c : piece) {
      if (IsAsciiLetter(c) && mRandom() % 2 == 0) c = static_cast<char>(c ^ 0x20);
    }
    return piece;
  }
  int32_t Below(int32_t n) { return static_cast<int32_t>(mRandom() % static_cast<uint64_t>(n)); }

 private:
  std::mt19937_64 mRandom;
};

const std::string kAlphabets[] = {
    "ab",      "aAbB", "aA", "abc", std::string("aA\0b", 4), "aA b'", "a b%'", "aB\xe4\xc4\x80 ",
    "A'b\xff",
};

TEST(StringSearch, ContainsAndLikeAgreeWithTheLoopOverEveryPosition) {
  Texts texts(1);
  const unsigned modes[] = {clsString::kCompareContains, clsString::kCompareLike,
                            clsString::kCompareContains | clsString::kCompareTrimmed,
                            clsString::kCompareLike | clsString::kCompareTrimmed};
  for (int round = 0; round < 20000; ++round) {
    const std::string& alphabet = kAlphabets[round % std::size(kAlphabets)];
    const std::string self = texts.Over(alphabet, round % 8 == 0 ? 300 : 40);
    std::string other = texts.NeedleIn(self, alphabet);
    if (round % 5 == 0) {
      const size_t at = static_cast<size_t>(texts.Below(static_cast<int32_t>(other.size()) + 1));
      other = Cat(other.substr(0, at), "%", other.substr(at));
    }
    const clsString s = Make(self);
    for (const unsigned mode : modes) {
      // The length given or, as callers mostly do, the C string's.
      const int32_t length =
          round % 2 == 0 ? -1 : texts.Below(static_cast<int32_t>(other.size()) + 1);
      ASSERT_EQ(s.CompareEx(other.c_str(), mode, length),
                NaiveCompareEx(self, other.c_str(), mode, length))
          << "mode " << mode << " length " << length << " self [" << self << "] other [" << other
          << "]";
    }
  }
}

TEST(StringSearch, FindAndReplaceAgreeWithTheLoopOverEveryPosition) {
  Texts texts(2);
  for (int round = 0; round < 20000; ++round) {
    const std::string& alphabet = kAlphabets[round % std::size(kAlphabets)];
    const std::string self = texts.Over(alphabet, round % 8 == 0 ? 300 : 40);
    const std::string what = round % 50 == 0 ? std::string() : texts.NeedleIn(self, alphabet);
    const std::string with = texts.Over("xyZ", 3);
    const clsString s = Make(self);
    const clsString w = Make(what);
    const int32_t start = texts.Below(static_cast<int32_t>(self.size()) + 3) - 1;
    for (const bool skipQuoted : {false, true}) {
      ASSERT_EQ(s.Find(w, start, skipQuoted), NaiveFind(self, what, start, skipQuoted))
          << "from " << start << " skipQuoted " << skipQuoted << " self [" << self << "] what ["
          << what << "]";
    }
    const std::string replaced = NaiveReplace(self, what, with);
    ASSERT_EQ(Text(s.Replace(w, Make(with))), replaced)
        << "self [" << self << "] what [" << what << "]";
    clsString t = Make(self);
    ASSERT_EQ(Text(t.ReplaceAll(w, Make(with))), replaced)
        << "self [" << self << "] what [" << what << "]";
  }
}

// ---- The shapes that made the loops quadratic ----

std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

// Needles and texts whose every window matches far into the needle, or
// whose needle repeats itself: a^n against a^(m-1)b and b a^(m-1), and
// periodic needles of periods 1 to 3 with a last byte that differs, in
// both cases (Repeat(unit, n) is n bytes of the unit over and over).
struct Shape {
  const char* what;
  std::string text;
  std::string needle;
};

std::vector<Shape> Shapes(size_t n, size_t m) {
  return {
      {"a^n / a^(m-1)b", std::string(n, 'a'), Cat(std::string(m - 1, 'a'), "b")},
      {"a^n / b a^(m-1)", std::string(n, 'a'), Cat("b", std::string(m - 1, 'a'))},
      {"a^n / A^(m-1)b", std::string(n, 'a'), Cat(std::string(m - 1, 'A'), "b")},
      {"(ab)^n / (ab)^m b", Repeat("ab", n), Cat(Repeat("ab", m - 1), "b")},
      {"(aab)^n / (aAb)^m a", Repeat("aab", n), Cat(Repeat("aAb", m - 1), "a")},
      {"(aab)^n a / (aab)^m", Repeat("aab", n), Repeat("aab", m)},
      {"a^n b / a^m b", Cat(std::string(n, 'a'), "b"), Cat(std::string(m - 1, 'a'), "b")},
  };
}

TEST(StringSearch, QuadraticShapesGiveTheLoopsResults) {
  const Watchdog watchdog(20, "the searches of the quadratic shapes");
  for (const size_t m : {1u, 2u, 7u, 40u, 333u}) {
    for (const Shape& shape : Shapes(2000, m)) {
      const clsString text = Make(shape.text);
      const clsString needle = Make(shape.needle);
      SCOPED_TRACE(Cat(shape.what, " m=", std::to_string(m)));
      EXPECT_EQ(text.CompareEx(needle.GetBuffer(), clsString::kCompareContains, needle.GetLength()),
                NaiveCompareEx(shape.text, shape.needle.c_str(), clsString::kCompareContains, -1));
      const std::string like = Cat("%", shape.needle, "%");
      EXPECT_EQ(text.CompareEx(like.c_str(), clsString::kCompareLike),
                NaiveCompareEx(shape.text, like.c_str(), clsString::kCompareLike, -1));
      EXPECT_EQ(text.Find(needle, 3, false), NaiveFind(shape.text, shape.needle, 3, false));
      EXPECT_EQ(Text(text.Replace(needle, clsString("x"))),
                NaiveReplace(shape.text, shape.needle, "x"));
    }
  }
}

// The work a search is charged grows with its operands, not with their
// product: twice the text and needle cost about twice as much, and the
// console's case of 200,000 bytes against 100,000 costs a few units a
// byte where the loop made ten billion comparisons.
TEST(StringSearch, WorkGrowsLinearlyOnTheQuadraticShapes) {
  const Watchdog watchdog(20, "the searches of the quadratic shapes");
  auto work = [](const Shape& shape) {
    const clsString text = Make(shape.text);
    const clsString needle = Make(shape.needle);
    clsMeter meter({INT64_MAX, INT64_MAX, 4, 0, 0, 0});
    const clsMeterScope scope(&meter);
    text.CompareEx(needle.GetBuffer(), clsString::kCompareContains, needle.GetLength());
    return meter.GetWork();
  };
  const std::vector<Shape> small = Shapes(200000, 100000);
  const std::vector<Shape> large = Shapes(400000, 200000);
  for (size_t k = 0; k < small.size(); ++k) {
    if (small[k].what == std::string("(aab)^n a / (aab)^m")) continue;  // found: stops early
    const int64_t once = work(small[k]);
    EXPECT_LE(once, 16 * 300000) << small[k].what;
    EXPECT_LE(work(large[k]), once * 21 / 10) << small[k].what;
  }
}

}  // namespace
}  // namespace dovrbase
