/*
 * Unpacks a month's two-bit day strengths into parallel arrays of dates and counts.
 */
#include "critical.h"

int16_t ListCriticalDays(DayStrengths strengths, int16_t month, int16_t year,
                         std::span<Date, DatesCapacity> dates,
                         std::span<int16_t, DatesCapacity> counts) {
  std::size_t n = 0;
  // Strengths 0b1001 give day 1 with 1 and day 2 with 2. The index needs no check: 64 bits hold 32
  // days at most, under DatesCapacity.
  ForEachCriticalDay(strengths, [&](int day, int strength) {
    dates[n] = {year, static_cast<int8_t>(day), static_cast<int8_t>(month)};
    counts[n] = static_cast<int16_t>(strength);
    ++n;
  });
  return static_cast<int16_t>(n);
}

void CulcCriticDates(int16_t month, int16_t year, const Date& birth, const Time& birthtime,
                     std::span<Date, DatesCapacity> dates, std::span<int16_t, DatesCapacity> counts,
                     int16_t& count) {
  count = ListCriticalDays(CriticalDayStrengths(month, year, birth, birthtime), month, year, dates,
                           counts);
}
