// clsFormulaValue: setters, conversions, arithmetic, comparison and lengths.

#include "velmora/formula/value.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

// Both bounds are exact powers of two in a double; the conversions below use them as half-open
// range limits.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// The unsigned image of a double: truncation toward zero, saturating to
// 2^63 where the truncation has no 64-bit pattern.
uint64_t DoubleToUInt64(double d) {
  // Inside [-2^63, 2^63) the signed cast is defined, and a negative keeps its two's complement
  // pattern: -1.5 truncates to -1, giving 0xFFFFFFFFFFFFFFFF.
  if (d < kTwo63 && d >= -kTwo63) {
    return static_cast<uint64_t>(static_cast<int64_t>(d));
  }
  // The top half is shifted down into the signed range before the cast and the top bit is added
  // back: 2^63 + 2048 becomes 2048 + 2^63.
  if (d >= kTwo63 && d < kTwo64) {
    return static_cast<uint64_t>(d - kTwo63) + (uint64_t{1} << 63);
  }
  // NaN fails both range tests above, so it lands here with the out-of-range values.
  return uint64_t{1} << 63;  // too large, too small, or not a number
}

// 32-bit truncation; out of range or not a number gives -2^31.
int DoubleToInt(double d) {
  // The open bounds let every double that truncates into int range through: -2147483648.9
  // truncates to INT32_MIN; NaN fails both tests.
  if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int>(d);
  return INT32_MIN;
}

double UInt64ToDouble(uint64_t n) { return static_cast<double>(n); }

double TextToDouble(const clsString& text) {
  return text.GetBuffer() == nullptr ? 0.0 : text.ToDouble(0.0);
}

// Ignoring case; a string without buffer is the empty text.
int CompareText(const clsString& a, const clsString& b) {
  // With a missing buffer only emptiness is compared, giving -1, 0 or 1.
  if (a.GetBuffer() == nullptr || b.GetBuffer() == nullptr) {
    return (a.GetLength() > 0 ? 1 : 0) - (b.GetLength() > 0 ? 1 : 0);
  }
  return a.CompareEx(b.GetBuffer(), clsString::kCompareOrder, b.GetLength());
}

// NaN compares false both ways and so gives 0.
int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

}  // namespace

bool clsFormulaValue::Assign(const clsFormulaValue& other) {
  // Self-assignment returns early, so CopyText never copies a text from its own buffer.
  if (&other == this) return true;
  switch (other.mKind) {
    case kText:
    case kRange:
      // The text first: when its copy is refused nothing else changes.
      if (!CopyText(other.mText.GetBuffer(), other.mText.GetLength())) return false;
      mNumber = 0.0;
      mInteger = 0;
      break;
    case kNumber:
    case kUInt64:
      mNumber = other.mNumber;
      mInteger = other.mInteger;
      ClearText();
      break;
    case kError:
      mNumber = other.mNumber;
      mInteger = other.mInteger;
      mErrorPosition = other.mErrorPosition;
      ClearText();
      break;
    case kNumeric:
      // A kNumeric source copies nothing; this value keeps its own text and numbers and takes only
      // the kind.
      break;
  }
  mKind = other.mKind;
  // Any kind but an error drops the old error position.
  if (mKind != kError) mErrorPosition = 0;
  return true;
}

void clsFormulaValue::Swap(clsFormulaValue& other) noexcept {
  mText.Swap(other.mText);
  std::swap(mKind, other.mKind);
  std::swap(mNumber, other.mNumber);
  std::swap(mInteger, other.mInteger);
  std::swap(mErrorPosition, other.mErrorPosition);
}

void clsFormulaValue::ClearText() {
  // The guard skips the call for a text that is already empty.
  if (mText.GetLength() != 0) mText.SetLength(' ', 0);
}

bool clsFormulaValue::CopyText(const char* p, int32_t length) {
  // A buffer is refused only when the text needs a larger one than it
  // holds, and a refused text keeps its old, shorter contents.
  mText.Set(p, length);
  return mText.GetLength() == (p == nullptr || length < 0 ? 0 : length);
}

bool clsFormulaValue::SetText(const char* text) {
  const size_t length = text == nullptr ? 0 : std::strlen(text);
  // Lengths past kMaxLength are refused before the narrowing cast, so the cast cannot truncate.
  if (length > static_cast<size_t>(clsString::kMaxLength)) return false;
  if (!CopyText(text, static_cast<int32_t>(length))) return false;
  mKind = kText;
  mNumber = 0.0;
  mInteger = 0;
  mErrorPosition = 0;
  return true;
}

bool clsFormulaValue::SetString(const clsString& text) {
  // Setting the value's own text skips the copy; only the kind and numbers reset.
  if (&text != &mText && !CopyText(text.GetBuffer(), text.GetLength())) return false;
  mKind = kText;
  mNumber = 0.0;
  mInteger = 0;
  mErrorPosition = 0;
  return true;
}

