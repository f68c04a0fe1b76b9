#include "critical.h"

namespace {

// Days from the moment of birth to 00:00 on the first of the target month.
double StartTime(const Date& birth, const Time& birthtime, const Date& first) {
  return dateoffset(birth, first) - (birthtime.hour + birthtime.minute / 60.0) / 24.0;
}

// Time from 00:00 on the first of the month to the cycle's first critical moment at or
// after that instant, in [0, step).
double FirstMoment(double t0, double step) {
  const auto q = static_cast<int64_t>(t0 / step);
  double x = step * static_cast<double>(q) - t0;
  while (x < 0.0) x += step;
  return x;
}

// Counts, two bits a day (bits 2d and 2d + 1 for day d + 1), the cycle's critical points
// in the month. Its moments are the first one plus the step, added once per moment in
// turn; a cycle reaches at most one a day, as every step is over five days.
constexpr std::array<uint64_t, 31> kOneOnDay = []() {
  std::array<uint64_t, 31> one{};
  for (std::size_t day = 0; day < one.size(); ++day) one[day] = uint64_t{1} << (2 * day);
  return one;
}();

uint64_t AddCycle(uint64_t counts, double t0, double step, int ndays) {
  for (double x = FirstMoment(t0, step); x < ndays; x += step) {
    counts += kOneOnDay[static_cast<unsigned>(static_cast<int>(x))];
  }
  return counts;
}

}  // namespace

DayStrengths CriticalDayStrengths(int16_t month, int16_t year, const Date& birth,
                                  const Time& birthtime) {
  const Date first{year, 1, static_cast<int8_t>(month)};
  const double t0 = StartTime(birth, birthtime, first);
  // The length of the month equals the offset to the first of the next one; asking the
  // calendar directly keeps December 32767 free of a year 32768.
  const int ndays = getdaysinmonth(year, month);
  DayStrengths strengths = 0;
  for (const double step : CycleStep) strengths = AddCycle(strengths, t0, step, ndays);
  return strengths;
}

int16_t ListCriticalDays(DayStrengths strengths, int16_t month, int16_t year,
                         std::span<Date, DatesCapacity> dates,
                         std::span<int16_t, DatesCapacity> counts) {
  std::size_t n = 0;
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
