// The programs read a workbook through tarvik-sheet, a program of its own that links
// liborcus; the tests and the fuzzer read it in their own process. Both go through
// ReadWorkbook, and the statuses below carry its outcome from the one to the other.
#pragma once

#include <string>
#include <string_view>

#include "workbook.h"

/// The sheet of the workbook in `bytes` as CSV, read by liborcus in this process.
WorkbookProblem ReadWorkbook(std::string_view bytes, WorkbookKind kind, std::string_view sheet,
                             std::string& csv, bool& unread_cells);

// tarvik-sheet's exit statuses.
inline constexpr int kSheetWritten = 0;
inline constexpr int kSheetUsage = 2;
inline constexpr int kSheetUnreadCells = 3;
inline constexpr int kSheetUnreadable = 4;
inline constexpr int kSheetNoSuchSheet = 5;

constexpr int SheetStatusOf(WorkbookProblem problem) {
  return problem == WorkbookProblem::kNoSuchSheet  ? kSheetNoSuchSheet
         : problem == WorkbookProblem::kUnreadable ? kSheetUnreadable
                                                   : kSheetUsage;
}
