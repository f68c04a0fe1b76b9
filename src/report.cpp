#include "report.h"

#include <algorithm>
#include <cassert>
#include <charconv>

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

constexpr std::array<char, ChartWidth + 1> kLine = [] {
  std::array<char, ChartWidth + 1> line{};
  line.fill(kRule);
  line.back() = '\n';
  return line;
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

}  // namespace

const std::array<ChartRow, ChartRows> FacePicture = {MakeFaceRow(1), MakeFaceRow(2),
                                                     MakeFaceRow(3)};
const std::string_view Line(kLine.data(), kLine.size());

Report::Report(const Texts& texts, OutputBuffer& report, Console& console, bool nopause)
    : texts_(texts), report_(report), console_(console), nopause_(nopause) {}

void Report::OutputCriticDates(bool lastrecord, int16_t month, int16_t year,
                               std::string_view surname, const Date& birth,
                               const Time& birthtime, std::span<const Date> dates,
                               std::span<const int16_t> counts) {
  if (PersonsOnPage == 0) OpenPage();
  ++PersonsOnPage;
  AppendFormatted(report_, texts_.PersonHeading,
                  {surname, birth.day, birth.month, birth.year, birthtime.hour, birthtime.minute});
  DrawChart(month, year, dates, counts);
  for (const ChartRow& row : Picture) {
    report_.Append(std::string_view(row.data(), row.size()));
    report_.Append('\n');
  }
  report_.Append(Line);
  if (PersonsOnPage == PersonsPerPage || lastrecord) ClosePage();
}

void Report::ClosePage() {
  if (PersonsOnPage == 0) return;
  for (int i = 0; i < ClosingEmptyLines; ++i) report_.Append('\n');
  PersonsOnPage = 0;
}

void Report::OpenPage() {
  ++PageNo;
  if (!nopause_) {
    AppendFormatted(console_.out(), texts_.PagePrompt, {PageNo});
    console_.WaitForSpace();
  }
  report_.Append(texts_.Header);
}

void Report::DrawChart(int16_t month, int16_t year, std::span<const Date> dates,
                       std::span<const int16_t> counts) {
  Picture = FacePicture;
  Place(GoalYearLine, GoalYearPos, NumberText(year, 4).view());
  Place(GoalMonthLine, GoalMonthPos, monthname(texts_.MonthNames, month));
  std::size_t column = FirstDayPos;
  for (std::size_t j = 0; j < dates.size(); ++j) {
    const NumberText day(dates[j].day, 0);
    Place(static_cast<std::size_t>(counts[j] - 1), column, day.view());
    column += day.size + 1;
  }
}

// The texts that reach a chart always fit its row: at most 14 two-digit days end by
// column 54, and the longest month name ends before the markers.
void Report::Place(std::size_t row, std::size_t column, std::string_view text) {
  assert(row < ChartRows && column + text.size() <= ChartWidth);
  std::copy(text.begin(), text.end(), Picture[row].begin() + static_cast<std::ptrdiff_t>(column));
}
