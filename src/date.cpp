/*
 * Turns dates and times of day into short text and back, and moves a date by a number of days.
 * Reading goes through one field walker whose callback stores what it accepts; the result is then
 * judged by the header's validity checks. Writing goes through one joiner that returns its text by
 * value. Day offsets go through the header's day number and back to a civil date.
 */
#include "date.h"

#include <charconv>
#include <limits>

static_assert(std::numeric_limits<int32_t>::digits >= 31, "day numbers need 32 bits");

namespace {

struct Civil {
  int32_t year, month, day;
};

// The civil date of a day number counted as in DayNumber (civil_from_days).
constexpr Civil CivilFromDays(int32_t z) {
  z += 719468;
  // Rounds down for negative z too: -1 gives era -1, where plain division would give 0 and a
  // negative doe.
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t doe = z - era * 146097;                                       // [0, 146096]
  // The last term holds the cycle's final day, doe 146096, at year 399 instead of 400.
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  // Months count from March, so the leap day ends the year; March to July, like the next five
  // months, take 153 days.
  const int32_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const int32_t day = doy - (153 * mp + 2) / 5 + 1;                           // [1, 31]
  const int32_t month = mp < 10 ? mp + 3 : mp - 9;                            // [1, 12]
  // January and February belong to the March-based year before: day 0 gives yoe 369, era 4, month
  // 1, hence 1970.
  return {yoe + era * 400 + (month <= 2), month, day};
}

// Walks a "A<sep>B<sep>C" text field by field: every character other than the separator
// counts as a digit (no check, 16-bit wrap-around), and each closing field is handed to
// `store` with its index and value. The walk ends after field 2 or at the end.
template <typename Store>
void WalkFields(std::string_view text, char separator, Store store) {
  int field = 0;
  int16_t accumulator = 0;
  for (std::size_t i = 0;; ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (c != separator && c != '\0') {
      accumulator = static_cast<int16_t>(accumulator * 10 + static_cast<signed char>(c) - '0');
      continue;
    }
    store(field, accumulator);
    accumulator = 0;
    // The end closes a field too, so "7-5" stores two fields and an empty text stores field 0 as
    // 0.
    if (field == 2 || c == '\0') return;
    ++field;
  }
}

template <typename... Ints>
ShortText JoinNumbers(char separator, Ints... numbers) {
  ShortText out{};
  char* p = out.chars.data();
  char* const end = p + out.chars.size();
  bool first = true;
  for (int n : {static_cast<int>(numbers)...}) {
    if (!first) *p++ = separator;
    first = false;
    p = std::to_chars(p, end, n).ptr;
  }
  out.size = static_cast<std::size_t>(p - out.chars.data());
  return out;
}

}  // namespace

std::string_view monthname(const MonthNameList& MonthNames, int month) {
  return MonthNames[static_cast<std::size_t>(month - 1)];
}

// Fields that are absent or not stored keep what d held, and the check covers them as well.
bool asctodate(std::string_view text, Date& d) {
  WalkFields(text, '-', [&d](int field, int16_t value) {
    if (field == 0 && value > 0) d.day = static_cast<int8_t>(value);
    if (field == 1 && value > 0) d.month = static_cast<int8_t>(value);
    if (field == 2) d.year = static_cast<int16_t>(value % 100);
  });
  return verifydate(d);
}

bool asctotime(std::string_view text, Time& t) {
  WalkFields(text, ':', [&t](int field, int16_t value) {
    if (field == 0 && value >= 0) t.hour = static_cast<uint8_t>(value);
    if (field == 1 && value >= 0) t.minute = static_cast<uint8_t>(value);
    if (field == 2) t.second = static_cast<uint8_t>(value);
  });
  return verifytime(t);
}

ShortText datetoasc(const Date& d) {
  // The remainders keep each number to two digits and a sign, which fits ShortText.
  return JoinNumbers('-', d.day % 32, d.month % 13, d.year % 100);
}

ShortText timetoasc(const Time& t) { return JoinNumbers(':', t.hour, t.minute); }

Date& offsettodate(const Date& from, int32_t n, Date& to) {
  // Computed in full before the stores, so `to` may be the same object as `from`.
  const Civil c = CivilFromDays(DayNumber(from) + n);
  to.year = static_cast<int16_t>(c.year);
  to.month = static_cast<int8_t>(c.month);
  to.day = static_cast<int8_t>(c.day);
  return to;
}
