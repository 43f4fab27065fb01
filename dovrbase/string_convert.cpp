// clsString: conversions to and from numbers, varints, and reading strings
// from files (a block of bytes, a whole file, a counted string).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "dovrbase/platform.h"
#include "dovrbase/string.h"
#include "dovrbase/text_scan.h"

namespace dovrbase {

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Room on the stack for the text of a double: every value printed with up
// to 60 decimals fits (309 digits, sign, point).
constexpr int32_t kFormatLocalBytes = 384;

// A value of ToLong below this in magnitude takes sixteen more digits
// without overflowing at any of them: 900 * 1e16 + 1e16 < 2^63.
constexpr int64_t kToLongSafe = 900;

// Value of a digit character: '0'-'9' count 0-9, letters of either case
// 10-35. Anything else is no digit of any base.
inline unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
  return 99;
}

// One run of digits as read by ParseUInt. `wrapped` is ParseUInt's value
// (wrapping at 2^64). `kept` holds the leading digits for as long as they
// fit 64 bits and `dropped` counts the digits behind them, so that the
// double readers can scale instead of wrapping.
struct DigitRun {
  uint64_t wrapped = 0;
  uint64_t kept = 0;
  int32_t dropped = 0;
  unsigned base = 10;
  const char* end = nullptr;
};

// How far a text may be read. A string's text may be read up to its end
// (Known); a C string's only as far as it was measured: past that, the
// next span is measured up to the NUL (a span at most doubles what was
// measured before it), each byte once.
class Readable {
 public:
  static Readable Known(const char* text, const char* end) { return Readable(text, end, true); }
  static Readable Measuring(const char* text) { return Readable(text, text, false); }

  // Whether the n bytes at p (p itself within the text) may be read.
  bool Has(const char* p, int32_t n) {
    while (mLimit - p < n && !mFinal) {
      const char* from = mLimit - p > 0 ? mLimit : p;
      const size_t span = std::max<size_t>(64, static_cast<size_t>(from - mText));
      const size_t found = strnlen(from, span);
      mFinal = found < span;  // the NUL: nothing more to measure
      mMeasured += static_cast<int64_t>(found) + (mFinal ? 1 : 0);
      mLimit = from + found;
    }
    return mLimit - p >= n;
  }
  // The bytes measured for their NULs, a pass of their own.
  int64_t Measured() const { return mMeasured; }

 private:
  Readable(const char* text, const char* limit, bool final)
      : mText(text), mLimit(limit), mFinal(final) {}

  const char* mText;
  const char* mLimit;
  bool mFinal;
  int64_t mMeasured = 0;
};

// The first chunk of a file read past its stated size, and the largest
// one: chunks double, so the bytes charged before the end of a file was
// found are at most about twice those read.
constexpr int32_t kFileChunk = 4096;
constexpr int32_t kFileLargestChunk = 1 << 20;

// Eight '0' characters read by LoadLowFirst.
constexpr uint64_t kEightZeros = 0x3030303030303030ull;

// Adds one digit to a run as ParseUInt reads it.
inline void AddDigit(DigitRun& run, bool& keeping, unsigned digit) {
  run.wrapped = run.wrapped * run.base + digit;
  if (keeping && run.kept <= (UINT64_MAX - digit) / run.base) {
    run.kept = run.kept * run.base + digit;
  } else {
    keeping = false;
    if (run.dropped < INT32_MAX) ++run.dropped;
  }
}

