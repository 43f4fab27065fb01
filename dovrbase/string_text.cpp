// clsString: the text functions: substrings, trimming and padding, case,
// searching, tokens, replacing and quoting, splitting, paths, cell
// references and the general comparison CompareEx.

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "dovrbase/ascii.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"

namespace dovrbase {

namespace {

inline bool IsQuote(char c) { return c == '\'' || c == '"'; }
// The blanks of NormalizeInPlace; a tab is an ordinary character there.
inline bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Counted case-insensitive ordering with characters taken as unsigned
// 8-bit values (characters above 127 sort after the ASCII ones).
int CompareFoldUnsigned(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int la = static_cast<unsigned char>(LowerAscii(a[i]));
    const int lb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (la != lb) return la - lb;
  }
  return 0;
}

// Length of the first piece of p[0, n) up to the separator. With
// quoteAware and a text that opens with a quote, separators inside the
// quote (which a doubled quote character reopens) do not cut, except a
// separator that is the last character.
int32_t CutLength(const char* p, int32_t n, char separator, bool quoteAware) {
  if (n <= 0) return 0;
  if (!quoteAware || !IsQuote(p[0])) {
    const void* hit = std::memchr(p, separator, static_cast<size_t>(n));
    return hit == nullptr ? n : static_cast<int32_t>(static_cast<const char*>(hit) - p);
  }
  const char quote = p[0];
  bool inQuote = true;
  for (int32_t i = 1; i < n; ++i) {
    if (p[i] == separator && (!inQuote || i == n - 1)) return i;
    if (p[i] == quote) inQuote = !inQuote;
  }
  return n;
}

// Clamps an int64 into the int32 range.
inline int64_t ClampInt32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

}  // namespace

// ---- Substrings and characters ----

clsString clsString::Substr(int32_t start, int32_t count) const {
  clsString result;
  const int32_t length = GetLength();
  if (start < 0 || start >= length) return result;
  if (count < 0 || count > length - start) count = length - start;
  result.Set(mBuffer + start, count);
  return result;
}

clsString clsString::From(int32_t index) const {
  if (index < 0) return clsString();
  return Substr(index, GetLength() - index);
}

clsString clsString::Mid(int32_t start) const {
  if (start < 0 || start >= GetLength()) return clsString();
  return Substr(start, -1);
}

clsString clsString::Left(int32_t n) const {
  if (n < 0) return *this;
  if (n == 0) return clsString();
  return Substr(0, std::min(n, GetLength()));
}

clsString clsString::LastChar() const {
  const int32_t length = GetLength();
  if (length == 0) return clsString();
  return Substr(length - 1, 1);
}

clsString clsString::AfterChar(char c) const {
  const int32_t length = GetLength();
  const void* hit = length > 0 ? std::memchr(mBuffer, c, static_cast<size_t>(length)) : nullptr;
  if (hit == nullptr) return gEmptyString;
  return Substr(static_cast<int32_t>(static_cast<const char*>(hit) - mBuffer) + 1, -1);
}

clsString clsString::LastWord() const {
  clsString result(*this);
  result.KeepLastWord();
  return result;
}

int32_t clsString::KeepLastWord() {
  const int32_t length = GetLength();
  int32_t blank = length - 1;
  while (blank >= 0 && mBuffer[blank] != ' ') --blank;
  if (blank < 0) return length;
  const int32_t kept = length - blank - 1;
  std::memmove(mBuffer, mBuffer + blank + 1, static_cast<size_t>(kept));
  SetEnd(kept);
  return kept;
}

clsString& clsString::DeleteFirst() {
  if (GetLength() > 0) DeleteLeft(1);
  return *this;
}

clsString& clsString::DeleteLeft(int32_t n) {
  const int32_t length = GetLength();
  if (n < 0 || n >= length) {
    MakeEmpty();
    return *this;
  }
  std::memmove(mBuffer, mBuffer + n, static_cast<size_t>(length - n));
  SetEnd(length - n);
  return *this;
}

