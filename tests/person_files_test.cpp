// --each-person in memory: the files' names, what is rewritten, kept and removed.
#include "person_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "batch.h"
#include "memory_platform.h"

namespace {

TEST(SafeFileBase, KeepsLettersAndDigitsOfAnyScript) {
  const std::pair<std::string, std::string> cases[] = {
      {"Smith", "Smith"},
      {"Anna Maria  O'Neil", "Anna-Maria-O-Neil"},
      {"Иванов Пётр", "Иванов-Пётр"},
      {"李小龍", "李小龍"},
      {"José", "José"},
      {"..", ""},
      {"../../etc/passwd", "etc-passwd"},
      {".profile", "profile"},
      {"a/b\\c:d*e", "a-b-c-d-e"},
      {" \t ", ""},
      {std::string(100, 'x'), std::string(64, 'x')},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(SafeFileBase(name), base) << name;
  if (!NamesKnowUnicode())
    GTEST_SKIP() << "a build without utf8proc keeps every non-ASCII character";
  const std::pair<std::string, std::string> unicode[] = {
      {"Jose\xCC\x81", "Jos\xC3\xA9"},     // composed: one file for both ways of writing it
      {"\xE2\x80\xAEgnp.exe", "gnp-exe"},  // a right-to-left override is no letter
      {"\xCC\x81x", "x"},                  // a mark with no letter before it
  };
  for (const auto& [name, base] : unicode) EXPECT_EQ(SafeFileBase(name), base) << name;
}

TEST(FoldedName, TellsApartWhatACaseBlindFileSystemWouldNot) {
  EXPECT_EQ(FoldedName("Smith.ics"), FoldedName("SMITH.ics"));
  EXPECT_NE(FoldedName("Smith.ics"), FoldedName("Smyth.ics"));
  if (!NamesKnowUnicode()) GTEST_SKIP() << "a build without utf8proc folds ASCII's case only";
  EXPECT_EQ(FoldedName("Пётр.ics"), FoldedName("ПЁТР.ics"));
}

class EachPerson : public ::testing::Test {
 protected:
  int Run(const std::string& input, const std::vector<const char*>& more = {}) {
    platform.input.data = input;
    platform.input.offset = 0;
    platform.report.bytes.clear();
    platform.console.bytes.clear();
    platform.errors.bytes.clear();
    std::vector<const char*> args = {"tarvik1me", "--quiet", "--format=ics", "--each-person"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("in");
    args.push_back("cal");
    return run(static_cast<int>(args.size()), args.data(), EnglishTexts, platform);
  }
  const std::map<std::string, std::string>& files() const { return platform.folder.files; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files()) names.push_back(name);
    return names;
  }
  MemoryPlatform platform;
};

// Two people of one name, one that differs only in case, a person on two lines, names
// that are no file name or take one of the folder's own: each gets a file of their own.
TEST_F(EachPerson, GivesEveryoneAFileOfTheirOwn) {
  const std::string input =
      "1/2027,12/3/1960,14:30,Smith\n"
      "1/2027,1/1/1970,08:00,smith\n"
      "2/2027,12/3/1960,14:30,Smith\n"
      "1/2027,5/5/1980,10:00,Ivanov\n"
      "1/2027,6/6/1981,10:00,Ivanov\n"
      "1/2027,1/1/1990,10:00,..\n"
      "1/2027,1/1/1990,10:00,../.profile\n"
      "1/2027,2/2/1991,10:00,Team\n";
  ASSERT_EQ(Run(input), ExitOk) << platform.errors.bytes;
  EXPECT_EQ(platform.opened_folder, "cal");
  EXPECT_EQ(platform.opened_report, "cal/team.ics");
  const std::vector<std::string> names = Names();
  const std::vector<std::string> patterns = {"\\.tarvik-files",        "Ivanov-[0-9a-f]{6}\\.ics",
                                             "Ivanov\\.ics",           "Smith\\.ics",
                                             "Team-[0-9a-f]{6}\\.ics", "index\\.html",
                                             "person\\.ics",           "profile\\.ics",
                                             "smith-[0-9a-f]{6}\\.ics"};
  ASSERT_EQ(names.size(), patterns.size()) << testing::PrintToString(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(std::regex_match(names[i], std::regex(patterns[i]))) << names[i];
  }
  // Smith's two months are in his one calendar, named for him.
  const std::string& smith = files().at("Smith.ics");
  EXPECT_NE(smith.find("X-WR-CALNAME:Critical days: Smith\r\n"), std::string::npos);
  EXPECT_NE(smith.find("DTSTART;VALUE=DATE:202701"), std::string::npos);
  EXPECT_NE(smith.find("DTSTART;VALUE=DATE:202702"), std::string::npos);
  EXPECT_EQ(smith.find("Ivanov"), std::string::npos);
  // The team's calendar holds everyone's events, with the same UIDs.
  for (std::size_t at = smith.find("UID:"); at != std::string::npos;
       at = smith.find("UID:", at + 1)) {
    const std::string uid = smith.substr(at, smith.find('\r', at) - at);
    EXPECT_NE(platform.report.bytes.find(uid), std::string::npos) << uid;
  }
  EXPECT_NE(platform.report.bytes.find("REFRESH-INTERVAL;VALUE=DURATION:P1D\r\n"),
            std::string::npos);
  const std::string& index = files().at("index.html");
  for (const std::string& name : names) {
    if (name.ends_with(".ics")) {
      EXPECT_NE(index.find("href=\"" + name + "\""), std::string::npos);
    }
  }
}

// A rerun writes nothing that would not change; a person gone from the list takes their
// file with them, and a file the program did not make stays.
TEST_F(EachPerson, RewritesOnlyWhatChangedAndRemovesOnlyItsOwn) {
  const std::string both = "1/2027,12/3/1960,14:30,Smith\n1/2027,5/5/1980,10:00,Ivanov\n";
  ASSERT_EQ(Run(both), ExitOk);
  platform.folder.files["notes.txt"] = "ours";
  const std::map<std::string, int> writes = platform.folder.writes;
  ASSERT_EQ(Run(both), ExitOk);
  EXPECT_EQ(platform.folder.writes, writes) << "an unchanged list rewrites no file";

  ASSERT_EQ(Run("1/2027,12/3/1960,14:30,Smith\n"), ExitOk);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{".tarvik-files", "Smith.ics", "index.html", "notes.txt"}));
  EXPECT_EQ(platform.folder.writes["Smith.ics"], 1);
  EXPECT_EQ(files().at("notes.txt"), "ours");

