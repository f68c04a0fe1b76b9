// The formats a run may choose, each made by its own file: the factory above them.
#pragma once

#include <memory>
#include <string_view>

#include "command_line.h"
#include "format.h"

/// The CSV format's header row: read back as a list of people, its rows name the same
/// people (its surname and birth columns).
inline constexpr std::string_view CsvHeader = "surname,birth,target,date,strength\r\n";

/// The format of a run other than the report.
std::unique_ptr<BlockFormat> MakeDataFormat(ReportFormat format, const FormatSetting& setting);
std::unique_ptr<BlockFormat> MakeCsvFormat();
std::unique_ptr<BlockFormat> MakeJsonLinesFormat();
std::unique_ptr<BlockFormat> MakeCalendarFormat(const FormatSetting& setting);
std::unique_ptr<BlockFormat> MakeHtmlFormat(const FormatSetting& setting);
/// The grid is in the texts' code page, or in UTF-8 with `utf8` (the texts so already).
std::unique_ptr<BlockFormat> MakeGridFormat(const Texts& texts, const Utf8Encoder* utf8);
