// The real programs end to end, where a slip of the hand or today's conventions meet them:
// swapped arguments, an unreadable input, a console that cannot be written, standard
// streams, byte-order marks, NUL bytes, long runs of pages and the rejects file.
#include <gtest/gtest.h>

#include "process.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

using e2e::kEnglish, e2e::kRussian, e2e::kGolden, e2e::kSmith, e2e::kEnd;
// The tests pair this line with exit status 13 on standard output, both for a report that is
// refused and for a rejects file that is refused.
const std::string kOutputNotOpened = "Error open output file\n";

// GoogleTest makes a new fixture object for each test, and SetUp writes in.txt again before the
// test body. Within one test the files stay from run to run, so loops and later runs meet what
// earlier ones left behind.
class Streams : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "in.txt", kSmith); }
  // Relative names in args are looked up in the scratch directory, which is why tests pass
  // "rep.txt" and then read dir / "rep.txt". The program comes last, so a Russian run without
  // special settings still has to pass {} first.
  e2e::Result Run(const std::vector<std::string>& args, const e2e::Setting& setting = {},
                  const std::string& program = kEnglish) {
    return e2e::Run(program, args, dir.path(), setting);
  }
  std::string Golden(const std::string& name) { return ReadFile(kGolden + "/" + name); }
  e2e::ScratchDir dir;
};

// An existing file named as the report is kept when it holds a list of people.
TEST_F(Streams, AListOfPeopleIsNeverTheReport) {
  struct Case {
    const char* why;
    std::string existing;
    bool kept;
  };
  // A file counts as a list when its first line that is not blank has all four fields, whether or
  // not the date exists. With 65536 spaces in front, the record starts at offset 65536, one past
  // the last byte of the first 64 KiB, so the file is taken for no list and is replaced.
  const Case cases[] = {
      {"a list", kSmith + "6/1995,1/1/1950,0:0,Jones\n", true},
      {"a list after blank lines", "\n\n  \t\n" + kSmith, true},
      {"a list with CR LF line ends and a byte-order mark",
       "\xEF\xBB\xBF"
       "5/1995,12/3/1960,14:30,X\r\n",
       true},
      {"a list whose first record is a bad date: still a whole record",
       "5/1995,31/4/1960,14:30,Smith\n", true},
      {"an earlier report", Golden("may1995_en.txt"), false},
      {"an earlier report in UTF-8", Golden("may1995_en.utf8.txt"), false},
      {"an empty file", "", false},
      {"a file of notes", "Call Smith about 5/1995,12/3/1960,14:30\n", false},
      {"a record that starts after the first 64 KiB", std::string(65536, ' ') + kSmith, false},
      {"a record cut short", "5/1995,12/3/1960,14:30\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Written anew for each case, because a case that is not kept leaves a report under this name.
    WriteFile(dir / "existing.txt", c.existing);
    const e2e::Result r = Run({"in.txt", "existing.txt"});
    if (c.kept) {
      EXPECT_EQ(r.status, 13);
      EXPECT_EQ(r.out, kOutputNotOpened);
      EXPECT_EQ(ReadFile(dir / "existing.txt"), c.existing) << "untouched";
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(ReadFile(dir / "existing.txt"), Golden("may1995_en.txt")) << "replaced";
    }
  }
  const e2e::Result device = Run({"in.txt", "/dev/null"});
  EXPECT_EQ(device.status, 0) << "a device is never read";
  EXPECT_EQ(device.out, kSmith + kEnd);

  fs::copy_file(dir / "in.txt", dir / "people.txt");
  // The last case above left the English report in existing.txt, so this run is the swap itself: a
  // report as the input and a list of people as the output. The list must survive, and the message
  // must name the output file.
  const e2e::Result swapped = Run({"existing.txt", "people.txt"}, {}, kRussian);
  EXPECT_EQ(swapped.status, 13);
  EXPECT_EQ(swapped.out,
            "\x8e\xe8\xa8\xa1\xaa\xa0 \xae\xe2\xaa\xe0\xeb\xe2\xa8\xef \xa2\xeb\xe5"
            "\xae\xa4\xad\xae\xa3\xae \xe4\xa0\xa9\xab\xa0\n")
      << "Ошибка открытия выходного файла, in code page 866";
  EXPECT_EQ(ReadFile(dir / "people.txt"), kSmith);
}

TEST_F(Streams, AnInputThatOpensButCannotBeReadTouchesNoReport) {
  // Reading /proc/self/mem from its start fails: nothing is mapped at address 0.
  WriteFile(dir / "rep.txt", "an earlier report");
  // One report exists and the other does not: the first must keep its text and the second must not
  // appear. So a failed read has to be noticed before the report is opened for writing.
  for (const char* report : {"rep.txt", "new.txt"}) {
    SCOPED_TRACE(report);
    const e2e::Result r = Run({"/proc/self/mem", report});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "Error open input file\n");
  }
  EXPECT_EQ(ReadFile(dir / "rep.txt"), "an earlier report");
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
}

