#include "report.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>

namespace {

constexpr std::size_t kMarkerPos = 13;  // column of the first marker character
constexpr char kBlock = '\xDB';         // '█'
constexpr char kRule = '\xC4';          // '─'

constexpr ChartRow MakeFaceRow(std::size_t marker_width) {
  ChartRow row{};
  row.fill(' ');
  std::fill_n(row.begin() + kMarkerPos, marker_width, kBlock);
  return row;
}

constexpr std::array<ChartRow, ChartRows> kFacePicture = {MakeFaceRow(1), MakeFaceRow(2),
                                                          MakeFaceRow(3)};

constexpr std::size_t kLineStart = ChartRows * (ChartWidth + 1);

// The template rows with their newlines, then the separator line.
constexpr ChartBlock kEmptyChart = []() {
  ChartBlock block{};
  for (std::size_t row = 0; row < ChartRows; ++row) {
    std::copy(kFacePicture[row].begin(), kFacePicture[row].end(),
              block.begin() + static_cast<std::ptrdiff_t>(row * (ChartWidth + 1)));
    block[row * (ChartWidth + 1) + ChartWidth] = '\n';
  }
  std::fill_n(block.begin() + kLineStart, ChartWidth, kRule);
  block.back() = '\n';
  return block;
}();

// "%d" of a number, right-aligned in at least `width` characters.
struct NumberText {
  char chars[12];
  std::size_t size;
  NumberText(int n, std::size_t width) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    const std::size_t pad = length < width ? width - length : 0;
    std::fill_n(chars, pad, ' ');
    std::copy(digits, end, chars + pad);
    size = pad + length;
  }
  std::string_view view() const { return {chars, size}; }
};

constexpr std::array<char, ClosingEmptyLines> kPageEnd = []() {
  std::array<char, ClosingEmptyLines> end{};
  end.fill('\n');
  return end;
}();

// Copies `text` into row `row` of a chart from `column` on. The texts that reach a chart
// always fit its row: at most 14 two-digit days end by column 54, and the longest month
// name ends before the markers.
void Place(char* picture, std::size_t row, std::size_t column, std::string_view text) {
  assert(row < ChartRows && column + text.size() <= ChartWidth);
  std::copy(text.begin(), text.end(), picture + row * (ChartWidth + 1) + column);
}

}  // namespace

const std::array<ChartRow, ChartRows> FacePicture = kFacePicture;
const std::string_view Line(kEmptyChart.data() + kLineStart, ChartWidth + 1);
const std::string_view PageEnd(kPageEnd.data(), kPageEnd.size());

BlockPlace Pagination::Next(bool lastrecord) {
  const bool opens = PersonsOnPage == 0;
  if (opens) ++PageNo;
  ++PersonsOnPage;
  const bool closes = PersonsOnPage == PersonsPerPage || lastrecord;
  if (closes) PersonsOnPage = 0;
  return {opens, closes};
}

bool Pagination::ClosePage() {
  const bool open = PersonsOnPage != 0;
  PersonsOnPage = 0;
  return open;
}

BlockFormatter::BlockFormatter(const Texts& texts, const Utf8Encoder* utf8)
    : texts_(texts), utf8_(utf8), heading_(texts.PersonHeading) {}

void BlockFormatter::OutputCriticDates(OutputBuffer& out, BlockPlace place, const Person& person,
                                       std::span<const Date> dates,
                                       std::span<const int16_t> counts) const {
  if (place.opens_page) out.Append(texts_.Header);
  heading_.AppendTo(out, {person.surname, person.birth.day, person.birth.month, person.birth.year,
                          person.birthtime.hour, person.birthtime.minute});
  if (utf8_) {
    // Assembled in the code page, one byte a column, then converted.
    ChartBlock Picture = kEmptyChart;
    DrawChart(Picture.data(), person, dates, counts);
    char* const at = out.Reserve(Picture.size() * Utf8Encoder::kMaxBytesPerChar);
    out.Commit(utf8_->Encode(std::string_view(Picture.data(), Picture.size()), at));
  } else {
    // Assembled where it is written.
    char* const Picture = out.Reserve(kEmptyChart.size());
    std::memcpy(Picture, kEmptyChart.data(), kEmptyChart.size());
    DrawChart(Picture, person, dates, counts);
    out.Commit(Picture + kEmptyChart.size());
  }
  if (place.closes_page) out.Append(kPageEnd);
}

std::size_t BlockFormatter::BlockBound(const Person& person, BlockPlace place) const {
  constexpr std::size_t kNumbers = 5 * 11;  // the heading's numbers
  const std::size_t chart =
      utf8_ ? kEmptyChart.size() * Utf8Encoder::kMaxBytesPerChar : kEmptyChart.size();
  return (place.opens_page ? texts_.Header.size() : 0) + texts_.PersonHeading.size() +
         person.surname.size() + kNumbers + chart + kPageEnd.size();
}

void BlockFormatter::DrawChart(char* Picture, const Person& person, std::span<const Date> dates,
                               std::span<const int16_t> counts) const {
  Place(Picture, GoalYearLine, GoalYearPos, NumberText(person.year, 4).view());
  Place(Picture, GoalMonthLine, GoalMonthPos, monthname(texts_.MonthNames, person.month));
  std::size_t column = FirstDayPos;
  for (std::size_t j = 0; j < dates.size(); ++j) {
    // A day of the month has one or two digits.
    const int day = dates[j].day;
    char* const at = Picture + static_cast<std::size_t>(counts[j] - 1) * (ChartWidth + 1) + column;
    assert(day >= 1 && day <= 31 && column + 2 <= ChartWidth);
    if (day >= 10) {
      at[0] = static_cast<char>('0' + day / 10);
      at[1] = static_cast<char>('0' + day % 10);
      column += 3;
    } else {
      at[0] = static_cast<char>('0' + day);
      column += 2;
    }
  }
}
