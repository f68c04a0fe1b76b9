// The real programs end to end: files, console, exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "process.h"
#include "workbook.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

using e2e::kEnglish, e2e::kRussian, e2e::kGolden, e2e::kSmith, e2e::kEnd;

class Program : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "in.txt", kSmith); }
  e2e::Result Run(const std::vector<std::string>& args, const std::string& program = kEnglish) {
    return e2e::Run(program, args, dir.path());
  }
  e2e::ScratchDir dir;
};

TEST_F(Program, WritesTheGoldenReportsInBothBuilds) {
  const e2e::Result en = Run({"in.txt", "en.txt"});
  EXPECT_EQ(en.status, 0);
  EXPECT_EQ(en.out, kSmith + kEnd);
  EXPECT_EQ(en.err, "") << "nothing goes to the error stream";
  EXPECT_EQ(ReadFile(dir / "en.txt"), ReadFile(kGolden + "/may1995_en.txt"));

  const e2e::Result ru = Run({"in.txt", "ru.txt"}, kRussian);
  EXPECT_EQ(ru.status, 0);
  EXPECT_EQ(ReadFile(dir / "ru.txt"), ReadFile(kGolden + "/may1995_ru.txt"));
}

// A roster's slash dates take the order that one of them shows, from a file (read again
// from its start) and from a pipe (from what was held of it); without one, the run asks
// for the order. Two-digit years are said once.
TEST_F(Program, ARostersDatesTellTheirOrder) {
  std::string ambiguous, ambiguous_lines;  // 120 KB of dates that read both ways
  for (int i = 0; i < 8000; ++i) {
    ambiguous += "P" + std::to_string(i) + ",3/12/1960\n";
    ambiguous_lines += "1/2000,12/3/1960,12:00,P" + std::to_string(i) + "\n";
  }
  WriteFile(dir / "late.csv", "Name,Birth\n" + ambiguous + "Last,3/13/60\n");
  WriteFile(dir / "lines.txt", ambiguous_lines + "1/2000,13/3/1960,12:00,Last\n");
  const e2e::Result lines = Run({"--quiet", "lines.txt", "lines-report.txt"});
  ASSERT_EQ(lines.status, 0);
  const std::vector<std::string> roster = {"--input-format=csv", "--month=2000-01", "--quiet"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), roster.begin(), roster.end());
    return more;
  };
  e2e::Setting stamped;
  stamped.env = {"SOURCE_DATE_EPOCH=1798761600"};  // 2027
  const e2e::Result file = e2e::Run(kEnglish, with({"late.csv", "file.txt"}), dir.path(), stamped);
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.err, "tarvik1me: 'late.csv': two-digit years read as 1928 to 2027\n");
  EXPECT_EQ(ReadFile(dir / "file.txt"), ReadFile(dir / "lines-report.txt"));

  stamped.stdin_path = "late.csv";
  const e2e::Result pipe = e2e::Run(kEnglish, with({"-", "pipe.txt"}), dir.path(), stamped);
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(ReadFile(dir / "pipe.txt"), ReadFile(dir / "lines-report.txt"));

  WriteFile(dir / "unknown.csv", "Name,Birth\n" + ambiguous);
  const e2e::Result unknown = Run(with({"unknown.csv", "unknown.txt"}));
  EXPECT_EQ(unknown.status, 13);
  EXPECT_EQ(unknown.err,
            "Error the birth dates of the list of people read both day first and month first: "
            "give --date-order=dmy or --date-order=mdy\n");
  EXPECT_FALSE(fs::exists(dir / "unknown.txt"));
  EXPECT_EQ(Run(with({"--date-order=mdy", "unknown.csv", "unknown.txt"})).status, 0);
}

// A roster that gives no one keeps the earlier report (or calendar) whole, whatever the
// format, and says why with its own status even when quiet.
TEST_F(Program, ARosterOfNoOneKeepsTheEarlierReport) {
  WriteFile(dir / "refused.csv", "Name,Birth\nA,1960-02-30\nB,tomorrow\n");
  for (const char* format : {"--format=report", "--format=ics"}) {
    SCOPED_TRACE(format);
    WriteFile(dir / "rep.txt", "the earlier one\n");
    const e2e::Result r = Run({"--input-format=csv", "--quiet", format, "refused.csv", "rep.txt"});
    EXPECT_EQ(r.status, 65);
    EXPECT_EQ(r.err, "Error no person could be read from the list of people (rows refused: 2)\n");
    EXPECT_EQ(ReadFile(dir / "rep.txt"), "the earlier one\n");
  }
}

