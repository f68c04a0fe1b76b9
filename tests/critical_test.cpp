/*
 * Tests the calculation of the days in a month on which one or more of three cycles, counted from
 * a birth moment, reach a multiple of their step. Calculate turns the output arrays of
 * CulcCriticDates into a Result, which is held against fixed examples and against
 * BruteForceStrengths, a slower count that shares only CycleStep and the date helpers. The
 * calculation for two people is then held against the one for a single person. The random tests
 * use fixed seeds, so a failing run can be repeated.
 */
#include "critical.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The two lists run in parallel: strengths[i] is the number of critical moments on days[i].
struct Result {
  std::vector<int> days;
  std::vector<int> strengths;
};

Result Calculate(int month, int year, Date birth, Time birthtime) {
  std::array<Date, DatesCapacity> dates{};
  std::array<int16_t, DatesCapacity> counts{};
  // If the call left count unset, -1 would keep the loop from running and the Result would be
  // empty.
  int16_t count = -1;
  CulcCriticDates(static_cast<int16_t>(month), static_cast<int16_t>(year), birth, birthtime, dates,
                  counts, count);
  Result r;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Month and year are checked here because Result keeps only the day.
    EXPECT_EQ(dates[at].month, month);
    EXPECT_EQ(dates[at].year, year);
    r.days.push_back(dates[at].day);
    r.strengths.push_back(counts[at]);
  }
  return r;
}

// Takes day, month, year as a date is spoken, while Date is initialised as year, day, month.
constexpr Date D(int day, int month, int year) {
  return {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
}
// Time is initialised with the minute before the hour, so the arguments change places here too.
constexpr Time T(int hour, int minute) {
  return {static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), 0, 0};
}

// Comparing bit patterns makes a change in even the last bit of a step fail.
TEST(CriticalDays, StepsAreBitExact) {
  EXPECT_EQ(std::bit_cast<uint64_t>(CycleStep[0]), 0x4017B03D6B0C2F2Au);
  EXPECT_EQ(std::bit_cast<uint64_t>(CycleStep[1]), 0x401C6D1680750566u);
  EXPECT_EQ(std::bit_cast<uint64_t>(CycleStep[2]), 0x402094F7CAEEEDD1u);
}

// The table of the parts of a day is made by the compiler: it must hold what the
// processor's own division gives.
TEST(CriticalDays, DayFractionsAreTheProcessorsOwn) {
  volatile double sixty = 60.0, twenty_four = 24.0;  // so that the division is done here
  for (int hour = 0; hour < 24; ++hour) {
    for (int minute = 0; minute < 60; ++minute) {
      const double computed = (hour + minute / sixty) / twenty_four;
      // One entry per minute of the day: 14:30 is entry 14 * 60 + 30 = 870 and holds 14.5 / 24.
      const double kept =
          critical_detail::kDayFraction[static_cast<std::size_t>(hour * 60 + minute)];
      ASSERT_EQ(std::bit_cast<uint64_t>(kept), std::bit_cast<uint64_t>(computed))
          << hour << ":" << minute;
    }
  }
}

