// clsCurrency is the fixed-point money value: a signed 64-bit count of
// hundredths (the scaled value) with its number of decimals.  Built from a
// double it rounds half away from zero, from the double's value as the FPU
// sees it (2.675 gives 268, 1.005 gives 100).  NaN gives 0; amounts beyond
// the 64-bit range saturate at its ends.  Every value is formatted without
// overflow, the smallest 64-bit value included.
//
// A plain value with no shared state: any thread may use its own copies.

#ifndef DOVRBASE_CURRENCY_H_
#define DOVRBASE_CURRENCY_H_

#include <cstdint>

namespace dovrbase {

class clsString;

// 10 to the power i, for scaling a value by a number of decimals.
inline constexpr uint64_t gPowersOfTen[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// The scale of a currency value: hundredths.
inline constexpr uint64_t gCurrencyScale = gPowersOfTen[2];

class clsCurrency {
 public:
  // Zero with 2 decimals.
  clsCurrency() : value_(0), decimals_(2) {}
  // The amount rounded half away from zero to hundredths.
  explicit clsCurrency(double amount);
  // A scaled value as it stands, e.g. read back from a file.
  clsCurrency(int64_t scaled, int32_t decimals)
      : value_(scaled), decimals_(decimals) {}

  int64_t GetValue() const { return value_; }
  int32_t GetDecimals() const { return decimals_; }

  // Format(false, false): «-1234.50».
  clsString ToString() const;
  // The digits with the decimal separator ('.', or ',' when swapped) before
  // the last `decimals` digits and at least one digit before it; with
  // grouping, the other separator between groups of three digits.
  clsString Format(bool swapSeparators, bool grouping) const;

 private:
  int64_t value_;
  int32_t decimals_;
};

}  // namespace dovrbase

#endif  // DOVRBASE_CURRENCY_H_
