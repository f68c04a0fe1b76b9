// The formats end to end: the real programs against golden files written for a small
// input (a surname with ", ; and \, a code page 866 surname, December, 29 February, a
// year past 9999, a person repeated), in both builds. The grid is in the build's code
// page, the other formats in UTF-8.
#include "formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "process.h"
#include "workbook_helper.h"

namespace {

using e2e::ReadFile;

using e2e::kGolden;
const std::string kStamp = "SOURCE_DATE_EPOCH=1797940800";  // 2026-12-22 12:00:00 UTC

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Fields of a CSV row, split at commas outside quotes.
std::vector<std::string> FieldsOf(std::string_view row) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : row) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The birth, date and strength of each row after the head of a CSV text, a line each.
// A text cell's field is left empty where `texts_unread`: liborcus 0.17 reads no text
// that a sheet holds in its cell (as a workbook written a row at a time holds them),
// so the names and months are read back by openpyxl and Calc, in the clients.
std::string NumbersOf(const std::string& csv, bool texts_unread) {
  std::string numbers;
  for (std::size_t at = csv.find('\n') + 1; at < csv.size();) {
    const std::size_t end = csv.find('\n', at);
    std::vector<std::string> fields = FieldsOf(csv.substr(at, end - at - (csv[end - 1] == '\r')));
    at = end + 1;
    if (fields.size() != 5) return "(not 5 fields: " + csv.substr(at, end - at) + ")";
    if (texts_unread && fields[3].size() > 10) fields[3].clear();  // past 9999: a text
    numbers += fields[1] + "," + fields[3] + "," + fields[4] + "\n";
  }
  return numbers;
}

std::string DaysOf(const std::string& workbook, const std::string& sheet) {
  std::string csv;
  bool unread_cells = false;
  if (ReadWorkbook(workbook, WorkbookKind::kXlsx, sheet, csv, unread_cells) !=
      WorkbookProblem::kNone) {
    return "(not read)";
  }
  return NumbersOf(csv, false);
}

bool HasTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// What tmux, a terminal of its own at `socket`, says to `command`.
std::string Tmux(const std::string& socket, const std::string& command) {
  std::string output;
  FILE* pipe =
      popen(("LANG=C.UTF-8 tmux -u -f /dev/null -S '" + socket + "' " + command).c_str(), "r");
  char chunk[256];
  while (pipe && fgets(chunk, sizeof chunk, pipe)) output += chunk;
  if (pipe) pclose(pipe);
  return output;
}

class Formats : public ::testing::Test {
 protected:
  e2e::Result Run(const std::string& program, const std::vector<std::string>& args,
                  std::vector<std::string> env = {kStamp}) {
    e2e::Setting setting;
    setting.env = std::move(env);
    return e2e::Run(program, args, dir.path(), setting);
  }
  e2e::ScratchDir dir;
};

TEST_F(Formats, MatchTheGoldenFilesInBothBuilds) {
  struct Build {
    std::string program;
    std::string name;
    std::string range_message;
  };
  const Build builds[] = {
      {TARVIK1ME_PATH, "en", "Error target year out of calendar range\n"},
      {TARVIK1M_PATH, "ru",
       "\x8e\xe8\xa8\xa1\xaa\xa0 \xe0\xa0\xe1\xe7\xf1\xe2\xad\xeb\xa9 \xa3\xae\xa4 \xa2\xad\xa5 "
       "\xaa\xa0\xab\xa5\xad\xa4\xa0\xe0\xef\n"},  // Ошибка расчётный год вне календаря
  };
  for (const auto& [program, build, range_message] : builds) {
    const e2e::Result report = Run(program, {kGolden + "/formats.in", "report.txt"});
    for (const FormatEntry& entry : ::Formats().subspan(1)) {  // every one after the report
      const std::string format(entry.name);
      SCOPED_TRACE(std::string(build) + " " + format);
      const std::string name = std::string("out.") + format;
      const e2e::Result r = Run(program, {"--format=" + format, kGolden + "/formats.in", name});
      EXPECT_EQ(r.status, 0);
      if (entry.workbook) {
        // Read back by liborcus: its sheet of days holds the CSV's rows.
        const std::string days = build == "en" ? "Days" : "\xD0\x94\xD0\xBD\xD0\xB8";
        EXPECT_EQ(DaysOf(ReadFile(dir / name), days),
                  NumbersOf(ReadFile(kGolden + "/formats_" + build + ".csv"), true));
      } else {
        EXPECT_EQ(ReadFile(dir / name), ReadFile(kGolden + "/formats_" + build + "." + format));
      }
      if (!entry.calendar) {
        EXPECT_EQ(r.out, report.out) << "the console is the report's";
      } else {
        std::string expected = report.out;
        const std::string future = "5/10000,12/3/1960,14:30,Future\n";
        expected.insert(expected.find(future) + future.size(), range_message);
        EXPECT_EQ(r.out, expected) << "one message more, for the year past 9999";
      }
    }
  }
}

