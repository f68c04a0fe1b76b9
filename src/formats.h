// The formats a run may choose, each made by its own file, in one table that the command
// line, the run, the help text and the tests go through: a new format is its file and a
// row here (and its texts, documentation and golden files).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "csv.h"
#include "format.h"
#include "output.h"
#include "texts.h"
#include "utf8.h"

/// What a format is made with.
struct FormatContext {
  const Texts& texts;        // of the output: in UTF-8 where the output is written so
  const Utf8Encoder* utf8;   // where it is, the conversion of input texts to UTF-8
  std::string_view version;  // of the program
  int64_t stamp;             // the calendar's DTSTAMP, in seconds since 1970 UTC
  bool color = false;        // the grid's marks and the report's chart rows coloured
  bool published = false;    // a calendar subscribed to (--each-person): it says to renew itself
  std::string_view alarm;    // --alarm's duration: each event's reminder; empty for none
};

/// One output format.
struct FormatEntry {
  std::string_view name;  // --format's value
  /// Data are in UTF-8 always and written byte for byte; text (the report and the grid)
  /// is in the code page unless --utf8 is given.
  bool data;
  bool tables;    // its blocks stand in tables of a month each
  bool pages;     // it has pages, before each of which "r" waits
  bool calendar;  // a calendar's: its target months lie in the years 1 to 9999, stamped
  /// Its blocks are a feed that the workbook writer (tarvik-xlsx) makes the report of;
  /// stamped too, for the workbook's date.
  bool workbook;
  /// It can be written a file a person (--each-person), each named NAME.<its name>.
  bool per_person;
  std::string_view Texts::*help;  // its line in --help
  std::unique_ptr<BlockFormat> (*make)(const FormatContext& context);
};

/// Every format, the default (the report) first.
std::span<const FormatEntry> Formats();
/// The format of that name, or nullptr.
const FormatEntry* FormatNamed(std::string_view name);

/// The formats' names as a list, "report, csv, ... or html", with `or` before the last.
void AppendFormatNames(OutputBuffer& out, std::string_view or_word);
/// The formats' lines of --help, each "    NAME   - its help\n".
void AppendFormatsHelp(OutputBuffer& out, const Texts& texts);

std::unique_ptr<BlockFormat> MakeReportFormat(const FormatContext& context);
std::unique_ptr<BlockFormat> MakeCsvFormat(const FormatContext& context);
std::unique_ptr<BlockFormat> MakeJsonLinesFormat(const FormatContext& context);
std::unique_ptr<BlockFormat> MakeCalendarFormat(const FormatContext& context);
/// The grid is in the texts' code page, or in UTF-8 with `utf8` (the texts so already).
std::unique_ptr<BlockFormat> MakeGridFormat(const FormatContext& context);
std::unique_ptr<BlockFormat> MakeHtmlFormat(const FormatContext& context);
std::unique_ptr<BlockFormat> MakeWorkbookFeedFormat(const FormatContext& context);