// The programs read a workbook through tarvik-sheet beside them, from a file or a pipe:
// the people of the same sheet as the tests read it in their own process; without the
// helper, the run says the build cannot.
TEST_F(Program, AWorkbookIsReadThroughItsHelper) {
  if (WorkbookLibrary().empty()) GTEST_SKIP() << "this build reads no workbooks";
  fs::copy_file(WORKBOOKS_DIR "/excel.xlsx", dir / "team.xlsx");
  const std::vector<std::string> args = {"--month=2026-12", "--format=jsonl", "--quiet"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    return more;
  };
  const e2e::Result file = Run(with({"team.xlsx", "file.jsonl"}));
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(std::count(file.err.begin(), file.err.end(), '\n'), 1) << file.err;
  const std::string people = ReadFile(dir / "file.jsonl");
  EXPECT_EQ(std::count(people.begin(), people.end(), '\n'), 6) << people;
  EXPECT_NE(people.find("\"surname\":\"Kim Lee\",\"birth\":\"1945-05-08T18:45\""),
            std::string::npos);
  e2e::Setting piped;
  piped.stdin_path = "team.xlsx";
  const e2e::Result pipe =
      e2e::Run(kRussian, with({"--input-format=xlsx", "-", "pipe.jsonl"}), dir.path(), piped);
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(ReadFile(dir / "pipe.jsonl"), people);

  // A program alone, its helper not beside it.
  fs::copy_file(kEnglish, dir / "alone");
  const e2e::Result alone =
      e2e::Run((dir / "alone").string(), with({"team.xlsx", "alone.jsonl"}), dir.path(), {});
  EXPECT_EQ(alone.status, 13);
  EXPECT_NE((alone.out + alone.err).find("--input-format=xlsx is not in this build"),
            std::string::npos)
      << alone.out << alone.err;
  EXPECT_FALSE(fs::exists(dir / "alone.jsonl"));
}

// The help of each build, in its code page, lists every format.
TEST_F(Program, TheHelpOfBothBuilds) {
  EXPECT_EQ(Run({"--help"}).out, ReadFile(kGolden + "/help_en.txt"));
  EXPECT_EQ(Run({"--help"}, kRussian).out, ReadFile(kGolden + "/help_ru.txt"));
}

