#include "run_check.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/memory_platform.h"
#include "batch.h"
#include "formats.h"
#include "report.h"
#include "texts.h"
#include "workbook.h"

namespace {

constexpr std::string_view kEnd = "End of input file";
constexpr std::string_view kMalformed = "Error format of a line";

// Takes bytes from the fuzzer's data, zeros once it is used up.
class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
  bool empty() const { return next_ >= data_.size(); }
  unsigned Next() { return next_ < data_.size() ? data_[next_++] : 0u; }
  std::span<const uint8_t> Rest() const { return data_.subspan(std::min(next_, data_.size())); }

 private:
  std::span<const uint8_t> data_;
  std::size_t next_ = 0;
};

struct Outcome {
  int status;
  std::string console;
  std::string report;
  std::string rejects;
};

Outcome Run(const std::string& input, std::size_t chunk, bool pause,
            std::vector<const char*> options = {}) {
  MemoryPlatform platform;
  platform.input.data = input;
  platform.input.chunk = chunk;
  std::vector<const char*> argv = {"tarvik1me"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"in", "rep"});
  if (pause) argv.push_back("r");
  const int status = run(static_cast<int>(argv.size()), argv.data(), EnglishTexts, platform);
  return {status, platform.console.bytes, platform.report.bytes, platform.rejects.bytes};
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The headings of the report's blocks, each checked to stand in a well-formed page.
struct ReportShape {
  std::vector<std::string_view> headings;
  std::string error;
};

ReportShape ParseReport(std::string_view report) {
  ReportShape shape;
  const std::string_view header = EnglishTexts.Header;
  const std::string closing(ClosingEmptyLines, '\n');
  while (!report.empty()) {
    if (!report.starts_with(header)) return {{}, "a page without its header"};
    report.remove_prefix(header.size());
    for (int blocks = 0;; ++blocks) {
      if (report.starts_with(closing)) {
        if (blocks == 0) return {{}, "an empty page"};
        report.remove_prefix(closing.size());
        if (blocks < PersonsPerPage && !report.empty()) return {{}, "a short page not last"};
        break;
      }
      if (blocks == PersonsPerPage) return {{}, "a page of more than ten blocks"};
      const std::size_t heading_end = report.find('\n');
      if (!report.starts_with("\xDC ") || heading_end == std::string_view::npos) {
        return {{}, "a block without its heading"};
      }
      shape.headings.push_back(report.substr(0, heading_end + 1));
      report.remove_prefix(heading_end + 1);
      for (std::size_t row = 0; row < ChartRows; ++row) {
        if (report.size() < ChartWidth + 1 || report[ChartWidth] != '\n' ||
            report.substr(13, row + 1) != std::string(row + 1, '\xDB') || report[14 + row] != ' ') {
          return {{}, "a malformed chart row"};
        }
        report.remove_prefix(ChartWidth + 1);
      }
      if (!report.starts_with(Line)) return {{}, "a block without its separator"};
      report.remove_prefix(Line.size());
      if (report.empty()) return {{}, "the last page is not closed"};
    }
  }
  return shape;
}

struct ConsoleShape {
  int echoes = 0, errors = 0, valid = 0;
  std::string error;
};

// Every line is an echo (it starts with a number) or a message right after an echo; the
// last is the closing message.
ConsoleShape ParseConsole(std::string_view console) {
  ConsoleShape shape;
  if (!console.ends_with(std::string(kEnd) + "\n")) return {0, 0, 0, "no closing message"};
  const std::vector<std::string_view> lines =
      Lines(console.substr(0, console.size() - kEnd.size() - 1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("Error ")) {
      if (i == 0 || lines[i - 1].starts_with("Error ")) return {0, 0, 0, "a message with no echo"};
      ++shape.errors;
      continue;
    }
    if (lines[i].starts_with("For output page ")) continue;
    const char first = lines[i].empty() ? ' ' : lines[i][0];
    if (!(first == '-' || (first >= '0' && first <= '9'))) return {0, 0, 0, "a stray line"};
    ++shape.echoes;
    if (i + 1 == lines.size() || !lines[i + 1].starts_with("Error ")) ++shape.valid;
  }
  return shape;
}