clsString& clsString::ReverseBlocks(int32_t n) {
  if (n < 1) return *this;
  const int64_t length = GetLength();
  // Block k from the front trades places with block k from the back while
  // the two do not overlap.
  for (int64_t k = 1; 2 * k * n <= length; ++k) {
    char* front = mBuffer + (k - 1) * n;
    char* back = mBuffer + length - k * n;
    std::swap_ranges(front, front + n, back);
  }
  return *this;
}

// ---- Trimming and padding ----

clsString& clsString::Trim(char c, bool both, bool rightOnly) {
  const int32_t length = GetLength();
  int32_t first = 0;
  int32_t end = length;
  if (both || rightOnly) {
    while (end > 0 && mBuffer[end - 1] == c) --end;
  }
  if (both || !rightOnly) {
    while (first < end && mBuffer[first] == c) ++first;
  }
  if (first == end) {
    MakeEmpty();
    return *this;
  }
  if (first > 0) std::memmove(mBuffer, mBuffer + first, static_cast<size_t>(end - first));
  SetEnd(end - first);
  return *this;
}

clsString& clsString::TrimRight() { return Trim(' ', false, true); }

clsString& clsString::PadLeft(char fill, int32_t n) {
  const int32_t length = GetLength();
  if (n < 0 || n == length) return *this;
  if (n < length) return DeleteLeft(length - n);
  if (!Reserve(n, true)) return *this;
  const int32_t pad = n - length;
  std::memmove(mBuffer + pad, mBuffer, static_cast<size_t>(length));
  std::memset(mBuffer, fill, static_cast<size_t>(pad));
  SetEnd(n);
  return *this;
}

// ---- Case ----

clsString clsString::Upper() const {
  clsString result(*this);
  for (int32_t i = 0; i < result.GetLength(); ++i)
    result.mBuffer[i] = UpperAscii(result.mBuffer[i]);
  return result;
}

clsString clsString::Lower() const {
  clsString result(*this);
  for (int32_t i = 0; i < result.GetLength(); ++i)
    result.mBuffer[i] = LowerAscii(result.mBuffer[i]);
  return result;
}

clsString clsString::CapitalizeFirst() const {
  clsString result(*this);
  if (result.GetLength() > 0) result.mBuffer[0] = UpperAscii(result.mBuffer[0]);
  return result;
}

clsString clsString::Proper() const {
  clsString result = Lower();
  bool wordStart = true;
  for (int32_t i = 0; i < result.GetLength(); ++i) {
    const char c = result.mBuffer[i];
    if (IsAsciiLetterOrDigit(c)) {
      if (wordStart) result.mBuffer[i] = UpperAscii(c);
      wordStart = false;
    } else {
      wordStart = true;
    }
  }
  return result;
}

// ---- Searching ----

int32_t clsString::Find(const clsString& what, int32_t start, bool skipQuoted) const {
  const int32_t length = GetLength();
  const int32_t whatLength = what.GetLength();
  if (start < 0 || mBuffer == nullptr) return -1;
  bool quoted = false;
  for (int32_t p = start; p <= length - whatLength; ++p) {
    if (skipQuoted && mBuffer[p] == '\'') quoted = !quoted;
    if (mBuffer[p] == '\0' || quoted) continue;
    if (EqualNoCaseAscii(mBuffer + p, what.mBuffer, whatLength)) return p;
  }
  return -1;
}

clsString clsString::Between(const clsString& a, const clsString& b) const {
  const int32_t at = Find(a, 0, false);
  if (at < 0) return clsString();
  const int32_t from = at + a.GetLength();
  const int32_t to = Find(b, from, false);
  if (to <= from) return clsString();
  return Substr(from, to - from);
}

// ---- Tokens ----

