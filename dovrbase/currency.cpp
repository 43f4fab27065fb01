#include "dovrbase/currency.h"

#include <cmath>
#include <cstdint>

#include "dovrbase/string.h"

namespace dovrbase {

namespace {

constexpr int32_t kBufferSize = 128;
// At most this many characters are written; with two per step and a sign,
// the text stays well inside the buffer.
constexpr int32_t kWriteLimit = 80;

}  // namespace

clsCurrency::clsCurrency(double amount) : value_(0), decimals_(2) {
  const double v = static_cast<double>(gCurrencyScale) * amount;
  if (std::isnan(v)) return;
  const double r = v > 0 ? v + 0.5 : v - 0.5;
  if (r >= 0x1p63) {
    value_ = INT64_MAX;
  } else if (r < -0x1p63) {
    value_ = INT64_MIN;
  } else {
    value_ = static_cast<int64_t>(r);  // truncates toward zero
  }
}

clsString clsCurrency::ToString() const { return Format(false, false); }

clsString clsCurrency::Format(bool swapSeparators, bool grouping) const {
  const char decimalSeparator = swapSeparators ? ',' : '.';
  const char groupSeparator = swapSeparators ? '.' : ',';
  char text[kBufferSize];
  int32_t at = kBufferSize - 1;
  text[at] = '\0';
  // The magnitude in unsigned arithmetic, so the smallest value has one too.
  uint64_t a = value_ < 0 ? 0 - static_cast<uint64_t>(value_)
                          : static_cast<uint64_t>(value_);
  // Position of the next digit relative to the decimal point: negative for
  // decimals, 0 for units.  Counted in 64 bits for any decimals count.
  int64_t p = -static_cast<int64_t>(decimals_);
  int32_t written = 0;
  while ((a != 0 || p <= 0) && written < kWriteLimit) {
    if (p == 0) {
      text[--at] = decimalSeparator;
      ++written;
    } else if (grouping && p > 0 && p % 3 == 0) {
      text[--at] = groupSeparator;
      ++written;
    }
    text[--at] = static_cast<char>('0' + a % 10);
    ++written;
    a /= 10;
    ++p;
  }
  if (value_ < 0) text[--at] = '-';
  return clsString(text + at);
}

}  // namespace dovrbase
