// The report as an .xlsx workbook, made by tarvik-xlsx: a program of its own, as
// libxlsxwriter has no static form for the static programs. It reads the run's feed
// (workbook_feed.h) on its standard input and, once the feed has ended, writes the
// workbook on its standard output, which the run copies into the report. The platform
// gives the run this writer.
#pragma once

#include <memory>
#include <string_view>

#include "platform.h"

/// True where the build has the writer (tarvik-xlsx is found).
bool WorkbookWriterInBuild();
/// The writer started for `program` (the name its messages begin with), or nullptr
/// where it could not be.
std::unique_ptr<WorkbookWriter> StartWorkbookWriter(std::string_view program);
/// What the build writes workbooks with, for --version: "libxlsxwriter 1.1.4", or empty.
std::string_view WorkbookWriterLibrary();