DigitRun ReadDigits(const char* text, Readable& readable) {
  DigitRun run;
  run.end = text;
  if (text == nullptr || *text == '\0') return run;
  const char* p = text;
  // A "0x" or "0b" prefix counts at position 0 or 1 (one character, such
  // as a sign, may stand before it and is skipped with it).
  for (int at = 0; at < 2 && text[at] != '\0'; ++at) {
    if (text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'b')) {
      run.base = text[at + 1] == 'x' ? 16 : 2;
      p = text + at + 2;
      break;
    }
  }
  // Blocks of digits add up exactly as the digits one by one, wrapping at
  // 2^64 alike. Zeros in front change nothing; while digits are kept, eight
  // go at once (eight that would not all be kept go one by one), then
  // sixteen.
  const uint64_t base = run.base;
  const uint64_t base8 = base * base * base * base * base * base * base * base;
  const uint64_t base16 = base8 * base8;  // 2^64 for base 16: wraps to 0, as it should
  while (readable.Has(p, 16) && textscan::LoadLowFirst(p) == kEightZeros &&
         textscan::LoadLowFirst(p + 8) == kEightZeros) {
    p += 16;
  }
  bool keeping = true;
  uint64_t block;
  while (keeping && readable.Has(p, 8) && textscan::EightDigits(p, run.base, block)) {
    uint64_t kept;
    if (!__builtin_mul_overflow(run.kept, base8, &kept) &&
        !__builtin_add_overflow(kept, block, &kept)) {
      run.kept = kept;
      run.wrapped = kept;
    } else {
      for (int i = 0; i < 8; ++i) AddDigit(run, keeping, DigitValue(p[i]));
    }
    p += 8;
  }
  if (!keeping) {
    const uint64_t base32 = base16 * base16;
    uint64_t second;
    while (readable.Has(p, 32) && textscan::SixteenDigits(p, run.base, block) &&
           textscan::SixteenDigits(p + 16, run.base, second)) {
      run.wrapped = run.wrapped * base32 + (block * base16 + second);
      run.dropped = run.dropped > INT32_MAX - 32 ? INT32_MAX : run.dropped + 32;
      p += 32;
    }
    while (readable.Has(p, 16) && textscan::SixteenDigits(p, run.base, block)) {
      run.wrapped = run.wrapped * base16 + block;
      run.dropped = run.dropped > INT32_MAX - 16 ? INT32_MAX : run.dropped + 16;
      p += 16;
    }
  }
  for (;; ++p) {
    const unsigned digit = DigitValue(*p);
    if (digit >= run.base) break;
    AddDigit(run, keeping, digit);
  }
  run.end = p;
  return run;
}

// Decimal digits strtod is given at most: more than any double needs to
// round correctly (a number halfway between two doubles has at most 767
// significant digits).
constexpr int32_t kRoundingDigits = 800;

// The double nearest the decimal digits [first, end) of a whole number,
// rounded once as strtod rounds them. Past kRoundingDigits significant
// digits the rest only tells whether the number lies above its first
// digits, which one more digit 1 tells strtod as well; examined counts
// the bytes that takes.
double DecimalValue(const char* first, const char* end, int64_t& examined) {
  const int32_t count = static_cast<int32_t>(end - first);
  const int32_t zeros = textscan::SkipRun(first, count, '0');
  const char* digits = first + zeros;
  const int32_t significant = count - zeros;
  examined += zeros;
  char text[kRoundingDigits + 24];
  int32_t used = std::min(significant, kRoundingDigits);
  std::memcpy(text, digits, static_cast<size_t>(used));
  if (significant > used) {
    const int32_t rest = significant - used;
    examined += rest;
    if (textscan::SkipRun(digits + used, rest, '0') < rest) text[used++] = '1';
  }
  std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "e%d", significant - used);
  return std::strtod(text, nullptr);
}

// The value of a text read by ToDouble and ParseDouble, without its
// exponent; *exponentText receives the text behind an 'E' or 'e' that ends
// a fraction part, or null. *stop receives the byte the reading stopped
// at; examined counts the bytes looked at a second time.
double ReadMantissa(const char* text, Readable& readable, const char** exponentText,
                    const char** stop, int64_t& examined) {
  *exponentText = nullptr;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  const DigitRun whole = ReadDigits(text, readable);
  *stop = whole.end;
  double value = static_cast<double>(whole.kept);
  if (whole.dropped > 0) {
    // Too many digits for 64 bits: a decimal run (which has no prefix) is
    // converted whole, so that it rounds once; binary and hexadecimal
    // scale exactly by powers of two.
    value = whole.base == 10 ? DecimalValue(text, whole.end, examined)
                             : value * std::pow(static_cast<double>(whole.base), whole.dropped);
  }
  if (*whole.end == ',' || *whole.end == '.') {
    const DigitRun fraction = ReadDigits(whole.end + 1, readable);
    *stop = fraction.end;
    // Digits beyond 64 bits of precision are left out of both f and d.
    const int32_t used = static_cast<int32_t>(fraction.end - (whole.end + 1)) - fraction.dropped;
    if (fraction.kept != 0) value += static_cast<double>(fraction.kept) * std::pow(10.0, -used);
    if (*fraction.end == 'E' || *fraction.end == 'e') *exponentText = fraction.end + 1;
  }
  return negative ? -value : value;
}

