#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chart {

/// A date as a count of days: day 0 is 30.12.1899, whole numbers are midnights
/// and one day is exactly 1.0.
using DayNumber = double;

/// A date of the proleptic Gregorian calendar.
struct CivilDate {
  int year;   // [1, 9999]; 10000 only as NextDate of 31.12.9999
  int month;  // [1, 12]
  int day;    // [1, DaysInMonth(year, month)]

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

/// The first and last day a date text can name: 01.01.0001 and 31.12.9999.
inline constexpr DayNumber kFirstDayNumber = -693593;
inline constexpr DayNumber kLastDayNumber = 2958465;

/// Leap years are those divisible by 4, except centuries not divisible by 400.
constexpr bool IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

/// The number of days of a month, 29 for February of a leap year.
constexpr int DaysInMonth(int year, int month) noexcept {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

/// Whether year, month and day form a real date between 01.01.0001 and 31.12.9999.
constexpr bool IsValidDate(int year, int month, int day) noexcept {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

/// Day 0, 30.12.1899, counted from 01.01.0001 as day 1.
inline constexpr long kOriginOrdinal = 693594;

/// The day number of a valid date.
constexpr DayNumber DayNumberFromDate(const CivilDate& date) noexcept {
  constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const long y = date.year - 1;  // [0, 9998]
  const long dayOfYear =
      kDaysBefore[date.month - 1] + date.day + (date.month > 2 && IsLeapYear(date.year) ? 1 : 0);  // [1, 366]
  return static_cast<DayNumber>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - kOriginOrdinal);
}

/// The day after a date; the day after 31.12.9999 is 01.01.10000.
constexpr CivilDate NextDate(const CivilDate& date) noexcept {
  if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
  return date.month < 12 ? CivilDate{date.year, date.month + 1, 1} : CivilDate{date.year + 1, 1, 1};
}

/// The date of a whole day number in [kFirstDayNumber, kLastDayNumber].
CivilDate DateFromDayNumber(DayNumber day) noexcept;

/// The length of a date text dd.mm.yyyy.
inline constexpr std::size_t kDateTextLength = 10;

/// Writes the kDateTextLength characters dd.mm.yyyy of a date to `out`.
void WriteDateText(const CivilDate& date, char* out) noexcept;

/// The date text dd.mm.yyyy of a whole day number in [kFirstDayNumber, kLastDayNumber].
std::string FormatDateText(DayNumber day);

/// Parses a date text, day first, with "." between day, month and year.
/// A missing year is `currentYear`; a year of one or two digits lies in the
/// hundred years that start 50 years before `currentYear`.
/// Throws ConversionError "'<text>' is not a valid date".
DayNumber ParseDateText(std::string_view text, int currentYear);

/// ParseDateText with the year of Today().
DayNumber ParseDateText(std::string_view text);

/// The machine's local calendar date.
DayNumber Today();

}  // namespace chart