// The other formats and options, by the bits of a byte: what a run makes of the same
// input must not depend on how the input is read.
std::string CheckFormats(unsigned choice, const std::string& input) {
  // Every format after the report, or the report in UTF-8.
  const std::span<const FormatEntry> others = Formats().subspan(1);
  const std::size_t pick = choice % (others.size() + 1);
  const std::string first =
      pick < others.size() ? "--format=" + std::string(others[pick].name) : "--utf8";
  std::vector<const char*> options = {first.c_str()};
  if (choice & 8) options.push_back("--months=3");
  if (choice & 16) options.push_back("--rejects=bad.csv");
  const Outcome whole = Run(input, input.size() + 1, false, options);
  const Outcome bytewise = Run(input, 1 + choice / 32, false, options);
  if (whole.console != bytewise.console || whole.report != bytewise.report ||
      whole.rejects != bytewise.rejects) {
    return std::string("with ") + options[0] + ", the result depends on how the input is read";
  }
  return {};
}

std::string CheckRaw(Bytes& bytes) {
  const unsigned options = bytes.Next();
  const unsigned formats = bytes.Next();
  const std::span<const uint8_t> rest = bytes.Rest();
  const std::string input(rest.begin(), rest.end());
  const Outcome whole = Run(input, input.size() + 1, options & 1);
  const Outcome bytewise = Run(input, 1 + options / 2, options & 1);
  if (whole.console != bytewise.console || whole.report != bytewise.report) {
    return "the result depends on how the input is read";
  }
  // A zip is read as a workbook: whatever it holds, the run neither crashes nor hangs.
  if (WorkbookKind kind; LooksLikeWorkbook(input, kind)) return {};
  if (std::string error = CheckFormats(formats, input); !error.empty()) return error;
  if (whole.status != 0) return "status " + std::to_string(whole.status);
  const ReportShape report = ParseReport(whole.report);
  if (!report.error.empty()) return report.error;
  const ConsoleShape console = ParseConsole(whole.console);
  if (!console.error.empty()) return console.error;
  if (static_cast<int>(report.headings.size()) != console.valid) {
    return "blocks " + std::to_string(report.headings.size()) + ", valid records " +
           std::to_string(console.valid);
  }
  return {};
}

// A valid record line with optional decorations, and the heading it must give.
void AddRecord(Bytes& bytes, std::string& input, std::vector<std::string>& headings) {
  const int m = 1 + static_cast<int>(bytes.Next() % 12);
  const int y = 1000 + static_cast<int>((bytes.Next() << 8 | bytes.Next()) % 2000);
  const int Y = y - 1 - static_cast<int>(bytes.Next() % 200);
  const int D = 1 + static_cast<int>(bytes.Next() % 28);
  const int M = 1 + static_cast<int>(bytes.Next() % 12);
  const int H = static_cast<int>(bytes.Next() % 24);
  const int Mi = static_cast<int>(bytes.Next() % 60);
  std::string surname(1 + bytes.Next() % 8, 'A');
  for (char& c : surname) c = static_cast<char>('A' + bytes.Next() % 26);
  const unsigned style = bytes.Next();
  const std::string before = (style & 1) ? " \t" : "";
  const std::string sign = (style & 2) ? "+" : "";
  const std::string zeros = (style & 4) ? "00" : "";
  const auto number = [&](int n) { return before + sign + zeros + std::to_string(n); };
  input += number(m) + "/" + number(y) + "," + number(D) + "/" + number(M) + "/" + number(Y) + "," +
           number(H) + ":" + number(Mi) + "," + before + surname;
  if (style & 8) input += " \t";
  if (style & 16) input += "\r";
  if (style & 32) input += "\n\n";
  headings.push_back("\xDC " + surname + " was born " + std::to_string(D) + "-" +
                     std::to_string(M) + "-" + std::to_string(Y) + " at " + std::to_string(H) +
                     "h. " + std::to_string(Mi) + "min.\n");
}