TEST_F(Program, Utf8ReportsAndOptions) {
  EXPECT_EQ(Run({"--utf8", "in.txt", "en.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "en.txt"), ReadFile(kGolden + "/may1995_en.utf8.txt"));
  EXPECT_EQ(Run({"in.txt", "ru.txt", "--utf8"}, kRussian).status, 0);
  EXPECT_EQ(ReadFile(dir / "ru.txt"), ReadFile(kGolden + "/may1995_ru.utf8.txt"));

  const e2e::Result version = Run({"--version"}, kRussian);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("tarvik1m 1.0.0\n")) << version.out;
  const e2e::Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("    --utf8    - console and report in UTF-8\n"), std::string::npos);
  const e2e::Result unknown = Run({"--frobnicate", "in.txt"});
  EXPECT_EQ(unknown.status, 13);
  EXPECT_TRUE(unknown.out.starts_with("Error unknown option --frobnicate\nCritical days"));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(Program, UsageWithoutArgumentsTouchesNoFile) {
  const e2e::Result r = Run({});
  EXPECT_EQ(r.status, 13);
  EXPECT_TRUE(r.out.starts_with("Critical days calculation for pointed month\nUsage: tarvik1me"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7);
  EXPECT_FALSE(fs::exists(dir / "out"));

  const e2e::Result ru = Run({}, kRussian);
  EXPECT_EQ(ru.status, 13);
  EXPECT_TRUE(ru.out.starts_with("\x90\xa0\xe1\xe7\xa5\xe2 ")) << "Расчет, in code page 866";
}

// Without a report's name the report is "out", which the run says once at its end.
TEST_F(Program, TheDefaultReportIsOut) {
  const e2e::Result r = Run({"in.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSmith + kEnd);
  EXPECT_EQ(r.err, "tarvik1me: the report is in 'out'\n");
  EXPECT_EQ(ReadFile(dir / "out"), ReadFile(kGolden + "/may1995_en.txt"));
  EXPECT_EQ(Run({"in.txt", "named.txt"}).err, "") << "a report named is not said";
}

TEST_F(Program, AnInputThatDoesNotOpenCreatesNoReport) {
  for (const char* input : {"missing.txt", "."}) {
    SCOPED_TRACE(input);
    const e2e::Result r = Run({input, "rep.txt"});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "Error open input file\n");
    EXPECT_FALSE(fs::exists(dir / "rep.txt"));
  }
}

TEST_F(Program, AReportThatDoesNotOpen) {
  fs::create_directory(dir / "folder");
  for (const char* report : {"folder", "no-such-folder/rep.txt", ""}) {
    SCOPED_TRACE(report);
    const e2e::Result r = Run({"in.txt", report});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "Error open output file\n");
  }
}

TEST_F(Program, TheInputItselfIsNeverTheReport) {
  fs::create_hard_link(dir / "in.txt", dir / "hard.txt");
  fs::create_symlink("in.txt", dir / "soft.txt");
  for (const char* report : {"in.txt", "hard.txt", "soft.txt", "./in.txt"}) {
    SCOPED_TRACE(report);
    const e2e::Result r = Run({"in.txt", report});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "Error open output file\n");
    EXPECT_EQ(ReadFile(dir / "in.txt"), kSmith) << "the input is untouched";
  }
  const e2e::Result through_link = Run({"soft.txt", "in.txt"});
  EXPECT_EQ(through_link.status, 13);
  EXPECT_EQ(ReadFile(dir / "in.txt"), kSmith);
}

TEST_F(Program, AFullDiskIsReported) {
  const e2e::Result r = Run({"in.txt", "/dev/full"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kSmith + kEnd + "Error write output file\n");
}

// A file size limit fails a write in the middle of a long report, as a full disk does: the
// run stops and says so, and the earlier report stays as it was.
TEST_F(Program, AFileSizeLimitLeavesTheEarlierReport) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += kSmith;
  WriteFile(dir / "big.txt", input);
  WriteFile(dir / "rep.txt", "an earlier report");

  constexpr rlim_t kLimit = 3 * 1024 * 1024 + 1000;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_GE(saved.rlim_max, kLimit);
  const rlimit limited{kLimit, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const e2e::Result cut = Run({"big.txt", "rep.txt"});
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(cut.status, 255) << "not ended by SIGXFSZ";
  EXPECT_TRUE(cut.out.ends_with(kSmith + "Error write output file\n"));
  EXPECT_EQ(cut.out.find(kEnd), std::string::npos) << "it stopped at the failure";
  EXPECT_EQ(ReadFile(dir / "rep.txt"), "an earlier report");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
      << "in.txt, big.txt, rep.txt: no unfinished report is left beside them";
}

TEST_F(Program, AnInputWithoutRecordsLeavesAnEmptyReport) {
  WriteFile(dir / "rep.txt", std::string(5000, 'x'));
  WriteFile(dir / "bad.txt", "junk\n");
  EXPECT_EQ(Run({"bad.txt", "rep.txt"}).status, 0);
  EXPECT_EQ(fs::file_size(dir / "rep.txt"), 0u) << "no valid record: an empty report";
}

TEST_F(Program, AClosedConsoleDoesNotStopTheReport) {
  std::string input;
  for (int i = 0; i < 5000; ++i) input += kSmith;
  WriteFile(dir / "big.txt", input);
  ASSERT_EQ(Run({"big.txt", "whole.txt"}).status, 0);

  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  close(out[0]);  // nobody reads the console
  const pid_t pid = e2e::Start(kEnglish, {"big.txt", "piped.txt"}, dir.path(), out[1], err[1]);
  close(out[1]);
  close(err[1]);
  const int status = e2e::WaitFor(pid);
  close(err[0]);
  EXPECT_EQ(e2e::ShellStatus(status), 0);
  EXPECT_EQ(ReadFile(dir / "piped.txt"), ReadFile(dir / "whole.txt"));
}

TEST_F(Program, APromptWithoutATerminalReadsStandardInput) {
  std::string input;
  for (int i = 0; i < 11; ++i) input += kSmith;
  WriteFile(dir / "eleven.txt", input);
  const e2e::Result r = Run({"eleven.txt", "rep.txt", "r"});
  EXPECT_EQ(r.status, 0) << "standard input is empty: each wait ends at once";
  EXPECT_EQ(r.out.find("For output page 1 press space bar\n"), kSmith.size());
  EXPECT_EQ(r.out.find("For output page 2 press space bar\n"),
            kSmith.size() * 11 + std::string("For output page 1 press space bar\n").size());
}

// Hostile inputs, each with how the console must begin (it always ends with the closing
// message), its size where it is known, and a bound on the program's peak memory: a few
// copies of the longest token (read, queued, formatted), not the size of a line or of the
// input. The inputs are written in
// pieces so that this process stays small, as a child's peak memory counts from its fork.
struct HostileInput {
  const char* why;
  std::function<void(std::ofstream&)> write;
  std::string console_start;
  std::size_t console_size;  // 0: not checked
  long peak_limit_kib;
};

std::vector<HostileInput> HostileInputs() {
  constexpr long kMiB = 1024;
  const std::string zeros = "0/0,0/0/0,0:0,\n";
  const std::string malformed = "Error format of a line\n";
  const std::string head = "5/1995,12/3/1960,14:30,";
  const auto repeat = [](std::ofstream& out, const std::string& piece, int times) {
    for (int i = 0; i < times; ++i) out << piece;
  };
  return {
      {"a 50 MB line of letters without a line end",
       [=](std::ofstream& out) { repeat(out, std::string(1000, 'a'), 50'000); },
       zeros + malformed + kEnd, 0, 16 * kMiB},
      {"a 50 MB number",
       [=](std::ofstream& out) {
         repeat(out, std::string(1000, '7'), 50'000);
         out << "\n" << kSmith;
       },
       zeros + malformed + kSmith + kEnd, 0, 16 * kMiB},
      {"a 10 MB surname, kept to its first MiB",
       [=](std::ofstream& out) {
         out << head;
         repeat(out, std::string(1000, 'S'), 10'000);
         out << "\n";
       },
       head + "SSSS", head.size() + (1 << 20) + 1 + kEnd.size(), 64 * kMiB},
      {"every byte value, NUL and 0x80..0xFF included",
       [](std::ofstream& out) {
         for (int b = 0; b < 256; ++b) {
           if (b != 0x1A && b != '\n') out << static_cast<char>(b);
         }
         out << "\n" << kSmith;
       },
       "", 0, 16 * kMiB},
      {"lone CR bytes", [](std::ofstream& out) { out << "\r\r5/1995,12/3/1960\r,14:30,Smith\r\r"; },
       kSmith + kEnd, 0, 16 * kMiB},
      {"100,000 malformed lines in a row",
       [=](std::ofstream& out) {
         repeat(out, "x,y\n", 100'000);
         out << kSmith;
       },
       zeros + malformed + zeros,
       (zeros.size() + malformed.size()) * 100'000 + kSmith.size() + kEnd.size(), 16 * kMiB},
  };
}

TEST_F(Program, HostileInputsGetClearMessages) {
  for (const HostileInput& c : HostileInputs()) {
    SCOPED_TRACE(c.why);
    {
      std::ofstream out(dir / "bad.txt", std::ios::binary);
      c.write(out);
    }
    const e2e::Result r = Run({"bad.txt", "rep.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(c.console_start)) << r.out.substr(0, 200);
    EXPECT_TRUE(r.out.ends_with(kEnd));
    if (c.console_size > 0) {
      EXPECT_EQ(r.out.size(), c.console_size);
    }
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(ReadFile(dir / "rep.txt"), ReadFile(kGolden + "/may1995_en.txt"))
      << "the record after 100,000 malformed lines is the report's one block";
}

// Run on the plain build only: sanitizers and valgrind add memory of their own.
TEST_F(Program, HostileInputsKeepMemoryBounded) {
#if TARVIK_INSTRUMENTED
  GTEST_SKIP() << "peak memory is measured on the plain build";
#endif
  for (const HostileInput& c : HostileInputs()) {
    SCOPED_TRACE(c.why);
    {
      std::ofstream out(dir / "bad.txt", std::ios::binary);
      c.write(out);
    }
    EXPECT_LT(Run({"bad.txt", "rep.txt"}).peak_kib, c.peak_limit_kib);
  }
}

}  // namespace

// Every message about a file is followed, on standard error, by the file's name and why;
// the console's line stays as it was.
TEST_F(Program, ErrorsSayWhichFileAndWhy) {
  WriteFile(dir / "list.txt", kSmith);
  WriteFile(dir / "junk.txt", "no records here\n");
  fs::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the console's first line
    std::string err;
  };
  const std::string input = "Error open input file\n";
  const std::string output = "Error open output file\n";
  const Case cases[] = {
      {{"nosuch.txt", "rep.txt"}, input, "tarvik1me: 'nosuch.txt': No such file or directory\n"},
      {{"folder", "rep.txt"}, input, "tarvik1me: 'folder': Is a directory\n"},
      {{"-h"},
       input,
       "tarvik1me: '-h': No such file or directory\ntarvik1me: for help: tarvik1me --help\n"},
      {{"-?"},
       input,
       "tarvik1me: '-?': No such file or directory\ntarvik1me: for help: tarvik1me --help\n"},
      {{"in.txt", "nodir/rep.txt"},
       output,
       "tarvik1me: 'nodir/rep.txt': No such file or directory\n"},
      {{"in.txt", "folder"}, output, "tarvik1me: 'folder': Is a directory\n"},
      {{"in.txt", "list.txt"},
       output,
       "tarvik1me: 'list.txt': holds records, so it looks like a list of people; it is left "
       "as it is\n"},
      {{"junk.txt", "junk.txt"}, output, "tarvik1me: 'junk.txt': is the input file\n"},
      {{"--rejects=rep.txt", "in.txt", "rep.txt"},
       output,
       "tarvik1me: 'rep.txt': is the report file\n"},
      {{"--rejects=nodir/r.csv", "in.txt", "rep.txt"},
       output,
       "tarvik1me: 'nodir/r.csv': No such file or directory\n"},
      {{"in.txt", "/dev/full"}, kSmith, "tarvik1me: '/dev/full': No space left on device\n"},
      {{"--format", "csv", "in.txt"},
       "Error unknown option --format\n",
       "tarvik1me: an option with a value is written --name=value, as in --format=csv\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const e2e::Result r = Run(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(Run({"in.txt", "/dev/full"}).out.ends_with("Error write output file\n"));
  const e2e::Result russian = Run({"in.txt", "list.txt"}, kRussian);
  EXPECT_EQ(russian.err,
            "tarvik1m: 'list.txt': \xe1\xae\xa4\xa5\xe0\xa6\xa8\xe2 \xa7\xa0\xaf\xa8\xe1\xa8, "
            "\xe2\xa0\xaa \xe7\xe2\xae \xaf\xae\xe5\xae\xa6 \xad\xa0 \xe1\xaf\xa8\xe1\xae\xaa "
            "\xab\xee\xa4\xa5\xa9; \xae\xad \xae\xe1\xe2\xa0\xa2\xab\xa5\xad \xaa\xa0\xaa "
            "\xa5\xe1\xe2\xec\n")
      << "our reasons in the build's language (code page 866 here)";
}

namespace {

// Each file's inode and modification time, to the nanosecond: a file rewritten, even
// with the same bytes, shows in them.
std::map<std::string, std::pair<ino_t, int64_t>> FileTimes(const fs::path& folder) {
  std::map<std::string, std::pair<ino_t, int64_t>> times;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat st {};
    stat(entry.path().c_str(), &st);
    times[entry.path().filename().string()] = {
        st.st_ino, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return times;
}

// A folder of calendars: a rerun on the same list leaves every file as it was; a person
// taken off the list takes their file away, and only that; a file of the user's stays.
TEST_F(Program, EachPersonTouchesOnlyWhatChanged) {
  const std::string roster = "Name,Birth,Time\nSmith,1960-03-12,14:30\nJones,1971-07-01,08:15\n";
  WriteFile(dir / "team.csv", roster + "Brown,1985-11-30,\n");
  const std::vector<std::string> args = {
      "--quiet",      "--input-format=csv", "--month=2027-01", "--months=2",
      "--format=ics", "--each-person",      "team.csv",        "cal"};
  ASSERT_EQ(Run(args).status, 0);
  WriteFile(dir / "cal" / "README.txt", "the user's own");
  const auto first = FileTimes(dir / "cal");
  EXPECT_EQ(first.size(), 7u);  // three people, the team, the index, the list, the README

  const e2e::Result again = Run(args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(FileTimes(dir / "cal"), first) << "an unchanged list touches no file";

  WriteFile(dir / "team.csv", roster);
  ASSERT_EQ(Run(args).status, 0);
  const auto after = FileTimes(dir / "cal");
  EXPECT_EQ(after.count("Brown.ics"), 0u);
  EXPECT_EQ(after.at("Smith.ics"), first.at("Smith.ics"));
  EXPECT_EQ(after.at("Jones.ics"), first.at("Jones.ics"));
  EXPECT_EQ(after.at("README.txt"), first.at("README.txt"));
  EXPECT_NE(after.at("team.ics"), first.at("team.ics"));
  EXPECT_EQ(ReadFile(dir / "cal" / "README.txt"), "the user's own");
  // The team's calendar, written over the earlier one from where they first differ, is
  // what a folder of its own gets.
  std::vector<std::string> fresh = args;
  fresh.back() = "fresh";
  ASSERT_EQ(Run(fresh).status, 0);
  EXPECT_TRUE(ReadFile(dir / "cal" / "team.ics") == ReadFile(dir / "fresh" / "team.ics"));
}

}  // namespace
