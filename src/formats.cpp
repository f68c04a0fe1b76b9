/*
 * Keeps the output formats in one constant table and derives the rest from it: lookup by name, the
 * list of names and the help lines all walk its rows in order. Each row ties a name and its traits
 * to a help text and a maker function; the report's maker is defined here too.
 */
#include "formats.h"

#include <algorithm>

#include "report.h"

namespace {

// The six flags go by position: data, tables, pages, calendar, workbook, per_person. All are bool,
// so a swapped pair still compiles.
constexpr FormatEntry kFormats[] = {
    {"report", false, false, true, false, false, false, &Texts::ReportHelp, MakeReportFormat},
    {"csv", true, false, false, false, false, false, &Texts::CsvHelp, MakeCsvFormat},
    {"jsonl", true, false, false, false, false, false, &Texts::JsonLinesHelp, MakeJsonLinesFormat},
    {"ics", true, false, false, true, false, true, &Texts::CalendarHelp, MakeCalendarFormat},
    {"grid", false, true, false, false, false, false, &Texts::GridHelp, MakeGridFormat},
    {"html", true, true, false, false, false, true, &Texts::HtmlHelp, MakeHtmlFormat},
    {"xlsx", true, false, false, false, true, false, &Texts::XlsxHelp, MakeWorkbookFeedFormat},
};

}  // namespace

std::span<const FormatEntry> Formats() { return kFormats; }

const FormatEntry* FormatNamed(std::string_view name) {
  const auto found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                  [name](const FormatEntry& f) { return f.name == name; });
  return found == std::end(kFormats) ? nullptr : found;
}

void AppendFormatNames(OutputBuffer& out, std::string_view or_word) {
  const std::size_t count = std::size(kFormats);
  for (std::size_t i = 0; i < count; ++i) {
    // `or_word` replaces the comma and its space before the last name, so it must bring its own
    // spaces.
    if (i > 0) out.Append(i + 1 == count ? or_word : std::string_view(", "));
    out.Append(kFormats[i].name);
  }
}

void AppendFormatsHelp(OutputBuffer& out, const Texts& texts) {
  std::size_t widest = 0;
  for (const FormatEntry& f : kFormats) widest = std::max(widest, f.name.size());
  for (const FormatEntry& f : kFormats) {
    out.Append("    ");
    out.Append(f.name);
    // Pads to the longest name: beside "report", "csv" gets three spaces.
    for (std::size_t pad = f.name.size(); pad < widest; ++pad) out.Append(' ');
    out.Append(" - ");
    out.Append(texts.*f.help);
    out.Append('\n');
  }
}

std::unique_ptr<BlockFormat> MakeReportFormat(const FormatContext& context) {
  return std::make_unique<BlockFormatter>(context.texts, context.utf8, context.color);
}
