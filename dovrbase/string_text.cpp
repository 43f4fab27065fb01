// clsString: the text functions: substrings, trimming and padding, case,
// searching, tokens, replacing and quoting, splitting, paths, cell
// references and the general comparison CompareEx.

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "dovrbase/ascii.h"
#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "dovrbase/text_scan.h"

namespace dovrbase {

namespace {

inline bool IsQuote(char c) { return c == '\'' || c == '"'; }
// The blanks of NormalizeInPlace; a tab is an ordinary character there.
inline bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

constexpr char kQuotes[] = {'\'', '"'};
constexpr char kBlanks[] = {' ', '\r', '\n'};
// What NormalizeInPlace acts on: the blanks and the quotes.
constexpr char kBlanksAndQuotes[] = {' ', '\r', '\n', '\'', '"'};
constexpr char kDigitBytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Length of the first piece of p[0, n) up to the separator. With
// quoteAware and a text that opens with a quote, separators inside the
// quote (which a doubled quote character reopens) do not cut, except a
// separator that is the last character. examined grows by the bytes
// looked at, each separator or quote met inside counted as a scan's stop.
int32_t CutLength(const char* p, int32_t n, char separator, bool quoteAware, int64_t& examined) {
  if (n <= 0) return 0;
  if (!quoteAware || !IsQuote(p[0])) {
    const void* hit = std::memchr(p, separator, static_cast<size_t>(n));
    const int32_t cut =
        hit == nullptr ? n : static_cast<int32_t>(static_cast<const char*>(hit) - p);
    examined += cut < n ? cut + 1 : n;
    return cut;
  }
  const char quote = p[0];
  const char stopBytes[] = {separator, quote};
  const textscan::ByteSet stops(stopBytes, 2);
  textscan::StopFinder finder(p, n, stops);
  bool inQuote = true;
  // Only separators and quotes change anything: the bytes between are
  // passed over a block at a time.
  for (int32_t i = 1; i < n; ++i) {
    i = finder.Next(i);
    if (i == n) break;
    examined += kScanStopBytes;
    if (p[i] == separator && (!inQuote || i == n - 1)) {
      examined += i + 1;
      return i;
    }
    if (p[i] == quote) inQuote = !inQuote;
  }
  examined += n;
  return n;
}

// Clamps an int64 into the int32 range.
inline int64_t ClampInt32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// ---- Case-insensitive search ----

// Finds a needle in a text ignoring case (bytes folded as LowerAscii
// folds them) in linear time and constant memory, by the two-way
// algorithm of Crochemore and Perrin. The needle is cut at a critical
// position into a left and a right part; a window of the text is matched
// right part first, and a mismatch there shifts the window by as many
// bytes as matched, while a match of both parts shifts it by the needle's
// period (for a periodic needle, remembering how much of the next window
// is known to match). No byte of the text is compared more than twice.
// Windows that cannot match because the first byte of the right part or
// the last byte of the needle that folds otherwise differs are passed
// over a block at a time: they are no matches, and the algorithm may
// start afresh at any window.
//
// It counts what it examines: the bytes scanned and compared, each window
// it tries as kSearchWindowBytes more, and each step of cutting the
// needle as kSearchStepBytes.
class FoldedSearch {
 public:
  // Where an enumeration of matches stands: the next window and how much
  // of its left part is known to match already (-1: nothing).
  struct Cursor {
    int32_t at;
    int32_t memory;
  };

  // x[0, m), m >= 1, must stay alive and unchanged while the search is.
  FoldedSearch(const char* x, int32_t m) : mX(x), mM(m) {
    int32_t start1, period1, start2, period2;
    MaximalSuffix(false, start1, period1);
    MaximalSuffix(true, start2, period2);
    if (start1 > start2) {
      mCut = start1;
      mPeriod = period1;
    } else {
      mCut = start2;
      mPeriod = period2;
    }
    // The left part recurs one period later exactly when the needle has
    // that period (the period of the right part is never longer than it).
    const int32_t same = textscan::FoldedMismatch(mX, mX + mPeriod, mCut + 1);
    mExamined += same + 1;
    mPeriodic = same == mCut + 1;
    if (!mPeriodic) mPeriod = std::max(mCut + 1, mM - mCut - 1) + 1;
    // The bytes that pick the windows worth trying.
    mFirst = mCut + 1;
    const uint8_t first = Folded(mX[mFirst]);
    int32_t k = mM - 1;
    while (k > mFirst && Folded(mX[k]) == first) --k;
    mExamined += mM - k;
    mSecond = k > mFirst ? k : -1;
    SpreadFolded(mX[mFirst], mFirstBit, mFirstByte);
    if (mSecond >= 0) SpreadFolded(mX[mSecond], mSecondBit, mSecondByte);
  }