clsString clsString::GetToken(char separator, int32_t& position, bool quoteAware,
                              bool skipEmpty) const {
  clsString token;
  if (position < 0) return token;
  const int32_t length = GetLength();
  for (;;) {
    if (position >= length) {
      token.MakeEmpty();
      position = -1;
    } else {
      const int32_t cut = CutLength(mBuffer + position, length - position, separator, quoteAware);
      token.Set(mBuffer + position, cut);
      position += cut + 1;  // at most length + 1: no overflow
      if (position >= length) position = -1;
    }
    if (!skipEmpty || token.GetLength() > 0 || position == -1) return token;
  }
}

clsString clsString::GetToken(char separator) const {
  int32_t position = 0;
  return GetToken(separator, position, false, false);
}

clsString clsString::Word(int32_t& position, int32_t n) const {
  clsString token;
  if (n < 0) return token;
  for (int32_t i = 0; i <= n; ++i) token = GetToken(' ', position, false, false);
  return token;
}

int32_t clsString::CutAtSeparator(char separator, bool quoteAware) {
  const int32_t length = GetLength();
  const int32_t cut = CutLength(mBuffer, length, separator, quoteAware);
  if (cut < length) SetEnd(cut);
  return GetLength();
}

// ---- Replacing and quoting ----

clsString clsString::Replace(const clsString& what, const clsString& with) const {
  const int32_t length = GetLength();
  const int32_t whatLength = what.GetLength();
  if (whatLength == 0 || length == 0) return *this;
  clsString result;
  const int64_t room = (static_cast<int64_t>(length) / 100 + 1) * 130;
  result.Reserve(static_cast<int32_t>(std::min<int64_t>(room, kMaxLength)), false);
  int32_t last = 0;
  for (int32_t p = 0; p <= length - whatLength;) {
    if (EqualNoCaseAscii(mBuffer + p, what.mBuffer, whatLength)) {
      result.Append(mBuffer + last, p - last);
      result.Append(with.mBuffer, with.GetLength());
      p += whatLength;
      last = p;
    } else {
      ++p;
    }
  }
  result.Append(mBuffer + last, length - last);
  return result;
}

clsString& clsString::ReplaceAll(const clsString& what, const clsString& with) {
  *this = Replace(what, with);
  return *this;
}

clsString clsString::Quote(char q) const {
  const int32_t length = GetLength();
  int64_t quotes = 0;
  for (int32_t i = 0; i < length; ++i) quotes += mBuffer[i] == q;
  clsString result;
  const int64_t total = length + quotes + 2;
  if (total > kMaxLength || !result.Reserve(static_cast<int32_t>(total), false)) return result;
  char* out = result.mBuffer;
  *out++ = q;
  for (int32_t i = 0; i < length; ++i) {
    if (mBuffer[i] == q) *out++ = q;
    *out++ = mBuffer[i];
  }
  *out++ = q;
  result.SetEnd(static_cast<int32_t>(total));
  return result;
}

clsString& clsString::Unquote() {
  int32_t end = GetLength();
  if (end == 0) return *this;
  int32_t i = IsQuote(mBuffer[0]) ? 1 : 0;
  if (end > i && IsQuote(mBuffer[end - 1])) --end;
  int32_t out = 0;
  for (; i < end; ++i) {
    const char c = mBuffer[i];
    mBuffer[out++] = c;
    if (IsQuote(c) && i + 1 < end && mBuffer[i + 1] == c) ++i;
  }
  SetEnd(out);
  return *this;
}

clsString clsString::Normalized() const {
  clsString result(*this);
  result.NormalizeInPlace();
  return result;
}

