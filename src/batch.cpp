#include "batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "format.h"
#include "formats.h"
#include "held_bytes.h"
#include "month_groups.h"
#include "output.h"
#include "person_files.h"
#include "pipeline.h"
#include "reader.h"
#include "recode.h"
#include "rejects.h"
#include "report.h"
#include "roster.h"
#include "swap_guard.h"
#include "text_set.h"
#include "utf8.h"
#include "workbook.h"
#include "workbook_writer.h"

namespace {

constexpr std::string_view kDefaultReport = "out";
constexpr std::string_view kPauseSwitch = "r";
constexpr uint32_t kFailureCheckReads = 512;
constexpr std::string_view kVersion = TARVIK_VERSION;
constexpr std::string_view kEcho = "%d/%d,%d/%d/%d,%d:%d,%s\n";
static_assert(text_set::HasPlaceholders(kEcho, "ddddddds"));

// An option that is written with a value, met without it ("--format csv").
bool TakesAValue(std::string_view option) {
  for (std::string_view name : {"--format", "--months", "--month", "--rejects", "--input-format",
                                "--date-order", "--input-encoding", "--sheet"}) {
    if (option == name || (option.starts_with(name) && option.substr(name.size()) == "=")) {
      return true;
    }
  }
  return false;
}

// n from 0 to below `limit`, as one unsigned comparison.
bool Under(int n, unsigned limit) { return static_cast<unsigned>(n) < limit; }

// The record's birth as the calendar keeps it; day and month must fit a signed byte, hour
// and minute a byte.
Date BirthDate(const Record& r) {
  return {r.Y, static_cast<int8_t>(r.D), static_cast<int8_t>(r.M)};
}
Time BirthTime(const Record& r) {
  return {static_cast<uint8_t>(r.Mi), static_cast<uint8_t>(r.H), 0, 0};
}

// Why a read is rejected.
enum class Rejection {
  kNone,
  kMalformedLine,
  kWrongTargetMonth,
  kBadDate,
  kBadTime,
  kCalendarRange,
};

std::string_view MessageOf(const Texts& texts, Rejection why) {
  switch (why) {
    case Rejection::kMalformedLine:
      return texts.MalformedLine;
    case Rejection::kWrongTargetMonth:
      return texts.WrongTargetMonth;
    case Rejection::kBadDate:
      return texts.BadDate;
    case Rejection::kBadTime:
      return texts.BadTime;
    case Rejection::kCalendarRange:
      return texts.CalendarRange;
    case Rejection::kNone:
      break;
  }
  return {};
}

// What --each-person's folder is made with: the texts of its files (UTF-8), the run's
// calendar stamp, and the format made with another stamp (a file left with its own).
struct FolderSetting {
  const Texts& texts;
  int64_t stamp;
  std::function<std::unique_ptr<BlockFormat>(int64_t)> make;
};

// A list of people (a roster): a record source with named columns.
template <class Source>
concept ListSource = RecordSource<Source> && requires(Source s) {
  s.HasNameColumn();
};

// What the run writes in UTF-8; each, when set, converts the surnames and input lines it
// is given from the build's code page unless they are UTF-8 already.
struct Utf8Outputs {
  const Utf8Encoder* console;
  const Utf8Encoder* report;
};

class BatchRun {
 public:
  BatchRun(const Texts& texts, const Texts& console_texts, const BlockFormat& format,
           Utf8Outputs utf8, bool stamp_known, const FolderSetting& folder, Platform& platform)
      : texts_(texts),
        console_texts_(console_texts),
        format_(format),
        folder_setting_(folder),
        utf8_(utf8),
        stamp_known_(stamp_known),
        platform_(platform),
        console_terminal_(platform.ConsoleIsTerminal()),
        console_as_read_(!utf8.console && !console_terminal_),
        console_(platform.Console(), platform.Keys(), console_terminal_),
        echo_(kEcho),
        error_(console_texts.ErrorFormat),
        prompt_(console_texts.PagePrompt) {}

  ~BatchRun() { console_.Flush(); }

  int Run(const CommandLine& line);