  // The first match in y[0, n) at or after the cursor's window, or -1;
  // the cursor moves on so that the next call finds the next match,
  // overlapping ones included. A cursor of {start, -1} starts anywhere.
  int32_t Next(const char* y, int32_t n, Cursor& cursor) {
    const int32_t last = n - mM;  // the last window
    int32_t j = cursor.at;
    int32_t memory = cursor.memory;
    const int32_t cut = mCut;
    while (j <= last) {
      if (memory < 0) {
        const int32_t candidate = NextCandidate(y, j, last);
        mExamined += candidate - j;
        j = candidate;
        if (j > last) break;
      }
      mExamined += kSearchWindowBytes;
      int32_t i = std::max(cut, memory) + 1;
      const int32_t right = textscan::FoldedMismatch(mX + i, y + j + i, mM - i);
      i += right;
      if (i < mM) {
        mExamined += right + 1;
        j += i - cut;
        memory = -1;
        continue;
      }
      mExamined += right;
      const int32_t from = mPeriodic ? memory + 1 : 0;
      const int32_t left = cut + 1 - from;
      bool match = true;
      if (left > 0) {
        const int32_t same = textscan::FoldedMismatch(mX + from, y + j + from, left);
        mExamined += same < left ? same + 1 : left;
        match = same == left;
      }
      const int32_t found = j;
      j += mPeriod;
      memory = mPeriodic ? mM - mPeriod - 1 : -1;
      if (match) {
        cursor = {j, memory};
        return found;
      }
    }
    cursor = {j, memory};
    return -1;
  }

  // Bytes examined so far, the needle's own included.
  int64_t Examined() const { return mExamined; }

 private:
  using Block = textscan::Block;

  static uint8_t Folded(char c) { return static_cast<uint8_t>(LowerAscii(c)); }

  // A byte b folds to c's folded byte exactly when (b | bit) equals it:
  // a small letter's bit 5 joins its capital, any other byte stands alone.
  static void SpreadFolded(char c, Block& bit, Block& byte) {
    const uint8_t lower = Folded(c);
    const uint8_t caseBit = IsAsciiLower(static_cast<char>(lower)) ? 0x20 : 0;
    bit = Block{} + caseBit;
    byte = Block{} + lower;
  }

  // The first window from j to last whose picked bytes match, or last + 1.
  // The candidates of the last block read are kept: a text where they are
  // dense finds the next one with a bit scan.
  int32_t NextCandidate(const char* y, int32_t j, int32_t last) {
    if (y == mBlockText && j - mBlockAt >= 0 && j - mBlockAt < textscan::kBlockBytes) {
      const uint32_t rest = mBlockMask >> (j - mBlockAt);
      if (rest != 0) return j + __builtin_ctz(rest);
      j = mBlockAt + textscan::kBlockBytes;
    }
    const char* first = y + mFirst;
    const char* second = y + (mSecond >= 0 ? mSecond : mFirst);
    for (; j <= last - (textscan::kBlockBytes - 1); j += textscan::kBlockBytes) {
      Block x, hit;
      textscan::Load(first + j, x);
      hit = (Block)((x | mFirstBit) == mFirstByte);
      if (mSecond >= 0) {
        textscan::Load(second + j, x);
        hit &= (Block)((x | mSecondBit) == mSecondByte);
      }
      if (textscan::Any(hit)) {
        mBlockText = y;
        mBlockAt = j;
        mBlockMask = textscan::MaskBits(hit);
        return j + __builtin_ctz(mBlockMask);
      }
    }
    const uint8_t firstByte = Folded(mX[mFirst]);
    const uint8_t secondByte = mSecond >= 0 ? Folded(mX[mSecond]) : 0;
    for (; j <= last; ++j) {
      if (Folded(first[j]) == firstByte && (mSecond < 0 || Folded(second[j]) == secondByte))
        return j;
    }
    return last + 1;
  }