bool clsFormulaValue::SetRange(const clsString& text) {
  // On failure SetString has changed nothing, so the kind is not touched either.
  if (!SetString(text)) return false;
  mKind = kRange;
  return true;
}

void clsFormulaValue::SetDouble(double d) {
  mKind = kNumber;
  mNumber = d;
  // The integer image is recomputed on every set, so the two numbers stay in step.
  mInteger = DoubleToUInt64(d);
  mErrorPosition = 0;
  ClearText();
}

void clsFormulaValue::SetUInt64(uint64_t n) {
  mKind = kUInt64;
  mInteger = n;
  mNumber = UInt64ToDouble(n);
  mErrorPosition = 0;
  ClearText();
}

void clsFormulaValue::SetInt(int n) {
  mKind = kNumber;
  // Sign extension makes -1 the pattern 0xFFFFFFFFFFFFFFFF, the same image DoubleToUInt64(-1.0)
  // gives.
  mInteger = static_cast<uint64_t>(static_cast<int64_t>(n));
  mNumber = n;
  mErrorPosition = 0;
  ClearText();
}

void clsFormulaValue::SetError(int32_t position) { MakeError(position); }

void clsFormulaValue::MakeError(int32_t position) {
  mKind = kError;
  mErrorPosition = position;
  mNumber = 0.0;
  mInteger = 0;
  ClearText();
}

clsString clsFormulaValue::ToString() const {
  switch (mKind) {
    case kNumber: {
      clsString s;
      // A whole number below 10^15 prints as its digits, exactly as the
      // ten-decimal form with its zeros trimmed would, without the cost.
      if (mNumber == std::trunc(mNumber) && std::fabs(mNumber) < 1e15) {
        if (mNumber != 0.0) {
          s.FromInt64(static_cast<int64_t>(mNumber));
        } else {
          // Only zero reaches here; signbit separates -0.0, which prints "-0".
          s = std::signbit(mNumber) ? "-0" : "0";
        }
      } else {
        s.FromDouble(mNumber, -1);
      }
      return s;
    }
    case kUInt64: {
      clsString s;
      s.FromUInt64(mInteger, 10, 0);
      return s;
    }
    default:
      // Text, range, error and kNumeric values all answer their stored text; an error's text is
      // empty.
      return mText;
  }
}

void clsFormulaValue::AppendTo(clsString& out) const {
  switch (mKind) {
    case kNumber:
    case kUInt64: {
      const clsString s = ToString();
      out.Append(s.GetBuffer(), s.GetLength());
      break;
    }
    default:
      // An empty text appends nothing, so the call is skipped.
      if (mText.GetLength() > 0) out.Append(mText.GetBuffer(), mText.GetLength());
      break;
  }
}

double clsFormulaValue::ToDouble() const {
  switch (mKind) {
    case kText:
    case kRange:
      return TextToDouble(mText);
    case kNumber:
      return mNumber;
    case kUInt64:
      return UInt64ToDouble(mInteger);
    default:
      return 0.0;
  }
}

uint64_t clsFormulaValue::ToUInt64() const {
  switch (mKind) {
    case kText:
    case kRange:
      return static_cast<uint64_t>(mText.ToInt64());
    case kNumber:
      return DoubleToUInt64(mNumber);
    case kUInt64:
      return mInteger;
    default:
      return 0;
  }
}

int clsFormulaValue::ToInt() const {
  switch (mKind) {
    case kText:
    case kRange:
      // A text goes through its double reading, so a fractional text truncates as a number would.
      return DoubleToInt(TextToDouble(mText));
    case kNumber:
      return DoubleToInt(mNumber);
    case kUInt64:
      return DoubleToInt(UInt64ToDouble(mInteger));
    default:
      return 0;
  }
}

clsFormulaValue& clsFormulaValue::operator+=(const clsFormulaValue& b) {
  if (mKind == kError) {
    // An error on the left is rebuilt with its own position, which zeroes its numbers again.
    MakeError(mErrorPosition);
  } else if (b.mKind == kError) {
    MakeError(b.mErrorPosition);
  } else if (mKind == kUInt64 && b.mKind == kUInt64) {
    // Wraps modulo 2^64; only the integer changes here, not the double image.
    mInteger += b.mInteger;
  } else {
    // Any mixed pair, text included, goes through doubles, and SetDouble makes the result kind 1
    // with an empty text.
    SetDouble(ToDouble() + b.ToDouble());
  }
  return *this;
}

clsFormulaValue& clsFormulaValue::operator-=(const clsFormulaValue& b) {
  if (mKind == kError) {
    MakeError(mErrorPosition);
  } else if (b.mKind == kError) {
    MakeError(b.mErrorPosition);
  } else if (mKind == kUInt64 && b.mKind == kUInt64) {
    // Wraps too: 0 minus 1 gives 2^64 - 1.
    mInteger -= b.mInteger;
  } else {
    SetDouble(ToDouble() - b.ToDouble());
  }
  return *this;
}

