// The report: pages of a header and up to ten person blocks, each a heading line and a
// three-row chart of the month's critical days by strength.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "date.h"
#include "format.h"
#include "output.h"
#include "texts.h"
#include "utf8.h"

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
/// The five empty lines that close a page.
extern const std::string_view PageEnd;

/// The report's pagination for the whole run: ten blocks to a page.
class Pagination {
 public:
  /// The place of the next block; `lastrecord` closes its page early.
  BlockPlace Next(bool lastrecord) {
    const bool opens = PersonsOnPage == 0;
    if (opens) ++PageNo;
    ++PersonsOnPage;
    const bool closes = PersonsOnPage == PersonsPerPage || lastrecord;
    if (closes) PersonsOnPage = 0;
    return {opens, closes};
  }
  /// Closes the open page, if any; true when there was one.
  bool ClosePage();

  int PageNo = 0;             // page being written; counts on past 32767
  int16_t PersonsOnPage = 0;  // blocks on it; 0: the next block opens a page
};

/// Formats blocks of the report in one text set. Keeps nothing between calls, so that
/// blocks can be formatted on several threads at once.
class BlockFormatter final : public BlockFormat {
 public:
  /// `utf8`: the charts are written in UTF-8 (the texts given are so already).
  /// `color`: the chart's rows coloured by their strength, for a terminal.
  BlockFormatter(const Texts& texts, const Utf8Encoder* utf8, bool color = false);

  /// Writes one person's block to `out`: the page header first when it opens a page,
  /// the heading, the chart of the critical days by their strengths, and the page's end
  /// when it closes one.
  void OutputCriticDates(OutputBuffer& out, BlockPlace place, const Person& person,
                         DayStrengths strengths) const;

  void Render(OutputBuffer& out, const Block& block) const override;
  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override;
  void PageEnd(OutputBuffer& out) const override { out.Append(::PageEnd); }
  std::size_t BlockBound(const Person& person, const BlockPlace& place) const override;

 private:
  const ChartBlock& MonthChart(int month) const {
    return month_charts_[static_cast<std::size_t>(month - 1)];
  }

  const Texts& texts_;
  const Utf8Encoder* utf8_;
  bool color_;
  Pattern heading_;
  std::array<ChartBlock, 12> month_charts_;  // the empty chart of each month
};