TEST(CriticalDays, Examples) {
  struct Case {
    int month, year;
    Date birth;
    Time time;
    std::vector<int> days, strengths;
    const char* why;
  };
  // Days and strengths pair by position: in December 1999 the eighth entries, 19 and 3, say that
  // three moments fall on the 19th.
  const Case cases[] = {
      {5,
       1995,
       D(12, 3, 1960),
       T(14, 30),
       {1, 2, 7, 10, 11, 13, 17, 19, 24, 25, 27, 31},
       {1, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2},
       "May 1995"},
      {2,
       2000,
       D(29, 2, 1988),
       T(0, 0),
       {2, 4, 7, 9, 10, 15, 16, 22, 23, 28},
       {1, 1, 1, 1, 1, 1, 2, 1, 2, 1},
       "a leap February"},
      {12,
       1999,
       D(1, 1, 1970),
       T(12, 0),
       {1, 2, 5, 7, 11, 12, 13, 19, 25, 26, 27, 31},
       {1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1},
       "December, with a day of all three cycles"},
      {3,
       1998,
       D(24, 11, 1996),
       T(11, 10),
       {1, 3, 7, 8, 12, 13, 15, 19, 20, 22, 25, 28, 29, 31},
       {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       "fourteen entries, the most a month has"},
  };
  for (const Case& c : cases) {
    // All cases fail on the same lines, so the trace names the one at fault.
    SCOPED_TRACE(c.why);
    const Result r = Calculate(c.month, c.year, c.birth, c.time);
    EXPECT_EQ(r.days, c.days);
    EXPECT_EQ(r.strengths, c.strengths);
  }
}

TEST(CriticalDays, LastMonthOfTheLastYear) {
  // 32767 is the largest year an int16_t holds, so there is no following January to count to in
  // that type.
  const Result r = Calculate(12, 32767, D(1, 1, 32766), T(0, 0));
  // Must stop the test when it fails, since back() on an empty vector is undefined.
  ASSERT_GE(r.days.size(), 9u);
  EXPECT_LE(r.days.back(), 31);
  EXPECT_GE(r.days.back(), 24) << "December has 31 days";
}

// An independent answer: every critical moment k * step from the birth moment, in long
// double, sorted into the days of the month.
std::vector<int> BruteForceStrengths(int month, int year, Date birth, Time time) {
  const Date first = D(1, month, year);
  const int ndays = getdaysinmonth(static_cast<int16_t>(year), month);
  // Days from the birth moment to the month's first midnight: a birth at 18:00 on the day before
  // gives 1 - 0.75 = 0.25.
  const long double t0 = dateoffset(birth, first) - (time.hour + time.minute / 60.0L) / 24.0L;
  std::vector<int> strength(static_cast<std::size_t>(ndays), 0);
  for (double step : CycleStep) {
    // Starts a step early so that rounding cannot skip a moment. With t0 = 100 and a step of 8, k
    // runs from 11: 88 and 96 lie before the month, and 104 gives at = 4, the fifth day.
    const auto k0 = static_cast<int64_t>(std::floor(t0 / step)) - 1;
    for (int64_t k = std::max<int64_t>(k0, 0);; ++k) {
      const long double at = static_cast<long double>(k) * step - t0;
      // Leaving before the count keeps the index below ndays; a moment exactly at midnight belongs
      // to the day then beginning.
      if (at >= ndays) break;
      if (at >= 0) ++strength[static_cast<std::size_t>(std::floor(at))];
    }
  }
  return strength;
}

TEST(CriticalDays, AgreeWithEveryMomentCountedOneByOne) {
  std::mt19937 random(1995);
  std::uniform_int_distribution<int> year(0, 32000), month(1, 12), day(1, 31), hour(0, 23),
      minute(0, 59), span(1, 120);
  for (int i = 0; i < 20000; ++i) {
    // Folds the day into 1 to 28, valid in any month: 31 becomes 1 + 30 % 28 = 3.
    const Date birth = D(1 + (day(random) - 1) % 28, month(random), year(random));
    const Time time = T(hour(random), minute(random));
    // A span of at least one year puts the birth before the target month.
    const int target_year = birth.year + span(random);
    const int target_month = month(random);
    const Result r = Calculate(target_month, target_year, birth, time);
    std::vector<int> expected = BruteForceStrengths(target_month, target_year, birth, time);
    // Starts at zero for the whole month, so a critical day left out of the result shows up as a
    // difference.
    std::vector<int> got(expected.size(), 0);
    for (std::size_t j = 0; j < r.days.size(); ++j) {
      if (j > 0) {
        ASSERT_LT(r.days[j - 1], r.days[j]) << "dates in increasing order";
      }
      got[static_cast<std::size_t>(r.days[j] - 1)] = r.strengths[j];
    }
    ASSERT_EQ(got, expected) << "born " << int{birth.day} << "." << int{birth.month} << "."
                             << birth.year << " " << int{time.hour} << ":" << int{time.minute}
                             << ", target " << target_month << "/" << target_year;
    ASSERT_GE(r.days.size(), 8u);
    ASSERT_LE(r.days.size(), 14u);
  }
}

// Two people worked out side by side get each the days worked out alone, to the bit: over
// the whole range of years (the steps to the month's start as large as they come), births
// in the last minute before the month, and every minute of a day.
TEST(CriticalDays, TwoAtOnceAreEachAlone) {
  struct Job {
    int16_t month, year;
    Date birth;
    Time birthtime;
  };
  std::vector<Job> jobs = {
      {12, 32767, D(1, 1, 0), T(0, 0)},       {1, 32767, D(31, 12, 32766), T(23, 59)},
      {12, 32767, D(31, 12, 32766), T(0, 0)}, {1, 1, D(31, 12, 0), T(23, 59)},
      {3, 2000, D(29, 2, 1996), T(12, 0)},    {2, 2001, D(1, 1, 2000), T(0, 1)},
  };
  std::mt19937 random(2027);
  std::uniform_int_distribution<int> year(0, 32766), month(1, 12), day(1, 28), hour(0, 23),
      minute(0, 59);
  for (int i = 0; i < 200000; ++i) {
    const Date birth = D(day(random), month(random), year(random));
    // The upper limit keeps the target year within int16_t; as births end at 32766, the range
    // holds at least 1.
    const int span = std::uniform_int_distribution<int>(1, 32767 - birth.year)(random);
    jobs.push_back({static_cast<int16_t>(month(random)), static_cast<int16_t>(birth.year + span),
                    birth, T(hour(random), minute(random))});
  }
  for (int minutes = 0; minutes < 24 * 60; ++minutes) {
    // The year changes with the minute, so neighbouring jobs also differ widely in their distance
    // to the month.
    jobs.push_back({5, 1995, D(30, 4, 1994 - minutes % 3), T(minutes / 60, minutes % 60)});
  }
  const auto alone = [](const Job& job) {
    return CriticalDayStrengths(job.month, job.year, job.birth, job.birthtime);
  };
  // Pairs overlap, so each job between the first and the last is tried in both places.
  for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
    const std::array<DayStrengths, 2> two = CriticalDayStrengthsOfTwo(jobs[i], jobs[i + 1]);
    ASSERT_EQ(two[0], alone(jobs[i])) << "job " << i;
    ASSERT_EQ(two[1], alone(jobs[i + 1])) << "job " << i + 1;
  }
}

