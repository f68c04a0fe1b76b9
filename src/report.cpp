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

constexpr std::array<ChartRow, ChartRows> kFacePicture = {MakeFaceRow(1), MakeFaceRow(2),
                                                          MakeFaceRow(3)};

constexpr std::size_t kLineStart = ChartRows * (ChartWidth + 1);

// The template rows with their newlines, then the separator line.
constexpr ChartBlock kEmptyChart = [] {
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

}  // namespace

const std::array<ChartRow, ChartRows> FacePicture = kFacePicture;
const std::string_view Line(kEmptyChart.data() + kLineStart, ChartWidth + 1);

Report::Report(const Texts& texts, OutputBuffer& report, Console& console, bool nopause)
    : texts_(texts),
      report_(report),
      console_(console),
      nopause_(nopause),
      heading_(texts.PersonHeading),
      prompt_(texts.PagePrompt) {}

void Report::OutputCriticDates(bool lastrecord, int16_t month, int16_t year,
                               std::string_view surname, const Date& birth,
                               const Time& birthtime, std::span<const Date> dates,
                               std::span<const int16_t> counts) {
  if (PersonsOnPage == 0) OpenPage();
  ++PersonsOnPage;
  heading_.AppendTo(report_, {surname, birth.day, birth.month, birth.year, birthtime.hour,
                              birthtime.minute});
  DrawChart(month, year, dates, counts);
  report_.Append(Picture);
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
    prompt_.AppendTo(console_.out(), {PageNo});
    console_.WaitForSpace();
  }
  report_.Append(texts_.Header);
}

void Report::DrawChart(int16_t month, int16_t year, std::span<const Date> dates,
                       std::span<const int16_t> counts) {
  Picture = kEmptyChart;
  Place(GoalYearLine, GoalYearPos, NumberText(year, 4).view());
  Place(GoalMonthLine, GoalMonthPos, monthname(texts_.MonthNames, month));
  std::size_t column = FirstDayPos;
  for (std::size_t j = 0; j < dates.size(); ++j) {
    // A day of the month has one or two digits.
    const int day = dates[j].day;
    char* const at = &Picture[static_cast<std::size_t>(counts[j] - 1) * (ChartWidth + 1) + column];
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

// The texts that reach a chart always fit its row: at most 14 two-digit days end by
// column 54, and the longest month name ends before the markers.
void Report::Place(std::size_t row, std::size_t column, std::string_view text) {
  assert(row < ChartRows && column + text.size() <= ChartWidth);
  std::copy(text.begin(), text.end(),
            Picture.begin() + static_cast<std::ptrdiff_t>(row * (ChartWidth + 1) + column));
}
