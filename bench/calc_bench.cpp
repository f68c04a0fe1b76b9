// Day arithmetic and the critical-day calculation, one call at a time.
#include <benchmark/benchmark.h>

#include "critical.h"
#include "date.h"

namespace {

void DateOffset(benchmark::State& state) {
  // Date takes year, day, month, so this is 1 May 1995.
  const Date from{1995, 1, 5};
  Date to{};
  // Made once before the timed loop, so that only dateoffset is measured.
  offsettodate(from, static_cast<int32_t>(state.range(0)), to);
  for (auto _ : state) {
    // Without these barriers the compiler could compute the unchanging call once and leave the
    // loop empty.
    benchmark::DoNotOptimize(from);
    benchmark::DoNotOptimize(to);
    benchmark::DoNotOptimize(dateoffset(from, to));
  }
}
BENCHMARK(DateOffset)->Arg(1)->Arg(365)->Arg(89 * 365)->ArgName("days");

void OffsetToDate(benchmark::State& state) {
  const Date from{1995, 1, 5};
  const auto n = static_cast<int32_t>(state.range(0));
  Date to{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(from);
    benchmark::DoNotOptimize(offsettodate(from, n, to));
  }
}
BENCHMARK(OffsetToDate)->Arg(1)->Arg(365)->Arg(89 * 365)->ArgName("days");

struct Example {
  int16_t month, year;
  Date birth;
  Time time;
};
// Births are year, day, month and times start with the minute: the first row is 12 March 1960 at
// 14:30, the second 29 February 1988 at midnight.
constexpr Example kExamples[] = {
    {5, 1995, {1960, 12, 3}, {30, 14, 0, 0}},
    {2, 2000, {1988, 29, 2}, {0, 0, 0, 0}},
    {12, 1999, {1970, 1, 1}, {0, 12, 0, 0}},
    {3, 1998, {1996, 24, 11}, {10, 11, 0, 0}},
};

void CriticDates(benchmark::State& state) {
  const Example& e = kExamples[state.range(0)];
  std::array<Date, DatesCapacity> dates{};
  std::array<int16_t, DatesCapacity> counts{};
  int16_t count = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e);
    CulcCriticDates(e.month, e.year, e.birth, e.time, dates, counts, count);
    benchmark::DoNotOptimize(dates);
    benchmark::DoNotOptimize(count);
  }
}
// DenseRange includes both ends, and the argument indexes kExamples unchecked: 0 to 3 fits its
// four rows, so change the bound with the table.
BENCHMARK(CriticDates)->DenseRange(0, 3)->ArgName("example");

}  // namespace