TEST_F(Formats, TheCalendarIsStampedWithTheTimeOfTheRunWithoutSourceDateEpoch) {
  e2e::WriteFile(dir / "in.txt", "5/1995,12/3/1960,14:30,Smith\n");
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(
      Run(TARVIK1ME_PATH, {"--format=ics", "in.txt", "now.ics"}, {"SOURCE_DATE_EPOCH"}).status, 0);
  const std::time_t after = std::time(nullptr);
  const std::string calendar = ReadFile(dir / "now.ics");
  const std::size_t at = calendar.find("DTSTAMP:");
  ASSERT_NE(at, std::string::npos);
  std::tm stamp{};
  ASSERT_NE(strptime(calendar.substr(at + 8, 16).c_str(), "%Y%m%dT%H%M%SZ", &stamp), nullptr);
  const std::time_t seconds = timegm(&stamp);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

// SOURCE_DATE_EPOCH, where set, is a whole number of seconds that a DATE-TIME can write
// (the years 1 to 9999), or the calendar is not begun.
TEST_F(Formats, TheCalendarTakesOnlyAStampItCanWrite) {
  e2e::WriteFile(dir / "in.txt", "5/1995,12/3/1960,14:30,Smith\n");
  const char* const malformed[] = {"abc",
                                   " 5",
                                   "",
                                   "5 ",
                                   "1e9",
                                   "253402300800",
                                   "9223372036854775807",
                                   "-62135596801",
                                   "99999999999999999999"};
  for (const char* value : malformed) {
    SCOPED_TRACE(value);
    const e2e::Result r = Run(TARVIK1ME_PATH, {"--format=ics", "in.txt", "bad.ics"},
                              {std::string("SOURCE_DATE_EPOCH=") + value});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out,
              "Error SOURCE_DATE_EPOCH is not a whole number of seconds in the years 1 to 9999\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.ics"));
  }
  const std::pair<const char*, const char*> edges[] = {
      {"253402300799", "DTSTAMP:99991231T235959Z\r\n"},
      {"-62135596800", "DTSTAMP:00010101T000000Z\r\n"},
      {"0", "DTSTAMP:19700101T000000Z\r\n"}};
  for (const auto& [value, stamp] : edges) {
    SCOPED_TRACE(value);
    ASSERT_EQ(Run(TARVIK1ME_PATH, {"--format=ics", "in.txt", "edge.ics"},
                  {std::string("SOURCE_DATE_EPOCH=") + value})
                  .status,
              0);
    EXPECT_NE(ReadFile(dir / "edge.ics").find(stamp), std::string::npos);
  }
  EXPECT_EQ(
      Run(TARVIK1ME_PATH, {"--format=csv", "in.txt", "days.csv"}, {"SOURCE_DATE_EPOCH=x"}).status,
      0)
      << "only the calendar is stamped";
}

