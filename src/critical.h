// The critical-day calculation: the days of a month on which one, two or all three
// cycles counted from the moment of birth reach a critical point.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "date.h"

/// Days between two successive critical moments of each cycle, in the ratio 5 : 6 : 7.
inline constexpr std::array<double, 3> CycleStep = {5.922109291666667, 7.10653115,
                                                    8.290953008333334};

/// Entries the caller's result arrays hold. A month yields 8 to 14 critical days.
inline constexpr std::size_t DatesCapacity = 40;

/// Finds the critical days of the target month for a person born on `birth` at
/// `birthtime` (a valid moment before the target year): `dates` in increasing order, with
/// `counts` the number of cycles (1 to 3) that reach a critical point on each; `count`
/// receives the number of entries.
void CulcCriticDates(int16_t month, int16_t year, const Date& birth, const Time& birthtime,
                     std::span<Date, DatesCapacity> dates, std::span<int16_t, DatesCapacity> counts,
                     int16_t& count);