// A line without digits, line feeds or Ctrl-Z: it can hold no number, so each of its
// tokens is one malformed line. Returns the number of its tokens; a UTF-8 byte-order mark
// at the very start of the input is no token.
int AddJunk(Bytes& bytes, std::string& input) {
  const bool at_start = input.empty();
  const std::size_t length = bytes.Next() % 24;
  std::string line;
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<char>(bytes.Next());
    if ((c >= '0' && c <= '9') || c == '\n' || c == '\x1A') c = 'x';
    line += c;
  }
  input += line;
  // Text mode drops every CR before the reader looks for the mark.
  std::erase(line, '\r');
  if (at_start && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  int tokens = 0;
  bool in_token = false;
  for (char c : line) {
    const bool space = c == ' ' || c == '\t' || c == '\v' || c == '\f';
    if (!space && !in_token) ++tokens;
    in_token = !space;
  }
  return tokens;
}

// The calendar's UIDs, each without its "@program" end, in order.
std::vector<std::string> Uids(std::string_view calendar) {
  std::vector<std::string> uids;
  for (std::string_view line : Lines(calendar)) {
    if (line.starts_with("UID:")) uids.emplace_back(line.substr(4, line.find('@') - 4));
  }
  std::sort(uids.begin(), uids.end());
  return uids;
}

// A person's month keeps its UID whatever else the run holds: the same input twice keeps
// the first copy's UIDs, and a newcomer at the top changes none but those of the repeats,
// which carry the record's number.
std::string CheckUids(const std::string& input) {
  const auto uids_of = [](const std::string& text) {
    return Uids(Run(text, text.size() + 1, false, {"--format=ics"}).report);
  };
  const std::vector<std::string> alone = uids_of(input);
  const std::vector<std::string> twice = uids_of(input + "\n" + input);
  if (!std::includes(twice.begin(), twice.end(), alone.begin(), alone.end())) {
    return "the same input twice changes the first copy's UIDs";
  }
  std::vector<std::string> once;
  std::copy_if(alone.begin(), alone.end(), std::back_inserter(once),
               [](const std::string& uid) { return std::count(uid.begin(), uid.end(), '-') == 2; });
  const std::vector<std::string> newcomer = uids_of("1/2000,1/1/1950,12:00,newcomer\n" + input);
  if (!std::includes(newcomer.begin(), newcomer.end(), once.begin(), once.end())) {
    return "a newcomer at the top changes the UIDs of others";
  }
  return {};
}

std::string CheckStructured(Bytes& bytes) {
  const std::size_t chunk = 1 + bytes.Next() * 7;
  std::string input;
  std::vector<std::string> headings;
  int junk_tokens = 0;
  while (!bytes.empty()) {
    if (bytes.Next() % 3 != 0) {
      AddRecord(bytes, input, headings);
    } else {
      junk_tokens += AddJunk(bytes, input);
    }
    if (!bytes.empty()) input += '\n';
  }
  // Junk that starts as a zip makes the input a workbook: read as one, it has no records.
  if (WorkbookKind kind; LooksLikeWorkbook(input, kind)) return {};
  const Outcome o = Run(input, chunk, false);
  const ReportShape report = ParseReport(o.report);
  if (!report.error.empty()) return report.error;
  if (report.headings.size() != headings.size()) {
    return "blocks " + std::to_string(report.headings.size()) + ", valid records " +
           std::to_string(headings.size());
  }
  for (std::size_t i = 0; i < headings.size(); ++i) {
    if (report.headings[i] != headings[i]) return "block " + std::to_string(i) + " heading";
  }
  const ConsoleShape console = ParseConsole(o.console);
  if (!console.error.empty()) return console.error;
  const int expected_echoes = static_cast<int>(headings.size()) + junk_tokens;
  if (console.echoes != expected_echoes || console.errors != junk_tokens) {
    return "echoes " + std::to_string(console.echoes) + " of " + std::to_string(expected_echoes) +
           ", messages " + std::to_string(console.errors) + " of " + std::to_string(junk_tokens);
  }
  if (o.console.find(kMalformed) == std::string::npos && junk_tokens > 0) {
    return "no malformed-line message";
  }
  // The calendar is the slowest format: its UIDs are checked on every other input.
  return chunk % 2 == 0 ? CheckUids(input) : std::string();
}