// The double reader shared by ToDouble and ParseDouble, reading text as
// far as readable allows. An exponent may carry an exponent of its own; the
// chain is folded from its end, so a long chain cannot exhaust the stack,
// and its list of mantissas is held against the installed meter (a list
// refused, by the meter or the machine, gives 0). Charges the bytes read and each mantissa's pass.
double ReadDouble(const char* text, Readable readable) {
  if (text == nullptr || *text == '\0') return 0.0;
  clsMeter* meter = CurrentMeter();
  std::vector<double> mantissas;
  int64_t held = 0;
  int64_t examined = 0;
  const char* stop = text;
  const char* next = text;
  bool refused = false;
  while (next != nullptr) {
    if (mantissas.size() == mantissas.capacity()) {
      const size_t grown = std::max<size_t>(16, 2 * mantissas.capacity());
      const int64_t more = static_cast<int64_t>((grown - mantissas.capacity()) * sizeof(double));
      if (meter != nullptr && !meter->Hold(more)) {
        refused = true;
        break;
      }
      held += more;
      try {
        mantissas.reserve(grown);
      } catch (const std::bad_alloc&) {
        AllocationFailed();
        refused = true;
        break;
      }
    }
    const char* exponentText = nullptr;
    if (next[0] == '\0') {
      mantissas.push_back(0.0);
      stop = next;
    } else {
      mantissas.push_back(ReadMantissa(next, readable, &exponentText, &stop, examined));
    }
    next = exponentText;
  }
  double value = 0.0;
  if (!refused) {
    value = mantissas.back();
    for (size_t i = mantissas.size() - 1; i-- > 0;) {
      value = value != 0 ? mantissas[i] * std::pow(10.0, value) : mantissas[i];
    }
  }
  if (meter != nullptr) meter->Free(held);
  const int64_t links = mantissas.empty() ? 0 : static_cast<int64_t>(mantissas.size()) - 1;
  ChargeRead(examined + (stop - text) + 1 + readable.Measured() + links * kMantissaBytes);
  return value;
}

}  // namespace

// ---- Reading numbers ----

uint64_t clsString::ParseUInt(const char* text, const char** end) {
  Readable readable = Readable::Measuring(text);
  const DigitRun run = ReadDigits(text, readable);
  if (end != nullptr) *end = run.end;
  if (text != nullptr) ChargeRead(run.end - text + 1 + readable.Measured());
  return run.wrapped;
}

int64_t clsString::ToInt64() const {
  const char* text = CharAt(0);
  const char* p = text + textscan::SkipRun(text, GetLength(), ' ');
  if (*p == '-') {
    ChargeRead(p - text + 1);
    return 0;
  }
  Readable readable = Readable::Known(p, text + GetLength() + 1);
  const DigitRun run = ReadDigits(p, readable);
  ChargeRead(run.end - text + 1);
  // Values above INT64_MAX wrap into the negative range (two's complement).
  return static_cast<int64_t>(run.wrapped);
}

double clsString::ToDouble(double defaultValue) const {
  const char* text = CharAt(0);
  const int32_t spaces = textscan::SkipRun(text, GetLength(), ' ');
  const char* p = text + spaces;
  if (*p == '\0') {
    ChargeRead(int64_t{spaces} + 1);
    return defaultValue;
  }
  ChargeRead(spaces);
  return ReadDouble(p, Readable::Known(p, text + GetLength() + 1));
}

double clsString::ParseDouble(const char* text) {
  return ReadDouble(text, Readable::Measuring(text));
}