clsString& clsString::NormalizeInPlace() {
  const int32_t length = GetLength();
  if (length == 0) return *this;
  // Characters move only towards the front (out <= i throughout).
  int32_t out = 0;
  int32_t i = 0;
  while (i < length) {
    const char c = mBuffer[i];
    if (IsBlank(c)) {
      mBuffer[out++] = ' ';
      while (i < length && IsBlank(mBuffer[i])) ++i;
    } else if (IsQuote(c)) {
      mBuffer[out++] = c;
      ++i;
      while (i < length) {
        const char d = mBuffer[i++];
        mBuffer[out++] = d;
        if (d == c) break;
      }
    } else {
      mBuffer[out++] = c;
      ++i;
    }
  }
  while (out > 0 && mBuffer[out - 1] == ' ') --out;
  SetEnd(out);
  return *this;
}

// ---- Splitting ----

int32_t clsString::SplitFields(const char* separators, clsCStrings& out) const {
  out.DeleteAll();
  if (separators == nullptr) separators = "";
  const int32_t length = GetLength();
  int32_t s = 0;
  char q = '\0';
  for (int32_t i = 0; i <= length; ++i) {
    // Position length reads the terminating NUL.
    const char c = i < length ? mBuffer[i] : '\0';
    if (q == '\0') {
      if (IsQuote(c)) {
        q = c;
        ++s;  // the token begins at the opening quote, s - 1
      } else if (c == '\0' || std::strchr(separators, c) != nullptr) {
        if (i > s) {
          clsString field = Substr(s, i - s);
          field.Trim(' ', true, false);
          out.AddCopies(field, 1);
        }
        out.AddCopies(c == '\0' ? clsString() : clsString(c), 1);
        s = i + 1;
      }
    } else if (c == q && i + 1 < length && mBuffer[i + 1] == q) {
      ++i;  // a doubled quote inside the quoted token
    } else if (c == q || c == '\0') {
      // The opening quote, the content and the closing quote, untrimmed.
      const int32_t end = c == '\0' ? i : i + 1;
      out.AddCopies(Substr(s - 1, end - (s - 1)), 1);
      s = i + 1;
      q = '\0';
    }
  }
  return out.GetCount();
}

int32_t clsString::SplitBy(const clsCStrings& keywords, clsStrings& out) const {
  // Adds a section under its keyword; an item that cannot be stored is not
  // left behind.
  auto addSection = [&out](const clsString& keyword, const clsString& text) {
    clsString* item = new (std::nothrow) clsString(text);
    if (out.AddKey(keyword.mBuffer, item, false) < 0) delete item;
  };
  int32_t start = 0;
  const clsString* previous = nullptr;
  for (int32_t k = 0; k < keywords.GetCount(); ++k) {
    const clsString* keyword = keywords.ItemAt(k);
    if (keyword == nullptr || keyword->GetLength() == 0) continue;
    const int32_t at = Find(*keyword, start, true);
    if (at < 0) continue;
    if (previous != nullptr) addSection(*previous, Substr(start, at - start));
    previous = keyword;
    start = at + keyword->GetLength();
  }
  if (previous != nullptr) addSection(*previous, Mid(start));
  return out.GetCount();
}

// ---- Paths and cells ----

clsString clsString::PathCombine(const clsString& directory, const clsString& name) {
  clsString result;
  if (directory.GetLength() == 0) {
    result = name;
  } else {
    result = directory;
    const int32_t dirLength = result.GetLength();
    if (IsPathSeparator(result.mBuffer[dirLength - 1])) result.SetEnd(dirLength - 1);
    result.Append("\\", 1);
    const int32_t nameLength = name.GetLength();
    const int32_t skip = (nameLength > 0 && IsPathSeparator(name.mBuffer[0])) ? 1 : 0;
    result.Append(name.mBuffer + skip, nameLength - skip);
  }
  result.NormalizePath();
  return result;
}

clsString& clsString::NormalizePath() {
  const int32_t length = GetLength();
  if (length > 0 && IsPathSeparator(mBuffer[length - 1])) SetEnd(length - 1);
  return *this;
}

