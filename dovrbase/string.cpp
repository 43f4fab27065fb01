// clsString: buffer model, construction, assignment, concatenation and the
// case-insensitive comparisons.

#include "dovrbase/string.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "dovrbase/ascii.h"
#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "dovrbase/text_scan.h"

namespace dovrbase {

namespace {

// Text buffers up to the longest text come from the heap, and the heap
// keeps up to 512 MiB of what they free: a computation's buffers are given
// back when it ends, and memory handed back to the system would cost its
// pages' faults again, some 1.5 us a page, on the next one. The process
// then stays within the peak of its largest computations. (A 32-bit heap
// cannot take buffers that large; it keeps its own thresholds.)
const bool kHeapKeepsFreedTexts = [] {
  return mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1;
}();

// Every text buffer is made and freed by these two, so that the meter of a
// running computation holds the bytes its texts take and is charged for
// the bytes they are given. A buffer the meter refuses, for its work or
// for its bytes, is a failed allocation: null, which every caller already
// handles. One the machine refuses (or a test has the meter refuse as
// the machine would) spends the meter for memory, so that the computation
// that asked for it ends as a refused one does.
char* NewBuffer(size_t bytes) {
  clsMeter* meter = CurrentMeter();
  if (meter != nullptr) {
    if (!meter->ChargeBuffer(static_cast<int64_t>(bytes))) return nullptr;
    if (!meter->Hold(static_cast<int64_t>(bytes))) return nullptr;
  }
  const bool allowed = meter != nullptr ? meter->Allocate() : UnmeteredAllocationAllowed();
  char* buffer = allowed ? static_cast<char*>(std::malloc(bytes)) : nullptr;
  if (buffer == nullptr && meter != nullptr) {
    meter->Free(static_cast<int64_t>(bytes));
    meter->RefuseMemory();
  }
  return buffer;
}

// Frees a buffer of a string whose size (capacity) is size: NewBuffer
// gave it size + 2 bytes.
void FreeBuffer(char* buffer, int32_t size) {
  if (buffer == nullptr) return;
  clsMeter* meter = CurrentMeter();
  if (meter != nullptr) meter->Free(int64_t{size} + 2);
  std::free(buffer);
}

// Charges the installed meter for a text set to len characters (an item
// cut from a list, a copy): a fixed cost, so that a million empty items
// cost as much as their loop takes, and the bytes.
void ChargeText(int32_t len) {
  clsMeter* meter = CurrentMeter();
  if (meter != nullptr) meter->ChargeBuffer(len > 0 ? len : 0);
}

// Charges the installed meter for len characters appended to a text.
void ChargeBytes(int32_t len) {
  clsMeter* meter = CurrentMeter();
  if (meter != nullptr) meter->ChargeBytes(len);
}

// Returned by CharAt for an index outside the text.
const char kNoText[1] = {'\0'};

// "C" locale lower-casing of a character taken as a signed 8-bit value.
inline int LowerSigned(char c) { return static_cast<signed char>(LowerAscii(c)); }

// Copies len characters from src to dst applying the Set options; returns
// the number of characters that make up the text (the trailing blanks cut
// off with option 2). dst may lie at or before src within one buffer: each
// source character is read before the position it is stored at, which is
// never behind it. Only line ends (and blanks, when trimming) are handled
// one by one; the bytes between them move a block at a time, and each one
// met counts as a stop of the scan in stops.
int32_t FilteredCopy(char* dst, const char* src, int32_t len, unsigned options, int64_t& stops) {
  const bool flatten = (options & 1) != 0;
  const bool trim = (options & 2) != 0;
  // Blanks act only when trimming: without it they are copied as any byte.
  constexpr char kActing[] = {'\n', '\r', ' '};
  const textscan::ByteSet acting(kActing, trim ? 3 : 2);
  textscan::StopFinder finder(src, len, acting);
  bool skipping = trim;
  int32_t trailingStart = -1;
  int32_t stored = 0;
  int32_t i = 0;
  for (;;) {
    const int32_t stop = finder.Next(i);
    if (stop > i) {
      skipping = false;
      trailingStart = -1;
      if (dst + stored != src + i)
        std::memmove(dst + stored, src + i, static_cast<size_t>(stop - i));
      stored += stop - i;
      i = stop;
    }
    if (i == len) break;
    ++stops;
    const char c = src[i++];
    if (c == '\n') {
      if (!flatten) dst[stored++] = c;
    } else if (c == '\r') {
      dst[stored++] = flatten ? ' ' : '\r';
    } else if (!skipping) {
      if (trim && trailingStart < 0) trailingStart = stored;
      dst[stored++] = c;
    }
  }
  return trailingStart >= 0 ? trailingStart : stored;
}

}  // namespace

// ---- Construction and destruction ----

clsString::clsString(const char* text) : clsString() { Set(text, -1); }

clsString::clsString(const clsString& other) : clsString() {
  Set(other.mBuffer, other.GetLength());
}

clsString::clsString(int value) : clsString() { FromInt64(value); }

clsString::clsString(char c) : clsString() {
  if (c != '\0') Set(&c, 1);
}

clsString::clsString(char c, int n) : clsString() {
  if (n < 1 || n > kMaxLength) return;
  mBuffer = NewBuffer(static_cast<size_t>(n) + 2);
  if (mBuffer == nullptr) return;
  mSize = n;
  std::memset(mBuffer, c, static_cast<size_t>(n));
  SetEnd(n);
}

clsString::clsString(const char* text, const clsString& tail) : clsString() {
  const size_t head = text == nullptr ? 0 : std::strlen(text);
  const int32_t tailLength = tail.GetLength();
  const size_t n = head + static_cast<size_t>(tailLength);
  if (n < 1 || n > static_cast<size_t>(kMaxLength)) return;
  mBuffer = NewBuffer(n + 2);
  if (mBuffer == nullptr) return;
  mSize = static_cast<int32_t>(n);
  if (head > 0) std::memcpy(mBuffer, text, head);
  if (tailLength > 0) std::memcpy(mBuffer + head, tail.mBuffer, static_cast<size_t>(tailLength));
  SetEnd(static_cast<int32_t>(n));
}

clsString::~clsString() { Release(); }

void clsString::Release() {
  FreeBuffer(mBuffer, mSize);
  mBuffer = nullptr;
  mLength = 0;
  mSize = 0;
}

void clsString::Swap(clsString& other) noexcept {
  std::swap(mBuffer, other.mBuffer);
  std::swap(mLength, other.mLength);
  std::swap(mSize, other.mSize);
}

// ---- Assignment ----

clsString& clsString::Set(const char* p, int32_t len, unsigned options) {
  if (p == nullptr) {
    ChargeText(0);
    MakeEmpty();
    return *this;
  }
  if (len < 0) {
    const size_t cLength = std::strlen(p);
    len = cLength > static_cast<size_t>(kMaxLength) ? kMaxLength : static_cast<int32_t>(cLength);
  }
  if (len < 1 || len > kMaxLength) {
    ChargeText(0);
    MakeEmpty();
    return *this;
  }
  if (len + 1 > GetSize()) {
    // The new buffer is filled before the old one goes, so p may point
    // into the old one; a text whose new buffer is refused keeps what it
    // held.
    char* fresh = NewBuffer(static_cast<size_t>(len) + 3);
    if (fresh == nullptr) return *this;
    int32_t stored = len;
    if (options == 0) {
      std::memcpy(fresh, p, static_cast<size_t>(len));
    } else {
      int64_t stops = 0;
      stored = FilteredCopy(fresh, p, len, options, stops);
      ChargeRead(len + stops * kScanStopBytes);
    }
    FreeBuffer(mBuffer, mSize);
    mBuffer = fresh;
    mSize = len + 1;
    SetEnd(stored);
    return *this;
  }
  // The buffer is large enough; p may point into it, so nothing is written
  // before the characters have been read. (A new buffer is charged where
  // it is made.)
  ChargeText(len);
  int32_t stored = len;
  if (options == 0) {
    std::memmove(mBuffer, p, static_cast<size_t>(len));
  } else {
    int64_t stops = 0;
    stored = FilteredCopy(mBuffer, p, len, options, stops);
    ChargeRead(len + stops * kScanStopBytes);
  }
  SetEnd(stored);
  return *this;
}

clsString& clsString::operator=(const char* text) { return Set(text, -1); }

clsString& clsString::operator=(const clsString& other) {
  if (this != &other) Set(other.mBuffer, other.GetLength());
  return *this;
}

bool clsString::Reserve(int32_t n, bool keep) {
  if (n > GetSize()) {
    if (n > kMaxLength) {
      if (!keep) MakeEmpty();
      return false;
    }
    if (!keep) Release();
    char* fresh = NewBuffer(static_cast<size_t>(n) + 2);
    if (fresh == nullptr) return false;
    const int32_t length = GetLength();
    if (keep && length > 0) std::memcpy(fresh, mBuffer, static_cast<size_t>(length));
    FreeBuffer(mBuffer, mSize);
    mBuffer = fresh;
    mSize = n;
    SetEnd(keep ? length : 0);
    return true;
  }
  if (!keep) MakeEmpty();
  return mBuffer != nullptr;
}

clsString& clsString::SetLength(char fill, int32_t n) {
  const int32_t length = GetLength();
  if (n <= length) {
    if (mBuffer != nullptr) SetEnd(n < 0 ? 0 : n);
    return *this;
  }
  const char* before = mBuffer;
  if (!Reserve(n, true)) return *this;
  // A new buffer was charged for all its bytes; filling an old one is a
  // pass of its own.
  if (mBuffer == before) ChargeRead(n - length);
  std::memset(mBuffer + length, fill, static_cast<size_t>(n - length));
  SetEnd(n);
  return *this;
}

// ---- Concatenation ----

clsString clsString::operator+(const char* text) const {
  clsString result(*this);
  if (text != nullptr) {
    const size_t cLength = std::strlen(text);
    if (cLength > 0 && cLength <= static_cast<size_t>(kMaxLength)) {
      result.Append(text, static_cast<int32_t>(cLength));
    }
  }
  return result;
}

clsString clsString::operator+(const clsString& other) const {
  clsString result(*this);
  result.Append(other.mBuffer, other.GetLength());
  return result;
}

int32_t clsString::Append(const char* p, int32_t len) {
  const int32_t length = GetLength();
  if (length == 0) {
    if (len > kMaxLength) return -1;
    Set(p, len);
    // A text that should have been stored but was not: allocation failed.
    if (GetLength() == 0 && p != nullptr && (len > 0 || (len < 0 && *p != '\0'))) return -1;
    return GetLength();
  }
  if (p == nullptr || len <= 0) return length;
  if (len > kMaxLength - length) return -1;
  // p may point into the buffer that Reserve is about to replace; the kept
  // characters move with it, so remember the offset.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t base = reinterpret_cast<uintptr_t>(mBuffer);
  const bool aliased = at >= base && at < base + static_cast<uintptr_t>(GetSize()) + 2;
  const size_t offset = aliased ? at - base : 0;
  // A text built piece by piece grows by half its length at least, so n
  // appends copy O(n) characters in all instead of O(n^2).
  const int32_t needed = length + len;
  if (needed > GetSize()) {
    const int32_t grown = length <= kMaxLength - length / 2 ? length + length / 2 : kMaxLength;
    if (!Reserve(needed > grown ? needed : grown, true)) return -1;
  }
  const char* source = aliased ? mBuffer + offset : p;
  ChargeBytes(len);
  std::memmove(mBuffer + length, source, static_cast<size_t>(len));
  SetEnd(length + len);
  return mLength;
}

int32_t clsString::Prepend(char c) {
  const int32_t length = GetLength();
  if (length == 0) {
    Set(&c, 1);
    return mBuffer == nullptr ? -1 : mLength;
  }
  if (length >= kMaxLength || !Reserve(length + 1, true)) return -1;
  ChargeRead(length);
  std::memmove(mBuffer + 1, mBuffer, static_cast<size_t>(length));
  mBuffer[0] = c;
  SetEnd(length + 1);
  return mLength;
}

// ---- Access ----

const char* clsString::CharAt(int32_t i) const {
  if (mBuffer == nullptr || i < 0 || i > GetLength()) return kNoText;
  return mBuffer + i;
}

char* clsString::CharAt(int32_t i) {
  if (mBuffer == nullptr || i < 0 || i > GetLength()) {
    thread_local char scratch[1];
    scratch[0] = '\0';
    return scratch;
  }
  return mBuffer + i;
}

// ---- Comparison ----

namespace {

// The result of CompareN at position i, where a and b part or one ends:
// the lowered characters when both go on, else the raw ones (signed).
int OrderAt(const char* a, const char* b, int32_t i) {
  if (a[i] == '\0' || b[i] == '\0') {
    return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
  }
  return LowerSigned(a[i]) - LowerSigned(b[i]);
}

// Positions CompareN reads byte by byte before it reads blocks: most
// comparisons part within them, and a block needs its bytes' NULs found.
constexpr int32_t kCompareHead = 16;
// The first and the largest span whose NULs are looked for at once: a
// span at most about doubles what was compared before it.
constexpr int32_t kCompareFirstSpan = 32;
constexpr int32_t kCompareLargestSpan = 1 << 16;

}  // namespace

int clsString::CompareN(const char* a, const char* b, int32_t n) {
  if (n == 0) return 0;
  if (a == nullptr) return b != nullptr ? -1 : 0;
  if (b == nullptr) return 1;
  // The positions compared, the one where the texts part or end included.
  int32_t i = 0;
  for (; i < kCompareHead; ++i) {
    if (a[i] == '\0' || b[i] == '\0' || LowerAscii(a[i]) != LowerAscii(b[i])) {
      ChargeRead(int64_t{i} + 1);
      return OrderAt(a, b, i);
    }
    if (i + 1 == n) {
      ChargeRead(n);
      return 0;
    }
  }
  // Neither length is known: each span is first measured up to its NULs,
  // so that its blocks are read only within both texts.
  int32_t span = kCompareFirstSpan;
  for (;;) {
    int32_t want = span;
    if (n > 0 && want > n - i) want = n - i;
    const int32_t inA = static_cast<int32_t>(strnlen(a + i, static_cast<size_t>(want)));
    const int32_t inB = static_cast<int32_t>(strnlen(b + i, static_cast<size_t>(want)));
    const int32_t common = inA < inB ? inA : inB;
    const int32_t same = textscan::FoldedMismatch(a + i, b + i, common);
    i += same;
    if (same < common || common < want) {
      ChargeRead(int64_t{i} + 1);
      return OrderAt(a, b, i);
    }
    if (n > 0 && i == n) {
      ChargeRead(n);
      return 0;
    }
    if (span < kCompareLargestSpan) span *= 2;
  }
}

int clsString::CompareNoCase(const clsString& other) const {
  const int32_t length = GetLength();
  const int32_t otherLength = other.GetLength();
  if (length == 0) return otherLength > 0 ? -1 : 0;
  if (otherLength == 0) return 1;
  // Both lengths are known, so both texts are read in blocks up to the
  // shorter one's end, where a NUL stands; the first NUL ends either.
  const int32_t shorter = length < otherLength ? length : otherLength;
  const int32_t same = textscan::FoldedMismatch(mBuffer, other.mBuffer, shorter, true);
  ChargeRead(int64_t{same} + 1);
  return OrderAt(mBuffer, other.mBuffer, same);
}

int clsString::Compare(const char* text) const {
  if (text == nullptr) return 1;
  if (GetLength() == 0) return *text != '\0' ? -1 : 0;
  if (*text == '\0') return 1;
  return CompareN(mBuffer, text, -1);
}

}  // namespace dovrbase