// The year the memory platform's run takes for now: two-digit years stand for the
// hundred years up to it.
constexpr int kThisYear = 2025;

// A time as a sheet may write it: HH:MM, H:M, with seconds, or on a 12-hour clock.
std::string TimeText(int H, int Mi, unsigned style) {
  char text[24];
  switch (style % 4) {
    case 0:
      std::snprintf(text, sizeof text, "%02d:%02d", H, Mi);
      break;
    case 1:
      std::snprintf(text, sizeof text, "%d:%d:%02u", H, Mi, style % 60);
      break;
    case 2:
      std::snprintf(text, sizeof text, "%d:%02d %s", H % 12 == 0 ? 12 : H % 12, Mi,
                    H < 12 ? (style & 4 ? "a.m." : "AM") : (style & 4 ? "pm" : "PM"));
      break;
    default:
      std::snprintf(text, sizeof text, "%02d:%02d:00 %s", H % 12 == 0 ? 12 : H % 12, Mi,
                    H < 12 ? (style & 4 ? "vorm." : "am") : (style & 4 ? "nachm." : "P.M."));
      break;
  }
  return text;
}

// A person as a roster row, in one of its date and time forms, quoted or not, and as the
// record line that names the same person. `month_first`: slash, dashed and dotted dates
// are written month first, as the run is told; `line_end` ends the row.
void AddRosterRow(Bytes& bytes, char separator, bool month_first, std::string_view line_end,
                  std::string& roster, std::string& lines) {
  const int Y = 1000 + static_cast<int>((bytes.Next() << 8 | bytes.Next()) % 1999);
  const int M = 1 + static_cast<int>(bytes.Next() % 12);
  const int D = 1 + static_cast<int>(bytes.Next() % 28);
  const int H = static_cast<int>(bytes.Next() % 24);
  const int Mi = static_cast<int>(bytes.Next() % 60);
  std::string name(1 + bytes.Next() % 8, 'A');
  for (char& c : name) c = static_cast<char>('A' + bytes.Next() % 26);
  const unsigned style = bytes.Next();
  const std::string time = TimeText(H, Mi, bytes.Next());
  // A year of this century and the last may be written with two digits.
  const bool short_year = (style & 64) && Y > kThisYear - 100 && Y <= kThisYear;
  char date[64];
  switch (style % 4) {
    case 0:
      std::snprintf(date, sizeof date, "%04d-%02d-%02d%c%s", Y, M, D, separator, time.c_str());
      break;
    case 1:
      std::snprintf(date, sizeof date, short_year ? "%02d.%02d.%02d%c%s" : "%02d.%02d.%04d%c%s",
                    month_first ? M : D, month_first ? D : M, short_year ? Y % 100 : Y, separator,
                    time.c_str());
      break;
    case 2:
      // Slashes, or dashes with the year last in four digits (style bit 16).
      std::snprintf(date, sizeof date,
                    (style & 16) ? "%d-%d-%04d%c%s"
                    : short_year ? "%d/%d/%02d%c%s"
                                 : "%d/%d/%d%c%s",
                    month_first ? M : D, month_first ? D : M,
                    short_year && !(style & 16) ? Y % 100 : Y, separator, time.c_str());
      break;
    default:
      std::snprintf(date, sizeof date, "%04d-%02d-%02d %s%c", Y, M, D, time.c_str(), separator);
      break;
  }
  // Spaces before a quote would make it a plain field's character.
  const std::string field = (style & 4) ? "\"" + name + "\"" : ((style & 8) ? " " : "") + name;
  roster += field + separator + date;
  roster += line_end;
  if (style & 32) roster += line_end;
  lines += "1/3000," + std::to_string(D) + "/" + std::to_string(M) + "/" + std::to_string(Y) + "," +
           std::to_string(H) + ":" + std::to_string(Mi) + "," + name + "\n";
}

