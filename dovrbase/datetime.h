// clsDateTime is a date and time of day packed in 8 bytes, which are also
// its raw form (ToRaw) and sort chronologically as unsigned bytes:
//
//   byte 0-1  year, high byte first       1 to 9999
//   byte 2    month                       1 to 12
//   byte 3    day                         1 to the length of the month
//   byte 4    hour                        0 to 23
//   byte 5    minute                      0 to 59
//   byte 6-7  milliseconds in the minute, 0 to 59999, high byte first
//
// All zero bytes are the empty date; a day of 0 marks it.  Day numbers count
// days from 1 January of year 0 in the proleptic Gregorian calendar, where
// year 0 is not a leap year.  Every setter leaves either a valid value or
// the empty date; only SetRaw takes bytes as they stand, and IsValid then
// decides.  Nothing reads a table with an out-of-range field: such a value
// has the empty date's number, 0.0.
//
// A plain value with no shared state: any thread may use its own copies.
// gYearStarts is constant data, built at compile time.

#ifndef DOVRBASE_DATETIME_H_
#define DOVRBASE_DATETIME_H_

#include <array>
#include <cstdint>

namespace dovrbase {

class clsString;

// Day number of 1 January of each year 0 to 9999.
inline constexpr int32_t kYearCount = 10000;
extern const std::array<int32_t, kYearCount> gYearStarts;

class clsDateTime {
 public:
  // The empty date.
  clsDateTime() : bytes_{} {}
  // The date of day number `days` with the fraction as the time of day,
  // rounded to the millisecond; the empty date when that is no valid date
  // (NaN, infinities, days below 366 or beyond 31/12/9999).
  explicit clsDateTime(double days) : bytes_{} { *this = days; }
  clsDateTime& operator=(double days);

  // The day number plus the time as a fraction of the day; 0.0 for the
  // empty date and for any value that is not a valid date.
  double ToDouble() const;

  // True when every field lies in its range; otherwise the value becomes
  // the empty date and the result is false.
  bool IsValid();

  // Sets the date of a day number with the time 0:00; false (and the empty
  // date) when it is no valid date.
  bool SetDays(int32_t days);

  // Sets the fields when together they form a valid date; otherwise the
  // value becomes the empty date.  Returns the validity.
  bool Set(int32_t year, int32_t month, int32_t day, int32_t hour = 0,
           int32_t minute = 0, int32_t milliseconds = 0);

  // Reads «d/m/y h:m:s ms» ('-' may stand for '/', '.' for ':'; a year
  // below 100 counts from 2000; trailing parts may be missing) or a bare
  // day number.  False, and the empty date, when it is no valid date.
  bool Parse(const clsString& text);

  // «dd/mm/yyyy», then « hh:mm:ss» when a time is set and « mmm» when the
  // milliseconds are not a whole second; empty for the empty date.
  clsString ToString() const;
  // The 8 bytes, or the empty text for the empty date.
  clsString ToRaw() const;

  // Copies 8 raw bytes as they stand, without validation.
  void SetRaw(const uint8_t* bytes);
  const uint8_t* GetBytes() const { return bytes_; }

  int32_t GetYear() const { return bytes_[0] << 8 | bytes_[1]; }
  int32_t GetMonth() const { return bytes_[2]; }
  int32_t GetDay() const { return bytes_[3]; }
  int32_t GetHour() const { return bytes_[4]; }
  int32_t GetMinute() const { return bytes_[5]; }
  int32_t GetMilliseconds() const { return bytes_[6] << 8 | bytes_[7]; }

  static bool IsLeapYear(int32_t year);
  bool IsLeap() const { return IsLeapYear(GetYear()); }
  // The length of the value's month, 0 for a month outside 1 to 12.
  int32_t DaysInMonth() const;

 private:
  bool HasValidFields() const;
  void Clear();

  uint8_t bytes_[8];
};

}  // namespace dovrbase

#endif  // DOVRBASE_DATETIME_H_
