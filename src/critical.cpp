#include "critical.h"

#include <algorithm>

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

}  // namespace

void CulcCriticDates(int16_t month, int16_t year, const Date& birth, const Time& birthtime,
                     std::span<Date, DatesCapacity> dates, std::span<int16_t, DatesCapacity> counts,
                     int16_t& count) {
  const Date first{year, 1, static_cast<int8_t>(month)};
  const double t0 = StartTime(birth, birthtime, first);
  // The length of the month equals the offset to the first of the next one; asking the
  // calendar directly keeps December 32767 free of a year 32768.
  const int ndays = getdaysinmonth(year, month);

  std::array<double, 3> x{};
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = FirstMoment(t0, CycleStep[i]);

  int16_t n = 0;
  for (int m = 0; m < ndays;) {
    std::array<int, 3> d{};
    for (std::size_t i = 0; i < x.size(); ++i) d[i] = static_cast<int>(x[i]);
    m = *std::min_element(d.begin(), d.end());
    int16_t c = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (d[i] != m) continue;
      ++c;
      x[i] += CycleStep[i];
    }
    if (m < ndays) {
      const auto at = static_cast<std::size_t>(n);
      // m days after the first of the month, within the month.
      dates[at] = {year, static_cast<int8_t>(m + 1), first.month};
      counts[at] = c;
      ++n;
    }
  }
  count = n;
}