// The roster in UTF-16, little end first, as Excel's "Unicode text" (its bytes ASCII).
std::string AsUtf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// A roster's people are those that the same people's record lines give, however the
// roster is read; any bytes after a roster's header are read without a fault.
std::string CheckRoster(Bytes& bytes) {
  constexpr char kSeparators[] = {',', ';', '\t'};
  const char separator = kSeparators[bytes.Next() % 3];
  const std::size_t chunk = 1 + bytes.Next() * 3;
  const bool month_first = bytes.Next() % 2 == 1;
  const std::vector<const char*> options = {"--input-format=csv", "--month=3000-01",
                                            month_first ? "--date-order=mdy" : "--date-order=dmy"};
  if (bytes.Next() % 4 == 0) {
    const std::span<const uint8_t> rest = bytes.Rest();
    const std::string roster =
        std::string("name,birth,time\n") + std::string(rest.begin(), rest.end());
    const Outcome whole = Run(roster, roster.size() + 1, false, options);
    const Outcome bytewise = Run(roster, chunk, false, options);
    if (whole.console != bytewise.console || whole.report != bytewise.report) {
      return "a roster's result depends on how it is read";
    }
    // No one read from it, or a quote left open, end it with nothing written.
    const bool open_quote = whole.status == ExitUsageOrFile &&
                            whole.console.find("the quote opened on line") != std::string::npos;
    return whole.status == 0 || whole.status == ExitNoPeople || open_quote
               ? std::string()
               : "roster status " + std::to_string(whole.status);
  }
  // Header spellings, line ends and encodings as sheets write them.
  constexpr const char* kNames[] = {"Name", "Full name", "Surname"};
  constexpr const char* kBirths[] = {"Birth", "Date of birth", "DOB", "Geburtsdatum"};
  constexpr const char* kTimes[] = {"Time", "Time of birth", "Heure de naissance"};
  constexpr std::string_view kLineEnds[] = {"\n", "\r\n", "\r"};
  const unsigned form = bytes.Next();
  const std::string_view line_end = kLineEnds[form % 3];
  std::string roster = form & 4 ? "" : "\xEF\xBB\xBF";
  roster += std::string(kNames[form / 8 % 3]) + separator + kBirths[form / 32 % 4] + separator +
            kTimes[form / 128 % 3];
  roster += line_end;
  std::string lines;
  while (!bytes.empty()) AddRosterRow(bytes, separator, month_first, line_end, roster, lines);
  if ((form & 4) && (form & 2)) roster = AsUtf16(roster);
  const Outcome from_roster = Run(roster, chunk, false, options);
  const Outcome from_lines = Run(lines, lines.size() + 1, false, {"--month=3000-01"});
  const bool no_one = from_roster.status == ExitNoPeople && from_lines.report.empty();
  if (!no_one && (from_roster.status != 0 || from_roster.report != from_lines.report)) {
    return "a roster's people differ from its people's record lines";
  }
  return {};
}

}  // namespace

std::string CheckRun(std::span<const uint8_t> data) {
  Bytes bytes(data);
  switch (bytes.Next() % 4) {
    case 1:
      return CheckStructured(bytes);
    case 3:
      return CheckRoster(bytes);
    default:
      return CheckRaw(bytes);
  }
}
