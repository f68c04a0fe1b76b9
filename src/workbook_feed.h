// What the run hands the workbook writer (tarvik-xlsx): a line of the workbook's texts,
// then a line for each block. Numbers are decimal and separated by spaces; the name is
// the rest of the line, UTF-8 with no character that text may not hold (so no line end).
//
//   tarvik-feed 1<TAB>STAMP<TAB>DAYS<TAB>NAME<TAB>BIRTH<TAB>TARGET<TAB>DATE<TAB>STRENGTH
//       <TAB>MONTH1 .. MONTH12 (tab-separated)<TAB>WEEKDAY INITIALS (seven characters)\n
//   YEAR MONTH BIRTH-YEAR BIRTH-MONTH BIRTH-DAY HOUR MINUTE STRENGTHS NAME\n
//
// STRENGTHS holds a digit 0..3 for each day of the target month.
#pragma once

#include <cstddef>
#include <string_view>

namespace feed {

inline constexpr std::string_view kMagic = "tarvik-feed 1";
/// The texts after the magic and the stamp: the Days sheet, five column names, twelve
/// month names, the weekday initials.
inline constexpr std::size_t kTexts = 1 + 5 + 12 + 1;
/// The longest name a cell holds, in characters: Excel's limit.
inline constexpr std::size_t kMaxNameChars = 32767;

}  // namespace feed
