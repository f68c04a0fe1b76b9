// A build without libxlsxwriter: no workbook is written.
#include "workbook_writer.h"

bool WorkbookWriterInBuild() { return false; }
std::unique_ptr<WorkbookWriter> StartWorkbookWriter(std::string_view) { return nullptr; }
std::string_view WorkbookWriterLibrary() { return {}; }