int64_t clsString::ToLong(int64_t& out) const {
  const int32_t length = GetLength();
  const char* text = CharAt(0);
  const bool negative =
      length > 0 && std::memchr(text, '-', static_cast<size_t>(length)) != nullptr;
  // Accumulating towards the final sign lets INT64_MIN be read exactly;
  // beyond the range the value saturates instead of overflowing, and a
  // saturated value stays as it is whatever follows (ten times it
  // overflows again towards the same side), so reading stops there.
  int64_t value = 0;
  auto digitOf = [negative](char c) -> int64_t {
    const int64_t digit = c < ':' ? c - '0' : c - 55;
    return negative ? -digit : digit;
  };
  auto add = [&value](int64_t digit) {
    int64_t next;
    if (__builtin_mul_overflow(value, int64_t{10}, &next) ||
        __builtin_add_overflow(next, digit, &next)) {
      next = (value > 0 || (value == 0 && digit > 0)) ? INT64_MAX : INT64_MIN;
    }
    value = next;
  };
  int32_t i = 0;
  int64_t steps = 0;
  // Where sixteen digits are looked for next: not again before the bytes
  // of a block that had others are passed.
  int32_t blockAt = 0;
  while (i < length && value != INT64_MAX && value != INT64_MIN) {
    // Sixteen decimal digits at once while the value is small enough that
    // none of their steps could overflow (zeros in front, mostly).
    uint64_t block;
    if (i >= blockAt && i <= length - 16 && value > -kToLongSafe && value < kToLongSafe) {
      if (textscan::SixteenDigits(text + i, 10, block)) {
        const int64_t digits = static_cast<int64_t>(block);
        value = value * 10000000000000000 + (negative ? -digits : digits);
        i += 16;
        blockAt = i;
        continue;
      }
      blockAt = i + 16;
    }
    const char c = text[i++];
    ++steps;
    if (c != '-') add(digitOf(c));
  }
  ChargeRead(int64_t{length} + i + steps * kByteStepReads);
  out = value;
  return value;
}

// ---- Writing numbers ----

bool clsString::FromUInt64(uint64_t value, int base, int32_t width) {
  if (base < 2 || base > 36) return false;
  char digits[65];
  char* end = digits + sizeof(digits);
  char* p = end;
  do {
    *--p = kDigits[value % static_cast<unsigned>(base)];
    value /= static_cast<unsigned>(base);
  } while (value != 0);
  const int32_t count = static_cast<int32_t>(end - p);
  if (width <= 0 || width == count) {
    Set(p, count);
  } else if (width < count) {
    Set(end - width, width);  // the last width digits
  } else {
    // Zeros in front, made aside: a text whose buffer is refused stays as
    // it was.
    clsString padded('0', width);
    if (padded.GetLength() != width) return true;
    std::memcpy(padded.mBuffer + width - count, p, static_cast<size_t>(count));
    Swap(padded);
  }
  return true;
}

clsString clsString::DecimalText(int64_t value) {
  clsString text;
  text.FromInt64(value);
  return text;
}

clsString clsString::UnsignedText(uint64_t value) {
  clsString text;
  text.FromUInt64(value);
  return text;
}

clsString& clsString::FromInt64(int64_t value) {
  char digits[24];
  char* end = digits + sizeof(digits);
  char* p = end;
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN has one.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return Set(p, static_cast<int32_t>(end - p));
}

clsString& clsString::FromDouble(double value, int decimals) {
  const int precision = decimals == -1 ? 10 : decimals;
  // Printing a double costs up to about 50 ns a character, charged before
  // it is printed, for as many characters as it will have: a sign, the
  // digits before the point (up to 309), the point and the decimals.
  const double magnitude = std::fabs(value);
  const int64_t whole = magnitude >= 10 && std::isfinite(magnitude)
                            ? static_cast<int64_t>(std::log10(magnitude)) + 2
                            : 1;
  if (!ChargeRead((2 + whole + std::max(precision, 0)) * kFormatByteReads)) return *this;
  // Most texts fit a buffer on the stack and are printed once; a longer one
  // is printed again into a buffer of the size it needs (1e300 has 301
  // digits before the point). Either way the text is made aside, so a text
  // whose buffer is refused stays as it was.
  char local[kFormatLocalBytes];
  const int needed = std::snprintf(local, sizeof local, "%-.*f", precision, value);
  if (needed < 1 || needed > kMaxLength) return Set("0", 1);
  clsString text;
  char* p = local;
  if (needed >= static_cast<int>(sizeof local)) {
    if (!text.Reserve(needed, false)) return *this;
    p = text.mBuffer;
    if (std::snprintf(p, static_cast<size_t>(needed) + 1, "%-.*f", precision, value) != needed) {
      return Set("0", 1);
    }
  }
  int32_t length = needed;
  // A locale that prints a decimal comma still gives a point.
  for (int32_t i = length - 1; i >= 1; --i) {
    if (p[i] == ',') {
      p[i] = '.';
      break;
    }
  }
  if (decimals == -1) {
    while (length > 1 && p[length - 1] == '0') --length;
    if (length > 1 && p[length - 1] == '.') --length;
  }
  if (p == local) return Set(local, length);
  text.SetEnd(length);
  Swap(text);
  return *this;
}

