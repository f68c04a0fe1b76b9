#include "batch.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "output.h"
#include "pipeline.h"
#include "reader.h"
#include "report.h"
#include "text_set.h"
#include "utf8.h"

namespace {

constexpr std::string_view kDefaultReport = "out";
constexpr std::string_view kPauseSwitch = "r";
constexpr std::string_view kVersion = TARVIK_VERSION;
constexpr std::string_view kEcho = "%d/%d,%d/%d/%d,%d:%d,%s\n";
static_assert(text_set::HasPlaceholders(kEcho, "ddddddds"));

bool FitsByte(int16_t n) { return n >= 0 && n <= 255; }
bool FitsSignedByte(int16_t n) { return n >= -128 && n <= 127; }

// The record's birth as the calendar keeps it; day and month must fit a signed byte, hour
// and minute a byte.
Date BirthDate(const Record& r) {
  return {r.Y, static_cast<int8_t>(r.D), static_cast<int8_t>(r.M)};
}
Time BirthTime(const Record& r) {
  return {static_cast<uint8_t>(r.Mi), static_cast<uint8_t>(r.H), 0, 0};
}

class BatchRun {
 public:
  BatchRun(const Texts& texts, const Utf8Encoder* utf8, Platform& platform)
      : texts_(texts),
        utf8_(utf8),
        platform_(platform),
        console_(platform.Console(), platform.Keys(), platform.ConsoleIsTerminal()),
        echo_(kEcho),
        error_(texts.ErrorFormat),
        prompt_(texts.PagePrompt) {}

  ~BatchRun() { console_.Flush(); }

  int Run(const CommandLine& line);

 private:
  void Echo(const Record& r, std::string_view plain_line);
  void errmsg(std::string_view text);
  /// The text of the first check a whole record fails, or an empty view when it passes.
  std::string_view Check(const Record& r) const;
  void Process(const Record& r, bool lastrecord);
  int Finish(const RecordReader& reader);

  const Texts& texts_;
  const Utf8Encoder* utf8_;
  Platform& platform_;
  Console console_;
  Pattern echo_;
  Pattern error_;
  Pattern prompt_;
  bool nopause_ = true;
  Pagination pages_;
  std::unique_ptr<ReportPipeline> report_;
};

// The record's fields as read; a plain line is its own echo.
void BatchRun::Echo(const Record& r, std::string_view plain_line) {
  if (plain_line.empty()) {
    echo_.AppendTo(console_.out(),
                   {r.m, r.y, r.D, r.M, r.Y, r.H, r.Mi, std::string_view(r.surname)});
  } else {
    console_.out().Append(plain_line);
    console_.out().Append('\n');
  }
  console_.EndLine();
}

void BatchRun::errmsg(std::string_view text) {
  error_.AppendTo(console_.out(), {text});
  console_.EndLine();
}

int BatchRun::Run(const CommandLine& line) {
  if (line.unknown) {
    OutputBuffer text(64);
    Pattern(texts_.UnknownOption).AppendTo(text, {std::string_view(line.unknown)});
    errmsg(text.view());
    console_.out().Append(texts_.Usage);
    console_.out().Append(texts_.OptionsHelp);
    return ExitUsageOrFile;
  }
  if (line.help) {
    console_.out().Append(texts_.Usage);
    console_.out().Append(texts_.OptionsHelp);
    return ExitOk;
  }
  if (line.version) {
    console_.out().Append(texts_.ProgramName);
    console_.out().Append(' ');
    console_.out().Append(kVersion);
    console_.out().Append('\n');
    return ExitOk;
  }
  const std::vector<const char*>& args = line.positionals;
  if (args.empty()) {
    console_.out().Append(texts_.Usage);
    return ExitUsageOrFile;
  }
  const char* const report_name = args.size() > 1 ? args[1] : kDefaultReport.data();
  nopause_ = !(args.size() > 2 && args[2] == kPauseSwitch);

  ByteSource* const input = platform_.OpenInput(args[0]);
  if (!input) {
    errmsg(texts_.InputNotOpened);
    return ExitUsageOrFile;
  }
  ByteSink* const report_file = platform_.OpenReport(report_name);
  if (!report_file) {
    errmsg(texts_.OutputNotOpened);
    return ExitUsageOrFile;
  }

  report_ =
      std::make_unique<ReportPipeline>(texts_, utf8_, *report_file, platform_.WorkerThreads());
  RecordReader reader(*input);
  Record record;
  while (!reader.eof()) {
    const int n = reader.Read(record);
    if (n < 0 || (n < RecordFields && reader.failed())) break;
    Echo(record, n == RecordFields ? reader.plain_line() : std::string_view());
    if (n < RecordFields) {
      errmsg(texts_.MalformedLine);
      if (n == 0) reader.SkipToken();
      continue;
    }
    if (const std::string_view error = Check(record); !error.empty()) {
      errmsg(error);
      continue;
    }
    Process(record, reader.eof());
  }
  return Finish(reader);
}

std::string_view BatchRun::Check(const Record& r) const {
  if (r.m < 1 || r.m > 12) return texts_.WrongTargetMonth;
  if (r.Y >= r.y || !FitsSignedByte(r.D) || !FitsSignedByte(r.M)) return texts_.BadDate;
  if (!verifydate(BirthDate(r))) return texts_.BadDate;
  if (!FitsByte(r.H) || !FitsByte(r.Mi) || !verifytime(BirthTime(r))) return texts_.BadTime;
  return {};
}

// Places the record's block in the report, after the page prompt when the block opens a
// page and the prompt is asked for. The pages before are written out first, so that a
// printer has them before the operator is asked for the next.
void BatchRun::Process(const Record& r, bool lastrecord) {
  const Person person{r.m, r.y, BirthDate(r), BirthTime(r), r.surname};
  const BlockPlace place = pages_.Next(lastrecord);
  if (place.opens_page && !nopause_) {
    report_->Drain();
    prompt_.AppendTo(console_.out(), {pages_.PageNo});
    console_.WaitForSpace();
  }
  report_->Add(place, person);
}

// Ends the run: the last page closed whatever followed its last block, the closing
// message, and the status of the report.
int BatchRun::Finish(const RecordReader& reader) {
  if (pages_.ClosePage()) report_->ClosePage();
  const bool written = report_->Drain();
  int status = ExitOk;
  if (reader.failed()) {
    errmsg(texts_.ReadFailed);
    status = ExitUsageOrFile;
  } else {
    console_.out().Append(texts_.EndOfInput);
    console_.out().Append('\n');
    console_.EndLine();
  }
  if (!platform_.CloseReport() || !written) {
    errmsg(texts_.WriteFailed);
    status = ExitReportFailed;
  }
  return status;
}

}  // namespace

int run(int argc, const char* const* argv, const Texts& texts, Platform& platform) {
  const CommandLine line = ParseCommandLine(argc, argv);
  std::optional<Utf8Texts> utf8;
  if (line.utf8) utf8.emplace(texts);
  constexpr unsigned kUtf8CodePage = 65001;
  platform.UseConsoleCodePage(line.utf8 ? kUtf8CodePage : texts.CodePage);
  BatchRun batch(utf8 ? utf8->texts() : texts, utf8 ? &utf8->encoder() : nullptr, platform);
  return batch.Run(line);
}
