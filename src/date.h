// Calendar arithmetic: dates and times of day, the Gregorian leap rule, month lengths,
// validation, short text forms and day offsets between dates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/// A calendar date. The batch run stores the full year (1970, not 70).
struct Date {
  int16_t year;
  int8_t day;    // 1..31
  int8_t month;  // 1 = January .. 12 = December
};

/// The order of a date's day, month and year where the text does not say it (a roster's
/// "3/12/1960").
enum class DateOrder { kDayMonthYear, kMonthDayYear, kYearMonthDay };

/// A month of a year: the month that a block is about.
struct TargetMonth {
  int16_t year;
  int16_t month;  // 1..12
};

/// A time of day.
struct Time {
  uint8_t minute;  // 0..59
  uint8_t hour;    // 0..23
  uint8_t unused;  // kept for the record's layout; nothing sets or reads it
  uint8_t second;  // only asctotime sets it, nothing checks it
};

/// Day counts of the months of a common year; index 0 is unused.
inline constexpr std::array<int8_t, 13> MonthDays = {0,  31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};

/// Month names of one text set, indexed by month - 1.
using MonthNameList = std::array<std::string_view, 12>;

/// A short text of a date or time, returned by value so that no call overwrites another's.
struct ShortText {
  std::array<char, 12> chars;  // "-31--12--99" is the longest, for any field values
  std::size_t size;
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

/// True when the year is a leap year of the Gregorian calendar (year 0 is leap).
constexpr bool isyearleap(int16_t year) {
  return (year % 100 == 0 && year % 400 == 0) || (year % 100 != 0 && year % 4 == 0);
}

/// Days of the month; the month must be 1..12.
constexpr int getdaysinmonth(int16_t year, int month) {
  return MonthDays[static_cast<std::size_t>(month)] + (month == 2 ? isyearleap(year) : 0);
}

namespace date_detail {
// Days from 1 March to the first of each month. At namespace scope, so that a call does
// not build the table on its stack.
inline constexpr std::array<int16_t, 13> kFromMarch = {0,   306, 337, 0,   31,  61, 92,
                                                       122, 153, 184, 214, 245, 275};
}  // namespace date_detail

/// Days from 1 January 1970 to the date, for any valid date: years counted from March as in
/// Howard Hinnant's days_from_civil, the leap days counted directly (years from 0 on).
constexpr int32_t DayNumber(const Date& date) {
  using date_detail::kFromMarch;
  // Years counted from March, one cycle of 400 years on, so that none is negative.
  constexpr uint32_t kCycle = 400, kCycleDays = 146097;
  const auto y = static_cast<uint32_t>(date.year + static_cast<int>(kCycle) - (date.month <= 2));
  const uint32_t centuries = y / 100;
  const auto doy = static_cast<uint32_t>(kFromMarch[static_cast<std::size_t>(date.month)] +
                                         date.day - 1);  // [0, 365]
  // The leap days: every fourth year (y * 1461 / 4 is y * 365 + y / 4), less the
  // centuries, plus every fourth century.
  const uint32_t days = y * 1461 / 4 - centuries + centuries / 4 + doy;
  return static_cast<int32_t>(days) - static_cast<int32_t>(kCycleDays) - 719468;
}

/// True when the date is valid: year 0 or later, month 1..12, day within the month.
constexpr bool verifydate(const Date& d) {
  if (d.year < 0 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  return d.day <= getdaysinmonth(d.year, d.month);
}

/// True when hour < 24 and minute < 60; the other fields are not looked at.
constexpr bool verifytime(const Time& t) { return t.hour < 24 && t.minute < 60; }

/// The month's name in the given text set; the month must be 1..12.
std::string_view monthname(const MonthNameList& MonthNames, int month);

/// Reads "D-M-Y" into d (a day or month of 0 or less is not stored, the year is stored
/// modulo 100) and answers verifydate(d). The text ends at its end or at a NUL.
bool asctodate(std::string_view text, Date& d);

/// Reads "H:M" or "H:M:S" into t (a negative hour or minute is not stored) and answers
/// verifytime(t). The text ends at its end or at a NUL.
bool asctotime(std::string_view text, Time& t);

/// "D-M-Y" of the date with a two-digit year, e.g. "7-5-96".
ShortText datetoasc(const Date& d);

/// "H:M" of the time, without zero padding, e.g. "9:5".
ShortText timetoasc(const Time& t);

/// Days from `from` to `to`: positive when `to` is later. Exact for any two valid dates.
constexpr int32_t dateoffset(const Date& from, const Date& to) {
  return DayNumber(to) - DayNumber(from);
}

/// Stores in `to` the date n days after `from` (before it when n < 0) and returns `to`.
/// The result must lie in years 0..32767.
Date& offsettodate(const Date& from, int32_t n, Date& to);