 private:
  /// Opens the report and the rejects file; false, with the message said, when either
  /// cannot be opened.
  bool OpenOutputs(const CommandLine& line, const char* report_name);
  std::optional<int> Answer(const CommandLine& line);
  void AppendOptionsHelp();
  bool Configure(const CommandLine& line);
  template <RecordSource Source>
  int RunOn(Source& source, const CommandLine& line, const char* report_name);
  template <ListSource Source>
  bool ReadyAsList(Source& source, Record& first);
  template <ListSource Source>
  std::optional<int> EndOfList(Source& source);
  /// Every record of the source; `record` holds what a field that a read does not set is.
  template <RecordSource Source>
  void ReadRecords(Source& source, Record record);
  /// The message for a roster without a name or a birth date column.
  void MissingColumns(const RosterReader& roster);
  void SayRowProblem(const RosterReader& roster);
  void Echo(const Record& r, std::string_view plain_line);
  /// The echo of a record that is not its own plain line.
  [[gnu::noinline]] void EchoFields(const Record& r);
  void errmsg(std::string_view text);
  /// The message that the input could not be opened, and why.
  void InputNotOpened(const char* name);
  /// After a message about a file, why on standard error: `held_list` when it holds a
  /// list of people, else as the platform says.
  void SayWhy(const char* name, FileRole role, bool held_list);
  /// "tarvik1me: 'FILE': REASON" on standard error.
  void SayAboutFile(std::string_view file, std::string_view reason);
  void SayOnErrors(std::string_view text);
  /// The console's message for a rejected read, and its row in the rejects file where
  /// there is one, which then waits for the read's line.
  void Reject(Rejection why);
  /// The first check a whole record fails; the target month of the run, when set,
  /// replaces the record's own once that is known to be a month.
  Rejection Check(Record& r) const;
  ByteSource* OpenInput(const char* name);
  ByteSink* OpenOutput(const char* name, ByteSink* (Files::*open)(const char*), bool& held_list);
  void Process(const Record& r, bool lastrecord);
  void AddBlock(const Person& person, bool lastblock);
  /// Queues a run of a month's held blocks, as Replay gives them.
  void AddToTable(std::string_view held, bool month_begins);
  int Finish(bool read_failed);
  /// Opens --each-person's folder; the team file in it is then the report. False, with
  /// the message said, where it cannot be written.
  bool OpenFolder(const char*& report_name);
  /// The folder's message for a file in it: not of the program's making (`made`), or not
  /// written.
  void SayFolderProblem(FolderProblem problem);
  /// Ends a run of a list of people that cannot stand as a report (it gave no one, or a
  /// quote in it did not close) with `message` about `number`: nothing is written, and
  /// the earlier files stay.
  int EndWithoutReport(std::string_view message, uint64_t number, int status);
  bool WritesIntoInput(bool report_to_standard_output);
  std::unique_ptr<Recoder> OpenRecoderOf(const CommandLine& line);
  int RunOnList(ByteSource& bytes, const CommandLine& line, const char* report_name,
                Recoder* recoder);
  bool StartsAsWorkbook(ReplayableSource& input, WorkbookKind& kind);
  void SayReadAsWorkbook(InputFormat format);
  bool SheetAsCsv(ByteSource& input, InputFormat format, const char* sheet, std::string& csv);
  /// True once the report or the rejects file could not be written: the run stops.
  bool OutputFailed() const { return report_->failed() || (rejects_ && rejects_->failed()); }
  /// An input text in UTF-8 for `encoder`, or as it is without one; valid until the next call.
  std::string_view ForOutput(std::string_view bytes, const Utf8Encoder* encoder) {
    return encoder ? Converted(bytes, *encoder) : bytes;
  }
  std::string_view Converted(std::string_view bytes, const Utf8Encoder& encoder);
  /// An input text for the console; valid until the next call.
  std::string_view ForConsole(std::string_view bytes) {
    if (console_as_read_) return bytes;
    const std::string_view text = ForOutput(bytes, utf8_.console);
    return console_terminal_ ? ShownOnTerminal(text, utf8_.console != nullptr, shown_) : text;
  }
  /// A surname for the report.
  std::string_view ForReport(std::string_view bytes) {
    if (report_as_read_) return bytes;
    const std::string_view text = names_to_code_page_
                                      ? names_to_code_page_->Encode(bytes, in_code_page_)
                                      : ForOutput(bytes, utf8_.report);
    return report_terminal_ ? ShownOnTerminal(text, utf8_.report != nullptr, shown_) : text;
  }