  // The maximal suffix of the needle for the order of folded bytes
  // (reversed: the opposite order): start is the index before it and
  // period its period.
  void MaximalSuffix(bool reversed, int32_t& start, int32_t& period) {
    int32_t ms = -1;
    int32_t j = 0;
    int32_t k = 1;
    int32_t p = 1;
    int64_t steps = 0;
    while (j + k < mM) {
      ++steps;
      const uint8_t a = Folded(mX[j + k]);
      const uint8_t b = Folded(mX[ms + k]);
      if (a == b) {
        if (k != p) {
          ++k;
        } else {
          j += p;
          k = 1;
        }
      } else if ((a < b) != reversed) {
        j += k;
        k = 1;
        p = j - ms;
      } else {
        ms = j;
        j = ms + 1;
        k = p = 1;
      }
    }
    mExamined += steps * kSearchStepBytes;
    start = ms;
    period = p;
  }

  const char* mX;
  int32_t mM;
  int32_t mCut = -1;
  int32_t mPeriod = 1;
  bool mPeriodic = false;
  int32_t mFirst = 0;
  int32_t mSecond = -1;
  Block mFirstBit = {}, mFirstByte = {}, mSecondBit = {}, mSecondByte = {};
  // The candidate windows of the block last read: windows mBlockAt and on
  // of the text mBlockText, one bit each.
  const char* mBlockText = nullptr;
  int32_t mBlockAt = 0;
  uint32_t mBlockMask = 0;
  int64_t mExamined = 0;
};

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
  if (hit == nullptr) {
    ChargeRead(length);
    return gEmptyString;
  }
  const int32_t at = static_cast<int32_t>(static_cast<const char*>(hit) - mBuffer);
  ChargeRead(int64_t{at} + 1);
  return Substr(at + 1, -1);
}

clsString clsString::LastWord() const {
  clsString result(*this);
  result.KeepLastWord();
  return result;
}

int32_t clsString::KeepLastWord() {
  const int32_t length = GetLength();
  const void* last = length > 0 ? memrchr(mBuffer, ' ', static_cast<size_t>(length)) : nullptr;
  const int32_t blank =
      last == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(last) - mBuffer);
  if (blank < 0) {
    ChargeRead(length);
    return length;
  }
  const int32_t kept = length - blank - 1;
  // The bytes looked at from the end, then the ones moved.
  ChargeRead(int64_t{length - blank} + kept);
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
  ChargeRead(length - n);
  std::memmove(mBuffer, mBuffer + n, static_cast<size_t>(length - n));
  SetEnd(length - n);
  return *this;
}

clsString& clsString::ReverseBlocks(int32_t n) {
  if (n < 1) return *this;
  const int64_t length = GetLength();
  // Block k from the front trades places with block k from the back while
  // the two do not overlap.
  int64_t k = 1;
  for (; 2 * k * n <= length; ++k) {
    char* front = mBuffer + (k - 1) * n;
    char* back = mBuffer + length - k * n;
    std::swap_ranges(front, front + n, back);
  }
  // Each pair of blocks is a swap of its own.
  ChargeRead(2 * (k - 1) * n + (k - 1) * kScanStopBytes);
  return *this;
}

// ---- Trimming and padding ----

clsString& clsString::Trim(char c, bool both, bool rightOnly) {
  const int32_t length = GetLength();
  int32_t first = 0;
  int32_t end = length;
  if (both || rightOnly) end -= textscan::TrailingRun(mBuffer, length, c);
  if (both || !rightOnly) first = textscan::SkipRun(mBuffer, end, c);
  // The runs looked at and the bytes moved.
  ChargeRead(int64_t{length - end} + first + (first > 0 ? end - first : 0));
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
  // The text moves up and the fill goes in front of it: n bytes written.
  ChargeRead(n);
  const int32_t pad = n - length;
  std::memmove(mBuffer + pad, mBuffer, static_cast<size_t>(length));
  std::memset(mBuffer, fill, static_cast<size_t>(pad));
  SetEnd(n);
  return *this;
}

// ---- Case ----

clsString clsString::Upper() const {
  clsString result(*this);
  char* p = result.mBuffer;
  const int32_t length = result.GetLength();
  ChargeRead(length);
  for (int32_t i = 0; i < length; ++i) p[i] = UpperAscii(p[i]);
  return result;
}

clsString clsString::Lower() const {
  clsString result(*this);
  char* p = result.mBuffer;
  const int32_t length = result.GetLength();
  ChargeRead(length);
  for (int32_t i = 0; i < length; ++i) p[i] = LowerAscii(p[i]);
  return result;
}

