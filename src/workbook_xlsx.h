// tarvik-xlsx's work: the run's feed (workbook_feed.h) laid out by libxlsxwriter as a
// workbook. A sheet a target month, as the grid: a row a person, a column a day, each
// critical day's cell holding its strength on its strength's fill. Then the sheet Days:
// a row a critical day, as the CSV's. A sheet past the rows a sheet holds goes on in
// another, "Days (2)". Memory stays flat for any feed: the library writes each sheet's
// rows to a file of its own as they come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

/// The most rows a sheet holds: Excel's.
inline constexpr uint32_t kSheetRows = 1048576;

/// Writes the workbook of the feed in `feed` (a file, read from its start more than once)
/// to the file `path`, the library's own files in the folder `tmpdir`. Empty where it is
/// written, else why not.
std::string WriteWorkbook(std::FILE* feed, const char* path, const char* tmpdir,
                          uint32_t sheet_rows = kSheetRows);