// The UTF-8 grid's names take their width on a real terminal: tmux shows each row up to
// its first mark, and its cursor stands in the same column for every name (wide, with a
// combining mark, with an invisible character, cut before a wide character, joined
// emoji, flags, controls shown as U+FFFD and cut as any character). The grid so checked
// is the golden one that the Windows build must give too.
TEST_F(Formats, TheUtf8GridLinesUpOnATerminal) {
  const std::vector<std::string> names = {
      "Smith",
      "山田太郎",
      "Jose\u0301",
      "evil\u202Egnp.exe",
      "山山山山山山山山山",
      "a山山山山山山山山",
      "\U0001F469\u200D\U0001F4BBDev",
      "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE\U0001F1F9Flags",
      std::string(5000, '\x01'),
      "e\u0301\u0301\u0301tab\x7F"};
  std::string input;
  for (const std::string& name : names) input += "5/1995,12/3/1960,14:30," + name + "\n";
  ASSERT_EQ(input, ReadFile(kGolden + "/names.in"));
  ASSERT_EQ(
      Run(TARVIK1ME_PATH, {"--utf8", "--format=grid", kGolden + "/names.in", "grid.txt"}).status,
      0);
  const std::string grid = ReadFile(dir / "grid.txt");
  EXPECT_EQ(grid, ReadFile(kGolden + "/names_en.utf8.grid"));
  if (!HasTmux()) GTEST_SKIP() << "no tmux here";
  // A server of its own for each name, so that one's end never meets the next one's start.
  const auto tmux = Tmux;
  // The rows, one a name, after the legend's four lines and the table's three.
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < grid.size(); at = grid.find('\n', at) + 1) {
    rows.push_back(grid.substr(at, grid.find('\n', at) - at));
  }
  ASSERT_GE(rows.size(), 7 + names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name.substr(0, 40));
    const std::string socket = (dir / ("tmux" + std::to_string(i))).string();
    const std::string& row = rows[7 + i];
    EXPECT_LE(row.size(), 109u * 3) << "a line of at most 109 columns";
    const std::size_t mark = row.find("\xe2\x96");  // the first mark, ░ or ▒
    e2e::WriteFile(dir / "row.txt", row.substr(0, mark));
    tmux(socket, "new-session -d -x 120 -y 5 -s grid \"cat '" + (dir / "row.txt").string() +
                     "'; sleep 30\"");
    // The cursor moves once cat has written the row; a loaded machine may take seconds.
    std::string column;
    for (int wait = 0; wait < 500 && column != "18\n"; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      column = tmux(socket, "display -p -t grid '#{cursor_x}'");
      if (column != "0\n" && !column.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        column = tmux(socket, "display -p -t grid '#{cursor_x}'");  // settled
        break;
      }
    }
    tmux(socket, "kill-server");
    EXPECT_EQ(column, "18\n") << "the first day's mark stands in column 18";
  }
}