clsString clsString::CapitalizeFirst() const {
  clsString result(*this);
  if (result.GetLength() > 0) result.mBuffer[0] = UpperAscii(result.mBuffer[0]);
  return result;
}

clsString clsString::Proper() const {
  // One pass from this text into the copy: every byte lowered, and a
  // letter after anything but a letter or digit (or first) raised. A
  // byte's class does not depend on its case, so each block is read
  // together with the block one byte before it.
  clsString result(*this);
  const int32_t length = result.GetLength();
  if (length == 0 || length != GetLength()) return result;
  ChargeRead(length);
  const char* from = mBuffer;
  char* to = result.mBuffer;
  auto properByte = [from, to](int32_t i) {
    const char c = from[i];
    const bool starts = i == 0 || !IsAsciiLetterOrDigit(from[i - 1]);
    to[i] = starts ? UpperAscii(c) : LowerAscii(c);
  };
  properByte(0);
  int32_t i = 1;
  using textscan::Block;
  // Letters (bit 5 takes capitals to small letters, and nothing else into
  // a to z) and digits.
  auto classes = [](const Block& b, Block& letters, Block& alnum) {
    letters = (Block)((Block)((b | 0x20) - static_cast<uint8_t>('a')) < 26);
    alnum = letters | (Block)((Block)(b - static_cast<uint8_t>('0')) < 10);
  };
  for (; i <= length - textscan::kBlockBytes; i += textscan::kBlockBytes) {
    Block x, before, letters, alnum, beforeLetters, beforeAlnum;
    textscan::Load(from + i, x);
    textscan::Load(from + i - 1, before);
    classes(x, letters, alnum);
    classes(before, beforeLetters, beforeAlnum);
    // Letters go to small letters, then those that start a word lose the
    // bit again.
    const Block starts = letters & ~beforeAlnum;
    x = (x | (letters & 0x20)) & ~(starts & 0x20);
    std::memcpy(to + i, &x, sizeof x);
  }
  for (; i < length; ++i) properByte(i);
  return result;
}

// ---- Searching ----

int32_t clsString::Find(const clsString& what, int32_t start, bool skipQuoted) const {
  const int32_t length = GetLength();
  const int32_t whatLength = what.GetLength();
  if (start < 0 || mBuffer == nullptr || start > length - whatLength) return -1;
  if (whatLength == 0) {
    // The first position that is not a NUL (nor, with skipQuoted, inside
    // quotes); the NUL at length is never one.
    bool quoted = false;
    for (int32_t p = start; p <= length; ++p) {
      if (skipQuoted && mBuffer[p] == '\'') quoted = !quoted;
      if (mBuffer[p] == '\0' || quoted) continue;
      ChargeRead(int64_t{p} - start + 1);
      return p;
    }
    ChargeRead(int64_t{length} - start + 1);
    return -1;
  }
  // A match never starts at a NUL of the text, so a needle that starts
  // with one is found nowhere.
  if (what.mBuffer[0] == '\0') {
    ChargeRead(int64_t{length} - start);
    return -1;
  }
  FoldedSearch search(what.mBuffer, whatLength);
  FoldedSearch::Cursor cursor = {start, -1};
  // With skipQuoted a match counts where the quotes from start up to and
  // including its first byte are even in number.
  int32_t counted = start;
  bool quoted = false;
  int64_t examined = 0;
  int32_t found = -1;
  for (;;) {
    const int32_t at = search.Next(mBuffer, length, cursor);
    if (at < 0 || !skipQuoted) {
      found = at;
      break;
    }
    quoted ^= (textscan::CountByte(mBuffer + counted, at + 1 - counted, '\'') & 1) != 0;
    examined += at + 1 - counted;
    counted = at + 1;
    if (!quoted) {
      found = at;
      break;
    }
  }
  ChargeRead(examined + search.Examined());
  return found;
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
  int64_t examined = 0;
  for (;;) {
    if (position >= length) {
      token.MakeEmpty();
      position = -1;
    } else {
      const int32_t cut =
          CutLength(mBuffer + position, length - position, separator, quoteAware, examined);
      token.Set(mBuffer + position, cut);
      position += cut + 1;  // at most length + 1: no overflow
      if (position >= length) position = -1;
    }
    if (!skipEmpty || token.GetLength() > 0 || position == -1) break;
  }
  ChargeRead(examined);
  return token;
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
  int64_t examined = 0;
  const int32_t cut = CutLength(mBuffer, length, separator, quoteAware, examined);
  ChargeRead(examined);
  if (cut < length) SetEnd(cut);
  return GetLength();
}