TEST_F(Streams, AConsoleThatCannotBeWrittenIsReportedOnTheErrorStream) {
  // /dev/full opens like any file and then fails each write with "no space left", so the failure
  // comes at the write and not at the open.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  struct Case {
    const char* why;
    int stdout_fd;
    // A pointer, so that the check below can tell the builds apart by address and choose the
    // matching golden report.
    const std::string* program;
    const char* error;
  };
  const Case cases[] = {
      {"a full disk", full, &kEnglish, "tarvik1me: console output could not be written\n"},
      {"a closed standard output", -1, &kEnglish,
       "tarvik1me: console output could not be written\n"},
      {"the Russian build", full, &kRussian, "tarvik1m: console output could not be written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this, the report of the case before could satisfy the check when the current run
    // wrote none.
    fs::remove(dir / "rep.txt");
    e2e::Setting setting;
    setting.stdout_fd = c.stdout_fd;
    const e2e::Result r = Run({"in.txt", "rep.txt"}, setting, *c.program);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(ReadFile(dir / "rep.txt"),
              Golden(c.program == &kEnglish ? "may1995_en.txt" : "may1995_ru.txt"))
        << "the report is written whole";
  }
  close(full);
}

TEST_F(Streams, ADashStandsForTheStandardStreams) {
  const std::string report = Golden("may1995_en.txt");
  e2e::Setting from_file;
  from_file.stdin_path = "in.txt";

  const e2e::Result in = Run({"-", "rep.txt"}, from_file);
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(in.out, kSmith + kEnd);
  EXPECT_EQ(ReadFile(dir / "rep.txt"), report);

  const e2e::Result out = Run({"in.txt", "-"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, report) << "standard output holds the report alone";
  EXPECT_EQ(out.err, kSmith + kEnd) << "the console goes to standard error";

  const e2e::Result both = Run({"-", "-", "r"}, from_file);
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, report);
  EXPECT_EQ(both.err, kSmith + "For output page 1 press space bar\n" + kEnd)
      << "no terminal, and the keys never come from the input";

  // After "--" the dash is still the standard input, not an option. It is the only name given, so
  // the report goes to the file called out.
  const e2e::Result after_options = Run({"--", "-"}, from_file);
  EXPECT_EQ(after_options.status, 0);
  EXPECT_EQ(ReadFile(dir / "out"), report);

  // A file named "-" is reached as "./-", as the input and as the report.
  const e2e::Result named = Run({"in.txt", "./-"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, kSmith + kEnd);
  EXPECT_EQ(ReadFile(dir / "-"), report);
  // The run before left a report in the file "-", and copy_file fails on an existing target unless
  // told to overwrite it.
  fs::copy_file(dir / "in.txt", dir / "-", fs::copy_options::overwrite_existing);
  const e2e::Result named_input = Run({"./-", "rep2.txt"});
  EXPECT_EQ(named_input.status, 0);
  EXPECT_EQ(ReadFile(dir / "rep2.txt"), report);

  const e2e::Result full = Run({"in.txt", "-"}, [] {
    e2e::Setting s;
    s.stdout_fd = open("/dev/full", O_WRONLY);
    return s;
  }());
  // Here the report itself meets the full device. The console is on standard error, so it shows
  // the whole echo and the end line first, and the write error follows them.
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.err, kSmith + kEnd + "Error write output file\n" +
                          "tarvik1me: '-': No space left on device\n");
}

TEST_F(Streams, AUtf8LocaleWithoutATerminalChangesNothing) {
  e2e::Setting utf8_locale;
  // LC_ALL and LC_CTYPE are empty and so count as not set, which leaves LANG to make the locale
  // UTF-8. The output is captured and not a terminal, so it must stay in code page 866.
  utf8_locale.env = {"LC_ALL=", "LC_CTYPE=", "LANG=ru_RU.UTF-8"};
  const e2e::Result r = Run({"in.txt", "ru.txt"}, utf8_locale, kRussian);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      kSmith + "\x82\xe5\xae\xa4\xad\xae\xa9 \xe4\xa0\xa9\xab \xa8\xe1\xe7\xa5\xe0\xaf\xa0\xad\n")
      << "Входной файл исчерпан, in code page 866";
  EXPECT_EQ(ReadFile(dir / "ru.txt"), Golden("may1995_ru.txt"));
}