// On a real terminal, --color=auto shows the grid's marks in their colours (tmux keeps
// each cell's colour: capture-pane -e gives it back), and NO_COLOR turns them off.
TEST_F(Formats, ColorAutoColoursATerminalUnlessNoColorIsSet) {
  if (!HasTmux()) GTEST_SKIP() << "no tmux here";
  e2e::WriteFile(dir / "in.txt", "5/1995,12/3/1960,14:30,Smith\n");
  for (const bool no_color : {false, true}) {
    SCOPED_TRACE(no_color ? "NO_COLOR=1" : "no NO_COLOR");
    const std::string socket = (dir / (no_color ? "tmux-plain" : "tmux-colour")).string();
    Tmux(socket, "new-session -d -x 120 -y 30 -s grid \"" +
                     std::string(no_color ? "NO_COLOR=1 " : "") + "'" + TARVIK1ME_PATH +
                     "' --color=auto --utf8 --format=grid '" + (dir / "in.txt").string() +
                     "' -; sleep 30\"");
    std::string screen;
    for (int wait = 0; wait < 500 && screen.find("End of input file") == std::string::npos;
         ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      screen = Tmux(socket, "capture-pane -p -e -t grid");
    }
    Tmux(socket, "kill-server");
    ASSERT_NE(screen.find("Smith"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("38;5;221") != std::string::npos, !no_color) << screen;
  }
}

// A roster for three months gives the grid and the page a table a month, each holding
// every person in the roster's order (checked by hand, kept as golden files); a table a
// run of blocks would have made twelve one-row tables.
TEST_F(Formats, ARosterForThreeMonthsGivesATableAMonth) {
  const std::string roster = std::string(EXAMPLES_DIR) + "/team.csv";
  for (const auto& [format, golden] :
       {std::pair{"--format=grid", "team3_en.utf8.grid"}, {"--format=html", "team3_en.html"}}) {
    SCOPED_TRACE(format);
    const e2e::Result r =
        Run(TARVIK1ME_PATH, {"--quiet", "--utf8", "--input-format=csv", "--months=3",
                             "--month=2027-01", format, roster, "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out"), ReadFile(kGolden + "/" + golden));
  }
  const std::string page = ReadFile(kGolden + "/team3_en.html");
  EXPECT_EQ(Count(page, "<table>"), 3);
  EXPECT_EQ(Count(page, "<tr><th scope=\"row\">"), 12);
}

TEST_F(Formats, GoToStandardOutputToo) {
  const e2e::Result r = Run(TARVIK1ME_PATH, {"--format=csv", kGolden + "/formats.in", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ReadFile(kGolden + "/formats_en.csv"));
}

}  // namespace

// A roster end to end: the hand-written one, this month by default (SOURCE_DATE_EPOCH's
// in UTC, else the clock's in local time), quiet on standard output.
TEST_F(Formats, ARosterTakesThisMonthUnlessOneIsGiven) {
  const std::string roster = kGolden + "/roster.csv";
  for (const std::string& program : {std::string(TARVIK1ME_PATH), std::string(TARVIK1M_PATH)}) {
    SCOPED_TRACE(program);
    const e2e::Result stamped =
        Run(program, {"--input-format=csv", "--format=jsonl", roster, "now.jsonl"});
    EXPECT_EQ(stamped.status, 0);
    const std::string days = ReadFile(dir / "now.jsonl");
    EXPECT_EQ(std::count(days.begin(), days.end(), '\n'), 6);
    EXPECT_EQ(Count(days, "\"target\":\"2026-12\""), 6);
    EXPECT_EQ(Count(days, "\"time_known\":false"), 2);
    EXPECT_NE(days.find("{\"surname\":\"van der Berg, Jan\",\"birth\":\"1962-03-12T12:00\","
                        "\"time_known\":false,\"target\":\"2026-12\""),
              std::string::npos);
    ASSERT_EQ(Run(program, {"--input-format=csv", "--format=jsonl", "--month=2026-12", roster,
                            "given.jsonl"})
                  .status,
              0);
    EXPECT_EQ(ReadFile(dir / "given.jsonl"), days);
  }
  // The program's local time is 14 hours ahead of UTC: "XYZ-14" needs no time zone files.
  const auto month_of = [](std::time_t t) {
    const std::time_t ahead = t + 14 * 3600;
    std::tm local{};
    gmtime_r(&ahead, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m", &local);
    return std::string(text);
  };
  const std::string before = month_of(std::time(nullptr));
  const e2e::Result clock =
      Run(TARVIK1ME_PATH, {"--input-format=csv", "--format=csv", "--quiet", roster, "clock.csv"},
          {"SOURCE_DATE_EPOCH", "TZ=XYZ-14"});
  EXPECT_EQ(clock.status, 0);
  EXPECT_EQ(clock.out, "") << "quiet";
  EXPECT_EQ(clock.err, "");
  const std::string after = month_of(std::time(nullptr));
  const std::string rows = ReadFile(dir / "clock.csv");
  EXPECT_TRUE(rows.find("," + before + ",") != std::string::npos ||
              rows.find("," + after + ",") != std::string::npos)
      << "the month of the clock in the local time zone";
  const e2e::Result missing =
      Run(TARVIK1ME_PATH, {"--input-format=csv", "--quiet", "nosuch.csv", "rep.txt"});
  EXPECT_EQ(missing.status, 13);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "Error open input file\ntarvik1me: 'nosuch.csv': No such file or directory\n")
      << "what ends the run, on standard error";
}
