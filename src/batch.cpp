#include "batch.h"

#include <array>
#include <string_view>

#include "console.h"
#include "critical.h"
#include "output.h"
#include "reader.h"
#include "report.h"
#include "text_set.h"

namespace {

constexpr std::size_t kReportBuffer = 256 * 1024;
constexpr std::string_view kDefaultReport = "out";
constexpr std::string_view kPauseSwitch = "r";
constexpr std::string_view kEcho = "%d/%d,%d/%d/%d,%d:%d,%s\n";
static_assert(text_set::HasPlaceholders(kEcho, "ddddddds"));

bool FitsByte(int16_t n) { return n >= 0 && n <= 255; }
bool FitsSignedByte(int16_t n) { return n >= -128 && n <= 127; }

class BatchRun {
 public:
  BatchRun(const Texts& texts, Platform& platform)
      : texts_(texts),
        platform_(platform),
        console_(platform.Console(), platform.Keys(), platform.ConsoleIsTerminal()),
        echo_(kEcho),
        error_(texts.ErrorFormat) {}

  ~BatchRun() { console_.Flush(); }

  int Run(int argc, const char* const* argv);

 private:
  void errmsg(std::string_view text);
  /// The text of the first check a whole record fails, or an empty view when it passes.
  std::string_view Check(const Record& r) const;
  void Process(const Record& r, Report& report, bool lastrecord);
  int Finish(OutputBuffer& report_out, Report& report, const RecordReader& reader);

  const Texts& texts_;
  Platform& platform_;
  Console console_;
  Pattern echo_;
  Pattern error_;
};

void BatchRun::errmsg(std::string_view text) {
  error_.AppendTo(console_.out(), {text});
  console_.EndLine();
}

int BatchRun::Run(int argc, const char* const* argv) {
  if (argc < 2) {
    console_.out().Append(texts_.Usage);
    return ExitUsageOrFile;
  }
  const char* const report_name = argc > 2 ? argv[2] : kDefaultReport.data();
  const bool nopause = !(argc > 3 && argv[3] == kPauseSwitch);

  ByteSource* const input = platform_.OpenInput(argv[1]);
  if (!input) {
    errmsg(texts_.InputNotOpened);
    return ExitUsageOrFile;
  }
  ByteSink* const report_file = platform_.OpenReport(report_name);
  if (!report_file) {
    errmsg(texts_.OutputNotOpened);
    return ExitUsageOrFile;
  }

  OutputBuffer report_out(*report_file, kReportBuffer);
  Report report(texts_, report_out, console_, nopause);
  RecordReader reader(*input);
  Record record;
  while (!reader.eof()) {
    const int n = reader.Read(record);
    if (n < 0 || (n < RecordFields && reader.failed())) break;
    echo_.AppendTo(console_.out(), {record.m, record.y, record.D, record.M, record.Y, record.H,
                                    record.Mi, std::string_view(record.surname)});
    console_.EndLine();
    if (n < RecordFields) {
      errmsg(texts_.MalformedLine);
      if (n == 0) reader.SkipToken();
      continue;
    }
    if (const std::string_view error = Check(record); !error.empty()) {
      errmsg(error);
      continue;
    }
    Process(record, report, reader.eof());
  }
  return Finish(report_out, report, reader);
}

std::string_view BatchRun::Check(const Record& r) const {
  if (r.m < 1 || r.m > 12) return texts_.WrongTargetMonth;
  if (r.Y >= r.y || !FitsSignedByte(r.D) || !FitsSignedByte(r.M)) return texts_.BadDate;
  const Date birth{r.Y, static_cast<int8_t>(r.D), static_cast<int8_t>(r.M)};
  if (!verifydate(birth)) return texts_.BadDate;
  if (!FitsByte(r.H) || !FitsByte(r.Mi)) return texts_.BadTime;
  const Time birthtime{static_cast<uint8_t>(r.Mi), static_cast<uint8_t>(r.H), 0, 0};
  if (!verifytime(birthtime)) return texts_.BadTime;
  return {};
}

void BatchRun::Process(const Record& r, Report& report, bool lastrecord) {
  const Date birth{r.Y, static_cast<int8_t>(r.D), static_cast<int8_t>(r.M)};
  const Time birthtime{static_cast<uint8_t>(r.Mi), static_cast<uint8_t>(r.H), 0, 0};
  std::array<Date, DatesCapacity> dates;
  std::array<int16_t, DatesCapacity> counts;
  int16_t count = 0;
  CulcCriticDates(r.m, r.y, birth, birthtime, dates, counts, count);
  const auto n = static_cast<std::size_t>(count);
  report.OutputCriticDates(lastrecord, r.m, r.y, std::string_view(r.surname), birth, birthtime,
                           std::span(dates).first(n), std::span(counts).first(n));
}

// Ends the run: the last page closed whatever followed its last block, the closing
// message, and the status of the report.
int BatchRun::Finish(OutputBuffer& report_out, Report& report, const RecordReader& reader) {
  report.ClosePage();
  int status = ExitOk;
  if (reader.failed()) {
    errmsg(texts_.ReadFailed);
    status = ExitUsageOrFile;
  } else {
    console_.out().Append(texts_.EndOfInput);
    console_.out().Append('\n');
    console_.EndLine();
  }
  const bool written = report_out.Flush();
  if (!platform_.CloseReport() || !written) {
    errmsg(texts_.WriteFailed);
    status = ExitReportFailed;
  }
  return status;
}

}  // namespace

int run(int argc, const char* const* argv, const Texts& texts, Platform& platform) {
  BatchRun batch(texts, platform);
  return batch.Run(argc, argv);
}
