// A workbook's sheet as a roster's text: .xlsx and .ods read through liborcus, each row of
// the sheet a CSV row, each date, time or date-time cell in a form the roster reader takes
// exactly (1960-03-12, 14:30, 1960-03-12T14:30), each text cell as its text.
#pragma once

#include <string>
#include <string_view>

enum class WorkbookKind { kXlsx, kOds };

enum class WorkbookProblem {
  kNone,
  kNotInThisBuild,  // built without liborcus
  kUnreadable,      // not a workbook of that kind, or its sheet has no cell
  kNoSuchSheet,
};

/// The sheet `sheet` (its name, or its number from 1; the first where empty) of the
/// workbook whose file bytes are `bytes`, as CSV in UTF-8 into `csv`: a line for each row
/// from the first, so that a CSV line's number is the sheet's row number. `unread_cells`:
/// true where a cell that holds a value the library does not give (an .ods time cell)
/// was written as "?", which the roster reader refuses.
WorkbookProblem WorkbookAsCsv(std::string_view bytes, WorkbookKind kind, std::string_view sheet,
                              std::string& csv, bool& unread_cells);

/// The kind of workbook `head` (a file's first bytes) starts as: a zip holding an
/// OpenDocument spreadsheet's mimetype, or another zip (Office Open XML); false for any
/// other bytes.
bool LooksLikeWorkbook(std::string_view head, WorkbookKind& kind);

/// The comment that ends the zip of a workbook this program wrote (tarvik-xlsx puts it
/// there): such a file is a report, which a new one may replace.
inline constexpr std::string_view WrittenWorkbookMark = "tarvik report";

/// What the build reads workbooks with, for --version: "liborcus 0.17", or empty.
std::string_view WorkbookLibrary();