  const Texts& texts_;  // in the build's code page
  const Texts& console_texts_;
  const BlockFormat& format_;
  const FolderSetting& folder_setting_;
  Utf8Outputs utf8_;
  const FormatEntry* output_ = nullptr;  // what the format is
  int months_ = 1;
  std::optional<TargetMonth> target_;  // --month: every record's target month
  const char* input_name_ = "";
  std::optional<uint64_t> input_bytes_;  // the input file's size, where known
  const char* report_name_ = "";
  bool report_named_ = true;  // else the report is "out", which the run says at its end
  const char* rejects_name_ = "";
  bool quiet_ = false;              // --quiet: no echo, no message for a record
  uint64_t records_ = 0;            // whole records read so far, rejected ones included
  uint64_t rejected_ = 0;           // reads rejected
  bool tables_begun_ = false;       // a grid's or a page's first table is queued
  std::optional<MonthsSeen> seen_;  // for a calendar's UIDs
  bool stamp_known_;                // SOURCE_DATE_EPOCH, where set, is a calendar's stamp
  Platform& platform_;
  bool console_terminal_;         // input texts in the echo are shown as a terminal may show them
  bool report_terminal_ = false;  // and those in the report or the grid
  // Input texts go as they were read (the usual run: no conversion, no terminal): one
  // test a record.
  bool console_as_read_;
  bool report_as_read_ = false;
  Console console_;
  Pattern echo_;
  Pattern error_;
  Pattern prompt_;
  bool nopause_ = true;
  bool stopped_ = false;  // by an output that could not be written, before the input's end
  Pagination pages_;
  // --format=xlsx: the blocks go to the writer, its workbook into the report file; it
  // outlives the production line that writes into it.
  std::unique_ptr<WorkbookWriter> workbook_;
  // The grid's and the page's blocks, held to be written a table a month.
  std::optional<MonthGroups> groups_;
  // --each-person: the folder, its files, the people they are made of, and the team
  // file's name in it, which is the report's.
  std::unique_ptr<OutputFolder> folder_;
  std::optional<PersonFolder> person_folder_;
  std::optional<PeopleList> people_;
  std::string folder_path_;  // as given, with a '/' after it
  unsigned workers_ = 1;     // of the production line, and the threads of the folder's files
  std::string team_path_;
  ByteSink* report_file_ = nullptr;
  std::unique_ptr<ReportPipeline> report_;
  std::optional<RejectsLog> rejects_;
  std::string converted_;  // room for a converted input text
  // A roster's names, in UTF-8, for a report in the code page; and room for one.
  std::optional<CodePageEncoder> names_to_code_page_;
  std::string in_code_page_;
  std::string shown_;  // and for one shown on a terminal
};

std::string_view BatchRun::Converted(std::string_view bytes, const Utf8Encoder& encoder) {
  if (IsValidUtf8(bytes)) return bytes;  // as it is
  if (converted_.size() < bytes.size() * Utf8Encoder::kMaxBytesPerChar) {
    converted_.resize(bytes.size() * Utf8Encoder::kMaxBytesPerChar);
  }
  const char* const end = encoder.Encode(bytes, converted_.data());
  return {converted_.data(), static_cast<std::size_t>(end - converted_.data())};
}

// The record's fields as read; a plain line is its own echo.
void BatchRun::Echo(const Record& r, std::string_view plain_line) {
  if (quiet_) return;
  if (plain_line.empty()) {
    EchoFields(r);
  } else {
    console_.out().AppendLine(ForConsole(plain_line));
  }
  console_.EndLine();
}

void BatchRun::EchoFields(const Record& r) {
  echo_.AppendTo(console_.out(), r.m, r.y, r.D, r.M, r.Y, r.H, r.Mi, ForConsole(r.surname));
}

void BatchRun::errmsg(std::string_view text) {
  error_.AppendTo(console_.out(), text);
  console_.EndLine();
}

// The message goes to the console in its own texts; the rejects file takes the build's.
void BatchRun::Reject(Rejection why) {
  ++rejected_;
  if (!quiet_) errmsg(MessageOf(console_texts_, why));
  if (rejects_) rejects_->Add(MessageOf(texts_, why));
}

ByteSource* BatchRun::OpenInput(const char* name) {
  return name == StandardStream ? platform_.OpenStandardInput() : platform_.OpenInput(name);
}

// An output is never a file that already holds a list of people (`held_list`).
ByteSink* BatchRun::OpenOutput(const char* name, ByteSink* (Files::*open)(const char*),
                               bool& held_list) {
  held_list = HoldsRecords(platform_, name, *texts_.UpperHalf);
  return held_list ? nullptr : (platform_.*open)(name);
}

void BatchRun::InputNotOpened(const char* name) {
  errmsg(console_texts_.InputNotOpened);
  SayWhy(name, FileRole::kInput, false);
  // A lone -h or -? is likely a question, not a file.
  const std::string_view given = name;
  if (given == "-h" || given == "-?") {
    OutputBuffer hint(128);
    Pattern(console_texts_.ForHelp).AppendTo(hint, texts_.ProgramName);
    SayOnErrors(hint.view());
  }
}

// "tarvik1me: 'NAME': REASON": our reason, or the system's.
void BatchRun::SayWhy(const char* name, FileRole role, bool held_list) {
  const FileError error = platform_.ErrorOf(role);
  std::string_view reason;
  if (held_list) {
    reason = console_texts_.HoldsRecords;
  } else if (error.refusal == FileError::Refusal::kIsInput) {
    reason = console_texts_.IsInputFile;
  } else if (error.refusal == FileError::Refusal::kIsReport) {
    reason = console_texts_.IsReportFile;
  } else if (error.refusal == FileError::Refusal::kSharedLink) {
    reason = console_texts_.SharedLink;
  } else if (error.system != 0) {
    reason = std::strerror(error.system);
  } else {
    return;
  }
  SayAboutFile(name, reason);
}

void BatchRun::SayAboutFile(std::string_view file, std::string_view reason) {
  OutputBuffer line(file.size() + reason.size() + 8);
  line.Append('\'');
  line.Append(file);
  line.Append("': ");
  line.Append(reason);
  SayOnErrors(line.view());
}

// A line of its own on standard error, after "tarvik1me: ", once the console's lines
// before it are out.
void BatchRun::SayOnErrors(std::string_view text) {
  // The names and fields in it could move a terminal's cursor or retitle its window.
  if (platform_.ErrorsAreTerminal()) text = ShownOnTerminal(text, utf8_.console != nullptr, shown_);
  console_.Flush();
  OutputBuffer line(platform_.Errors(), text.size() + 64);
  line.Append(texts_.ProgramName);
  line.Append(": ");
  line.Append(text);
  line.Append('\n');
  line.Flush();
}

// The options' lines of the usage text, the formats' names in theirs.
void BatchRun::AppendOptionsHelp() {
  OutputBuffer names(128);
  AppendFormatNames(names, console_texts_.OrWord);
  Pattern(console_texts_.OptionsHelp).AppendTo(console_.out(), names.view());
}

// A command line that asks for no run is answered: a bad option or value, --help,
// --version, no input, or a SOURCE_DATE_EPOCH that cannot be a stamp.
std::optional<int> BatchRun::Answer(const CommandLine& line) {
  if (line.unknown || line.bad_value) {
    OutputBuffer text(64);
    if (line.unknown) {
      Pattern(console_texts_.UnknownOption).AppendTo(text, std::string_view(line.unknown));
    } else if (std::string_view(line.bad_value).starts_with("--alarm=")) {
      Pattern(console_texts_.BadDurationValue).AppendTo(text, std::string_view(line.bad_value));
    } else if (std::string_view(line.bad_value).starts_with("--month=")) {
      Pattern(console_texts_.BadMonthValue).AppendTo(text, std::string_view(line.bad_value));
    } else {
      Pattern(console_texts_.BadValue)
          .AppendTo(text, std::string_view(line.bad_value), 1, MaxMonths);
    }
    errmsg(text.view());
    console_.out().Append(console_texts_.Usage);
    AppendOptionsHelp();
    if (line.unknown && TakesAValue(line.unknown)) SayOnErrors(console_texts_.NameValue);
    return ExitUsageOrFile;
  }
  if (line.help) {
    console_.out().Append(console_texts_.HelpHead);
    AppendOptionsHelp();
    console_.out().Append(console_texts_.FormatsHead);
    AppendFormatsHelp(console_.out(), console_texts_);
    console_.out().Append(console_texts_.HelpTail);
    return ExitOk;
  }
  if (line.version) {
    console_.out().Append(texts_.ProgramName);
    console_.out().Append(' ');
    console_.out().Append(kVersion);
    console_.out().Append('\n');
    if (const std::string_view library = WorkbookLibrary(); !library.empty()) {
      Pattern(console_texts_.WorkbooksThrough).AppendTo(console_.out(), library);
      console_.out().Append('\n');
    }
    if (const std::string_view library = WorkbookWriterLibrary(); !library.empty()) {
      Pattern(console_texts_.WorkbooksWrittenThrough).AppendTo(console_.out(), library);
      console_.out().Append('\n');
    }
    return ExitOk;
  }
  if (line.positionals.empty()) {
    console_.out().Append(console_texts_.Usage);
    return ExitUsageOrFile;
  }
  if (!stamp_known_) {
    errmsg(console_texts_.BadEpoch);
    return ExitUsageOrFile;
  }
  return std::nullopt;
}

// The run's settings; false, with the message said, when the month now cannot be known.
bool BatchRun::Configure(const CommandLine& line) {
  const std::vector<const char*>& args = line.positionals;
  output_ = line.format;
  months_ = line.months;
  quiet_ = line.quiet;
  // Only the report has pages to wait before.
  nopause_ = !(args.size() > 2 && args[2] == kPauseSwitch) || !output_->pages;
  if (output_->calendar) seen_.emplace();
  const auto refused = [this](std::string_view option, std::string_view needs) {
    OutputBuffer text(256);
    Pattern(console_texts_.OptionIsFor).AppendTo(text, option, needs);
    errmsg(text.view());
    return false;
  };
  if (line.each_person && !output_->per_person) {
    return refused("--each-person", "--format=ics, --format=html");
  }
  if (!line.alarm.empty() && !output_->calendar) return refused("--alarm", "--format=ics");
  if (line.each_person && args.size() > 1 && args[1] == StandardStream) {
    return refused("--each-person", "a folder");
  }
  if (output_->workbook && !platform_.HasWorkbookWriter()) {
    OutputBuffer text(256);
    Pattern(console_texts_.NotInThisBuild).AppendTo(text, std::string_view("--format=xlsx"));
    errmsg(text.view());
    return false;
  }
  // A roster has no target month of its own: this month unless one is given.
  if (line.month && !line.month->now) {
    target_ = line.month->month;
  } else if (line.month || line.input != InputFormat::kLines) {
    target_ = platform_.MonthNow();
    if (!target_) {
      errmsg(console_texts_.BadEpoch);
      return false;
    }
  }
  return true;
}

int BatchRun::Run(const CommandLine& line) {
  if (const std::optional<int> answered = Answer(line)) return *answered;
  if (!Configure(line)) return ExitUsageOrFile;
  const std::vector<const char*>& args = line.positionals;
  const char* const report_name = args.size() > 1 ? args[1] : kDefaultReport.data();
  report_named_ = args.size() > 1;
  // The input's first block is read before any output is touched: an input that opens
  // but cannot be read costs no report.
  input_name_ = args[0];
  std::unique_ptr<Recoder> recoder;
  if (line.input_encoding && !(recoder = OpenRecoderOf(line))) return ExitUsageOrFile;
  ByteSource* const input = OpenInput(args[0]);
  if (!input) {
    InputNotOpened(args[0]);
    return ExitUsageOrFile;
  }
  if (WritesIntoInput(report_name == StandardStream)) return ExitUsageOrFile;
  input_bytes_ = input->Size();
  // A workbook given as record lines (its zip bytes) is read as the workbook it is.
  ReplayableSource head(*input);
  WorkbookKind kind = WorkbookKind::kXlsx;
  InputFormat format = line.input;
  if (!line.input_named && StartsAsWorkbook(head, kind)) {
    format = kind == WorkbookKind::kOds ? InputFormat::kOds : InputFormat::kXlsx;
    SayReadAsWorkbook(format);
    if (!target_ && !(target_ = platform_.MonthNow())) {
      errmsg(console_texts_.BadEpoch);
      return ExitUsageOrFile;
    }
  }
  head.StopHolding();
  const bool workbook = format == InputFormat::kXlsx || format == InputFormat::kOds;
  if (line.sheet && !workbook) {
    errmsg(console_texts_.SheetOfWorkbook);
    return ExitUsageOrFile;
  }
  if (workbook) {
    std::string csv;
    if (!SheetAsCsv(head, format, line.sheet, csv)) return ExitUsageOrFile;
    HeldBytes sheet(csv);
    return RunOnList(sheet, line, report_name, nullptr);
  }
  if (format == InputFormat::kRoster) return RunOnList(head, line, report_name, recoder.get());
  RecordReader reader(head);
  return RunOn(reader, line, report_name);
}

// A list of people in CSV: the roster reader over its bytes, `recoder` converting them
// where they are in another encoding than UTF-8.
int BatchRun::RunOnList(ByteSource& bytes, const CommandLine& line, const char* report_name,
                        Recoder* recoder) {
  RosterReader roster(bytes, *texts_.UpperHalf);
  if (recoder) roster.DecodeWith(*recoder);
  if (line.date_order) roster.SetDateOrder(*line.date_order);
  // A two-digit year is read from the year now, as --month=now takes it.
  const std::optional<TargetMonth> now = platform_.MonthNow();
  if (!now) {
    errmsg(console_texts_.BadEpoch);
    return ExitUsageOrFile;
  }
  roster.SetThisYear(now->year);
  return RunOn(roster, line, report_name);
}

// True where the input's first bytes are a workbook's (a zip), which then are read again.
// Bytes that cannot start a zip end the look at once: lines typed on a terminal are not
// waited for, nor is its end of input taken.
bool BatchRun::StartsAsWorkbook(ReplayableSource& input, WorkbookKind& kind) {
  constexpr std::string_view kZip = "PK\x03\x04";
  std::array<char, 128> head{};
  std::size_t size = 0;
  while (size < head.size() &&
         kZip.starts_with(std::string_view(head.data(), std::min(size, kZip.size())))) {
    const std::ptrdiff_t got = input.Read(std::span<char>(head.data() + size, head.size() - size));
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  const bool workbook = LooksLikeWorkbook(std::string_view(head.data(), size), kind);
  input.Rewind();
  return workbook;
}

void BatchRun::SayReadAsWorkbook(InputFormat format) {
  OutputBuffer text(256);
  Pattern(console_texts_.ReadAsWorkbook)
      .AppendTo(text, std::string_view(input_name_),
                std::string_view(format == InputFormat::kOds ? "ods" : "xlsx"));
  SayOnErrors(text.view());
}

// The workbook's whole bytes, and its sheet as CSV; false, with the message said, where it
// cannot be read.
bool BatchRun::SheetAsCsv(ByteSource& input, InputFormat format, const char* sheet,
                          std::string& csv) {
  std::string bytes;
  if (!ReadAllInto(input, bytes)) {
    errmsg(console_texts_.ReadFailed);
    return false;
  }
  const WorkbookKind kind = format == InputFormat::kOds ? WorkbookKind::kOds : WorkbookKind::kXlsx;
  const std::string_view sheet_name = sheet ? sheet : "";
  const std::string_view option =
      kind == WorkbookKind::kOds ? "--input-format=ods" : "--input-format=xlsx";
  OutputBuffer text(256);
  bool unread_cells = false;
  switch (WorkbookAsCsv(bytes, kind, sheet_name, csv, unread_cells)) {
    case WorkbookProblem::kNone:
      if (unread_cells) {
        Pattern(console_texts_.UnreadCells).AppendTo(text, std::string_view(input_name_));
        SayOnErrors(text.view());
      }
      return true;
    case WorkbookProblem::kNotInThisBuild:
      Pattern(console_texts_.NotInThisBuild).AppendTo(text, option);
      break;
    case WorkbookProblem::kUnreadable:
      Pattern(console_texts_.NotAWorkbook).AppendTo(text, std::string_view(input_name_), option);
      break;
    case WorkbookProblem::kNoSuchSheet:
      Pattern(console_texts_.NoSuchSheet).AppendTo(text, std::string_view(input_name_), sheet_name);
      break;
  }
  errmsg(text.view());
  return false;
}

// The converter of --input-encoding's encoding; null, with the message said, where the
// input is not a list of people or the system knows no encoding of that name.
std::unique_ptr<Recoder> BatchRun::OpenRecoderOf(const CommandLine& line) {
  OutputBuffer text(256);
  std::unique_ptr<Recoder> recoder;
  if (line.input != InputFormat::kRoster) {
    Pattern(console_texts_.EncodingOfList).AppendTo(text, std::string_view("--input-encoding"));
  } else if (!(recoder = OpenRecoder(line.input_encoding))) {
    Pattern(console_texts_.UnknownEncoding).AppendTo(text, std::string_view(line.input_encoding));
  }
  if (!recoder) errmsg(text.view());
  return recoder;
}

// The run over a source: its first block read, then the outputs opened, every record read,
// and the end.
template <RecordSource Source>
int BatchRun::RunOn(Source& source, const CommandLine& line, const char* report_name) {
  if (!source.Begin()) {
    InputNotOpened(input_name_);
    return ExitUsageOrFile;
  }
  Record first;
  if constexpr (ListSource<Source>) {
    if (!ReadyAsList(source, first)) return ExitUsageOrFile;
  }
  if (!OpenOutputs(line, report_name)) return ExitUsageOrFile;
  if (rejects_) source.WatchLines(*rejects_);
  ReadRecords(source, first);
  source.End();
  if constexpr (ListSource<Source>) {
    if (const std::optional<int> status = EndOfList(source)) return *status;
  }
  return Finish(source.failed());
}

// A list of people before its rows: its columns and its dates' order known, a time-like
// column it does not read said; its records take the run's target month. False, with the
// message said, where it cannot be read.
template <ListSource Source>
bool BatchRun::ReadyAsList(Source& source, Record& first) {
  if (!source.HasNameColumn() || !source.HasBirthColumn()) {
    MissingColumns(source);
    return false;
  }
  if (!source.FindDateOrder()) {
    errmsg(console_texts_.DateOrderUnknown);
    return false;
  }
  first.m = target_->month;
  first.y = target_->year;
  if (const std::string_view unread = source.UnreadTimeColumn(); !unread.empty()) {
    OutputBuffer text(unread.size() + 256);
    Pattern(console_texts_.UnreadTimeColumn).AppendTo(text, std::string_view(input_name_), unread);
    SayOnErrors(text.view());
  }
  // Its names are UTF-8 where a spreadsheet wrote them: a report in the code page takes
  // them in it, as one file in one code page.
  if (!utf8_.report) names_to_code_page_.emplace(*texts_.UpperHalf);
  return true;
}

// A list of people after its rows: one that cannot stand as a report (a quote left open,
// no one read) ends the run with nothing written, so that a job run on a broken list keeps
// the last report (a calendar subscribed to is not emptied); two-digit years are said.
template <ListSource Source>
std::optional<int> BatchRun::EndOfList(Source& source) {
  if (const int64_t quote_line = source.OpenQuoteLine(); quote_line > 0) {
    return EndWithoutReport(console_texts_.OpenQuote, static_cast<uint64_t>(quote_line),
                            ExitUsageOrFile);
  }
  if (pages_.PageNo == 0 && !stopped_ && !source.failed()) {  // not one block placed
    return EndWithoutReport(console_texts_.NoPeople, rejected_, ExitNoPeople);
  }
  if (source.ReadNamesNotInUtf8()) {
    OutputBuffer text(256);
    Pattern(console_texts_.NotUtf8)
        .AppendTo(text, std::string_view(input_name_), static_cast<int>(texts_.CodePage));
    SayOnErrors(text.view());
  }
  if (source.ReadTwoDigitYears()) {
    OutputBuffer text(256);
    Pattern(console_texts_.TwoDigitYears)
        .AppendTo(text, std::string_view(input_name_), source.FirstTwoDigitYear(),
                  source.LastTwoDigitYear());
    SayOnErrors(text.view());
  }
  return std::nullopt;
}

bool BatchRun::OpenOutputs(const CommandLine& line, const char* report_name) {
  // The report, then the rejects file; an earlier file is emptied only once both are
  // open and checked.
  if (output_->data) platform_.WriteReportAsBytes();
  if (line.each_person && !OpenFolder(report_name)) return false;
  report_name_ = report_name;
  rejects_name_ = line.rejects;
  bool report_held_list = false, rejects_held_list = false;
  ByteSink* const report_file = report_name == StandardStream
                                    ? platform_.OpenStandardOutputReport()
                                    : OpenOutput(report_name, &Files::OpenReport, report_held_list);
  ByteSink* const rejects_file =
      report_file && line.rejects ? OpenOutput(line.rejects, &Files::OpenRejects, rejects_held_list)
                                  : nullptr;
  const bool opened = report_file && (!line.rejects || rejects_file);
  if (!opened || !platform_.StartOutputs()) {
    platform_.DiscardOutputs();
    errmsg(console_texts_.OutputNotOpened);
    const bool report_failed =
        !report_file || (opened && platform_.ErrorOf(FileRole::kReport).system != 0);
    if (report_failed) {
      SayWhy(report_name, FileRole::kReport, report_held_list);
    } else {
      SayWhy(line.rejects, FileRole::kRejects, rejects_held_list);
    }
    return false;
  }
  if (output_->workbook && !(workbook_ = platform_.StartWorkbookWriter(texts_.ProgramName))) {
    platform_.DiscardOutputs();
    errmsg(console_texts_.OutputNotOpened);
    return false;
  }
  report_file_ = report_file;
  if (rejects_file) rejects_.emplace(*rejects_file, texts_);
  // The data formats escape what they carry; the report and the grid are text.
  report_terminal_ = !output_->data && platform_.ReportIsTerminal();
  report_as_read_ = !utf8_.report && !report_terminal_ && !names_to_code_page_;
  const std::optional<unsigned> asked = platform_.FixedWorkers();
  const unsigned cpus = platform_.UsableProcessors();
  workers_ = asked.value_or(ReportPipeline::WorkersFor(cpus));
  ByteSink& blocks_into = workbook_ ? *workbook_ : *report_file;
  report_ = std::make_unique<ReportPipeline>(
      format_, blocks_into, workers_,
      asked ? ReportPipeline::kThreadsSoonAfter : ReportPipeline::ThreadsAfterFor(input_bytes_),
      ReportPipeline::SpinsOn(cpus, workers_));
  // Where blocks are made on other threads, the grid's are put in their months on one too.
  if (output_->tables) groups_.emplace(MonthGroups::kMemory, workers_ > 0);
  return true;
}

bool BatchRun::OpenFolder(const char*& report_name) {
  folder_ = platform_.OpenFolder(report_name);
  if (!folder_) {
    errmsg(console_texts_.OutputNotOpened);
    SayWhy(report_name, FileRole::kReport, false);
    return false;
  }
  folder_path_ = report_name;
  if (!folder_path_.ends_with('/')) folder_path_ += '/';
  person_folder_.emplace(*folder_, folder_setting_.texts, output_->name, folder_setting_.stamp,
                         folder_setting_.make);
  if (const FolderProblem problem = person_folder_->Begin(); problem != FolderProblem::kNone) {
    errmsg(console_texts_.OutputNotOpened);
    SayFolderProblem(problem);
    return false;
  }
  team_path_ = folder_path_ + person_folder_->team_name();
  report_name = team_path_.c_str();
  platform_.KeepUnchangedReport();
  people_.emplace();
  return true;
}

void BatchRun::SayFolderProblem(FolderProblem problem) {
  SayAboutFile(folder_path_ + person_folder_->problem_file(),
               problem == FolderProblem::kNotMadeHere
                   ? console_texts_.NotMadeHere
                   : std::string_view(std::strerror(person_folder_->error())));
}

// Flattened: the checks, the echo and the block's placing are inlined into the loop of
// every record, as they were when it had one caller.
template <RecordSource Source>
[[gnu::flatten]] void BatchRun::ReadRecords(Source& source, Record record) {
  for (uint32_t reads = 0; !source.eof(); ++reads) {
    // Looked at once a batch of reads: a failed write stops the run within one batch.
    if (reads % kFailureCheckReads == 0 && OutputFailed()) [[unlikely]] {
      stopped_ = true;
      break;
    }
    const ReadResult read = source.Next(record);
    if (read == ReadResult::kEnd) break;
    Echo(record, source.echo_text());
    Rejection why = Rejection::kMalformedLine;
    if (read == ReadResult::kRecord) [[likely]] {
      ++records_;
      why = Check(record);
    }
    if (why == Rejection::kNone) [[likely]] {
      Process(record, source.eof());
      continue;
    }
    Reject(why);
    if constexpr (ListSource<Source>) {
      if ((read == ReadResult::kMalformed || source.DateAgainstOrder()) && !quiet_) {
        SayRowProblem(source);
      }
    }
    source.Rejected(rejects_ ? &*rejects_ : nullptr);
  }
}

// On standard error, which field of a roster's row was not what it should be: "'team.csv'
// line 7: "2:30 PN" is not a time (14:30, 2:30 PM, 14:30:00)".
void BatchRun::SayRowProblem(const RosterReader& roster) {
  const std::string_view field = roster.problem_field();
  OutputBuffer reason(field.size() + 128);
  switch (roster.problem()) {
    case RosterReader::RowProblem::kNoName:
      reason.Append(console_texts_.RowWithoutName);
      break;
    case RosterReader::RowProblem::kNoBirth:
      reason.Append(console_texts_.RowWithoutBirth);
      break;
    case RosterReader::RowProblem::kNotADate:
      Pattern(console_texts_.NotADate).AppendTo(reason, field);
      break;
    case RosterReader::RowProblem::kNotATime:
      Pattern(console_texts_.NotATime).AppendTo(reason, field);
      break;
    case RosterReader::RowProblem::kAgainstOrder:
      Pattern(console_texts_.AgainstDateOrder)
          .AppendTo(reason, field, OrderName(roster.DateOrderFound()));
      break;
  }
  OutputBuffer text(reason.view().size() + std::string_view(input_name_).size() + 64);
  Pattern(console_texts_.RowAt)
      .AppendTo(text, std::string_view(input_name_),
                std::string_view(std::to_string(roster.line())), reason.view());
  SayOnErrors(text.view());
}

void BatchRun::MissingColumns(const RosterReader& roster) {
  const std::string found = roster.ColumnsFound();
  OutputBuffer text(256 + found.size());
  Pattern(roster.HasNameColumn() ? console_texts_.NoBirthColumn : console_texts_.NoNameColumn)
      .AppendTo(text, found.empty() ? console_texts_.NoColumns : std::string_view(found));
  errmsg(text.view());
}

Rejection BatchRun::Check(Record& r) const {
  if (r.m < 1 || r.m > 12) return Rejection::kWrongTargetMonth;
  if (target_) {
    r.m = target_->month;
    r.y = target_->year;
  }
  // The fields in the ranges of a date's and a time's, so that they are not cut short
  // in them: each range one comparison.
  if (r.Y >= r.y || !Under(r.M - 1, 12) || !Under(r.D - 1, 31)) return Rejection::kBadDate;
  if (!verifydate(BirthDate(r))) return Rejection::kBadDate;
  if (!Under(r.H, 24) || !Under(r.Mi, 60) || !verifytime(BirthTime(r))) return Rejection::kBadTime;
  if (output_->calendar && !CalendarHolds(r.y, r.m, months_)) {
    return Rejection::kCalendarRange;
  }
  return Rejection::kNone;
}

// Places the record's blocks in the report: one for each of its target months, as far
// as December 32767.
void BatchRun::Process(const Record& r, bool lastrecord) {
  Person person{r.m, r.y, BirthDate(r), BirthTime(r), ForReport(r.surname), r.time_known};
  if (months_ == 1) return AddBlock(person, lastrecord);  // the usual run: no loop
  for (int i = 0; i < months_; ++i) {
    const bool last_month = i + 1 == months_ || (person.month == 12 && person.year == INT16_MAX);
    AddBlock(person, lastrecord && last_month);
    if (last_month) break;
    person.month = static_cast<int16_t>(person.month % 12 + 1);
    if (person.month == 1) ++person.year;
  }
}

// Places a block, after the page prompt when the block opens a page and the prompt is
// asked for. The pages before are written out first, so that a printer has them before
// the operator is asked for the next.
void BatchRun::AddBlock(const Person& person, bool lastblock) {
  BlockPlace place = pages_.Next(lastblock);
  if (place.opens_page && !nopause_) {
    report_->Drain();
    OutputBuffer prompt(128);
    prompt_.AppendTo(prompt, pages_.PageNo);
    console_.WaitForSpace(prompt.view());
  }
  if (seen_ && seen_->Repeats(person)) place.repeat = records_;
  if (people_) people_->Add(person, place.repeat);
  // The grid and the page wait for the input's end: a table a month.
  if (groups_) return groups_->Add(person);
  report_->Add(place, person);
}

// Queues blocks of the grid or the page: a table holds the blocks of one month.
void BatchRun::AddToTable(std::string_view held, bool month_begins) {
  BlockPlace first{false, false};
  if (month_begins) {
    first.opens_table = true;
    first.after_table = std::exchange(tables_begun_, true);
  }
  report_->AddHeld(held, first);
}

int BatchRun::EndWithoutReport(std::string_view message, uint64_t number, int status) {
  report_->Close();
  report_->Drain();
  report_.reset();
  platform_.DiscardOutputs();
  OutputBuffer text(256);
  Pattern(message).AppendTo(text, std::string_view(std::to_string(number)));
  errmsg(text.view());
  return status;
}

// Ends the run: the last page closed whatever followed its last block, the closing
// message, and the status of the report and the rejects file. The outputs take the
// earlier files' places only when the whole input went into them.
int BatchRun::Finish(bool read_failed) {
  // The grid's and the page's blocks, held for their tables, go out a month at a time.
  const bool groups_read =
      !groups_ || read_failed ||
      groups_->Replay([this](std::string_view held, bool begins) { AddToTable(held, begins); });
  if (pages_.ClosePage()) report_->ClosePage();
  report_->Close();
  // --each-person: the people's files are written while the production line ends the
  // team's, which takes its place after them.
  FolderProblem folder = FolderProblem::kNone;
  if (person_folder_ && !read_failed && !stopped_ && groups_read) {
    folder = person_folder_->Prepare(*people_);
    if (folder == FolderProblem::kNone) folder = person_folder_->Write(*people_, workers_);
  }
  bool report_written = report_->Drain();
  report_.reset();  // its threads end here: a signal from now on comes to this thread
  // A workbook's writer has its feed: the workbook now goes into the report. Where the
  // feed could not be written, the writer has ended, and said why.
  bool writer_failed = false;
  if (workbook_ && !read_failed) {
    const WorkbookWritten made =
        report_written ? workbook_->Finish(*report_file_) : WorkbookWritten::kWriterFailed;
    writer_failed = made == WorkbookWritten::kWriterFailed;
    report_written = made == WorkbookWritten::kWritten;
  }
  workbook_.reset();
  const bool rejects_written = !rejects_ || rejects_->Flush();
  const bool folder_written = folder != FolderProblem::kWriteFailed;
  bool written = report_written && rejects_written && groups_read && folder_written;
  if (!written && platform_.ReportReaderGone()) {
    platform_.DiscardOutputs();
    return ExitReaderGone;  // it asked for no more: nothing to say
  }
  int status = ExitOk;
  if (read_failed) {
    errmsg(console_texts_.ReadFailed);
    SayWhy(input_name_, FileRole::kInput, false);
    status = ExitUsageOrFile;
  } else if (!stopped_ && !quiet_) {
    console_.out().Append(console_texts_.EndOfInput);
    console_.out().Append('\n');
    console_.EndLine();
  }
  if (folder == FolderProblem::kNotMadeHere) {
    platform_.DiscardOutputs();
    errmsg(console_texts_.OutputNotOpened);
    SayFolderProblem(folder);
    return ExitUsageOrFile;
  }
  if (status == ExitOk && written) {
    report_written = platform_.CloseReport();
    written = report_written && (!rejects_ || platform_.CloseRejects());
    if (written && !report_named_) {
      OutputBuffer text(64);
      Pattern(console_texts_.ReportIsIn).AppendTo(text, kDefaultReport);
      SayOnErrors(text.view());
    }
  } else {
    platform_.DiscardOutputs();
  }
  if (!written) {
    errmsg(console_texts_.WriteFailed);
    if (writer_failed) {
      // said by the writer
    } else if (!folder_written) {
      SayFolderProblem(FolderProblem::kWriteFailed);
    } else if (!groups_read) {
      OutputBuffer text(256);
      Pattern(console_texts_.TablesNotHeld)
          .AppendTo(text, std::string_view(std::strerror(groups_->error())));
      SayOnErrors(text.view());
    } else if (!report_written) {
      SayWhy(report_name_, FileRole::kReport, false);
    } else {
      SayWhy(rejects_name_, FileRole::kRejects, false);
    }
    status = ExitReportFailed;
  }
  return status;
}

// The console, or the report on standard output, would go into the input file itself
// and make it grow as it is read: refused before a byte is read, with a word on standard
// error unless that is where the console goes.
bool BatchRun::WritesIntoInput(bool report_to_standard_output) {
  const bool report_into_input = report_to_standard_output && platform_.StandardOutputIsInput();
  if (!report_into_input && !platform_.ConsoleIsInput()) return false;
  if (!report_into_input && report_to_standard_output) return true;
  OutputBuffer message(platform_.Errors(), 256);
  error_.AppendTo(message, console_texts_.OutputNotOpened);
  message.Append(texts_.ProgramName);
  message.Append(": ");
  message.Append(console_texts_.OutputIsInput);
  message.Append('\n');
  message.Flush();
  return true;
}

// The console goes to standard error when the report takes standard output.
bool ReportToStandardOutput(const CommandLine& line) {
  return line.positionals.size() > 1 && line.positionals[1] == StandardStream && !line.help &&
         !line.version && !line.unknown;
}

// The whole run; its console is written out by the time it returns.
int RunBatch(const CommandLine& line, const Texts& texts, const Texts& console_texts,
             const BlockFormat& format, Utf8Outputs utf8, bool stamp_known,
             const FolderSetting& folder, Platform& platform) {
  BatchRun batch(texts, console_texts, format, utf8, stamp_known, folder, platform);
  return batch.Run(line);
}

// Memory ran out: the outputs are removed, the earlier files stay, and the one line that
// says so is written without allocating.
int OutOfMemory(const Texts& console_texts, Platform& platform) {
  platform.DiscardOutputs();
  platform.Errors().Write(console_texts.OutOfMemory);
  return ExitOutOfMemory;
}

// --color: always, or (auto) where the report goes to a terminal and NO_COLOR is not set.
bool Coloured(const CommandLine& line, Platform& platform) {
  if (line.color != ColorChoice::kAuto) return line.color == ColorChoice::kAlways;
  return ReportToStandardOutput(line) && platform.StandardOutputIsTerminal() && !platform.NoColor();
}

int RunProgram(const CommandLine& line, const Texts& texts, const Utf8Texts* utf8,
               bool utf8_console, bool utf8_report, Platform& platform) {
  const Utf8Outputs outputs{utf8_console ? &utf8->encoder() : nullptr,
                            utf8_report ? &utf8->encoder() : nullptr};
  // Only the calendar is stamped; a stamp it cannot write ends the run before it begins.
  // A folder of calendars takes the list's own time unless SOURCE_DATE_EPOCH is set, so
  // that a run on an unchanged list changes no file.
  std::optional<int64_t> stamp = line.format->calendar || line.format->workbook || line.each_person
                                     ? platform.CalendarStamp()
                                     : 0;
  if (line.each_person && stamp && !platform.StampFixed() && !line.positionals.empty()) {
    if (const std::optional<int64_t> modified = platform.InputModified(line.positionals[0])) {
      stamp = modified;
    }
  }
  const Texts& report_texts = utf8_report ? utf8->texts() : texts;
  FormatContext context{report_texts,
                        utf8_report ? &utf8->encoder() : nullptr,
                        kVersion,
                        stamp.value_or(0),
                        Coloured(line, platform),
                        line.each_person,
                        line.alarm};
  const std::unique_ptr<BlockFormat> format = line.format->make(context);
  const FolderSetting folder{report_texts, stamp.value_or(0), [&context, &line](int64_t at) {
                               FormatContext stamped = context;
                               stamped.stamp = at;
                               return line.format->make(stamped);
                             }};
  int status = RunBatch(line, texts, utf8_console ? utf8->texts() : texts, *format, outputs,
                        stamp.has_value(), folder, platform);
  if (platform.ConsoleLost()) {
    OutputBuffer message(platform.Errors(), 128);
    message.Append(texts.ProgramName);
    message.Append(": console output could not be written\n");
    message.Flush();
    if (status == ExitOk) status = ExitConsoleLost;
  }
  return status;
}

}  // namespace

int run(int argc, const char* const* argv, const Texts& texts, Platform& platform) {
  std::optional<Utf8Texts> utf8;
  const Texts* console_texts = &texts;
  try {
    const CommandLine line = ParseCommandLine(argc, argv);
    // Quiet, the console says only what ends the run, on standard error.
    if (ReportToStandardOutput(line) || (line.quiet && !line.help && !line.version)) {
      platform.MoveConsoleToErrors();
    }
    // A report on a terminal is in the terminal's encoding, as the console is.
    const bool utf8_report = line.encoding == Encoding::kUtf8 || line.format->data ||
                             (line.encoding == Encoding::kAuto && ReportToStandardOutput(line) &&
                              platform.StandardOutputIsUtf8Terminal());
    const bool utf8_console =
        line.encoding == Encoding::kUtf8 ||
        (line.encoding == Encoding::kAuto && platform.ConsoleIsUtf8Terminal());
    if (utf8_console || utf8_report) utf8.emplace(texts);
    if (utf8_console) console_texts = &utf8->texts();
    constexpr unsigned kUtf8CodePage = 65001;
    platform.UseConsoleCodePage(utf8_console ? kUtf8CodePage : texts.CodePage);
    return RunProgram(line, texts, utf8 ? &*utf8 : nullptr, utf8_console, utf8_report, platform);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(*console_texts, platform);
  }
}