TEST_F(Streams, AByteOrderMarkAndNulBytes) {
  WriteFile(dir / "bom.txt",
            "\xEF\xBB\xBF"
            "5/1995,12/3/1960,14:30,Smith\r\n");
  const e2e::Result bom = Run({"bom.txt", "bom-rep.txt"});
  EXPECT_EQ(bom.status, 0);
  // The echo equals the plain record, so both the mark and the CR are gone from the console as
  // well as from the report.
  EXPECT_EQ(bom.out, kSmith + kEnd);
  EXPECT_EQ(ReadFile(dir / "bom-rep.txt"), Golden("may1995_en.txt"));

  // The length is given because a string built from the literal alone would stop at the NUL: 28
  // characters of record, the NUL, "junk" and the newline make 34.
  WriteFile(dir / "nul.txt", std::string("5/1995,12/3/1960,14:30,Smith\0junk\n", 34));
  const e2e::Result nul = Run({"nul.txt", "nul-rep.txt"});
  EXPECT_EQ(nul.status, 0);
  EXPECT_EQ(nul.out, kSmith + kEnd) << "the surname ends at the NUL";
  EXPECT_EQ(ReadFile(dir / "nul-rep.txt"), Golden("may1995_en.txt"));
}

TEST_F(Streams, PagesCountPast32767) {
  std::string input;
  for (int i = 0; i < 32768 * 10; ++i) input += kSmith;
  WriteFile(dir / "many.txt", input);
  const e2e::Result r = Run({"many.txt", "/dev/null", "r"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("For output page 32767 press space bar\n"), std::string::npos);
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += kSmith;
  // The prompt for a page follows the first of its ten records. Page 32768 therefore opens after
  // record 32767 * 10 + 1 = 327671, and nine of the 327680 records remain before the end line.
  EXPECT_TRUE(r.out.ends_with(kSmith + "For output page 32768 press space bar\n" + nine + kEnd));
  // A page number held in 16 signed bits would turn negative after 32767 and print as "page
  // -32768".
  EXPECT_EQ(r.out.find("page -"), std::string::npos);
}

TEST_F(Streams, TheRejectsFileMatchesTheHandWrittenOnesInBothBuilds) {
  fs::copy_file(kGolden + "/rejects.in", dir / "mixed.txt");
  for (const auto& [program, fixture] :
       {std::pair{kEnglish, "rejects_en.csv"}, std::pair{kRussian, "rejects_ru.csv"}}) {
    SCOPED_TRACE(fixture);
    // A run without the option gives the console and report that the run with it must match. On
    // the second pass the files of the first build are still there and must be replaced.
    const e2e::Result plain = Run({"mixed.txt", "plain.txt"}, {}, program);
    const e2e::Result r = Run({"--rejects=rejects.csv", "mixed.txt", "rep.txt"}, {}, program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out) << "the console is unchanged";
    EXPECT_EQ(ReadFile(dir / "rep.txt"), ReadFile(dir / "plain.txt")) << "so is the report";
    EXPECT_EQ(ReadFile(dir / "rejects.csv"), Golden(fixture));
  }
}

TEST_F(Streams, TheRejectsFileIsCheckedBeforeAnythingIsRead) {
  const e2e::Result none = Run({"in.txt", "rep.txt", "--rejects=none.csv"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(ReadFile(dir / "none.csv"), "line,message,text\r\n") << "the header alone";

  WriteFile(dir / "rep.txt", "an earlier report");
  // One path cannot be created and the other is the input itself, a list of people. Both must be
  // refused before the earlier report is touched.
  for (const char* option : {"--rejects=no-such-folder/r.csv", "--rejects=in.txt"}) {
    SCOPED_TRACE(option);
    const e2e::Result r = Run({option, "in.txt", "rep.txt"});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, kOutputNotOpened);
    EXPECT_EQ(ReadFile(dir / "rep.txt"), "an earlier report") << "the report is untouched";
    EXPECT_EQ(ReadFile(dir / "in.txt"), kSmith);
  }
  for (const char* option : {"--rejects=", "--rejects"}) {
    SCOPED_TRACE(option);
    const e2e::Result r = Run({option, "in.txt", "rep.txt"});
    EXPECT_EQ(r.status, 13);
    // Only the first line is compared, so whatever text follows it may change freely.
    EXPECT_TRUE(r.out.starts_with(std::string("Error unknown option ") + option + "\n"));
  }
  // /dev/full passes the check at the start because it opens. The failure shows only on writing,
  // after the whole echo, and gives 255 where a refused file gives 13.
  const e2e::Result full = Run({"--rejects=/dev/full", "in.txt", "rep.txt"});
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.out, kSmith + kEnd + "Error write output file\n");
}

}  // namespace
