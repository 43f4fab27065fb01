#include "dovrbase/datetime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dovrbase/string.h"

namespace dovrbase {

namespace {

constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;

constexpr bool LeapYear(int32_t year) {
  return year != 0 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days before each month, in a common and in a leap year.
constexpr int32_t kDaysBefore[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr int32_t kMonthLength[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

constexpr std::array<int32_t, kYearCount> BuildYearStarts() {
  std::array<int32_t, kYearCount> starts{};
  for (int32_t y = 0; y + 1 < kYearCount; ++y) {
    starts[y + 1] = starts[y] + (LeapYear(y) ? 366 : 365);
  }
  return starts;
}

// The C runtime's text-to-integer (blanks, sign, digits), saturating at the
// ends of the 32-bit range instead of overflowing.
int32_t ReadInt(const clsString& text) {
  const long long v = std::strtoll(text.CharAt(0), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Built by the compiler: constant before any thread runs and never written,
// so it needs neither a fill flag nor a lock.
constexpr std::array<int32_t, kYearCount> gYearStarts = BuildYearStarts();

namespace {

// The first day number after 31/12/9999.
constexpr int32_t kDayLimit = gYearStarts[kYearCount - 1] + 365;

}  // namespace

bool clsDateTime::IsLeapYear(int32_t year) { return LeapYear(year); }

void clsDateTime::Clear() { std::memset(bytes_, 0, sizeof bytes_); }

void clsDateTime::SetRaw(const uint8_t* bytes) {
  std::memcpy(bytes_, bytes, sizeof bytes_);
}

int32_t clsDateTime::DaysInMonth() const {
  const int32_t month = GetMonth();
  if (month < 1 || month > 12) return 0;
  return kMonthLength[IsLeap()][month - 1];
}

bool clsDateTime::HasValidFields() const {
  const int32_t year = GetYear();
  const int32_t month = GetMonth();
  return year >= 1 && year < kYearCount && month >= 1 && month <= 12 &&
         GetDay() >= 1 && GetDay() <= DaysInMonth() && GetHour() < 24 &&
         GetMinute() < 60 && GetMilliseconds() < kMsPerMinute;
}

bool clsDateTime::IsValid() {
  if (HasValidFields()) return true;
  Clear();
  return false;
}

bool clsDateTime::Set(int32_t year, int32_t month, int32_t day, int32_t hour,
                      int32_t minute, int32_t milliseconds) {
  Clear();
  // Range-checked before they are narrowed to bytes, so that no
  // out-of-range number wraps into a valid-looking field.
  if (year < 1 || year >= kYearCount || month < 1 || month > 12 || day < 1 ||
      day > kMonthLength[LeapYear(year)][month - 1] || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || milliseconds < 0 ||
      milliseconds >= kMsPerMinute) {
    return false;
  }
  bytes_[0] = static_cast<uint8_t>(year >> 8);
  bytes_[1] = static_cast<uint8_t>(year);
  bytes_[2] = static_cast<uint8_t>(month);
  bytes_[3] = static_cast<uint8_t>(day);
  bytes_[4] = static_cast<uint8_t>(hour);
  bytes_[5] = static_cast<uint8_t>(minute);
  bytes_[6] = static_cast<uint8_t>(milliseconds >> 8);
  bytes_[7] = static_cast<uint8_t>(milliseconds);
  return true;
}

bool clsDateTime::SetDays(int32_t days) {
  Clear();
  if (days < 0) return false;
  // The last year starting at or before the day, then the last month.
  const int32_t year = static_cast<int32_t>(
      std::upper_bound(gYearStarts.begin(), gYearStarts.end(), days) -
      gYearStarts.begin() - 1);
  const int32_t rest = days - gYearStarts[year];
  const int32_t* before = kDaysBefore[LeapYear(year)];
  const int32_t month =
      static_cast<int32_t>(std::upper_bound(before, before + 12, rest) - before);
  return Set(year, month, rest - before[month - 1] + 1);
}

clsDateTime& clsDateTime::operator=(double days) {
  Clear();
  // Also refuses NaN, and keeps the cast below within the int32 range.
  if (!(days >= 0 && days < kDayLimit)) return *this;
  int32_t whole = static_cast<int32_t>(days);
  // The fraction is exact (x minus its integer part); rounding it to the
  // nearest millisecond undoes the error of ToDouble's division, and a
  // fraction that rounds to a whole day carries into the next one.
  int64_t ms = std::llround((days - whole) * static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {
    ++whole;
    ms -= kMsPerDay;
  }
  if (!SetDays(whole)) return *this;
  Set(GetYear(), GetMonth(), GetDay(), static_cast<int32_t>(ms / kMsPerHour),
      static_cast<int32_t>(ms / kMsPerMinute % 60),
      static_cast<int32_t>(ms % kMsPerMinute));
  return *this;
}

double clsDateTime::ToDouble() const {
  if (!HasValidFields()) return 0.0;
  const int32_t days = gYearStarts[GetYear()] +
                       kDaysBefore[IsLeap()][GetMonth() - 1] + GetDay() - 1;
  const int64_t ms =
      GetHour() * kMsPerHour + GetMinute() * kMsPerMinute + GetMilliseconds();
  return days + static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

bool clsDateTime::Parse(const clsString& text) {
  Clear();
  if (text.GetLength() < 1) return false;
  clsString copy(text);
  for (int32_t i = 0; i < copy.GetLength(); ++i) {
    char* c = copy.CharAt(i);
    if (*c == '-') {
      *c = '/';
    } else if (*c == '.') {
      *c = ':';
    }
  }
  int32_t position = 0;
  const int32_t day = ReadInt(copy.GetToken('/', position, false, false));
  if (position == -1) return SetDays(day);  // a bare day number
  const int32_t month = ReadInt(copy.GetToken('/', position, false, false));
  int32_t year = ReadInt(copy.GetToken(' ', position, false, false));
  if (year < 100) year += 2000;
  const int32_t hour = ReadInt(copy.GetToken(':', position, false, false));
  const int32_t minute = ReadInt(copy.GetToken(':', position, false, false));
  const int64_t seconds = ReadInt(copy.GetToken(' ', position, false, false));
  const int64_t ms = ReadInt(copy.GetToken(' ', position, false, false));
  const int64_t total = seconds * 1000 + ms;
  if (total < 0 || total >= kMsPerMinute) return false;
  return Set(year, month, day, hour, minute, static_cast<int32_t>(total));
}

clsString clsDateTime::ToString() const {
  if (GetDay() == 0) return clsString();
  char text[64];
  int length = std::snprintf(text, sizeof text, "%02d/%02d/%04d", GetDay(),
                             GetMonth(), GetYear());
  const int32_t ms = GetMilliseconds();
  if (GetHour() != 0 || GetMinute() != 0 || ms != 0) {
    length += std::snprintf(text + length, sizeof text - length,
                            " %02d:%02d:%02d", GetHour(), GetMinute(),
                            ms / 1000);
    if (ms % 1000 != 0) {
      std::snprintf(text + length, sizeof text - length, " %03d", ms % 1000);
    }
  }
  return clsString(text);
}

clsString clsDateTime::ToRaw() const {
  clsString raw;
  if (GetDay() != 0) raw.SetRaw8(bytes_);
  return raw;
}

clsString::clsString(const clsDateTime& value) : clsString() {
  *this = value.ToString();
}

}  // namespace dovrbase
