// The report: pages of a header and up to ten person blocks, each a heading line and a
// three-row chart of the month's critical days by strength.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "console.h"
#include "date.h"
#include "output.h"
#include "texts.h"

inline constexpr std::size_t ChartWidth = 70;  // characters in every chart row
inline constexpr std::size_t ChartRows = 3;    // row r holds the days of strength r + 1
inline constexpr std::size_t FirstDayPos = 18;
inline constexpr std::size_t GoalYearLine = 0;
inline constexpr std::size_t GoalYearPos = 2;
inline constexpr std::size_t GoalMonthLine = 1;
inline constexpr std::size_t GoalMonthPos = 2;
inline constexpr int16_t PersonsPerPage = 10;
inline constexpr int ClosingEmptyLines = 5;

using ChartRow = std::array<char, ChartWidth>;
/// A chart as written: its three rows, each with its newline, and the separator line.
using ChartBlock = std::array<char, (ChartRows + 1) * (ChartWidth + 1)>;

/// Template rows of a chart: the marker of each strength under the header's legend.
extern const std::array<ChartRow, ChartRows> FacePicture;
/// Separator written after each chart: 70 times '─' and a newline.
extern const std::string_view Line;

/// Writes the report's blocks and keeps its pagination for the whole run.
class Report {
 public:
  /// `nopause` false: prompt on the console and wait for the space bar before each page.
  Report(const Texts& texts, OutputBuffer& report, Console& console, bool nopause);

  /// Writes one person's block, opening a page before it when none is open and closing
  /// the page after its tenth block, or after this one when `lastrecord` is set.
  void OutputCriticDates(bool lastrecord, int16_t month, int16_t year, std::string_view surname,
                         const Date& birth, const Time& birthtime, std::span<const Date> dates,
                         std::span<const int16_t> counts);

  /// Closes the open page, if any, with its five empty lines.
  void ClosePage();

  int16_t PageNo = 0;         // page being written
  int16_t PersonsOnPage = 0;  // blocks on it; 0: the next block opens a page

 private:
  void OpenPage();
  void DrawChart(int16_t month, int16_t year, std::span<const Date> dates,
                 std::span<const int16_t> counts);
  void Place(std::size_t row, std::size_t column, std::string_view text);

  const Texts& texts_;
  OutputBuffer& report_;
  Console& console_;
  bool nopause_;
  Pattern heading_;
  Pattern prompt_;
  ChartBlock Picture{};  // the chart being assembled, with its separator
};
