// The format factory: the format a run chose, other than the report.
#include "formats.h"

std::unique_ptr<BlockFormat> MakeDataFormat(ReportFormat format, const FormatSetting& setting) {
  switch (format) {
    case ReportFormat::kCsv:
      return MakeCsvFormat();
    case ReportFormat::kJsonLines:
      return MakeJsonLinesFormat();
    case ReportFormat::kCalendar:
      return MakeCalendarFormat(setting);
    case ReportFormat::kHtml:
      return MakeHtmlFormat(setting);
    case ReportFormat::kReport:
    case ReportFormat::kGrid:
      break;
  }
  return nullptr;
}