clsString& clsString::FromHex8(uint32_t value) {
  char digits[8];
  for (int i = 7; i >= 0; --i) {
    digits[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return Set(digits, 8);
}

clsString& clsString::SetRaw8(const void* bytes) {
  return Set(static_cast<const char*>(bytes), bytes == nullptr ? 0 : 8);
}

// ---- Varints ----

int clsString::EncodeVarint(char* dst, uint32_t v) {
  int n = 0;
  while (v >= 0x80) {
    dst[n++] = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  dst[n++] = static_cast<char>(v);
  return n;
}

const char* clsString::DecodeVarint(const char* p, const char* limit, uint32_t& value) {
  uint32_t result = 0;
  for (int i = 0; i < kMaxVarintBytes && p < limit; ++i) {
    const uint32_t byte = static_cast<unsigned char>(*p++);
    // The fifth byte carries bits 28 to 31 only and must be the last.
    if (i == kMaxVarintBytes - 1 && byte > 0x0F) return nullptr;
    result |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      value = result;
      return p;
    }
  }
  return nullptr;
}

bool clsString::WriteVarint(FILE* stream, uint32_t v) {
  char bytes[kMaxVarintBytes];
  const int n = EncodeVarint(bytes, v);
  return stream != nullptr &&
         std::fwrite(bytes, 1, static_cast<size_t>(n), stream) == static_cast<size_t>(n);
}

int clsString::ReadVarint(FILE* stream, uint32_t& value) {
  if (stream == nullptr) return -1;
  char bytes[kMaxVarintBytes];
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    if (!ChargeFile(1)) return -1;
    const int c = std::fgetc(stream);
    if (c == EOF) return i == 0 ? 0 : -1;
    bytes[i] = static_cast<char>(c);
    if ((c & 0x80) == 0) return DecodeVarint(bytes, bytes + i + 1, value) != nullptr ? i + 1 : -1;
  }
  return -1;
}

// ---- Reading from files ----

int32_t clsString::ReadBytes(FILE* stream, int32_t n) {
  if (!ChargeFile(n)) return -1;
  // A buffer too small is replaced only once the new one is had.
  if (n > GetSize()) {
    clsString fresh;
    if (!fresh.Reserve(n, false)) return -1;
    Swap(fresh);
  }
  std::memset(mBuffer, 0, static_cast<size_t>(n));
  const size_t got = std::fread(mBuffer, 1, static_cast<size_t>(n), stream);
  SetEnd(n);
  return static_cast<int32_t>(got);
}

bool clsString::Read(FILE* stream, int32_t n) {
  if (n < 0 || stream == nullptr) {
    MakeEmpty();
    return false;
  }
  if (n == 0) {
    MakeEmpty();
    return true;
  }
  return ReadBytes(stream, n) == n;
}

bool clsString::ReadCounted(FILE* stream) {
  uint32_t length = 0;
  const int status = ReadVarint(stream, length);
  // A refused byte of the length leaves the text as it was.
  if (status < 0 && MeterSpent()) return false;
  if (status == 0 || status < 0 || length > INT32_MAX) {  // INT32_MAX: reads as a negative length
    MakeEmpty();
    return status == 0;  // true: the stream was at its end, no string
  }
  if (length > kMaxCountedLength) {
    MakeEmpty();
    throw "clsString: length overflow!";
  }
  if (length == 0) {
    MakeEmpty();
    return true;
  }
  const int32_t got = ReadBytes(stream, static_cast<int32_t>(length));
  if (got < 0) return false;  // refused: the text is as it was
  if (got != static_cast<int32_t>(length)) {
    MakeEmpty();  // the text was cut off: never hand out zero padding
    return false;
  }
  return true;
}

bool clsString::AppendToFile(const char* fileName) const {
  return dovrbase::AppendToFile(fileName, {*this});
}

TextPiece::TextPiece(const char* piece)
    : text(piece), length(piece == nullptr ? 0 : static_cast<int32_t>(std::strlen(piece))) {}

TextPiece::TextPiece(const clsString& piece) : text(piece.GetBuffer()), length(piece.GetLength()) {}

NumberText::NumberText(int64_t value) {
  const int n = std::snprintf(text_, sizeof text_, "%lld", static_cast<long long>(value));
  length_ = n > 0 ? n : 0;
}

NumberText::NumberText(double value, int decimals) {
  const int precision = std::clamp(decimals, 0, 9);
  const int n = std::snprintf(text_, sizeof text_, "%-.*f", precision, value);
  length_ = n > 0 && n < static_cast<int>(sizeof text_) ? n : 0;
  text_[length_] = '\0';
  // A locale that prints a decimal comma still gives a point.
  for (int32_t i = length_ - 1; i >= 1; --i) {
    if (text_[i] == ',') {
      text_[i] = '.';
      break;
    }
  }
}

bool AppendToFile(const char* fileName, std::initializer_list<TextPiece> pieces) {
  const int fd = ::open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat before;
  if (::fstat(fd, &before) != 0) {
    ::close(fd);
    return false;
  }
  bool whole = true;
  for (const TextPiece& piece : pieces) {
    const char* p = piece.text;
    for (int32_t left = piece.text != nullptr ? piece.length : 0; whole && left > 0;) {
      const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR) continue;
      whole = n > 0;
      if (whole) {
        p += n;
        left -= static_cast<int32_t>(n);
      }
    }
  }
  // A write stopped by a full disk or a file-size limit (EFBIG once
  // SIGXFSZ is ignored) may have put part of the pieces down: the file is
  // cut back to where they began. Cutting needs no room, so it succeeds
  // where the write failed; the write is reported failed either way.
  const bool cut = whole || ::ftruncate(fd, before.st_size) == 0;
  return ::close(fd) == 0 && whole && cut;
}

