// clsField::Create from a type letter, and the conversions and comparisons cells share.

#include "velmora/archive/cell.h"

#include <cstring>
#include <new>

#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "velmora/archive/cell_list.h"
#include "velmora/archive/cell_typed.h"

namespace velmora {

clsField* clsField::Create(char typeLetter) {
  switch (typeLetter) {
    case '=':
      return nullptr;
    case 'C':
      return dovrbase::NewObject<clsTField<clsCurrency>>();
    case 'D':
      return dovrbase::NewObject<clsTField<clsDateTime>>();
    case 'F':
      return dovrbase::NewObject<clsTField<double>>();
    case 'I':
      return dovrbase::NewObject<clsTField<int16_t>>();
    case 'L':
      return dovrbase::NewObject<clsTField<int32_t>>();
    case 'S':
      return dovrbase::NewObject<clsTField<float>>();
    case 'U':
      return dovrbase::NewObject<clsTField<uint64_t>>();
    case 'c':
      return dovrbase::NewObject<clsFieldCollection<clsCurrency>>();
    case 'd':
      return dovrbase::NewObject<clsFieldCollection<clsDateTime>>();
    case 'f':
      return dovrbase::NewObject<clsFieldCollection<double>>();
    case 'i':
      return dovrbase::NewObject<clsFieldCollection<int16_t>>();
    case 'l':
      return dovrbase::NewObject<clsFieldCollection<int32_t>>();
    case 's':
      return dovrbase::NewObject<clsFieldCollection<float>>();
    case 't':
      return dovrbase::NewObject<clsFieldCollection<clsString>>();
    case 'u':
      return dovrbase::NewObject<clsFieldCollection<uint64_t>>();
    default:
      return dovrbase::NewObject<clsTField<clsString>>();
  }
}

namespace {

// The type letter of a scalar cell's class (Create in reverse, a formula
// cell as the cell it derives from); 'T' for a text or a list cell.
char ScalarLetterOf(const clsField& f) {
  if (dynamic_cast<const clsTField<clsDateTime>*>(&f) != nullptr) return 'D';
  if (dynamic_cast<const clsTField<int32_t>*>(&f) != nullptr) return 'L';
  if (dynamic_cast<const clsTField<int16_t>*>(&f) != nullptr) return 'I';
  if (dynamic_cast<const clsTField<uint64_t>*>(&f) != nullptr) return 'U';
  if (dynamic_cast<const clsTField<double>*>(&f) != nullptr) return 'F';
  if (dynamic_cast<const clsTField<float>*>(&f) != nullptr) return 'S';
  if (dynamic_cast<const clsTField<clsCurrency>*>(&f) != nullptr) return 'C';
  return 'T';
}

}  // namespace

int CompareAcross(const clsField& a, const clsField& b) {
  const char la = ScalarLetterOf(a);
  const char lb = ScalarLetterOf(b);
  // The date test comes first, so a date cell compared with a number cell is ordered as two dates,
  // not as two numbers.
  if (IsDateLetter(la) || IsDateLetter(lb)) {
    return clsTField<clsDateTime>::Order(a.GetDateTime(0), b.GetDateTime(0));
  }
  // A text cell set against a number cell is read through GetDouble here, so the pair is ordered
  // numerically rather than by text.
  if (IsNumberLetter(la) || IsNumberLetter(lb)) {
    return clsTField<double>::Order(a.GetDouble(0), b.GetDouble(0));
  }
  return clsTField<clsString>::Order(a.GetString(0), b.GetString(0));
}

int32_t TextToInt(const clsString& text) {
  const char* p = text.CharAt(0);
  while (dovrbase::IsAsciiSpace(*p)) ++p;
  bool negative = false;
  // The sign is consumed whichever it is, but only '-' sets negative.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // One past the largest magnitude is enough to saturate either end.
  constexpr int64_t kCap = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; dovrbase::IsAsciiDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Capping each step keeps a long run of digits from overflowing 64 bits. "-2147483648" reaches
    // exactly kCap and negates to INT32_MIN, while "99999999999" stops at kCap and comes back as
    // INT32_MAX below.
    if (magnitude > kCap) magnitude = kCap;
  }
  // The charge covers the bytes scanned plus the character that stopped the scan.
  dovrbase::ChargeRead(p - text.CharAt(0) + 1);
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// clsString::ToLong saturates; the cells need the wrapping form, in which
// the text of every unsigned 64-bit value reads back as its bits.
int64_t TextToInt64(const clsString& text) {
  const char* p = text.GetBuffer();
  const int32_t n = text.GetLength();
  dovrbase::ChargeRead(n);
  bool negative = false;
  uint64_t value = 0;
  // The loop runs over all n bytes and does not stop at a NUL or at any other non-digit.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = static_cast<int8_t>(p[i]);
    if (c == '-') {
      negative = true;
      continue;
    }
    // A letter counts as a digit above 9: 'A' (65) gives 10, so "1A" reads as 1*10+10 = 20. A byte
    // below '0' gives a negative digit, which becomes a huge unsigned value and wraps.
    const int64_t digit = c < ':' ? c - '0' : c - 55;
    // The unsigned arithmetic wraps modulo 2^64, so twenty digits never trap.
    value = value * 10 + static_cast<uint64_t>(digit);
  }
  // The negation is done unsigned, then reinterpreted. For example, "18446744073709551615" yields
  // the bits of UINT64_MAX and returns -1.
  return static_cast<int64_t>(negative ? 0 - value : value);
}

double TextToDouble(const clsString& text) { return text.ToDouble(0.0); }

clsCurrency TextToCurrency(const clsString& text) { return clsCurrency(TextToDouble(text)); }

}  // namespace velmora