#if defined(__SSE2__)
// A cycle whose moment falls on the month's first instant takes no step forward, beside
// one that does: each lane steps alone.
TEST(CriticalDays, TwoAtOnceStepEachLaneAlone) {
  using namespace critical_detail;
  for (const double step : CycleStep) {
    double on_moment = step * 1000;
    // Looks for a multiple of the step at which FirstMoment gives exactly 0, which rounding may
    // deny to a particular k.
    for (int k = 1001; FirstMoment(on_moment, step) != 0.0; ++k) on_moment = step * k;
    const double between = on_moment + 0.5;
    uint64_t a = 0, b = 0;
    // _mm_set_pd takes the high lane first, so on_moment is in the low lane, whose result goes to
    // a.
    AddCycleOfTwo<4>(a, b, _mm_set_pd(between, on_moment), step);
    EXPECT_EQ(a, AddCycle<4>(0, FirstMoment(on_moment, step), step));
    EXPECT_EQ(b, AddCycle<4>(0, FirstMoment(between, step), step));
    uint64_t c = 0, d = 0;
    // The same two values with lanes exchanged must give the same results exchanged.
    AddCycleOfTwo<4>(c, d, _mm_set_pd(on_moment, between), step);
    EXPECT_EQ(c, b);
    EXPECT_EQ(d, a);
  }
}
#endif

}  // namespace