  // Another Smith in his place takes a name of his own: the earlier file, removed in the
  // same run, is never the new one's (as it would be where case is not told apart).
  ASSERT_EQ(Run("1/2027,1/1/1999,10:00,SMITH\n"), ExitOk);
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 4u) << testing::PrintToString(names);
  EXPECT_TRUE(std::regex_match(names[1], std::regex("SMITH-[0-9a-f]{6}\\.ics"))) << names[1];
}

// A person whose days did not change keeps the stamp of their file when the list's time
// moves on; one whose birth time was mended gets the new stamp, under the same name.
TEST_F(EachPerson, KeepsTheStampOfAnUnchangedCalendar) {
  platform.stamp = 1798761600;  // 2027-01-01
  ASSERT_EQ(Run("1/2027,12/3/1960,14:30,Smith\n1/2027,5/5/1980,10:00,Ivanov\n"), ExitOk);
  platform.stamp = 1798848000;  // a day later
  ASSERT_EQ(Run("1/2027,12/3/1960,14:30,Smith\n1/2027,5/5/1980,11:00,Ivanov\n"), ExitOk);
  EXPECT_EQ(platform.folder.writes["Smith.ics"], 1);
  EXPECT_NE(files().at("Smith.ics").find("DTSTAMP:20270101T000000Z"), std::string::npos);
  EXPECT_EQ(platform.folder.writes["Ivanov.ics"], 2);
  EXPECT_NE(files().at("Ivanov.ics").find("DTSTAMP:20270102T000000Z"), std::string::npos);
  EXPECT_NE(files().at("Ivanov.ics").find("Born 1980-05-05T11:00"), std::string::npos);
}

