#include "report.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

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

// A day of the month as the chart writes it, by the day's first bit in DayStrengths: two
// characters, "7 " or "17", and the columns to the next day's. A one-digit day's space
// falls where the row holds one already, as the next day is two columns on.
struct DayText {
  std::array<char, 2> text;
  uint16_t advance;
};
constexpr std::array<DayText, 62> kDayByBit = []() {
  std::array<DayText, 62> days{};
  for (std::size_t day = 1; day <= 31; ++day) {
    days[2 * (day - 1)] =
        day < 10
            ? DayText{{static_cast<char>('0' + day), ' '}, 2}
            : DayText{{static_cast<char>('0' + day / 10), static_cast<char>('0' + day % 10)}, 3};
  }
  return days;
}();

// Where the row of each strength (1 to 3) starts in a chart.
constexpr std::array<uint32_t, 4> kRowStart = {0, 0, ChartWidth + 1, 2 * (ChartWidth + 1)};

constexpr std::array<char, ClosingEmptyLines> kPageEnd = []() {
  std::array<char, ClosingEmptyLines> end{};
  end.fill('\n');
  return end;
}();

// Copies a chart sixteen bytes at a time, fully unrolled: a string instruction's start-up
// would cost more than the copy.
template <std::size_t... I>
[[gnu::always_inline]] inline void CopyPieces(char* to, const char* from,
                                              std::index_sequence<I...>) {
  constexpr std::size_t kPiece = 16;
  (std::memcpy(to + I * kPiece, from + I * kPiece, kPiece), ...);
}
[[gnu::always_inline]] inline void CopyChart(char* to, const ChartBlock& from) {
  constexpr std::size_t kPiece = 16;
  CopyPieces(to, from.data(), std::make_index_sequence<sizeof(ChartBlock) / kPiece>());
  // The last piece, overlapping the one before it.
  std::memcpy(to + from.size() - kPiece, from.data() + from.size() - kPiece, kPiece);
}

// Fills in a month's chart: the year, then each critical day in the row of its strength.
[[gnu::always_inline]] inline void DrawChart(char* Picture, int year, DayStrengths strengths) {
  // "%4d" of the year, which is never negative: the chart has spaces for its padding.
  const std::size_t pad = year >= 1000 ? 0 : year >= 100 ? 1 : year >= 10 ? 2 : 3;
  WriteNumber(Picture + GoalYearLine * (ChartWidth + 1) + GoalYearPos + pad, year);
  // The days in order, each in the row of its strength; at most 14 of them, the last two-
  // digit one ending by column 54.
  char* column = Picture + FirstDayPos;
  for (uint64_t left = CriticalDayBits(strengths); left != 0; left &= left - 1) {
    const auto bit = static_cast<unsigned>(std::countr_zero(left));
    const DayText& day = kDayByBit[bit];
    std::memcpy(column + kRowStart[strengths >> bit & 3], day.text.data(), 2);
    column += day.advance;
  }
}

// A chart in UTF-8: assembled in the code page, one byte a column, then converted. Out of
// line, so that a block written in the code page needs no chart of its own on the stack.
[[gnu::noinline]] void WriteUtf8Chart(OutputBuffer& out, const ChartBlock& empty, int year,
                                      DayStrengths strengths, const Utf8Encoder& utf8) {
  ChartBlock Picture;
  CopyChart(Picture.data(), empty);
  DrawChart(Picture.data(), year, strengths);
  char* const at = out.Reserve(Picture.size() * Utf8Encoder::kMaxBytesPerChar);
  out.Commit(utf8.Encode(std::string_view(Picture.data(), Picture.size()), at));
}

