// The critical-day calculation: the days of a month on which one, two or all three
// cycles counted from the moment of birth reach a critical point.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "date.h"

/// Days between two successive critical moments of each cycle, in the ratio 5 : 6 : 7.
inline constexpr std::array<double, 3> CycleStep = {5.922109291666667, 7.10653115,
                                                    8.290953008333334};

/// Entries the caller's result arrays hold. A month yields 8 to 14 critical days.
inline constexpr std::size_t DatesCapacity = 40;

/// The critical days of a month, two bits a day: bits 2(d - 1) and 2(d - 1) + 1 hold the
/// number of cycles (0 to 3) that reach a critical point on day d.
using DayStrengths = uint64_t;

/// The days' strengths of the target month for a person born on `birth` at `birthtime` (a
/// valid moment before the target year).
DayStrengths CriticalDayStrengths(int16_t month, int16_t year, const Date& birth,
                                  const Time& birthtime);

/// The first bit of each critical day's two.
constexpr uint64_t CriticalDayBits(DayStrengths strengths) {
  constexpr uint64_t kFirstBits = 0x5555555555555555;
  return (strengths | strengths >> 1) & kFirstBits;
}

/// Calls f(day, strength) for each critical day, in increasing order.
template <typename F>
void ForEachCriticalDay(DayStrengths strengths, F f) {
  for (uint64_t left = CriticalDayBits(strengths); left != 0; left &= left - 1) {
    const int bit = std::countr_zero(left);
    f(bit / 2 + 1, static_cast<int>(strengths >> bit & 3));
  }
}

/// Lists the critical days of `strengths`, days of `month` of `year`, as CulcCriticDates
/// gives them; returns their number.
int16_t ListCriticalDays(DayStrengths strengths, int16_t month, int16_t year,
                         std::span<Date, DatesCapacity> dates,
                         std::span<int16_t, DatesCapacity> counts);

/// Finds the critical days of the target month for a person born on `birth` at
/// `birthtime` (a valid moment before the target year): `dates` in increasing order, with
/// `counts` the number of cycles (1 to 3) that reach a critical point on each; `count`
/// receives the number of entries.
void CulcCriticDates(int16_t month, int16_t year, const Date& birth, const Time& birthtime,
                     std::span<Date, DatesCapacity> dates, std::span<int16_t, DatesCapacity> counts,
                     int16_t& count);
