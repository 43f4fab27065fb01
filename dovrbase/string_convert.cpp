// clsString: conversions to and from numbers, varints, and reading strings
// from files (a block of bytes, a whole file, a counted string).

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dovrbase/string.h"

namespace dovrbase {

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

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

DigitRun ReadDigits(const char* text) {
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
  bool keeping = true;
  for (;; ++p) {
    const unsigned digit = DigitValue(*p);
    if (digit >= run.base) break;
    run.wrapped = run.wrapped * run.base + digit;
    if (keeping && run.kept <= (UINT64_MAX - digit) / run.base) {
      run.kept = run.kept * run.base + digit;
    } else {
      keeping = false;
      if (run.dropped < INT32_MAX) ++run.dropped;
    }
  }
  run.end = p;
  return run;
}

// The value of a text read by ToDouble and ParseDouble, without its
// exponent; *exponentText receives the text behind an 'E' or 'e' that ends
// a fraction part, or null.
double ReadMantissa(const char* text, const char** exponentText) {
  *exponentText = nullptr;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  const DigitRun whole = ReadDigits(text);
  double value = static_cast<double>(whole.kept);
  if (whole.dropped > 0) {
    // Too many digits for 64 bits: a decimal run (which has no prefix) is
    // converted whole, so that it rounds once; binary and hexadecimal
    // scale exactly by powers of two.
    value = whole.base == 10 ? std::strtod(std::string(text, whole.end).c_str(), nullptr)
                             : value * std::pow(static_cast<double>(whole.base), whole.dropped);
  }
  if (*whole.end == ',' || *whole.end == '.') {
    const DigitRun fraction = ReadDigits(whole.end + 1);
    // Digits beyond 64 bits of precision are left out of both f and d.
    const int32_t used = static_cast<int32_t>(fraction.end - (whole.end + 1)) - fraction.dropped;
    if (fraction.kept != 0) value += static_cast<double>(fraction.kept) * std::pow(10.0, -used);
    if (*fraction.end == 'E' || *fraction.end == 'e') *exponentText = fraction.end + 1;
  }
  return negative ? -value : value;
}

// The double reader shared by ToDouble and ParseDouble. An exponent may
// carry an exponent of its own; the chain is folded from its end, so a
// long chain cannot exhaust the stack.
double ReadDouble(const char* text) {
  if (text == nullptr || *text == '\0') return 0.0;
  std::vector<double> mantissas;
  const char* next = text;
  while (next != nullptr) {
    const char* exponentText = nullptr;
    mantissas.push_back(next[0] == '\0' ? 0.0 : ReadMantissa(next, &exponentText));
    next = exponentText;
  }
  double value = mantissas.back();
  for (size_t i = mantissas.size() - 1; i-- > 0;) {
    value = value != 0 ? mantissas[i] * std::pow(10.0, value) : mantissas[i];
  }
  return value;
}

}  // namespace

// ---- Reading numbers ----

uint64_t clsString::ParseUInt(const char* text, const char** end) {
  const DigitRun run = ReadDigits(text);
  if (end != nullptr) *end = run.end;
  return run.wrapped;
}

int64_t clsString::ToInt64() const {
  const char* p = CharAt(0);
  while (*p == ' ') ++p;
  if (*p == '-') return 0;
  // Values above INT64_MAX wrap into the negative range (two's complement).
  return static_cast<int64_t>(ParseUInt(p, nullptr));
}

double clsString::ToDouble(double defaultValue) const {
  const char* p = CharAt(0);
  while (*p == ' ') ++p;
  if (*p == '\0') return defaultValue;
  return ReadDouble(p);
}

double clsString::ParseDouble(const char* text) { return ReadDouble(text); }