clsFormulaValue& clsFormulaValue::operator*=(const clsFormulaValue& b) {
  if (mKind == kError) {
    MakeError(mErrorPosition);
  } else if (b.mKind == kError) {
    MakeError(b.mErrorPosition);
  } else if (mKind == kUInt64 && b.mKind == kUInt64) {
    mInteger *= b.mInteger;
  } else {
    SetDouble(ToDouble() * b.ToDouble());
  }
  return *this;
}

clsFormulaValue& clsFormulaValue::operator/=(const clsFormulaValue& b) {
  if (mKind == kError) {
    MakeError(mErrorPosition);
  } else if (b.mKind == kError) {
    MakeError(b.mErrorPosition);
  } else if (mKind == kUInt64 && b.mKind == kUInt64) {
    // Unsigned division truncates: 7 / 2 gives 3.
    if (b.mInteger != 0) {
      mInteger /= b.mInteger;
    } else {
      // b is not an error on this path, so the position comes from b's own field.
      MakeError(b.mErrorPosition);
    }
  } else {
    const double divisor = b.ToDouble();
    // Only an exact zero divisor is refused; NaN or a tiny divisor goes through.
    if (divisor == 0.0) {
      MakeError(b.mErrorPosition);
    } else {
      SetDouble(ToDouble() / divisor);
    }
  }
  return *this;
}

clsFormulaValue operator-(const clsFormulaValue& a, const clsFormulaValue& b) {
  clsFormulaValue result(a);
  result -= b;
  return result;
}

void clsFormulaValue::Concat(const clsFormulaValue& b) {
  if (mKind == kError) return;
  // A number is turned into its printed form first, so 2 joined with "x" gives "2x".
  if (mKind != kText && mKind != kRange) {
    clsString left = ToString();
    mText = left;
  }
  // An error on the right has an empty text and so appends nothing.
  b.AppendTo(mText);
  mKind = kText;
  mNumber = 0.0;
  mInteger = 0;
  mErrorPosition = 0;
}

void clsFormulaValue::Floor() {
  switch (mKind) {
    case kNumber:
      SetDouble(std::floor(mNumber));
      break;
    case kText:
    case kRange:
      SetDouble(std::floor(TextToDouble(mText)));
      break;
    case kNumeric:
      // kNumeric becomes the number 0.
      SetDouble(0.0);
      break;
    default:
      break;
  }
}

int clsFormulaValue::Compare(const clsFormulaValue& b) const {
  if (&b == this) return 0;
  switch (mKind) {
    case kText: {
      // A number on the right is compared as its printed text, so text "10" against 9 compares as
      // texts.
      if (b.mKind == kNumber || b.mKind == kUInt64) return CompareText(mText, b.ToString());
      return CompareText(mText, b.mText);
    }
    case kNumber:
    case kNumeric:
    case kRange:
      return Sign(ToDouble() - b.ToDouble());
    case kUInt64: {
      // A text on the right is read through ToUInt64 before the unsigned comparison.
      const uint64_t other = b.ToUInt64();
      return mInteger < other ? -1 : (mInteger > other ? 1 : 0);
    }
    default:
      // An error on the left is less than anything, another error included.
      return -1;
  }
}

bool clsFormulaValue::operator==(const clsFormulaValue& b) const {
  if (mKind == kError || b.mKind == kError) return false;
  return Compare(b) == 0;
}

bool clsFormulaValue::operator!=(const clsFormulaValue& b) const {
  // With an error on either side both == and != answer false, so neither is the negation of the
  // other.
  if (mKind == kError || b.mKind == kError) return false;
  return Compare(b) != 0;
}

bool clsFormulaValue::And(const clsFormulaValue& b) const {
  if (mKind == kError || b.mKind == kError) return false;
  // An unsigned left reads b through ToUInt64, so a number 0.5 on the right truncates to 0 and
  // gives false.
  if (mKind == kUInt64) return mInteger != 0 && b.ToUInt64() != 0;
  return ToDouble() != 0.0 && b.ToDouble() != 0.0;
}

bool clsFormulaValue::Or(const clsFormulaValue& b) const {
  if (mKind == kError || b.mKind == kError) return false;
  if (mKind == kUInt64) return mInteger != 0 || b.ToUInt64() != 0;
  return ToDouble() != 0.0 || b.ToDouble() != 0.0;
}

int clsFormulaValue::Length() const {
  switch (mKind) {
    case kText:
      return mText.GetLength();
    case kError:
      return 0;
    default:
      // Numbers measure their printed form: 12.5 has length 4.
      return ToString().GetLength();
  }
}

}  // namespace velmora
