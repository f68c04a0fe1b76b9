// A build without liborcus: workbooks are not read.
#include "workbook.h"

WorkbookProblem WorkbookAsCsv(std::string_view, WorkbookKind, std::string_view, std::string&,
                              bool&) {
  return WorkbookProblem::kNotInThisBuild;
}

std::string_view WorkbookLibrary() { return {}; }