// ---- Replacing and quoting ----

bool clsString::ReplaceInto(const clsString& what, const clsString& with, clsString& out) const {
  const int32_t length = GetLength();
  const int32_t whatLength = what.GetLength();
  const int32_t withLength = with.GetLength();
  const int64_t room = (static_cast<int64_t>(length) / 100 + 1) * 130;
  out.Reserve(static_cast<int32_t>(std::min<int64_t>(room, kMaxLength)), false);
  // The result is written straight into out's buffer, which grows by half
  // its size at least when a piece does not fit.
  int32_t used = 0;
  bool stored = out.GetBuffer() != nullptr;
  auto put = [&out, &used, &stored](const char* p, int32_t n) {
    if (!stored || n <= 0) return;
    if (n > out.GetSize() - used) {
      if (n > kMaxLength - used) {
        stored = false;
        return;
      }
      out.SetEnd(used);
      const int32_t size = out.GetSize();
      const int32_t grown = size <= kMaxLength - size / 2 ? size + size / 2 : kMaxLength;
      if (!out.Reserve(std::max(used + n, grown), true)) {
        stored = false;
        return;
      }
    }
    if (n < textscan::kBlockBytes) {
      for (int32_t k = 0; k < n; ++k) out.mBuffer[used + k] = p[k];
    } else {
      std::memcpy(out.mBuffer + used, p, static_cast<size_t>(n));
    }
    used += n;
  };
  int32_t last = 0;
  int64_t matches = 0;
  int64_t examined = 0;
  if (whatLength == 1) {
    // One byte: its matches are the bytes that fold to it, found a block
    // at a time.
    const char lower = LowerAscii(what.mBuffer[0]);
    const char cases[] = {lower, UpperAscii(lower)};
    const textscan::ByteSet set(cases, IsAsciiLower(lower) ? 2 : 1);
    textscan::StopFinder finder(mBuffer, length, set);
    for (int32_t at = finder.Next(0); at < length; at = finder.Next(at + 1)) {
      ++matches;
      put(mBuffer + last, at - last);
      put(with.mBuffer, withLength);
      last = at + 1;
    }
    examined = length;
  } else {
    FoldedSearch search(what.mBuffer, whatLength);
    FoldedSearch::Cursor cursor = {0, -1};
    for (;;) {
      const int32_t at = search.Next(mBuffer, length, cursor);
      if (at < 0) break;
      ++matches;
      put(mBuffer + last, at - last);
      put(with.mBuffer, withLength);
      // Matches do not overlap: the next one is looked for behind this one.
      last = at + whatLength;
      cursor = {last, -1};
    }
    examined = search.Examined();
  }
  put(mBuffer + last, length - last);
  if (stored) out.SetEnd(used);
  // Each match stops the scan for two pieces of the result; the copies
  // into the result are charged as bytes appended are.
  ChargeRead(examined + 2 * matches * kScanStopBytes);
  clsMeter* meter = CurrentMeter();
  if (meter != nullptr) meter->ChargeBytes(used);
  return stored;
}

clsString clsString::Replace(const clsString& what, const clsString& with) const {
  // One result on every path, so that it is built where the caller gets
  // it and never copied again.
  clsString result;
  if (what.GetLength() == 0 || GetLength() == 0) {
    result = *this;
  } else if (!ReplaceInto(what, with, result)) {
    result.MakeEmpty();
  }
  return result;
}

clsString& clsString::ReplaceAll(const clsString& what, const clsString& with) {
  if (what.GetLength() == 0 || GetLength() == 0) return *this;
  clsString result;
  if (ReplaceInto(what, with, result)) Swap(result);
  return *this;
}

