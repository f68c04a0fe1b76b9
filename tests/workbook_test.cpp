// Rosters read from workbooks that real programs saved (tests/workbooks/make.py made them):
// every person with the birth typed in the sheet, or refused aloud.
#include "workbook.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch.h"
#include "memory_platform.h"

namespace {

std::string ReadWorkbook(const std::string& name) {
  std::ifstream in(std::string(WORKBOOKS_DIR) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Read {
  int status;
  std::vector<std::string> people;  // "name birth" of each, from JSON Lines
  std::string errors;
};

Read ReadPeople(const std::string& bytes, std::vector<const char*> args) {
  MemoryPlatform platform;
  platform.input.data = bytes;
  args.insert(args.begin(), {"tarvik1me", "--month=2026-12", "--format=jsonl", "--utf8"});
  args.insert(args.end(), {"in", "rep"});
  Read read{run(static_cast<int>(args.size()), args.data(), EnglishTexts, platform),
            {},
            platform.errors.bytes};
  std::istringstream lines(platform.report.bytes);
  for (std::string line; std::getline(lines, line);) {
    const auto field = [&](const std::string& key) {
      const std::size_t at = line.find("\"" + key + "\":\"") + key.size() + 4;
      return line.substr(at, line.find('"', at) - at);
    };
    read.people.push_back(field("surname") + " " + field("birth"));
  }
  return read;
}

const std::vector<std::string> kEveryone = {
    "Anna Smith 1960-03-12T14:30", "=Müller Jan 1962-12-03T08:05", "Иван Петров 1980-02-01T12:00",
    "Zoë 1960-03-12T07:05",        "Li Wei 1975-07-04T00:30",      "Kim Lee 1945-05-08T18:45"};

TEST(Workbooks, EveryPersonAsTypedOrRefusedAloud) {
  if (WorkbookLibrary().empty()) GTEST_SKIP() << "this build reads no workbooks";
  // A hidden row is refused; liborcus 0.17 sees one only where it is written hidden="1"
  // (Excel), not hidden="true" (Calc) or in an .ods: there it is a person.
  std::vector<std::string> with_hidden = kEveryone;
  with_hidden.push_back("Ola Nordmann 1990-01-01T12:00");
  // An .ods time cell is given no value by liborcus 0.17: those rows are refused, said.
  const std::vector<std::string> without_time_cells = {kEveryone[1], kEveryone[2], kEveryone[3],
                                                       kEveryone[4], with_hidden.back()};
  const struct {
    const char* file;
    const char* format;
    std::vector<std::string> people;
    int refused;  // the totals row, the hidden row, the rows of unread cells
  } cases[] = {
      {"excel.xlsx", "--input-format=xlsx", kEveryone, 2},
      {"calc-en-US.xlsx", "--input-format=xlsx", with_hidden, 1},
      {"calc-de-DE.xlsx", "--input-format=xlsx", with_hidden, 1},
      {"calc-en-US.ods", "--input-format=ods", without_time_cells, 3},
      {"calc-de-DE.ods", "--input-format=ods", without_time_cells, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadWorkbook(c.file);
    ASSERT_FALSE(bytes.empty());
    const Read named = ReadPeople(bytes, {c.format});
    EXPECT_EQ(named.status, 0) << named.errors;
    EXPECT_EQ(named.people, c.people);
    const bool ods = std::string_view(c.format).ends_with("ods");
    EXPECT_EQ(std::count(named.errors.begin(), named.errors.end(), '\n'), c.refused + ods)
        << named.errors;
    // Given as record lines, the workbook is known by its bytes and said to be one.
    const Read found = ReadPeople(bytes, {});
    EXPECT_EQ(found.people, c.people);
    EXPECT_NE(found.errors.find("is a workbook: read as " + std::string(c.format)),
              std::string::npos)
        << found.errors;
  }
}

TEST(Workbooks, WhatCannotBeReadIsSaid) {
  if (WorkbookLibrary().empty()) GTEST_SKIP() << "this build reads no workbooks";
  const struct {
    const char* what;
    std::string bytes;
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {"openpyxl's own layout, which liborcus 0.17 does not read",
       ReadWorkbook("openpyxl.xlsx"),
       {"--input-format=xlsx"},
       "is not a workbook that --input-format=xlsx reads"},
      {"a sheet not there", ReadWorkbook("excel.xlsx"), {"--sheet=Absent"}, "has no sheet Absent"},
      {"a sheet by number, past the last",
       ReadWorkbook("excel.xlsx"),
       {"--sheet=3"},
       "has no sheet 3"},
      {"an .xlsx named as an .ods",
       ReadWorkbook("excel.xlsx"),
       {"--input-format=ods"},
       "is not a workbook that --input-format=ods reads"},
      {"no zip at all",
       "Name,Birth\nA,1960-03-12\n",
       {"--input-format=xlsx"},
       "is not a workbook that --input-format=xlsx reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform platform;
    platform.input.data = c.bytes;
    std::vector<const char*> args = {"tarvik1me"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"in", "rep"});
    EXPECT_EQ(run(static_cast<int>(args.size()), args.data(), EnglishTexts, platform),
              ExitUsageOrFile);
    EXPECT_NE(platform.console.bytes.find(c.message), std::string::npos) << platform.console.bytes;
    EXPECT_EQ(platform.report.bytes, "");
  }
  // The second sheet, by name and by number: its one row names no columns.
  for (const char* sheet : {"--sheet=Notes", "--sheet=2"}) {
    const Read notes = ReadPeople(ReadWorkbook("excel.xlsx"), {sheet});
    EXPECT_EQ(notes.status, ExitUsageOrFile) << sheet;
  }
}

// A workbook named as the report by mistake (the arguments swapped) is left as it is,
// in any build and whatever the report's format; one that a run wrote (its zip ends with
// the program's comment) is a report, which the next run replaces.
TEST(Workbooks, AWorkbookIsNeverOverwrittenAsAReport) {
  const std::string written = ReadWorkbook("excel.xlsx") + std::string(WrittenWorkbookMark);
  for (const char* format : {"--format=report", "--format=xlsx"}) {
    for (const char* file : {"excel.xlsx", "calc-de-DE.ods", ""}) {
      SCOPED_TRACE(std::string(format) + " " + file);
      MemoryPlatform platform;
      platform.input.data = "5/1995,12/3/1960,14:30,Smith\n";
      platform.has_existing = true;
      platform.existing = *file ? ReadWorkbook(file) : written;
      const char* argv[] = {"tarvik1me", format, "in", "rep"};
      const int status = run(4, argv, EnglishTexts, platform);
      EXPECT_EQ(status, *file ? ExitUsageOrFile : 0);
      EXPECT_EQ(platform.report.bytes.empty(), *file != '\0');
    }
  }
}

// The workbook's feed: a name's characters that no text may hold become U+FFFD, and a
// name longer than a cell holds is cut at its last character with an ellipsis, so that
// the writer never meets a name it cannot write.
TEST(Workbooks, TheFeedCarriesEveryNameAsACellHoldsIt) {
  const std::string cut(32766, 'x');
  const struct {
    std::string name, in_feed;
  } cases[] = {
      {"Smith", "Smith"},
      {"A\001B\177C", "A\357\277\275B\357\277\275C"},  // U+FFFD for each control
      {"=1+1", "=1+1"},
      {std::string(32767, 'x'), std::string(32767, 'x')},
      {std::string(40000, 'x'), cut + "\xE2\x80\xA6"},
  };
  for (const auto& [name, in_feed] : cases) {
    SCOPED_TRACE(name.substr(0, 16));
    MemoryPlatform platform;
    platform.input.data = "5/1995,12/3/1960,14:30," + name + "\n";
    const char* argv[] = {"tarvik1me", "--quiet", "--format=xlsx", "in", "rep"};
    ASSERT_EQ(run(5, argv, EnglishTexts, platform), 0);
    const std::string& feed = platform.report.bytes;
    const std::size_t line = feed.find('\n') + 1;
    EXPECT_EQ(feed.substr(line, 23), "1995 5 1960 3 12 14 30 ");
    const std::size_t name_at = feed.find(' ', line + 23) + 1;
    EXPECT_EQ(feed.substr(name_at), in_feed + "\n");
  }
}

}  // namespace