int64_t clsString::ToLong(int64_t& out) const {
  const int32_t length = GetLength();
  bool negative = false;
  for (int32_t i = 0; i < length; ++i) {
    if (mBuffer[i] == '-') negative = true;
  }
  // Accumulating towards the final sign lets INT64_MIN be read exactly;
  // beyond the range the value saturates instead of overflowing.
  int64_t value = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char c = mBuffer[i];
    if (c == '-') continue;
    int64_t digit = c < ':' ? c - '0' : c - 55;
    if (negative) digit = -digit;
    int64_t next;
    if (__builtin_mul_overflow(value, int64_t{10}, &next) ||
        __builtin_add_overflow(next, digit, &next)) {
      next = (value > 0 || (value == 0 && digit > 0)) ? INT64_MAX : INT64_MIN;
    }
    value = next;
  }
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
  Set(p, static_cast<int32_t>(end - p));
  if (width > 0) PadLeft('0', width);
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
  // The text is printed into a buffer of the size it needs, so no value
  // (1e300 has 301 digits before the point) can overrun it.
  const int needed = std::snprintf(nullptr, 0, "%-.*f", precision, value);
  if (needed < 1 || needed > kMaxLength || !Reserve(needed, false) ||
      std::snprintf(mBuffer, static_cast<size_t>(needed) + 1, "%-.*f", precision, value) !=
          needed) {
    return Set("0", 1);
  }
  int32_t length = needed;
  // A locale that prints a decimal comma still gives a point.
  for (int32_t i = length - 1; i >= 1; --i) {
    if (mBuffer[i] == ',') {
      mBuffer[i] = '.';
      break;
    }
  }
  if (decimals == -1) {
    while (length > 1 && mBuffer[length - 1] == '0') --length;
    if (length > 1 && mBuffer[length - 1] == '.') --length;
  }
  SetEnd(length);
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
    const int c = std::fgetc(stream);
    if (c == EOF) return i == 0 ? 0 : -1;
    bytes[i] = static_cast<char>(c);
    if ((c & 0x80) == 0) return DecodeVarint(bytes, bytes + i + 1, value) != nullptr ? i + 1 : -1;
  }
  return -1;
}

// ---- Reading from files ----

bool clsString::Read(FILE* stream, int32_t n) {
  MakeEmpty();
  if (n < 0 || stream == nullptr) return false;
  if (n == 0) return true;
  if (!Reserve(n, false)) return false;
  std::memset(mBuffer, 0, static_cast<size_t>(n));
  const size_t got = std::fread(mBuffer, 1, static_cast<size_t>(n), stream);
  SetEnd(n);
  return got == static_cast<size_t>(n);
}

bool clsString::ReadCounted(FILE* stream) {
  MakeEmpty();
  uint32_t length = 0;
  const int status = ReadVarint(stream, length);
  if (status == 0) return true;  // the stream was at its end: no string
  if (status < 0) return false;
  if (length > INT32_MAX) return false;  // reads as a negative length
  if (length > kMaxCountedLength) throw "clsString: length overflow!";
  if (!Read(stream, static_cast<int32_t>(length))) {
    MakeEmpty();  // the text was cut off: never hand out zero padding
    return false;
  }
  return true;
}

bool clsString::AppendToFile(const char* fileName) const {
  FILE* file = std::fopen(fileName, "ab+");
  if (file == nullptr) return false;
  const size_t length = static_cast<size_t>(GetLength());
  const bool written = std::fwrite(CharAt(0), 1, length, file) == length;
  return std::fclose(file) == 0 && written;
}

int32_t clsString::LoadFromFile(const clsString& fileName) {
  MakeEmpty();
  if (fileName.GetLength() == 0) return 0;
  FILE* file = std::fopen(fileName.mBuffer, "rb");
  if (file == nullptr) return 0;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size > 0 && size <= kMaxLength && std::fseek(file, 0, SEEK_SET) == 0 &&
      Reserve(static_cast<int32_t>(size), false)) {
    // A file that shrank since its size was taken keeps what was read.
    const size_t got = std::fread(mBuffer, 1, static_cast<size_t>(size), file);
    SetEnd(static_cast<int32_t>(got));
  }
  std::fclose(file);
  return GetLength();
}

}  // namespace dovrbase
