// What the formats share: ISO 8601 texts of dates, months and births, the weekday of a
// date, the calendar's range of years and the FNV-1a hash.
#include "format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// `n` in at least `width` digits, zero-padded, for any n.
char* WriteAnyPadded(char* at, int n, int width) {
  char digits[12];
  const char* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const auto length = static_cast<int>(end - digits);
  for (int i = length; i < width; ++i) *at++ = '0';
  return std::copy(static_cast<const char*>(digits), end, at);
}

char* WriteTwo(char* at, int pair) {
  std::memcpy(at, &TwoDigits[static_cast<std::size_t>(2 * pair)], 2);
  return at + 2;
}

// The fields of dates and times, zero-padded to two digits or four: from a table.
char* WritePadded2(char* at, int n) {
  return n >= 0 && n < 100 ? WriteTwo(at, n) : WriteAnyPadded(at, n, 2);
}
char* WritePadded4(char* at, int n) {
  if (n < 0 || n >= 10000) return WriteAnyPadded(at, n, 4);
  const int high = n / 100;
  return WriteTwo(WriteTwo(at, high), n - high * 100);
}

}  // namespace

void BlockFormat::RenderHeld(OutputBuffer& out, std::string_view held) const {
  ForEachHeldAsBlock(held, [&](const Block& block) { Render(out, block); });
}

BlockBounds::BlockBounds(const BlockFormat& format) {
  // Nothing of the person but the surname's length counts; the record number is the
  // longest there is.
  Person person{12, 9999, {1960, 31, 12}, {59, 23, 0, 0}, {}};
  for (unsigned flags = 0; flags < fixed_.size(); ++flags) {
    const BlockPlace place{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0,
                           UINT64_MAX};
    std::size_t& fixed = fixed_[Index(place)];
    person.surname = {};
    fixed = format.BlockBound(person, place);
    person.surname = " ";
    per_surname_byte_ = std::max(per_surname_byte_, format.BlockBound(person, place) - fixed);
  }
}

char* WriteIsoMonth(char* at, int year, int month) {
  at = WritePadded4(at, year);
  *at++ = '-';
  return WritePadded2(at, month);
}

char* WriteIsoDate(char* at, int year, int month, int day) {
  at = WriteIsoMonth(at, year, month);
  *at++ = '-';
  return WritePadded2(at, day);
}

char* WriteIsoBirth(char* at, const Date& birth, const Time& birthtime) {
  at = WriteIsoDate(at, birth.year, birth.month, birth.day);
  *at++ = 'T';
  at = WritePadded2(at, birthtime.hour);
  *at++ = ':';
  return WritePadded2(at, birthtime.minute);
}

UtcTime UtcTimeOf(int64_t stamp) {
  constexpr int64_t kDay = 86400;
  const int64_t days = stamp / kDay - (stamp % kDay < 0 ? 1 : 0);
  UtcTime time{{}, static_cast<int32_t>(stamp - days * kDay)};
  offsettodate({1970, 1, 1}, static_cast<int32_t>(days), time.date);
  return time;
}

int Weekday(const Date& date) {
  constexpr int kThursday = 3;  // 1 January 1970, day 0
  return static_cast<int>(((DayNumber(date) % 7) + 7 + kThursday) % 7);
}

uint64_t Fnv1a(std::string_view bytes, uint64_t hash) {
  for (char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3;
  }
  return hash;
}