// Many people go out on several threads: the same files as on one.
TEST_F(EachPerson, WritesTheSameFilesOnSeveralThreads) {
  std::string input;
  for (int i = 0; i < 500; ++i) {
    input += "1/2027," + std::to_string(i % 28 + 1) + "/3/19" + std::to_string(40 + i % 50) +
             ",10:00,P" + std::to_string(i % 450) + "\n";
  }
  platform.threads = 1;
  ASSERT_EQ(Run(input), ExitOk);
  const std::map<std::string, std::string> alone = files();
  for (const unsigned threads : {2u, 4u}) {
    platform.folder = {};
    platform.threads = threads;
    ASSERT_EQ(Run(input), ExitOk);
    EXPECT_TRUE(files() == alone) << threads << " threads";
  }
  EXPECT_EQ(alone.size(), 500u + 2u);  // and the index and the list (the team is the report)
}

TEST_F(EachPerson, RefusesToReplaceAFileItDidNotMake) {
  for (const std::string foreign : {"index.html", "Smith.ics"}) {
    SCOPED_TRACE(foreign);
    platform.folder = {};
    platform.folder.files[foreign] = "theirs";
    platform.report_closes = 0;
    EXPECT_EQ(Run("1/2027,12/3/1960,14:30,Smith\n"), ExitUsageOrFile);
    EXPECT_EQ(platform.errors.bytes, "Error open output file\ntarvik1me: 'cal/" + foreign +
                                         "': was not made by this program, so it is left as it "
                                         "is: move it, or choose another folder\n");
    EXPECT_EQ(platform.report_closes, 0) << "the team's calendar is not replaced either";
    EXPECT_EQ(Names(), std::vector<std::string>{foreign});
  }
}

TEST_F(EachPerson, SaysWhichFileCouldNotBeWritten) {
  for (const int error : {ENOSPC, ENOMEM}) {
    platform.folder = {};
    (error == ENOSPC ? platform.folder.failing : platform.folder.out_of_memory) = "Ivanov.ics";
    platform.errors.bytes.clear();
    EXPECT_EQ(Run("1/2027,12/3/1960,14:30,Smith\n1/2027,5/5/1980,10:00,Ivanov\n"),
              ExitReportFailed);
    EXPECT_EQ(platform.errors.bytes, "Error write output file\ntarvik1me: 'cal/Ivanov.ics': " +
                                         std::string(std::strerror(error)) + "\n");
  }
}

TEST_F(EachPerson, TakesOnlyTheFormatsOfAFileAPerson) {
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"--format=csv"}, "Error --each-person is for --format=ics, --format=html\n"},
      {{"--format=html", "--alarm=-PT9H"}, "Error --alarm is for --format=ics\n"},
      {{"--alarm=PT9"}, "Error bad value --alarm=PT9 (a duration such as -PT9H, P1D or -P1W)\n"},
  };
  for (const auto& [options, message] : cases) {
    Run("1/2027,12/3/1960,14:30,Smith\n", options);
    EXPECT_EQ(platform.errors.bytes.substr(0, message.size()), message);
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(EachPerson, GivesEachEventItsAlarm) {
  ASSERT_EQ(Run("1/2027,12/3/1960,14:30,Smith\n", {"--alarm=-pt9h"}), ExitOk);
  const std::string& smith = files().at("Smith.ics");
  std::size_t events = 0, alarms = 0;
  for (std::size_t at = 0; (at = smith.find("BEGIN:VEVENT", at)) != std::string::npos; ++at)
    ++events;
  for (std::size_t at = 0; (at = smith.find("TRIGGER:-PT9H\r\n", at)) != std::string::npos; ++at) {
    ++alarms;
  }
  EXPECT_GT(events, 5u);
  EXPECT_EQ(alarms, events);
  EXPECT_NE(smith.find("BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Smith: "), std::string::npos);
}

TEST(AlarmOption, TakesIcalendarDurationsOnly) {
  for (const char* good : {"-PT9H", "P1D", "-P1W", "+PT15M", "PT1H30M", "-P1DT2H3M4S", "pt30s"}) {
    const std::string option = std::string("--alarm=") + good;
    const char* argv[] = {"p", option.c_str()};
    const CommandLine line = ParseCommandLine(2, argv);
    EXPECT_EQ(line.bad_value, nullptr) << good;
  }
  for (const char* bad :
       {"9H", "-PT", "P", "PT1H1S", "P1W1D", "P1DT", "-PT9H!", "P1234567D", "T9H", "P1.5D"}) {
    const std::string option = std::string("--alarm=") + bad;
    const char* argv[] = {"p", option.c_str()};
    EXPECT_NE(ParseCommandLine(2, argv).bad_value, nullptr) << bad;
  }
}

}  // namespace
