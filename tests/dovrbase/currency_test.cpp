// Currency: rounding half away from zero of the double's value, the text
// forms with and without grouping, and the edges of the 64-bit range.
// The same expectations hold in the 32-bit build.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dovrbase/currency.h"
#include "dovrbase/string.h"

namespace dovrbase {
namespace {

// Empty text becomes an empty std::string without reading the buffer.
std::string Text(const clsString& s) {
  return s.GetLength() > 0 ? s.GetBuffer() : "";
}

TEST(Currency, RoundsHalfAwayFromZero) {
  const struct {
    double amount;
    int64_t value;
    const char* text;
  } kCases[] = {
      {0.125, 13, "0.13"},      {-0.125, -13, "-0.13"},
      {2.675, 268, "2.68"},     {1.005, 100, "1.00"},  // 1.005 lies below
      {12.345, 1235, "12.35"},  {-12.345, -1235, "-12.35"},
      {0, 0, "0.00"},           {0.004, 0, "0.00"},
      {-0.005, -1, "-0.01"},    {0.05, 5, "0.05"},
      {-0.05, -5, "-0.05"},     {-3, -300, "-3.00"},
      {12.5, 1250, "12.50"},    {1e15, 100000000000000000, "1000000000000000.00"},
  };
  for (const auto& c : kCases) {
    const clsCurrency money(c.amount);
    EXPECT_EQ(money.GetValue(), c.value) << c.amount;
    EXPECT_EQ(money.GetDecimals(), 2);
    // ToString uses a '.' and no grouping.
    EXPECT_EQ(Text(money.ToString()), c.text) << c.amount;
  }
}

// swap exchanges the roles of '.' and ','. grouping puts the other separator between each group of
// three integer digits.
TEST(Currency, FormatsWithSeparatorsAndGrouping) {
  const struct {
    double amount;
    bool swap;
    bool grouping;
    const char* text;
  } kCases[] = {
      {1234567.89, false, true, "1,234,567.89"},
      {1234567.89, true, true, "1.234.567,89"},
      {1234567.89, false, false, "1234567.89"},
      {1234567.89, true, false, "1234567,89"},
      {-1234567.89, false, true, "-1,234,567.89"},
      {123.45, false, true, "123.45"},
      {1000, false, true, "1,000.00"},
      {100000, false, true, "100,000.00"},
      {0.05, false, true, "0.05"},
      {-0.05, true, true, "-0,05"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Text(clsCurrency(c.amount).Format(c.swap, c.grouping)), c.text)
        << c.amount << " " << c.swap << c.grouping;
  }
}

// The second argument is the count of decimals. With 0 the point is still written ("5."), and -7
// with 4 is padded to -0.0007.
TEST(Currency, FormatsAnyCountOfDecimals) {
  EXPECT_EQ(Text(clsCurrency(5, 0).ToString()), "5.");
  EXPECT_EQ(Text(clsCurrency(1234, 3).ToString()), "1.234");
  EXPECT_EQ(Text(clsCurrency(-7, 4).ToString()), "-0.0007");
  // Any count from a file: at most 80 characters are written, and the
  // position counter does not overflow.
  EXPECT_EQ(Text(clsCurrency(5, 1000).ToString()).size(), 80u);
  // A negative count of decimals writes the digits with no point at all.
  EXPECT_EQ(Text(clsCurrency(12345, INT32_MIN).ToString()), "12345");
}

// NaN gives 0, and values beyond the range saturate. For example, 9.3e16 is 9.3e18 hundredths,
// above INT64_MAX (about 9.22e18).
TEST(Currency, DefinedAtTheEdgesOfTheRange) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(clsCurrency(kNaN).GetValue(), 0);
  EXPECT_EQ(clsCurrency(kInf).GetValue(), INT64_MAX);
  EXPECT_EQ(clsCurrency(-kInf).GetValue(), INT64_MIN);
  EXPECT_EQ(clsCurrency(1e300).GetValue(), INT64_MAX);
  EXPECT_EQ(clsCurrency(-1e300).GetValue(), INT64_MIN);
  EXPECT_EQ(clsCurrency(9.3e16).GetValue(), INT64_MAX);  // 9.3e18 hundredths
  EXPECT_EQ(clsCurrency(-9.3e16).GetValue(), INT64_MIN);
  // The largest amounts below 2^63 hundredths still convert exactly.
  EXPECT_EQ(clsCurrency(9.2e16).GetValue(), 9200000000000000000);
  EXPECT_EQ(clsCurrency(-9.2e16).GetValue(), -9200000000000000000);

  EXPECT_EQ(Text(clsCurrency(INT64_MAX, 2).ToString()), "92233720368547758.07");
  // The magnitude of INT64_MIN is INT64_MAX + 1, so negating it in int64 would overflow.
  EXPECT_EQ(Text(clsCurrency(INT64_MIN, 2).ToString()), "-92233720368547758.08");
  EXPECT_EQ(Text(clsCurrency(INT64_MIN, 2).Format(true, true)),
            "-92.233.720.368.547.758,08");
}

// gPowersOfTen must hold 10^0 to 10^19; 10^19 fits in uint64 but not in int64.
TEST(Currency, ScaleTables) {
  EXPECT_EQ(gCurrencyScale, 100u);
  uint64_t power = 1;
  for (int i = 0; i < 20; ++i, power *= 10) EXPECT_EQ(gPowersOfTen[i], power);
}

}  // namespace
}  // namespace dovrbase
