/*
 * Checks the calendar functions of date.h in two ways: tables of dates, times and texts with their
 * expected results, and one walk over each day from year 0 to year 32767. The tables build their
 * dates through D and compare most results as text through Show, so a failure prints a readable
 * date. The day counts are checked in both directions, with dateoffset and offsettodate as each
 * other's inverse. The walk keeps its own month lengths and leap rule, so an error in the tested
 * functions cannot hide in the expected values.
 */
#include "date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes day, month, year as the tables read, while the record's own order is year, day, month. The
// casts narrow without a check: D(200, 1, 1995) would hold day -56.
constexpr Date D(int day, int month, int year) {
  return {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
}

// std::to_string takes the small fields as integers; streaming an int8_t would print a character.
std::string Show(const Date& d) {
  return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year);
}

TEST(Calendar, LeapYears) {
  struct Case {
    int year;
    bool leap;
  };
  // 32767 is the greatest year an int16_t holds, and 32764 the last leap year below it.
  constexpr Case cases[] = {{0, true},    {1, false},    {4, true},      {100, false},
                            {400, true},  {1900, false}, {1987, false},  {1988, true},
                            {2000, true}, {2100, false}, {32767, false}, {32764, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(isyearleap(static_cast<int16_t>(c.year)), c.leap) << c.year;
  }
}

TEST(Calendar, VerifyDate) {
  struct Case {
    Date date;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {D(29, 2, 1988), true, "leap year"},
      {D(29, 2, 2000), true, "a century divisible by 400 is leap"},
      {D(29, 2, 1900), false, "a century not divisible by 400 is common"},
      {D(29, 2, 1987), false, "common year"},
      {D(28, 2, 1987), true, "last day of a common February"},
      {D(31, 4, 1988), false, "April has 30 days, leap year or not"},
      {D(31, 4, 1987), false, "April has 30 days"},
      {D(30, 4, 1987), true, "last of April"},
      {D(31, 1, 1995), true, "31 January"},
      {D(32, 1, 1995), false, "32 January"},
      {D(31, 12, 1995), true, "last day of the year"},
      {D(1, 1, 0), true, "year 0 passes"},
      {D(29, 2, 0), true, "year 0 is leap"},
      {D(1, 1, -1), false, "negative year"},
      {D(0, 1, 1995), false, "day 0"},
      {D(-56, 1, 1995), false, "a stored 200 reads as -56"},
      {D(1, 0, 1995), false, "month 0"},
      {D(1, 13, 1995), false, "month 13"},
      {D(1, 12, 32767), true, "no upper bound on the year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(verifydate(c.date), c.valid) << Show(c.date);
  }
}

TEST(Calendar, VerifyTime) {
  struct Case {
    int hour, minute;
    bool valid;
  };
  constexpr Case cases[] = {{23, 59, true},  {0, 0, true},    {24, 0, false},
                            {12, 60, false}, {255, 0, false}, {0, 255, false}};
  for (const Case& c : cases) {
    // The braces fill minute before hour. The 77 and 99 show that the answer depends on hour and
    // minute alone: 23:59 passes with 99 in the seconds.
    const Time t{static_cast<uint8_t>(c.minute), static_cast<uint8_t>(c.hour), 77, 99};
    EXPECT_EQ(verifytime(t), c.valid) << c.hour << ":" << c.minute;
  }
}

TEST(Calendar, DaysInMonth) {
  EXPECT_EQ(getdaysinmonth(2000, 2), 29);
  EXPECT_EQ(getdaysinmonth(1900, 2), 28);
  EXPECT_EQ(getdaysinmonth(1999, 12), 31);
  EXPECT_EQ(getdaysinmonth(1999, 11), 30);
  EXPECT_EQ(getdaysinmonth(1988, 3), 31);
}

// The answer tells whether the record is valid after the call, not whether the text was complete:
// "12-5" leaves 12.5.1999, a real date, and answers true.
TEST(Calendar, AscToDate) {
  struct Case {
    const char* text;
    Date expected;
    bool valid;
    const char* why;
  };
  // A valid date whose values stand out, so that a field the text did not store shows as 9 or
  // 1999.
  const Date start = D(9, 9, 1999);
  const Case cases[] = {
      {"5-11-1970", D(5, 11, 70), true, "year kept modulo 100"},
      {"0-0-1999", D(9, 9, 99), true, "a zero day and month are not stored"},
      {"12-5", D(12, 5, 1999), true, "the missing year stays"},
      {"12-5-", D(12, 5, 0), true, "an empty year field stores 0"},
      {"1-2-3-4", D(1, 2, 3), true, "the walk ends after the third field"},
      {"300-1-95", D(44, 1, 95), false, "the day keeps the low 8 bits of 300"},
      {"", D(9, 9, 1999), true, "an empty text changes nothing"},
      {"-7-", D(9, 7, 0), true, "an empty day field is not stored"},
      {" 5-1-95", D(9, 1, 95), true, "a space adds -16, so the day reads -155: not stored"},
      {"31-4-2004", D(31, 4, 4), false, "fields are written even when invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // asctodate writes into the record it is given, so each case needs a fresh copy.
    Date d = start;
    EXPECT_EQ(asctodate(c.text, d), c.valid);
    EXPECT_EQ(Show(d), Show(c.expected)) << '"' << c.text << '"';
  }
  Date empty_invalid = D(31, 4, 1999);
  EXPECT_FALSE(asctodate("", empty_invalid)) << "an empty text answers the record's validity";
}

TEST(Calendar, AscToDateStopsAtNul) {
  Date d = D(1, 1, 1);
  // The length is given because a string_view made from the bare literal would itself end at the
  // NUL. With all 7 characters passed, the year stays 1 only if asctodate stops there.
  EXPECT_TRUE(asctodate(std::string_view("2-3\0-77", 7), d));
  EXPECT_EQ(Show(d), "2.3.1");
}

TEST(Calendar, AscToTime) {
  struct Case {
    const char* text;
    int hour, minute, second;
    bool valid;
  };
  constexpr Case cases[] = {
      {"12:30:45", 12, 30, 45, true},  // all three fields
      {"0:0", 0, 0, 9, true},          // a zero is stored here, unlike in asctodate
      {"7", 7, 8, 9, true},            // only the hour
      {"24:00", 24, 0, 9, false},      // hour out of range
      {"12:60", 12, 60, 9, false},     // minute out of range
      {"300:5", 44, 5, 9, false},      // low 8 bits of the hour
  };
  for (const Case& c : cases) {
    // Starts as 7:08 with second 9, so "0:0" must overwrite hour and minute and leave the 9.
    Time t{8, 7, 0, 9};
    EXPECT_EQ(asctotime(c.text, t), c.valid) << c.text;
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
    EXPECT_EQ(t.second, c.second) << c.text;
  }
}

TEST(Calendar, ToText) {
  EXPECT_EQ(datetoasc(D(31, 12, 1999)).view(), "31-12-99");
  EXPECT_EQ(datetoasc(D(7, 5, 1996)).view(), "7-5-96");
  // The year is a remainder that keeps its sign: -1999 gives -99, and the separator before it
  // makes the double dash.
  EXPECT_EQ(datetoasc(D(-31, -12, -1999)).view(), "-31--12--99") << "the longest text fits";
  EXPECT_EQ(timetoasc(Time{5, 9, 0, 0}).view(), "9:5");
  EXPECT_EQ(timetoasc(Time{255, 255, 0, 0}).view(), "255:255");
}

TEST(Calendar, MonthName) {
  // Months count from 1, so month 12 must reach the last of the twelve names.
  const MonthNameList names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  EXPECT_EQ(monthname(names, 1), "a");
  EXPECT_EQ(monthname(names, 12), "l");
}

TEST(DayOffsets, Examples) {
  struct Case {
    Date from, to;
    int32_t days;
    const char* why;
  };
  const Case cases[] = {
      {D(1, 5, 1995), D(1, 6, 1995), 31, "one month"},
      {D(31, 12, 1999), D(10, 2, 2000), 41, "over a year end"},
      {D(10, 2, 2000), D(31, 12, 1999), -41, "backwards"},
      {D(1, 2, 2000), D(1, 3, 2000), 29, "leap February"},
      {D(1, 2, 1900), D(1, 3, 1900), 28, "common century February"},
      {D(1, 12, 1999), D(1, 1, 2000), 31, "December"},
      {D(16, 4, 1906), D(1, 1, 1996), 32767, "the largest 16-bit span"},
      {D(15, 4, 1906), D(1, 1, 1996), 32768, "one day beyond 16 bits"},
      {D(1, 1, 0), D(31, 12, 32767), 11968265, "the whole calendar"},
      {D(12, 3, 1960), D(12, 3, 1960), 0, "a date to itself"},
      {D(12, 3, 1960), D(1, 5, 1995), 12833, "the May 1995 example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(dateoffset(c.from, c.to), c.days);
    EXPECT_EQ(dateoffset(c.to, c.from), -c.days);
    Date to{};
    EXPECT_EQ(Show(offsettodate(c.from, c.days, to)), Show(c.to));
    // offsettodate returns the very record it fills. This call also overwrites the forward result,
    // so the next line checks the way back.
    EXPECT_EQ(&offsettodate(c.to, -c.days, to), &to);
    EXPECT_EQ(Show(to), Show(c.from));
  }
}

TEST(DayOffsets, OffsetToDate) {
  struct Case {
    Date from;
    int32_t n;
    Date expected;
  };
  const Case cases[] = {
      {D(31, 12, 1999), 1, D(1, 1, 2000)},     {D(1, 1, 2000), -1, D(31, 12, 1999)},
      {D(28, 2, 2000), 1, D(29, 2, 2000)},     {D(28, 2, 1999), 1, D(1, 3, 1999)},
      {D(1, 3, 2000), -30, D(31, 1, 2000)},    {D(1, 3, 2000), -1, D(29, 2, 2000)},
      {D(5, 3, 2000), -33, D(1, 2, 2000)},     {D(7, 7, 1977), 0, D(7, 7, 1977)},
      {D(1, 1, 32767), 364, D(31, 12, 32767)},
  };
  for (const Case& c : cases) {
    Date to{};
    EXPECT_EQ(Show(offsettodate(c.from, c.n, to)), Show(c.expected))
        << Show(c.from) << " + " << c.n;
  }
}

// An independent oracle: walk the calendar one day at a time from 1 January of year 0 to
// 31 December 32767 and check both functions against the walk's own count.
struct Walker {
  Date d = D(1, 1, 0);

  // The month must be 1 to 12, since it indexes the table directly.
  static int Length(int year, int month) {
    constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
  }

  // Expects a valid date. After 31 December 32767 the year would no longer fit 16 bits, so the
  // caller must stop there.
  void Next() {
    if (d.day < Length(d.year, d.month)) {
      ++d.day;
    } else if (d.month < 12) {
      d.day = 1;
      ++d.month;
    } else {
      d = D(1, 1, d.year + 1);
    }
  }
};

// Compares fields without building strings, which counts in a walk of nearly twelve million days.
bool Same(const Date& a, const Date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

TEST(DayOffsets, MatchADayByDayWalkOfTheWholeCalendar) {
  const Date start = D(1, 1, 0);
  const Date anchor = D(1, 3, 2000);
  Walker walk;
  Date previous = walk.d;
  // Stays -1 if the walk never meets the anchor, which fails the check after the loop.
  int32_t anchor_day = -1;
  int failures = 0;
  for (int32_t k = 0;; ++k) {
    const Date& d = walk.d;
    Date back{}, there{};
    // Day 0 has no day before it, hence the exception for k == 0. The offset to the anchor is
    // positive before 1 March 2000 and negative after it, so both directions are tried.
    const bool ok = dateoffset(start, d) == k && Same(offsettodate(start, k, back), d) &&
                    (k == 0 || dateoffset(d, previous) == -1) &&
                    Same(offsettodate(d, dateoffset(d, anchor), there), anchor);
    // Counts each failing day but reports only the first five.
    if (!ok && ++failures <= 5) ADD_FAILURE() << "day " << k << ": " << Show(d);
    if (Same(d, anchor)) anchor_day = k;
    if (d.year == 32767 && d.month == 12 && d.day == 31) {
      // 32768 years of 365 days and 7946 leap days make 11968266 days; counted from 0, the last is
      // one less.
      EXPECT_EQ(k, 11968265);
      break;
    }
    // Copied before Next, because d refers to the walker's own date and changes with it.
    previous = d;
    walk.Next();
  }
  // 2000 years of 365 days, 485 leap days, then 31 + 29 days of 2000: 730545.
  EXPECT_EQ(anchor_day, 730545);
  EXPECT_EQ(failures, 0);
}

}  // namespace
