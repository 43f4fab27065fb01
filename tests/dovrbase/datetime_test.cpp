// Dates: day numbers (checked against a closed form and against day
// numbers worked out apart from this code), validation, text forms,
// parsing and the conversion to and from double.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "dovrbase/datetime.h"
#include "dovrbase/string.h"

namespace dovrbase {
namespace {

std::string Text(const clsDateTime& d) {
  const clsString s = d.ToString();
  return s.GetLength() > 0 ? s.GetBuffer() : "";
}

clsDateTime Raw(int year, int month, int day, int hour = 0, int minute = 0,
                int ms = 0) {
  const uint8_t bytes[8] = {
      static_cast<uint8_t>(year >> 8), static_cast<uint8_t>(year),
      static_cast<uint8_t>(month),     static_cast<uint8_t>(day),
      static_cast<uint8_t>(hour),      static_cast<uint8_t>(minute),
      static_cast<uint8_t>(ms >> 8),   static_cast<uint8_t>(ms)};
  clsDateTime d;
  d.SetRaw(bytes);
  return d;
}

bool IsEmpty(const clsDateTime& d) {
  for (int i = 0; i < 8; ++i) {
    if (d.GetBytes()[i] != 0) return false;
  }
  return true;
}

constexpr int32_t kLastDay = 3652423;  // 31/12/9999

TEST(DateTime, YearStartsCountFromYearZeroWhichIsNotLeap) {
  EXPECT_EQ(gYearStarts[0], 0);
  EXPECT_EQ(gYearStarts[1], 365);
  EXPECT_EQ(gYearStarts[5], 1826);
  EXPECT_EQ(gYearStarts[2000], 730484);
  EXPECT_EQ(gYearStarts[2001], 730850);
  // Closed form: 365 days a year plus the leap days of years 1 to y - 1.
  for (int32_t y = 1; y < kYearCount; ++y) {
    const int32_t p = y - 1;
    ASSERT_EQ(gYearStarts[y], 365 * y + p / 4 - p / 100 + p / 400) << y;
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_FALSE(clsDateTime::IsLeapYear(0));
  EXPECT_TRUE(clsDateTime::IsLeapYear(4));
  EXPECT_FALSE(clsDateTime::IsLeapYear(1900));
  EXPECT_TRUE(clsDateTime::IsLeapYear(2000));
  EXPECT_FALSE(clsDateTime::IsLeapYear(2023));
  EXPECT_TRUE(clsDateTime::IsLeapYear(2024));
  clsDateTime d;
  ASSERT_TRUE(d.Set(2024, 2, 1));
  EXPECT_TRUE(d.IsLeap());
  EXPECT_EQ(d.DaysInMonth(), 29);
  ASSERT_TRUE(d.Set(2023, 2, 1));
  EXPECT_EQ(d.DaysInMonth(), 28);
  ASSERT_TRUE(d.Set(2023, 4, 1));
  EXPECT_EQ(d.DaysInMonth(), 30);
}

TEST(DateTime, SetDaysMatchesIndependentDayNumbers) {
  // Day numbers here are the proleptic Gregorian ordinals (1 = 01/01/0001)
  // plus 364.
  const struct {
    int32_t days;
    const char* text;
  } kCases[] = {
      {365, "01/01/0001"},     {730484, "01/01/2000"}, {730543, "29/02/2000"},
      {738218, "05/03/2021"},  {694019, "01/03/1900"}, {584446, "29/02/1600"},
      {739243, "25/12/2023"},  {kLastDay, "31/12/9999"},
  };
  for (const auto& c : kCases) {
    clsDateTime d;
    EXPECT_TRUE(d.SetDays(c.days)) << c.days;
    EXPECT_EQ(Text(d), c.text);
    EXPECT_EQ(d.ToDouble(), c.days);
  }
}

TEST(DateTime, SetDaysRefusesDaysOutsideYearsOneTo9999) {
  // 364 is in year 0; the last one would be day 257 of December 9999,
  // which must not wrap into a valid day byte.
  for (int32_t days : {364, 0, -1, INT32_MIN, kLastDay + 1,
                       gYearStarts[9999] + 334 + 256, INT32_MAX}) {
    clsDateTime d;
    ASSERT_TRUE(d.Set(2020, 5, 5, 5, 5, 5));
    EXPECT_FALSE(d.SetDays(days)) << days;
    EXPECT_TRUE(IsEmpty(d)) << days;
  }
}

TEST(DateTime, IsValidRefusesAndEmptiesEveryOutOfRangeField) {
  EXPECT_TRUE(Raw(2000, 2, 29).IsValid());
  EXPECT_TRUE(Raw(9999, 12, 31, 23, 59, 59999).IsValid());
  const clsDateTime kBad[] = {
      Raw(1900, 2, 29), Raw(2023, 13, 1),     Raw(2023, 0, 1),
      Raw(2023, 1, 0),  Raw(2023, 4, 31),     Raw(2023, 1, 1, 24),
      Raw(2023, 1, 1, 0, 60), Raw(2023, 1, 1, 0, 0, 60000),
      Raw(0, 1, 1),     Raw(10000, 1, 1),     Raw(65535, 255, 255, 255, 255, 65535),
  };
  for (clsDateTime d : kBad) {
    EXPECT_FALSE(d.IsValid()) << Text(d);
    EXPECT_TRUE(IsEmpty(d));
  }
}

TEST(DateTime, UnvalidatedRawValuesNeverIndexOutsideTheTables) {
  // Raw bytes straight from a file: no table lookup may leave its range.
  for (const clsDateTime& d :
       {Raw(2023, 13, 1), Raw(2023, 0, 1), Raw(2023, 255, 40),
        Raw(60000, 6, 1), Raw(0, 1, 1, 99, 99, 65535)}) {
    EXPECT_EQ(d.ToDouble(), 0.0);
    EXPECT_FALSE(Text(d).empty());
  }
  EXPECT_EQ(Raw(2023, 13, 1).DaysInMonth(), 0);
  EXPECT_EQ(Raw(2023, 0, 1).DaysInMonth(), 0);
}

TEST(DateTime, SetRefusesFieldsThatWouldWrapInAByte) {
  clsDateTime d;
  EXPECT_FALSE(d.Set(2020, 257, 1));  // 257 would be month 1 in a byte
  EXPECT_FALSE(d.Set(2020, 1, 257));
  EXPECT_FALSE(d.Set(2020 + 65536, 1, 1));
  EXPECT_FALSE(d.Set(2020, 1, 1, -1));
  EXPECT_TRUE(IsEmpty(d));
}

TEST(DateTime, TextForms) {
  clsDateTime d;
  EXPECT_EQ(Text(d), "");
  EXPECT_EQ(d.ToRaw().GetLength(), 0);
  ASSERT_TRUE(d.Set(2021, 3, 5));
  EXPECT_EQ(Text(d), "05/03/2021");
  ASSERT_TRUE(d.Set(2021, 3, 5, 14, 7, 9000));
  EXPECT_EQ(Text(d), "05/03/2021 14:07:09");
  ASSERT_TRUE(d.Set(2021, 3, 5, 14, 7, 9005));
  EXPECT_EQ(Text(d), "05/03/2021 14:07:09 005");
  ASSERT_TRUE(d.Set(1, 1, 1, 0, 0, 1));
  EXPECT_EQ(Text(d), "01/01/0001 00:00:00 001");
  EXPECT_STREQ(clsString(d).GetBuffer(), "01/01/0001 00:00:00 001");

  ASSERT_TRUE(d.Set(2021, 3, 5, 14, 7, 9005));
  const clsString raw = d.ToRaw();
  ASSERT_EQ(raw.GetLength(), 8);
  const uint8_t kExpected[8] = {0x07, 0xE5, 3, 5, 14, 7, 0x23, 0x2D};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(raw.GetBuffer()[i]), kExpected[i]) << i;
  }
}

TEST(DateTime, ParseAcceptsTheDateFormsAndBareDayNumbers) {
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"25/12/2023", "25/12/2023"},
      {"25-12-23", "25/12/2023"},
      {"25/12/2023 14.30", "25/12/2023 14:30:00"},
      {"25/12/2023 14:30:15 250", "25/12/2023 14:30:15 250"},
      {"25/12", "25/12/2000"},
      {"25/12/0", "25/12/2000"},
      {"25/12/99", "25/12/2099"},
      {"25/12/100", "25/12/0100"},
      {"5/3/21 14:07:09 5", "05/03/2021 14:07:09 005"},
      {"1/1/2020 23:59:59 999", "01/01/2020 23:59:59 999"},
      {"1/1/2020 0:0:1 1500", "01/01/2020 00:00:02 500"},
      {"730484", "01/01/2000"},
      {" 730484", "01/01/2000"},
  };
  for (const auto& c : kCases) {
    clsDateTime d;
    EXPECT_TRUE(d.Parse(clsString(c.text))) << c.text;
    EXPECT_EQ(Text(d), c.expected) << c.text;
  }
}

