// The workbook writer in this process: a run's feed (the memory platform keeps it as the
// report) laid out by libxlsxwriter, and read back by liborcus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch.h"
#include "memory_platform.h"
#include "workbook.h"
#include "workbook_helper.h"
#include "workbook_xlsx.h"

namespace {

namespace fs = std::filesystem;

// The feed of a run of `people` record lines, for `months` months from January 2027.
std::string FeedOf(int people, const char* months, const char* program = "tarvik1me") {
  MemoryPlatform platform;
  for (int k = 0; k < people; ++k) {
    platform.input.data += "1/2027,12/3/1960,14:30,Person " + std::to_string(k) + "\n";
  }
  const char* argv[] = {program, "--quiet", "--format=xlsx", months, "in", "rep"};
  EXPECT_EQ(run(6, argv, std::string_view(program) == "tarvik1me" ? EnglishTexts : RussianTexts,
                platform),
            0);
  return platform.report.bytes;
}

class WorkbookWriter : public ::testing::Test {
 protected:
  // Writes the workbook of `feed` in sheets of `rows` rows; why not, or empty.
  std::string Write(const std::string& feed, uint32_t rows) {
    std::FILE* const file = std::tmpfile();
    std::fwrite(feed.data(), 1, feed.size(), file);
    const std::string why = WriteWorkbook(file, path.c_str(), dir.c_str(), rows);
    std::fclose(file);
    return why;
  }
  std::string Workbook() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The sheet's rows as liborcus reads them, a CSV line each; "(none)" where it is not.
  std::vector<std::string> Rows(const std::string& workbook, const std::string& sheet) const {
    std::string csv;
    bool unread = false;
    if (ReadWorkbook(workbook, WorkbookKind::kXlsx, sheet, csv, unread) != WorkbookProblem::kNone) {
      return {"(none)"};
    }
    std::vector<std::string> rows;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }

  void SetUp() override {
    if (WorkbookLibrary().empty()) GTEST_SKIP() << "this build reads no workbooks back";
    dir = fs::temp_directory_path() / ("tarvik-xlsx-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    path = (dir / "out.xlsx").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::string path;
};

// Five people for two months, in sheets of four rows: a grid's sheet holds two people
// below its two head rows, a sheet of days three days below its head; each goes on in the
// next sheet, named as the first with its number, and every day is there once.
TEST_F(WorkbookWriter, ASheetGoesOnInTheNextPastItsRows) {
  const std::string feed = FeedOf(5, "--months=2");
  ASSERT_EQ(Write(feed, 4), "");
  const std::string workbook = Workbook();
  for (const char* month : {"2027-01", "2027-02"}) {
    SCOPED_TRACE(month);
    EXPECT_EQ(Rows(workbook, month).size(), 4u);
    EXPECT_EQ(Rows(workbook, std::string(month) + " (2)").size(), 4u);
    EXPECT_EQ(Rows(workbook, std::string(month) + " (3)").size(), 3u);  // the fifth person
    EXPECT_EQ(Rows(workbook, std::string(month) + " (4)"), std::vector<std::string>{"(none)"});
  }
  // The days of the feed's blocks, each a digit other than 0 in its strengths.
  std::size_t days = 0;
  std::istringstream blocks(feed.substr(feed.find('\n') + 1));
  for (std::string line; std::getline(blocks, line);) {
    std::istringstream fields(line);
    std::string strengths;
    for (int k = 0; k < 8; ++k) fields >> strengths;
    days += strengths.size() -
            static_cast<std::size_t>(std::count(strengths.begin(), strengths.end(), '0'));
  }
  std::size_t read = 0, sheets = 0;
  for (std::vector<std::string> rows;
       (rows =
            Rows(workbook, sheets == 0 ? "Days" : "Days (" + std::to_string(sheets + 1) + ")")) !=
       std::vector<std::string>{"(none)"};
       ++sheets) {
    ASSERT_LE(rows.size(), 4u);
    read += rows.size() - 1;
  }
  EXPECT_EQ(sheets, (days + 2) / 3);
  EXPECT_EQ(read, days);
}

// The sheet of days and the columns are named in the build's language.
TEST_F(WorkbookWriter, TheRussianBuildNamesItsSheetInRussian) {
  ASSERT_EQ(Write(FeedOf(1, "--months=1", "tarvik1m"), kSheetRows), "");
  EXPECT_NE(Rows(Workbook(), "\xD0\x94\xD0\xBD\xD0\xB8"), std::vector<std::string>{"(none)"});
}

// A feed that ends part way through a line, or holds a line that is no block, is no
// workbook: the writer says so.
TEST_F(WorkbookWriter, ABrokenFeedIsRefused) {
  const std::string feed = FeedOf(2, "--months=1");
  const std::size_t second = feed.rfind("2027 1 ");
  for (const std::string& broken :
       {feed.substr(0, feed.size() - 1), feed.substr(0, second) + "2027 13 1960\n",
        feed.substr(0, second) + "2027 1 1960 3 12 14 30 0123x Smith\n", std::string("junk\n"),
        std::string()}) {
    EXPECT_NE(Write(broken, kSheetRows), "") << broken;
  }
}

}  // namespace
