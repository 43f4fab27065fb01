// Character classes and case mapping of the "C" locale, for code that reads
// texts byte by byte: only A to Z and a to z are letters and change case;
// every byte above 127 is none of the classes below and keeps its case.
// Unlike <cctype>, these take a char as it is (no cast to unsigned char
// needed) and never depend on a locale set at run time.
//
// Thread safety: pure functions; any thread may call them.

#ifndef DOVRBASE_ASCII_H_
#define DOVRBASE_ASCII_H_

#include <cstdint>

namespace dovrbase {

constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiLetter(char c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// The white space of isspace: blank, tab, line feed, vertical tab, form
// feed and carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char LowerAscii(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr char UpperAscii(char c) {
  return IsAsciiLower(c) ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Whether the n characters at a and at b are equal ignoring case (a NUL is
// an ordinary character here).
inline bool EqualNoCaseAscii(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace dovrbase

#endif  // DOVRBASE_ASCII_H_