TEST(DateTime, ParseRefusesInvalidTextAndLeavesTheEmptyDate) {
  for (const char* text :
       {"", "2023-12-25", "31/02/2023", "29/02/1900", "257/1/2020",
        "1/257/2020", "1/1/2020 24:00", "1/1/2020 0:60", "1/1/2020 0:0:60",
        "1/1/2020 0:0:0 60000", "1/1/99999999999", "99999999999",
        "-5", "364", "abc", "0/0/0"}) {
    clsDateTime d;
    ASSERT_TRUE(d.Set(2020, 5, 5));
    EXPECT_FALSE(d.Parse(clsString(text))) << text;
    EXPECT_TRUE(IsEmpty(d)) << text;
  }
}

TEST(DateTime, ToDoubleAddsTheTimeAsAFractionOfTheDay) {
  clsDateTime d;
  ASSERT_TRUE(d.Set(2000, 1, 1, 12));
  EXPECT_EQ(d.ToDouble(), 730484.5);
  ASSERT_TRUE(d.Set(2000, 1, 1, 6, 0, 0));
  EXPECT_EQ(d.ToDouble(), 730484.25);
  EXPECT_EQ(clsDateTime().ToDouble(), 0.0);
}

TEST(DateTime, FromDoubleGivesTheEmptyDateForNoValidDay) {
  const double kBad[] = {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         -1.5, 0.0, 364.5, kLastDay + 1.0, 1e300,
                         4294967296.0 + 730484.0};
  for (double x : kBad) {
    clsDateTime d(730484.5);
    d = x;
    EXPECT_TRUE(IsEmpty(d)) << x;
  }
  EXPECT_EQ(Text(clsDateTime(365.0)), "01/01/0001");
  EXPECT_EQ(Text(clsDateTime(364.9999999999)), "01/01/0001");
}

