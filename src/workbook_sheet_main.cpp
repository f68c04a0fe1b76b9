// tarvik-sheet: a workbook on standard input, its sheet as CSV on standard output. The
// programs run it to read a workbook, so that liborcus, whose tables take a few
// milliseconds to set up, costs nothing to the runs that read no workbook.
//
//   tarvik-sheet xlsx|ods [SHEET]
//
// Exit status: 0 the sheet written, 3 written with cells shown as "?", 4 not a workbook of
// that kind or its sheet empty, 5 no such sheet, 2 a wrong command line or a failed read
// or write.
#include <unistd.h>

#include <string>
#include <string_view>

#include "fd_io.h"
#include "held_bytes.h"
#include "workbook.h"
#include "workbook_helper.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return kSheetUsage;
  const std::string_view kind_name = argv[1];
  if (kind_name != "xlsx" && kind_name != "ods") return kSheetUsage;
  const WorkbookKind kind = kind_name == "ods" ? WorkbookKind::kOds : WorkbookKind::kXlsx;
  // What liborcus says of a broken workbook on its standard output goes to standard
  // error: standard output is the sheet's.
  const int sheet_out = dup(STDOUT_FILENO);
  if (sheet_out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return kSheetUsage;
  std::string bytes;
  if (FdSource input(STDIN_FILENO); !ReadAllInto(input, bytes)) return kSheetUsage;
  std::string csv;
  bool unread_cells = false;
  const WorkbookProblem problem =
      ReadWorkbook(bytes, kind, argc == 3 ? argv[2] : "", csv, unread_cells);
  if (problem != WorkbookProblem::kNone) return SheetStatusOf(problem);
  if (FdSink output(sheet_out); !output.Write(csv)) return kSheetUsage;
  return unread_cells ? kSheetUnreadCells : kSheetWritten;
}