int32_t clsString::LoadFromFile(const clsString& fileName) {
  if (fileName.GetLength() == 0) {
    MakeEmpty();
    return 0;
  }
  FILE* file = std::fopen(fileName.mBuffer, "rb");
  if (file == nullptr) {
    MakeEmpty();
    return 0;
  }
  // A file of a process's folder is made by a walk over its pages.
  if (!ChargeKernelFile(fileno(file))) {
    std::fclose(file);
    return 0;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // The text is read aside: a read the meter refuses leaves this one as
  // it was.
  clsString text;
  bool refused = false;
  bool more = true;
  if (size > kMaxLength || std::fseek(file, 0, SEEK_SET) != 0) {
    more = false;  // no text can hold it, or it cannot be read from its start
  } else if (size > 0) {
    const int32_t stated = static_cast<int32_t>(size);
    if (!ChargeFile(stated) || !text.Reserve(stated, false)) {
      refused = true;
    } else {
      // A file that shrank since its size was taken keeps what was read.
      const size_t got = std::fread(text.mBuffer, 1, static_cast<size_t>(stated), file);
      text.SetEnd(static_cast<int32_t>(got));
      more = got == static_cast<size_t>(stated);
      // Whether the file goes on past its stated size: one byte tells.
      if (more) {
        if (!ChargeFile(1)) {
          refused = true;
        } else {
          const int c = std::fgetc(file);
          more = c != EOF;
          if (more) std::ungetc(c, file);
        }
      }
    }
  }
  // The rest in chunks, each charged before it is read; a chunk grows with
  // what was read, so that little is charged beyond a short file's end.
  int32_t chunk = kFileChunk;
  while (more && !refused) {
    const int32_t length = text.GetLength();
    if (length == kMaxLength) {
      text.MakeEmpty();  // longer than any text: it cannot be read
      break;
    }
    if (length > kMaxLength - chunk) chunk = kMaxLength - length;
    if (!ChargeFile(chunk)) {
      refused = true;
      break;
    }
    if (length + chunk > text.GetSize()) {
      const int32_t grown = length <= kMaxLength - length / 2 ? length + length / 2 : kMaxLength;
      if (!text.Reserve(std::max(length + chunk, grown), true)) {
        refused = true;
        break;
      }
    }
    const size_t got = std::fread(text.mBuffer + length, 1, static_cast<size_t>(chunk), file);
    text.SetEnd(length + static_cast<int32_t>(got));
    more = got == static_cast<size_t>(chunk);
    if (chunk < kFileLargestChunk) chunk *= 2;
  }
  std::fclose(file);
  if (refused) return 0;
  Swap(text);
  return GetLength();
}

}  // namespace dovrbase