TEST(DateTime, FromDoubleRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
  EXPECT_EQ(Text(clsDateTime(730484.0 + 0.4 / 86400000.0)), "01/01/2000");
  EXPECT_EQ(Text(clsDateTime(730484.0 + 0.6 / 86400000.0)),
            "01/01/2000 00:00:00 001");
  // Within half a millisecond of midnight: the next day at 00:00.
  EXPECT_EQ(Text(clsDateTime(730484.9999999999)), "02/01/2000");
  EXPECT_EQ(Text(clsDateTime(730484.0 + 86399999.0 / 86400000.0)),
            "01/01/2000 23:59:59 999");
  // Past the last day there is no next one.
  EXPECT_TRUE(IsEmpty(clsDateTime(kLastDay + 0.9999999999)));
}

// Every millisecond of a day survives ToDouble and back.  31/12/9999 has
// the largest day number, so the least room for the fraction in a double;
// a truncating conversion loses about half of these.  Another day is
// sampled.
// Every millisecond of the last day, and of an ordinary day in steps of
// 13 ms, in four quarters of the day that run apart.
class DateTimeQuarterTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(DateTimeQuarterTest, EveryMillisecondOfADayRoundTripsThroughDouble) {
  constexpr int32_t kQuarter = 86400000 / 4;
  const int32_t from = GetParam() * kQuarter;
  for (const auto& [days, step] : {std::pair{kLastDay, 1}, {730484, 13}}) {
    clsDateTime day;
    ASSERT_TRUE(day.SetDays(days));
    int32_t failures = 0;
    for (int32_t ms = from; ms < from + kQuarter; ms += step) {
      clsDateTime d;
      d.Set(day.GetYear(), day.GetMonth(), day.GetDay(), ms / 3600000,
            ms / 60000 % 60, ms % 60000);
      const clsDateTime back(d.ToDouble());
      if (std::memcmp(back.GetBytes(), d.GetBytes(), 8) != 0 &&
          ++failures <= 3) {
        ADD_FAILURE() << days << " " << ms << " gives " << Text(back);
      }
    }
    EXPECT_EQ(failures, 0) << days;
  }
}

INSTANTIATE_TEST_SUITE_P(Quarters, DateTimeQuarterTest, ::testing::Range(0, 4));

}  // namespace
}  // namespace dovrbase