clsString clsString::Quote(char q) const {
  const int32_t length = GetLength();
  const int64_t quotes = textscan::CountByte(mBuffer, length, q);
  clsString result;
  const int64_t total = length + quotes + 2;
  if (total > kMaxLength || !result.Reserve(static_cast<int32_t>(total), false)) {
    ChargeRead(length);
    return result;
  }
  // Counted, then copied into the new text (charged with it) a block at a
  // time; a block with a quote character goes byte by byte, doubling it.
  ChargeRead(length + quotes * kScanStopBytes);
  char* out = result.mBuffer;
  *out++ = q;
  int32_t i = 0;
  for (; i <= length - textscan::kBlockBytes; i += textscan::kBlockBytes) {
    textscan::Block x, hit;
    textscan::Load(mBuffer + i, x);
    textscan::Equal(x, q, hit);
    if (!textscan::Any(hit)) {
      std::memcpy(out, &x, sizeof x);
      out += textscan::kBlockBytes;
      continue;
    }
    for (int32_t k = i; k < i + textscan::kBlockBytes; ++k) {
      if (mBuffer[k] == q) *out++ = q;
      *out++ = mBuffer[k];
    }
  }
  for (; i < length; ++i) {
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
  // A doubled quote character inside becomes one; the bytes between quote
  // characters move down whole.
  const textscan::ByteSet quotes(kQuotes, 2);
  textscan::StopFinder finder(mBuffer, end, quotes);
  int32_t out = 0;
  int64_t stops = 0;
  for (;;) {
    const int32_t stop = finder.Next(i);
    textscan::MoveDown(mBuffer, i, stop - i, out);
    i = stop;
    if (i == end) break;
    ++stops;
    // A byte already in its place is not written again: a block read
    // right after a write into it would wait for the write.
    const char c = mBuffer[i];
    if (out != i) mBuffer[out] = c;
    ++out;
    i += (i + 1 < end && mBuffer[i + 1] == c) ? 2 : 1;
  }
  ChargeRead(GetLength() + stops * kScanStopBytes);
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
  // Characters move only towards the front (out <= i throughout); the
  // bytes between blanks and quotes move whole.
  const textscan::ByteSet stopsAt(kBlanksAndQuotes, 5);
  const textscan::ByteSet blanks(kBlanks, 3);
  const textscan::ByteSet singleQuote(kQuotes, 1);
  const textscan::ByteSet doubleQuote(kQuotes + 1, 1);
  textscan::StopFinder finder(mBuffer, length, stopsAt);
  textscan::StopFinder singleFinder(mBuffer, length, singleQuote);
  textscan::StopFinder doubleFinder(mBuffer, length, doubleQuote);
  int32_t out = 0;
  int32_t i = 0;
  int64_t stops = 0;
  for (;;) {
    const int32_t stop = finder.Next(i);
    textscan::MoveDown(mBuffer, i, stop - i, out);
    i = stop;
    if (i == length) break;
    ++stops;
    // A byte already in its place is not written again: a block read
    // right after a write into it would wait for the write.
    const char c = mBuffer[i];
    if (IsBlank(c)) {
      if (out != i || c != ' ') mBuffer[out] = ' ';
      ++out;
      // A run of blanks is mostly short; a long one is passed over a block
      // at a time.
      const int32_t runStart = i;
      while (i < length && IsBlank(mBuffer[i]) && i - runStart < textscan::kBlockBytes) ++i;
      if (i - runStart == textscan::kBlockBytes)
        i += textscan::SkipAny(mBuffer + i, length - i, blanks);
    } else {
      // A quote: everything up to and including the same quote character
      // stays as it is.
      const int32_t close = (c == '\'' ? singleFinder : doubleFinder).Next(i + 1);
      const int32_t end = close < length ? close + 1 : length;
      ++stops;  // the closing quote
      textscan::MoveDown(mBuffer, i, end - i, out);
      i = end;
    }
  }
  out -= textscan::TrailingRun(mBuffer, out, ' ');
  ChargeRead(length + stops * kScanStopBytes);
  SetEnd(out);
  return *this;
}

// ---- Splitting ----

int32_t clsString::SplitFields(const char* separators, clsCStrings& out) const {
  out.DeleteAll();
  if (separators == nullptr) separators = "";
  const int32_t length = GetLength();
  // Outside quotes only the quotes, a NUL and the separators act; inside,
  // only the quote character and a NUL. The bytes between are passed over
  // a block at a time.
  const size_t separatorCount = std::strlen(separators);
  bool isStop[256] = {};
  isStop[static_cast<uint8_t>('\'')] = isStop[static_cast<uint8_t>('"')] = isStop[0] = true;
  for (size_t k = 0; k < separatorCount; ++k) isStop[static_cast<uint8_t>(separators[k])] = true;
  char stopBytes[256];
  int32_t stopCount = 0;
  for (int b = 0; b < 256; ++b) {
    if (isStop[b]) stopBytes[stopCount++] = static_cast<char>(b);
  }
  const textscan::ByteSet outside(stopBytes, stopCount);
  const char inSingle[] = {'\'', '\0'};
  const char inDouble[] = {'"', '\0'};
  const textscan::ByteSet insideSingle(inSingle, 2);
  const textscan::ByteSet insideDouble(inDouble, 2);
  textscan::StopFinder outsideFinder(mBuffer, length, outside);
  textscan::StopFinder singleFinder(mBuffer, length, insideSingle);
  textscan::StopFinder doubleFinder(mBuffer, length, insideDouble);
  // Each item is a string made for the list and given its text; one that
  // cannot be stored is not left behind.
  auto addItem = [&out](const char* p, int32_t n) {
    clsString* item = NewObject<clsString>();
    if (item == nullptr) return;
    item->Set(p, n);
    if (out.Add(item) < 0) delete item;
  };
  int32_t s = 0;
  char q = '\0';
  int64_t stops = 0;
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length) {
      i = (q == '\0' ? outsideFinder : (q == '\'' ? singleFinder : doubleFinder)).Next(i);
      ++stops;
    }
    // Position length reads the terminating NUL.
    const char c = i < length ? mBuffer[i] : '\0';
    if (q == '\0') {
      if (IsQuote(c)) {
        q = c;
        ++s;  // the token begins at the opening quote, s - 1
      } else if (c == '\0' || std::strchr(separators, c) != nullptr) {
        if (i > s) {
          // The field without blanks at either end.
          const int32_t end = i - textscan::TrailingRun(mBuffer + s, i - s, ' ');
          const int32_t from = s + textscan::SkipRun(mBuffer + s, end - s, ' ');
          addItem(mBuffer + from, end - from);
        }
        addItem(&c, c == '\0' ? 0 : 1);
        s = i + 1;
      }
    } else if (c == q && i + 1 < length && mBuffer[i + 1] == q) {
      ++i;  // a doubled quote inside the quoted token
    } else if (c == q || c == '\0') {
      // The opening quote, the content and the closing quote, untrimmed.
      const int32_t end = c == '\0' ? i : i + 1;
      addItem(mBuffer + s - 1, end - (s - 1));
      s = i + 1;
      q = '\0';
    }
  }
  ChargeRead(outside.ScanBytes(int64_t{length} + 1) + stops * kScanStopBytes);
  return out.GetCount();
}

