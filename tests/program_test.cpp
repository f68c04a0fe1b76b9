// The real programs end to end: files, console, exit statuses.
#include <gtest/gtest.h>
#include <signal.h>

#include "process.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

const std::string kEnglish = TARVIK1ME_PATH;
const std::string kRussian = TARVIK1M_PATH;
const std::string kGolden = GOLDEN_DIR;
const std::string kSmith = "5/1995,12/3/1960,14:30,Smith\n";
const std::string kEnd = "End of input file\n";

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

TEST_F(Program, TheDefaultReportIsOut) {
  EXPECT_EQ(Run({"in.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "out"), ReadFile(kGolden + "/may1995_en.txt"));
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

TEST_F(Program, AnExistingReportIsTruncated) {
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
  int status = 0;
  waitpid(pid, &status, 0);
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

}  // namespace