void clsString::ParseCellRef(int32_t& row, int32_t& column) const {
  row = 0;
  column = 0;
  const int32_t length = GetLength();
  if (length == 0) return;
  int32_t i = 0;
  int64_t col = 0;
  for (; i < length && !(mBuffer[i] >= '0' && mBuffer[i] <= '9'); ++i) {
    if (mBuffer[i] == '$') continue;
    col = ClampInt32(col * 26 + (mBuffer[i] - 'A'));
  }
  column = static_cast<int32_t>(ClampInt32(col + 1));
  int64_t value = 0;
  Mid(i).ToLong(value);
  row = static_cast<int32_t>(ClampInt32(value));
}

// ---- The general comparison ----

int clsString::CompareEx(const char* other, unsigned mode, int32_t otherLength) const {
  if (mBuffer == nullptr || other == nullptr) {
    if (mode & kCompareOrder) return mBuffer != nullptr ? 1 : (other != nullptr ? -1 : 0);
    if (mode & kCompareLike) return (mBuffer == nullptr && other == nullptr) ? 1 : 0;
    if (mode & kCompareContains) return other == nullptr ? 1 : 0;
    return 0;
  }
  int32_t n = otherLength;
  if (n < 0) {
    const size_t cLength = std::strlen(other);
    n = cLength > static_cast<size_t>(kMaxLength) ? kMaxLength : static_cast<int32_t>(cLength);
  }
  if (mode & kCompareExact) {
    return (GetLength() == n && std::memcmp(mBuffer, other, static_cast<size_t>(n)) == 0) ? 1 : 0;
  }
  // Effective lengths: up to the first NUL, optionally without trailing
  // spaces.
  int32_t a = static_cast<int32_t>(strnlen(mBuffer, static_cast<size_t>(GetLength())));
  int32_t b = static_cast<int32_t>(strnlen(other, static_cast<size_t>(n)));
  if (mode & kCompareTrimmed) {
    while (a > 0 && mBuffer[a - 1] == ' ') --a;
    while (b > 0 && other[b - 1] == ' ') --b;
  }
  if (a == 0 || b == 0) {
    if (mode & kCompareOrder) return a > 0 ? 1 : (b > 0 ? -1 : 0);
    if (mode & kCompareLike) return (a == 0 && b == 0) ? 1 : 0;
    if (mode & kCompareContains) return b == 0 ? 1 : 0;
    return 0;
  }
  if (mode & (kCompareOrder | kCompareEqual)) {
    int r = CompareFoldUnsigned(mBuffer, other, std::min(a, b));
    if (r == 0) r = a - b;
    if (mode & kCompareEqual) return r == 0 ? 1 : 0;
    return r;
  }
  if (mode & kCompareStartsWith) return (b <= a && EqualNoCaseAscii(mBuffer, other, b)) ? 1 : 0;
  if (mode & kCompareEndsWith) {
    return (b <= a && EqualNoCaseAscii(mBuffer + a - b, other, b)) ? 1 : 0;
  }
  if (mode & kCompareContains) {
    for (int32_t p = 0; p <= a - b; ++p) {
      if (EqualNoCaseAscii(mBuffer + p, other, b)) return 1;
    }
    return 0;
  }
  if (mode & kCompareLike) {
    // The pattern is the whole C string, cut at '%' into a start, a middle
    // and an end piece; each non-empty piece must hold.
    const clsString pattern(other);
    int32_t position = 0;
    const clsString starts = pattern.GetToken('%', position, false, false);
    const clsString contains = pattern.GetToken('%', position, false, false);
    const clsString ends = pattern.GetToken('%', position, false, false);
    if (starts.GetLength() > 0 && CompareEx(starts.mBuffer, kCompareStartsWith, starts.GetLength()) == 0) return 0;
    if (contains.GetLength() > 0 && CompareEx(contains.mBuffer, kCompareContains, contains.GetLength()) == 0)
      return 0;
    if (ends.GetLength() > 0 && CompareEx(ends.mBuffer, kCompareEndsWith, ends.GetLength()) == 0) return 0;
    return 1;
  }
  return 0;
}

}  // namespace dovrbase