int32_t clsString::SplitBy(const clsCStrings& keywords, clsStrings& out) const {
  // Adds a section under its keyword; an item that cannot be stored is not
  // left behind.
  auto addSection = [&out](const clsString& keyword, const clsString& text) {
    clsString* item = NewObject<clsString>(text);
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
    if (dirLength == 0) return result;  // the copy was refused
    if (IsPathSeparator(result.mBuffer[dirLength - 1])) result.SetEnd(dirLength - 1);
    const int32_t nameLength = name.GetLength();
    const int32_t skip = (nameLength > 0 && IsPathSeparator(name.mBuffer[0])) ? 1 : 0;
    // A path cut short is another file's path: a refused append gives none.
    if (result.Append("\\", 1) < 0 || result.Append(name.mBuffer + skip, nameLength - skip) < 0) {
      return clsString();
    }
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
  // Letters taken one by one, each a multiplication on from the last.
  int64_t steps = 0;
  for (; i < length && !(mBuffer[i] >= '0' && mBuffer[i] <= '9'); ++i) {
    if (mBuffer[i] == '$') continue;
    ++steps;
    col = ClampInt32(col * 26 + (mBuffer[i] - 'A'));
    // Once at either bound the column stays there: the letters up to the
    // first digit change nothing more.
    if (col == INT32_MAX || col == INT32_MIN) {
      const textscan::ByteSet digits(kDigitBytes, 10);
      i += textscan::FindAny(mBuffer + i + 1, length - i - 1, digits);
    }
  }
  ChargeRead(i + steps * kByteStepReads);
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
  // Every byte looked at, charged once at the end.
  int64_t examined = 0;
  int32_t n = otherLength;
  bool measured = false;
  if (n < 0) {
    const size_t cLength = std::strlen(other);
    n = cLength > static_cast<size_t>(kMaxLength) ? kMaxLength : static_cast<int32_t>(cLength);
    measured = true;
  }
  if (mode & kCompareExact) {
    const bool equal = GetLength() == n;
    examined = (measured ? n : 0) + (equal ? n : 0);
    const bool same = equal && std::memcmp(mBuffer, other, static_cast<size_t>(n)) == 0;
    ChargeRead(examined);
    return same ? 1 : 0;
  }
  // Effective lengths: up to the first NUL, optionally without trailing
  // spaces.
  int32_t a = static_cast<int32_t>(strnlen(mBuffer, static_cast<size_t>(GetLength())));
  int32_t b = measured ? n : static_cast<int32_t>(strnlen(other, static_cast<size_t>(n)));
  examined = int64_t{a} + b;
  if (mode & kCompareTrimmed) {
    const int32_t spacesA = textscan::TrailingRun(mBuffer, a, ' ');
    const int32_t spacesB = textscan::TrailingRun(other, b, ' ');
    a -= spacesA;
    b -= spacesB;
    examined += int64_t{spacesA} + spacesB;
  }
  int result = 0;
  if (a == 0 || b == 0) {
    if (mode & kCompareOrder) {
      result = a > 0 ? 1 : (b > 0 ? -1 : 0);
    } else if (mode & kCompareLike) {
      result = (a == 0 && b == 0) ? 1 : 0;
    } else if (mode & kCompareContains) {
      result = b == 0 ? 1 : 0;
    }
    ChargeRead(examined);
    return result;
  }
  // The bytes a run of compared bytes looked at: up to and including the
  // first that differs.
  auto compared = [](int32_t same, int32_t n) { return same < n ? same + 1 : n; };
  if (mode & (kCompareOrder | kCompareEqual)) {
    const int32_t shorter = std::min(a, b);
    if ((mode & kCompareEqual) && a != b) {
      result = 0;  // the lengths differ: not equal, whatever the bytes
    } else {
      const int32_t same = textscan::FoldedMismatch(mBuffer, other, shorter);
      examined += compared(same, shorter);
      // Characters compare as unsigned 8-bit values here.
      int r = same < shorter ? static_cast<uint8_t>(LowerAscii(mBuffer[same])) -
                                   static_cast<uint8_t>(LowerAscii(other[same]))
                             : a - b;
      result = (mode & kCompareEqual) ? (r == 0 ? 1 : 0) : r;
    }
  } else if (mode & (kCompareStartsWith | kCompareEndsWith)) {
    if (b <= a) {
      const char* self = (mode & kCompareStartsWith) ? mBuffer : mBuffer + a - b;
      const int32_t same = textscan::FoldedMismatch(self, other, b);
      examined += compared(same, b);
      result = same == b ? 1 : 0;
    }
  } else if (mode & kCompareContains) {
    if (b <= a) {
      FoldedSearch search(other, b);
      FoldedSearch::Cursor cursor = {0, -1};
      result = search.Next(mBuffer, a, cursor) >= 0 ? 1 : 0;
      examined += search.Examined();
    }
  } else if (mode & kCompareLike) {
    // The pattern is the whole C string, cut at '%' into a start, a middle
    // and an end piece; each non-empty piece must hold (each is compared
    // by a call of its own, which charges what it reads).
    const int32_t patternLength =
        measured ? n : static_cast<int32_t>(std::min<size_t>(std::strlen(other), kMaxLength));
    if (!measured) examined += patternLength;
    int32_t position = 0;
    int32_t pieceStart[3] = {0, 0, 0};
    int32_t pieceLength[3] = {0, 0, 0};
    for (int32_t k = 0; k < 3 && position >= 0; ++k) {
      if (position >= patternLength) break;
      const int32_t rest = patternLength - position;
      const void* hit = std::memchr(other + position, '%', static_cast<size_t>(rest));
      const int32_t cut =
          hit == nullptr ? rest
                         : static_cast<int32_t>(static_cast<const char*>(hit) - (other + position));
      pieceStart[k] = position;
      pieceLength[k] = cut;
      examined += cut < rest ? cut + 1 : rest;
      position += cut + 1;
      if (position >= patternLength) position = -1;
    }
    ChargeRead(examined);
    const unsigned pieceMode[3] = {kCompareStartsWith, kCompareContains, kCompareEndsWith};
    for (int32_t k = 0; k < 3; ++k) {
      if (pieceLength[k] > 0 && CompareEx(other + pieceStart[k], pieceMode[k], pieceLength[k]) == 0)
        return 0;
    }
    return 1;
  }
  ChargeRead(examined);
  return result;
}

}  // namespace dovrbase
