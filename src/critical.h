// The critical-day calculation: the days of a month on which one, two or all three
// cycles counted from the moment of birth reach a critical point.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "date.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// Days between two successive critical moments of each cycle, in the ratio 5 : 6 : 7.
inline constexpr std::array<double, 3> CycleStep = {5.922109291666667, 7.10653115,
                                                    8.290953008333334};

/// Entries the caller's result arrays hold. A month yields 8 to 14 critical days.
inline constexpr std::size_t DatesCapacity = 40;

/// The critical days of a month, two bits a day: bits 2(d - 1) and 2(d - 1) + 1 hold the
/// number of cycles (0 to 3) that reach a critical point on day d.
using DayStrengths = uint64_t;

namespace critical_detail {

// The part of its day that each time of day (hour * 60 + minute) has gone, as the
// calculation has always reckoned it: (hour + minute / 60.0) / 24.0, taken from a table,
// as its two divisions in a row held up every record.
inline constexpr std::array<double, 24 * 60> kDayFraction = []() {
  std::array<double, 24 * 60> fraction{};
  for (int hour = 0; hour < 24; ++hour) {
    for (int minute = 0; minute < 60; ++minute) {
      fraction[static_cast<std::size_t>(hour * 60 + minute)] = (hour + minute / 60.0) / 24.0;
    }
  }
  return fraction;
}();

// Days from the moment of birth to 00:00 on the first of the target month.
inline double StartTime(const Date& birth, const Time& birthtime, const Date& first) {
  return dateoffset(birth, first) -
         kDayFraction[static_cast<std::size_t>(birthtime.hour * 60 + birthtime.minute)];
}

// Time from 00:00 on the first of the month to the cycle's first critical moment at or
// after that instant, in [0, step).
inline double FirstMoment(double t0, double step) {
  const auto q = static_cast<int64_t>(t0 / step);
  double x = step * static_cast<double>(q) - t0;
  while (x < 0.0) x += step;
  return x;
}

// The most critical moments of each cycle in a month: the first is less than a step
// after the month starts, and 31 days hold no more steps than these.
inline constexpr std::array<int, 3> kMostMoments = {6, 5, 4};

// One critical point on day index d (bits 2d and 2d + 1 for day d + 1); the indexes past
// the longest month are there for moments past the month's end, dropped afterwards.
inline constexpr std::array<uint64_t, 40> kOneOnDay = []() {
  std::array<uint64_t, 40> one{};
  for (std::size_t day = 0; day < 32; ++day) one[day] = uint64_t{1} << (2 * day);
  return one;
}();

// Adds, two bits a day, the cycle's critical points from the month's start on. Its moments
// are the first one plus the step, added once per moment in turn; a cycle reaches at most
// one a day, as every step is over five days. Always its most moments: a loop that ended
// at the month's end would end at a branch that no predictor foresees.
template <int Moments>
uint64_t AddCycle(uint64_t counts, double first, double step) {
  double x = first;
  for (int i = 0; i < Moments; ++i, x += step) {
    // Truncated to 64 bits, as an index is: a 32-bit one would be widened each moment.
    counts += kOneOnDay[static_cast<std::size_t>(static_cast<int64_t>(x))];
  }
  return counts;
}

// The two bits of each day of the month, to drop the moments counted past its end (a
// day's count is at most 3, so they never reach the month's days). The length is the
// calendar's, not the offset to the next month's first, which after December 32767 is
// in a year 32768.
inline uint64_t DaysOfMonth(int16_t year, int16_t month) {
  return (uint64_t{1} << (2 * getdaysinmonth(year, month))) - 1;
}

}  // namespace critical_detail

/// The days' strengths of the target month for a person born on `birth` at `birthtime` (a
/// valid moment before the target year). Inline: it is on the per-record path.
inline DayStrengths CriticalDayStrengths(int16_t month, int16_t year, const Date& birth,
                                         const Time& birthtime) {
  using namespace critical_detail;
  const double t0 = StartTime(birth, birthtime, {year, 1, static_cast<int8_t>(month)});
  // The first moments before any count, so that their divisions overlap.
  const double firsts[] = {FirstMoment(t0, CycleStep[0]), FirstMoment(t0, CycleStep[1]),
                           FirstMoment(t0, CycleStep[2])};
  DayStrengths strengths = AddCycle<kMostMoments[0]>(0, firsts[0], CycleStep[0]);
  strengths = AddCycle<kMostMoments[1]>(strengths, firsts[1], CycleStep[1]);
  strengths = AddCycle<kMostMoments[2]>(strengths, firsts[2], CycleStep[2]);
  return strengths & DaysOfMonth(year, month);
}

/// CriticalDayStrengths of a job or block: anything with `month`, `year`, `birth` and
/// `birthtime`.
template <typename Job>
DayStrengths CriticalDayStrengthsOf(const Job& job) {
  return CriticalDayStrengths(job.month, job.year, job.birth, job.birthtime);
}

#if defined(__SSE2__)
namespace critical_detail {

// One cycle of two people at once, a person a lane: each lane takes the operations of
// FirstMoment and AddCycle in their order, so its moments are the same to the bit. The
// whole steps to a month's start fit 32 bits (years up to 32767 are some 12,000,000 days).
template <int Moments>
void AddCycleOfTwo(uint64_t& a, uint64_t& b, __m128d t0, double one_step) {
  const __m128d step = _mm_set1_pd(one_step);
  const __m128i q = _mm_cvttpd_epi32(_mm_div_pd(t0, step));
  __m128d x = _mm_sub_pd(_mm_mul_pd(step, _mm_cvtepi32_pd(q)), t0);
  // while (x < 0.0) x += step, in the lanes that are below 0.
  for (__m128d below; _mm_movemask_pd(below = _mm_cmplt_pd(x, _mm_setzero_pd())) != 0;) {
    x = _mm_or_pd(_mm_and_pd(below, _mm_add_pd(x, step)), _mm_andnot_pd(below, x));
  }
  for (int i = 0; i < Moments; ++i, x = _mm_add_pd(x, step)) {
    const auto days = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_cvttpd_epi32(x)));
    a += kOneOnDay[days & 0xFFFFFFFF];
    b += kOneOnDay[days >> 32];
  }
}

}  // namespace critical_detail
#endif

/// CriticalDayStrengths of two people (each with `month`, `year`, `birth` and `birthtime`),
/// worked out side by side: one chain of divisions and conversions for both.
template <typename Job>
std::array<DayStrengths, 2> CriticalDayStrengthsOfTwo(const Job& a, const Job& b) {
#if defined(__SSE2__)
  using namespace critical_detail;
  const auto start = [](const Job& job) {
    return StartTime(job.birth, job.birthtime, {job.year, 1, static_cast<int8_t>(job.month)});
  };
  const __m128d t0 = _mm_set_pd(start(b), start(a));
  uint64_t sa = 0, sb = 0;
  AddCycleOfTwo<kMostMoments[0]>(sa, sb, t0, CycleStep[0]);
  AddCycleOfTwo<kMostMoments[1]>(sa, sb, t0, CycleStep[1]);
  AddCycleOfTwo<kMostMoments[2]>(sa, sb, t0, CycleStep[2]);
  return {sa & DaysOfMonth(a.year, a.month), sb & DaysOfMonth(b.year, b.month)};
#else
  return {CriticalDayStrengthsOf(a), CriticalDayStrengthsOf(b)};
#endif
}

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