// A chart for a terminal: each strength's row from its markers on in its colour, in the
// code page or UTF-8.
[[gnu::noinline]] void WriteColoredChart(OutputBuffer& out, const ChartBlock& empty, int year,
                                         DayStrengths strengths, const Utf8Encoder* utf8) {
  ChartBlock Picture;
  CopyChart(Picture.data(), empty);
  DrawChart(Picture.data(), year, strengths);
  const auto put = [&out, utf8](std::string_view bytes) {
    if (!utf8) return out.Append(bytes);
    char* const at = out.Reserve(bytes.size() * Utf8Encoder::kMaxBytesPerChar);
    out.Commit(utf8->Encode(bytes, at));
  };
  for (std::size_t row = 0; row < ChartRows; ++row) {
    const std::string_view line(Picture.data() + row * (ChartWidth + 1), ChartWidth);
    const std::size_t end = line.find_last_not_of(' ') + 1;
    put(line.substr(0, kMarkerPos));
    out.Append(StrengthColor[row + 1]);
    put(line.substr(kMarkerPos, end - kMarkerPos));
    out.Append(ColorEnd);
    put(line.substr(end));
    out.Append('\n');
  }
  put(std::string_view(Picture.data() + kLineStart, ChartWidth + 1));
}

// The empty chart of each month, its name in place: the texts that reach a chart always
// fit, as the longest month name ends before the markers.
std::array<ChartBlock, 12> MonthCharts(const MonthNameList& names) {
  std::array<ChartBlock, 12> charts;
  for (int month = 1; month <= 12; ++month) {
    ChartBlock& chart = charts[static_cast<std::size_t>(month - 1)];
    chart = kEmptyChart;
    const std::string_view name = monthname(names, month);
    assert(GoalMonthPos + name.size() <= kMarkerPos);
    std::copy(name.begin(), name.end(),
              chart.begin() + GoalMonthLine * (ChartWidth + 1) + GoalMonthPos);
  }
  return charts;
}

}  // namespace

const std::array<ChartRow, ChartRows> FacePicture = kFacePicture;
const std::string_view Line(kEmptyChart.data() + kLineStart, ChartWidth + 1);
const std::string_view PageEnd(kPageEnd.data(), kPageEnd.size());

bool Pagination::ClosePage() {
  const bool open = PersonsOnPage != 0;
  PersonsOnPage = 0;
  return open;
}

BlockFormatter::BlockFormatter(const Texts& texts, const Utf8Encoder* utf8, bool color)
    : texts_(texts),
      utf8_(utf8),
      color_(color),
      heading_(texts.PersonHeading),
      month_charts_(MonthCharts(texts.MonthNames)) {}

void BlockFormatter::OutputCriticDates(OutputBuffer& out, BlockPlace place, const Person& person,
                                       DayStrengths strengths) const {
  if (place.opens_page) out.Append(texts_.Header);
  heading_.AppendTo(out, person.surname, person.birth.day, person.birth.month, person.birth.year,
                    person.birthtime.hour, person.birthtime.minute);
  if (color_) [[unlikely]] {
    WriteColoredChart(out, MonthChart(person.month), person.year, strengths, utf8_);
  } else if (utf8_) {
    WriteUtf8Chart(out, MonthChart(person.month), person.year, strengths, *utf8_);
  } else {
    // Assembled where it is written.
    char* const Picture = out.Reserve(kEmptyChart.size());
    CopyChart(Picture, MonthChart(person.month));
    DrawChart(Picture, person.year, strengths);
    out.Commit(Picture + kEmptyChart.size());
  }
  if (place.closes_page) out.Append(kPageEnd);
}

// OutputCriticDates made part of the call, which is the one on the per-record path.
[[gnu::flatten]] void BlockFormatter::Render(OutputBuffer& out, const Block& block) const {
  OutputCriticDates(out, block.place, block.person, block.strengths);
}

[[gnu::flatten]] void BlockFormatter::RenderBlocks(OutputBuffer& out,
                                                   std::span<const BlockJob> jobs,
                                                   std::string_view surnames) const {
  RenderEachDaysFirst(*this, out, jobs, surnames);
}

std::size_t BlockFormatter::BlockBound(const Person& person, const BlockPlace& place) const {
  constexpr std::size_t kNumbers = 5 * 11;  // the heading's numbers
  const std::size_t chart =
      (utf8_ ? kEmptyChart.size() * Utf8Encoder::kMaxBytesPerChar : kEmptyChart.size()) +
      (color_ ? ChartRows * ColorBytes : 0);
  return (place.opens_page ? texts_.Header.size() : 0) + texts_.PersonHeading.size() +
         person.surname.size() + kNumbers + chart + kPageEnd.size();
}
