// The batch run in memory: reading, echo, validation, messages, pagination and statuses.
#include "batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>
#include <vector>

#include "formats.h"
#include "memory_platform.h"
#include "text_set.h"
#include "workbook.h"
#include "workbook_writer.h"

namespace {

using text_set::operator""_cp866;

// The binary open mode keeps line ends untranslated, so comparisons are byte for byte. A file that
// does not open gives an empty string instead of an error: a test then fails in its comparison,
// and Golden throws in substr, because position 497 lies past the end of an empty string.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Printed when the input has been read to its end, even if it held no record at all. Runs that
// stop at a usage, open or read error do not print it, so the tests of those paths compare the
// console without it.
const std::string kEnd = "End of input file\n";
// Holds no line end, so that a test can add "\n", "\r\n" or nothing. It is written exactly as the
// program echoes it: no leading zeros, signs or spaces, so input and echo are the same 28 bytes.
// Tests that count bytes, such as the one with the read failure at 40, depend on that length.
const std::string kSmith = "5/1995,12/3/1960,14:30,Smith";

// What a run leaves behind: the value returned by run and the bytes of its two outputs. The tests
// expect 0 for a finished run, even when lines were rejected, 13 for usage errors and for inputs
// or reports that do not open or read, and 255 when writing or closing the report fails.
struct Outcome {
  int status;
  std::string console;
  std::string report;
};

// Runs the program once on a fresh MemoryPlatform, so nothing carries over from one run to the
// next. `args` leaves out the program name, which is put in front here. It is taken by value, so
// that insertion does not touch the caller's vector and the same arguments can serve several runs.
Outcome RunWith(const std::string& input, std::vector<const char*> args = {"in", "rep"},
                const std::function<void(MemoryPlatform&)>& setup = {},
                const Texts& texts = EnglishTexts) {
  MemoryPlatform platform;
  platform.input.data = input;
  // Called after the input is set and before run, so a setup can change the platform in whatever
  // way it needs, input included. The test for emptiness is required: calling an empty
  // std::function throws std::bad_function_call, and the default setup is empty.
  if (setup) setup(platform);
  args.insert(args.begin(), "tarvik1me");
  // The argument count is the only bound on the array: the vector's data has no closing null
  // pointer, unlike the argv that main receives.
  const int status = run(static_cast<int>(args.size()), args.data(), texts, platform);
  return {status, platform.console.bytes, platform.report.bytes};
}

// The blocks of a report: lines that start with '▄ '.
int CountBlocks(const std::string& report) {
  // A block at the very first byte has no line end before it, so the search below would miss it;
  // this prefix test counts it. The mark is the single code page byte, which means that the
  // function counts blocks in code page reports and finds none in a UTF-8 one, where the mark
  // takes three bytes.
  int blocks = report.rfind("\xDC ", 0) == 0 ? 1 : 0;
  for (std::size_t at = report.find("\n\xDC "); at != std::string::npos;
       at = report.find("\n\xDC ", at + 1)) {
    ++blocks;
  }
  return blocks;
}

// The parts of the May 1995 fixture: header, one block, the closing empty lines.
struct Golden {
  // Must stay the first member: the initialisers of `header` and `block` read it, and members are
  // initialised in the order of their declaration.
  std::string whole = ReadFixture("may1995_en.txt");
  // Seven lines of 71 bytes, line ends included, make 497 bytes. The block is what follows,
  // without the last five bytes, which are the closing empty lines. A fixture with another header
  // height or width needs new numbers here and in `block`.
  std::string header = whole.substr(0, 7 * 71);
  std::string block = whole.substr(7 * 71, whole.size() - 7 * 71 - 5);
  std::string closing = std::string(5, '\n');

  // Builds the expected report of `records` equal records, ten blocks to a page. For 11 records
  // the header comes at i = 0 and i = 10, and the closing lines after i = 9 and i = 10. For
  // exactly 10, both halves of the closing condition hold at i = 9, yet the page is closed once.
  // For 0 the result is empty.
  std::string Report(int records) const {
    std::string out;
    for (int i = 0; i < records; ++i) {
      if (i % 10 == 0) out += header;
      out += block;
      if (i % 10 == 9 || i + 1 == records) out += closing;
    }
    return out;
  }
};

std::string Repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(BatchRun, OneRecordGivesTheGoldenReport) {
  const Outcome o = RunWith(kSmith + "\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.console, kSmith + "\n" + kEnd);
  EXPECT_EQ(o.report, ReadFixture("may1995_en.txt"));
}

// The echo repeats the input's fields and does not depend on the language; the closing message
// does, and comes in code page bytes because --utf8 is not given.
TEST(BatchRun, RussianBuildGivesItsGoldenReport) {
  const Outcome o = RunWith(kSmith + "\n", {"in", "rep"}, {}, RussianTexts);
  EXPECT_EQ(o.report, ReadFixture("may1995_ru.txt"));
  EXPECT_EQ(o.console, kSmith +
                           "\n\x82\xe5\xae\xa4\xad\xae\xa9 \xe4\xa0\xa9\xab "
                           "\xa8\xe1\xe7\xa5\xe0\xaf\xa0\xad\n");
}

TEST(BatchRun, PagesHoldTenBlocks) {
  const Golden golden;
  // The counts sit on both sides of each page border: 10 and 20 fill their last page and must not
  // start an empty one, while 11 and 21 open a new page for a single block.
  for (int records : {1, 2, 10, 11, 20, 21}) {
    SCOPED_TRACE(records);
    const Outcome o = RunWith(Repeat(kSmith + "\n", records));
    EXPECT_EQ(o.report, golden.Report(records));
  }
}

// Each case is an input and the console it must give; `blocks` valid records reach the
// report, and its last page is always closed.
struct ReaderCase {
  const char* why;
  std::string input;
  // Without the closing message, which the test adds itself.
  std::string console;
  int blocks;
};

// One of these follows the echo for each failed read, not for each line: a line with two
// unreadable words gives two echoes and two messages.
const std::string kMalformed = "Error format of a line\n";
// The echo before anything has been read: numbers start as 0 and the surname as empty, and a read
// that fails on its first number changes none of them.
const std::string kZeros = "0/0,0/0/0,0:0,\n";

// Fields live on between reads. In "7/1998 hello" after Smith, the first read stores 7 and 1998,
// fails at the space and echoes them with Smith's other fields; the second fails on "hello" and
// echoes the same. A read that fails on its first number drops its whole token, so
// "70000/1995,..." gives one message; one that fails later leaves the rest to the next read, so
// "5/32768,..." gives two. Validation stops at the first error, in the order target month, date,
// time.
const ReaderCase kReaderCases[] = {
    {"one record", kSmith + "\n", kSmith + "\n", 1},
    {"no final line end", kSmith, kSmith + "\n", 1},
    {"CR LF line ends", kSmith + "\r\n" + kSmith + "\r\n", Repeat(kSmith + "\n", 2), 2},
    {"CR bytes are dropped wherever they stand", "5/19\r95,12/3/1960,14:30,Sm\rith\r",
     kSmith + "\n", 1},
    {"Ctrl-Z ends the data", kSmith + "\n\x1A" + kSmith + "\n", kSmith + "\n", 1},
    {"empty lines and white space between records",
     "\n\n  " + kSmith + " \t\n\n\n" + kSmith + "\n\n", Repeat(kSmith + "\n", 2), 2},
    {"an empty input is no record", "", "", 0},
    {"white space only is no record", " \n\t\n\n", "", 0},
    {"white space before every number and the surname", "5/ 1995, 12/\t3/ 1960, 14: 30, Smith\n",
     kSmith + "\n", 1},
    {"signs and leading zeros", "+5/+1995,012/+03/1960,14:+30,Smith\n", kSmith + "\n", 1},
    {"a space before a separator ends the match", "5 /1995,12/3/1960,14:30,Smith\n",
     "5/0,0/0/0,0:0,\n" + kMalformed + "5/0,0/0/0,0:0,\n" + kMalformed, 0},
    {"a partial line does not borrow earlier fields but echoes them", kSmith + "\n7/1998 hello\n",
     kSmith + "\n7/1998,12/3/1960,14:30,Smith\n" + kMalformed + "7/1998,12/3/1960,14:30,Smith\n" +
         kMalformed,
     1},
    {"the first record partial", "5/1998 hello\n",
     "5/1998,0/0/0,0:0,\n" + kMalformed + "5/1998,0/0/0,0:0,\n" + kMalformed, 0},
    {"a line that ends after the comma before the surname",
     "5/1995,12/3/1960,14:30,\n" + kSmith + "\n",
     "5/1995,12/3/1960,14:30,\n" + kMalformed + kSmith + "\n", 1},
    {"a line end inside the numbers", "5/1995,12/3/1960,\n" + kSmith + "\n",
     "5/1995,12/3/1960,0:0,\n" + kMalformed + kSmith + "\n", 1},
    {"an out-of-range first number skips only its own token",
     "70000/1995,12/3/1960,14:30,Smith\n" + kSmith + "\n", kZeros + kMalformed + kSmith + "\n", 1},
    {"an out-of-range later number is not stored", "5/32768,12/3/1960,14:30,Smith\n",
     "5/0,0/0/0,0:0,\n" + kMalformed + "5/0,0/0/0,0:0,\n" + kMalformed, 0},
    {"-32768 is in range", "5/-32768,12/3/1960,14:30,Smith\n",
     "5/-32768,12/3/1960,14:30,Smith\nError vrong date\n", 0},
    {"a lone sign at a line end keeps the next line", "+\n" + kSmith + "\n",
     kZeros + kMalformed + kSmith + "\n", 1},
    {"white space after a partial record at the end", kSmith + "\n5/1995\n\n  ",
     kSmith + "\n" + kSmith + "\n" + kMalformed, 1},
    {"a surname with a space: its second word is a malformed line",
     "5/1995,12/3/1960,14:30,Van Dyke\n",
     "5/1995,12/3/1960,14:30,Van\n5/1995,12/3/1960,14:30,Van\n" + kMalformed, 1},
    {"two words that are not numbers", "hello world\n", kZeros + kMalformed + kZeros + kMalformed,
     0},
    {"a second word that starts with a digit starts a record",
     "5/1995,12/3/1960,14:30,Van 5/1995,12/3/1960,14:30,Smith\n",
     "5/1995,12/3/1960,14:30,Van\n" + kSmith + "\n", 2},
    {"a NUL byte is neither white space nor a digit", std::string("\0x\n", 3), kZeros + kMalformed,
     0},
    {"a control byte inside a surname", "5/1995,12/3/1960,14:30,Sm\x01ith\n",
     "5/1995,12/3/1960,14:30,Sm\x01ith\n", 1},
    {"a NUL byte ends a surname, the rest of its token is dropped",
     std::string("5/1995,12/3/1960,14:30,Sm\0ith\n", 30), "5/1995,12/3/1960,14:30,Sm\n", 1},
    {"a surname that starts with a NUL is empty",
     std::string("5/1995,12/3/1960,14:30,") + '\0' + "Smith " + kSmith + "\n",
     "5/1995,12/3/1960,14:30,\n" + kSmith + "\n", 2},
    {"a UTF-8 byte-order mark at the start is skipped", "\xEF\xBB\xBF" + kSmith + "\n",
     kSmith + "\n", 1},
    {"a long surname", "5/1995,12/3/1960,14:30,Abcdefghijklmnopqrstuvwxyz\n",
     "5/1995,12/3/1960,14:30,Abcdefghijklmnopqrstuvwxyz\n", 1},
    {"the year 32767", "5/32767,12/3/1960,14:30,Smith\n", "5/32767,12/3/1960,14:30,Smith\n", 1},
    {"a six-digit number is out of range", "5/100000,12/3/1960,14:30,Smith\n",
     "5/0,0/0/0,0:0,\n" + kMalformed + "5/0,0/0/0,0:0,\n" + kMalformed, 0},
    {"a year with a leading zero is not a plain line", "5/1995,12/3/0960,14:30,Smith\n",
     "5/1995,12/3/960,14:30,Smith\n", 1},
    {"years of five digits and of one", "5/10000,12/3/7,14:30,Smith\n",
     "5/10000,12/3/7,14:30,Smith\n", 1},
    {"a two-digit number with a leading zero is not plain", "5/1995,12/3/1960,07:05,Smith\n",
     "5/1995,12/3/1960,7:5,Smith\n", 1},
    {"a minus sign", "5/1995,-12/3/1960,14:30,Smith\n",
     "5/1995,-12/3/1960,14:30,Smith\nError vrong date\n", 0},
    {"a surname in code page 866 is read whole", "5/1995,12/3/1960,14:30,\x88\xA2\xA0\xAD\n",
     "5/1995,12/3/1960,14:30,\x88\xA2\xA0\xAD\n", 1},
    {"target month 13", "13/1995,12/3/1960,14:30,Smith\n",
     "13/1995,12/3/1960,14:30,Smith\nError wrong target month\n", 0},
    {"target month 0, checked before the date", "0/1995,31/4/1960,24:00,Smith\n",
     "0/1995,31/4/1960,24:0,Smith\nError wrong target month\n", 0},
    {"birth in the target year", "5/1995,12/3/1995,14:30,Smith\n",
     "5/1995,12/3/1995,14:30,Smith\nError vrong date\n", 0},
    {"31 April", "5/1995,31/4/1960,14:30,Smith\n",
     "5/1995,31/4/1960,14:30,Smith\nError vrong date\n", 0},
    {"day 257 is a bad date", "5/1995,257/3/1960,14:30,Smith\n",
     "5/1995,257/3/1960,14:30,Smith\nError vrong date\n", 0},
    {"month 258 is a bad date", "5/1995,12/258/1960,14:30,Smith\n",
     "5/1995,12/258/1960,14:30,Smith\nError vrong date\n", 0},
    {"the date is checked before the time", "5/1995,31/4/1960,24:00,Smith\n",
     "5/1995,31/4/1960,24:0,Smith\nError vrong date\n", 0},
    {"24:00 is a bad time", "5/1995,12/3/1960,24:00,Smith\n",
     "5/1995,12/3/1960,24:0,Smith\nError vrong time\n", 0},
    {"hour 256 is a bad time", "5/1995,12/3/1960,256:30,Smith\n",
     "5/1995,12/3/1960,256:30,Smith\nError vrong time\n", 0},
    {"hour -1 is a bad time", "5/1995,12/3/1960,-1:30,Smith\n",
     "5/1995,12/3/1960,-1:30,Smith\nError vrong time\n", 0},
    {"minute -1 is a bad time", "5/1995,12/3/1960,14:-1,Smith\n",
     "5/1995,12/3/1960,14:-1,Smith\nError vrong time\n", 0},
    {"a rejected last line still closes the page", kSmith + "\n5/1995,31/4/1960,1:1,X\n",
     kSmith + "\n5/1995,31/4/1960,1:1,X\nError vrong date\n", 1},
};

TEST(BatchRun, ReadsTrickyLines) {
  // Followed by empty lines, every line has room for the reader's fast path.
  const std::string kRoom(600, '\n');
  for (const ReaderCase& c : kReaderCases) {
    // The added empty lines may change nothing in the result, since blank lines are neither echoed
    // nor reported. Thus one expected console serves both variants, including the inputs that end
    // without a line end.
    for (const std::string& after : {std::string(), kRoom}) {
      SCOPED_TRACE(c.why + std::string(after.empty() ? "" : ", then empty lines"));
      const Outcome o = RunWith(c.input + after);
      EXPECT_EQ(o.status, 0);
      // Malformed and invalid lines do not end the run, so the closing message is expected after
      // every case, with status 0.
      EXPECT_EQ(o.console, c.console + kEnd);
      EXPECT_EQ(CountBlocks(o.report), c.blocks);
      if (c.blocks > 0) {
        // Six line ends: one ends the block's last line and five are the closing empty lines. This
        // also holds when the last input line was rejected, as the page then still has to be
        // closed.
        EXPECT_TRUE(o.report.ends_with("\n\n\n\n\n\n")) << "the last page is closed";
      } else {
        EXPECT_EQ(o.report, "") << "no valid record leaves the report empty";
      }
    }
  }
}

// One byte per read puts a read border inside every number, surname, CR LF pair and byte-order
// mark of the cases. The reference is the same input with the default read size; whether that one
// is right is checked by the test above.
TEST(BatchRun, ReadsTheSameWhateverTheReadSizes) {
  for (const ReaderCase& c : kReaderCases) {
    SCOPED_TRACE(c.why);
    const Outcome whole = RunWith(c.input);
    const Outcome bytewise =
        RunWith(c.input, {"in", "rep"}, [](MemoryPlatform& p) { p.input.chunk = 1; });
    EXPECT_EQ(bytewise.console, whole.console);
    EXPECT_EQ(bytewise.report, whole.report);
  }
}

// Long runs make their blocks on threads of their own: the report and the console must be
// the same byte for byte as when one thread does everything.
std::string LongInput(int lines) {
  std::string input;
  for (int i = 0; i < lines; ++i) {
    // The ranges keep this record valid for every i: days stop at 28, which all months have, and
    // birth years run from 1900 to 1979, before the earliest target year, 1990. The number in the
    // surname makes each record distinct, so a block out of order would show in a comparison.
    input += std::to_string(1 + i % 12) + "/" + std::to_string(1990 + i % 30) + "," +
             std::to_string(1 + i % 28) + "/" + std::to_string(1 + i % 12) + "/" +
             std::to_string(1900 + i % 80) + "," + std::to_string(i % 24) + ":" +
             std::to_string(i % 60) + ",P" + std::to_string(i);
    // This and the next two conditions have periods 7, 11 and 13, and the line ends have period 5,
    // so the kinds of irregular line meet in many combinations. At i = 0 they all occur together.
    // Changing the 13 also changes the number of blocks that ThreadsChangeNothing expects.
    if (i % 7 == 0) input += " second-word";       // a malformed line after the record
    if (i % 11 == 0) input += "\n7/1998 partial";  // a partial read, then a malformed one
    if (i % 13 == 0) input += "\n 007/+1995, 1/2/1950,3:4,Padded";  // not a plain line
    input += i % 5 == 0 ? "\r\n" : "\n";
  }
  return input;
}

// The run on 1, 2 and 4 worker threads gives what it gives on one thread.
void ExpectTheSameOnThreads(const std::string& input, const std::vector<const char*>& args,
                            const Outcome& alone) {
  // The reference run is made once by the caller and compared with each of the three threaded
  // runs. One worker is a case of its own: the blocks then still pass from one thread to another,
  // but cannot overtake each other.
  for (const unsigned workers : {1u, 2u, 4u}) {
    SCOPED_TRACE(workers);
    const Outcome threaded =
        RunWith(input, args, [workers](MemoryPlatform& p) { p.threads = workers; });
    EXPECT_EQ(threaded.report, alone.report);
    EXPECT_EQ(threaded.console, alone.console);
  }
}

TEST(BatchRun, ThreadsChangeNothing) {
  const std::string input = LongInput(30000);
  // With "r" the run also prompts before each page, so the prompts must fall between the same
  // echoes whatever the number of threads. No keys are set up, and the waits end when the keys run
  // out.
  for (const char* pause : {"", "r"}) {
    SCOPED_TRACE(pause);
    std::vector<const char*> args = {"in", "rep"};
    if (*pause) args.push_back(pause);
    const Outcome alone = RunWith(input, args);
    // Each of the 30000 lines gives a valid record, and every line whose i is a multiple of 13
    // adds the "Padded" one: from 0 to 29991 that is 2308 more. The check also shows that the
    // comparisons below are not made between empty reports.
    EXPECT_EQ(CountBlocks(alone.report), 30000 + 2308);
    ExpectTheSameOnThreads(input, args, alone);
  }
  // A report that cannot be written must stop a long threaded run early: status 255, the error as
  // the last console line, and no closing message. A short run finds the same failure only after
  // its input's end, as WriteFailuresAreReported shows.
  const Outcome full = RunWith(input, {"in", "rep"}, [](MemoryPlatform& p) {
    p.threads = 4;
    p.report.full = true;
  });
  EXPECT_EQ(full.status, 255);
  EXPECT_TRUE(full.console.ends_with("\nError write output file\n"));
  EXPECT_EQ(full.console.find(kEnd), std::string::npos)
      << "the run stops at the failure, before the input's end";
  // An upper bound on how far the run goes after the failure. A full run echoes its records, so
  // its console would be about as long as the input; less than half of that shows that the rest
  // was not processed.
  EXPECT_LT(full.console.size(), input.size() / 2);
}

// The report goes to the system a MiB at a time, at offsets that are multiples of a MiB,
// on one thread and on several; only the last write of the run ends elsewhere.
TEST(BatchRun, TheReportIsWrittenAMibAtATime) {
  constexpr std::size_t kMib = 1 << 20;
  std::string input;
  for (int i = 0; i < 30000; ++i) {
    // All these records are valid, as the birth year 1960 lies before each target year from 1990
    // to 2019, so every input line adds to the report.
    input += std::to_string(1 + i % 12) + "/" + std::to_string(1990 + i % 30) + ",12/3/1960," +
             std::to_string(i % 24) + ":30,P" + std::to_string(i) + "\n";
  }
  // The grid's and the page's rows alone make batches too small for 32 of them to fill a
  // MiB each time; their writes are left out here.
  for (const char* format : {"--format=report", "--format=csv", "--format=jsonl"}) {
    for (const unsigned workers : {0u, 4u}) {
      SCOPED_TRACE(std::string(format) + ", workers " + std::to_string(workers));
      MemoryPlatform platform;
      platform.input.data = input;
      platform.threads = workers;
      const char* argv[] = {"tarvik1me", format, "in", "rep"};
      ASSERT_EQ(run(4, argv, EnglishTexts, platform), 0);
      // The offsets in the report at which the writes ended. A write that ends on a multiple of a
      // MiB lets the next one start on one, so checking the ends is enough to check the starts as
      // well.
      const std::vector<std::size_t>& ends = platform.report.gathered_ends;
      // Guards against an empty proof: a report below one MiB would go out in a single last write,
      // which the alignment check leaves out.
      ASSERT_GT(platform.report.bytes.size(), 4 * kMib);
      // Must be an ASSERT: back() and end() - 1 below are undefined on an empty vector.
      ASSERT_FALSE(ends.empty());
      EXPECT_EQ(ends.back(), platform.report.bytes.size());
      // The last end is left out because the report's size is rarely a multiple of a MiB; the line
      // above has checked that it equals the total size.
      const auto unaligned = std::count_if(ends.begin(), ends.end() - 1,
                                           [](std::size_t end) { return end % kMib != 0; });
      EXPECT_EQ(unaligned, 0) << "of " << ends.size() << " writes";
    }
  }
}

TEST(BatchRun, ThreadsChangeNoFormat) {
  const std::string input = LongInput(4000);
  for (const FormatEntry& entry : Formats().subspan(1)) {  // the report is tested above
    // Has to be a named string that outlives the runs, because `args` keeps only the pointer that
    // c_str() gives.
    const std::string format = "--format=" + std::string(entry.name);
    SCOPED_TRACE(format);
    const std::vector<const char*> args = {format.c_str(), "--months=3", "in", "rep"};
    const Outcome alone = RunWith(input, args);
    // A floor that ignores the extra "Padded" records: 4000 lines, 3 months each, at least 60
    // bytes a block, or 720,000 bytes. It fails for a format that writes next to nothing, where
    // equal outputs would prove little.
    EXPECT_GT(alone.report.size(), 4000u * 3 * 60);  // a workbook's feed: some 64 bytes a block
    ExpectTheSameOnThreads(input, args, alone);
  }
}

// A record of --months=N stands for N records of consecutive months: the oracle is the
// same run over those records written out.
TEST(BatchRun, MonthsStandForConsecutiveRecords) {
  // Writes out n records month by month, turning month 13 into January of the next year: from
  // 11/1999 with n = 4 come 11/1999, 12/1999, 1/2000 and 2/2000. The parameters are copies, so
  // counting them up does not affect the case.
  const auto records = [](int month, int year, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += std::to_string(month) + "/" + std::to_string(year) + ",12/3/1960,14:30,Smith\n";
      if (++month == 13) month = 1, ++year;
    }
    return out;
  };
  struct Case {
    int month, year, months;
    // Smaller than `months` where the calendar of the program ends: from 11/32767 five months are
    // asked for and two are produced, November and December, since 32767 is the largest year that
    // can be read. The run still ends with status 0.
    int blocks;  // produced
    const char* why;
  };
  const Case cases[] = {
      {5, 1995, 3, 3, "three months"},
      {11, 1999, 4, 4, "across a new year"},
      {1, 1996, 25, 25, "across pages"},
      {11, 32767, 5, 2, "none after December 32767"},
  };
  for (const char* format : {"--format=report", "--format=csv", "--format=jsonl"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.why);
      const std::string months = "--months=" + std::to_string(c.months);
      const Outcome expanded = RunWith(
          std::to_string(c.month) + "/" + std::to_string(c.year) + ",12/3/1960,14:30,Smith\n",
          {format, months.c_str(), "in", "rep"});
      // Uses `blocks` and not `months`, as a record written out past December 32767 would be
      // malformed. Only the reports are compared: the expanded run echoes its single line once,
      // the other echoes one line per month.
      const Outcome written_out =
          RunWith(records(c.month, c.year, c.blocks), {format, "in", "rep"});
      EXPECT_EQ(expanded.report, written_out.report);
      EXPECT_EQ(expanded.status, 0);
    }
  }
}

TEST(BatchRun, OptionsOfTheFormats) {
  struct Case {
    const char* option;
    const char* error;  // the console's first line; nullptr: the option is taken
  };
  const char* const unknown = "Error unknown option";
  const char* const bad = "Error bad value";
  // The table fixes several rules: the names of values match in any letter case; an option without
  // its value, or with an empty one, is unknown and not a bad value; --months takes digits only,
  // with any number of leading zeros, from 1 to 1200. "0000000000012" is 12, so the length of the
  // text alone does not make a value too large.
  const Case cases[] = {
      {"--format=report", nullptr}, {"--format=csv", nullptr},
      {"--format=jsonl", nullptr},  {"--format=ics", nullptr},
      {"--format=grid", nullptr},   {"--format=html", nullptr},
      {"--format=CSV", nullptr},    {"--format=", unknown},
      {"--format=Html", nullptr},   {"--format=csvx", unknown},
      {"--color=NEVER", nullptr},   {"--date-order=DMY", nullptr},
      {"--month=Now", nullptr},     {"--input-format=Lines", nullptr},
      {"--format", unknown},        {"--format=pdf", unknown},
      {"--months=1", nullptr},      {"--months=1200", nullptr},
      {"--months=0", bad},          {"--months=1201", bad},
      {"--months=+3", bad},         {"--months=3x", bad},
      {"--months=", unknown},       {"--months=00012", nullptr},
      {"--months=-1", bad},         {"--months=0000000000012", nullptr},
      {"--months=00000", bad},      {"--months=01201", bad},
      {"--months= 3", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const Outcome o = RunWith(kSmith + "\n", {c.option, "in", "rep"});
    EXPECT_EQ(o.status, c.error ? 13 : 0);
    if (c.error) {
      EXPECT_TRUE(o.console.starts_with(c.error)) << o.console;
      // The line end in front of the searched text makes sure that the usage starts on a line of
      // its own, after the complete error line.
      EXPECT_NE(o.console.find("\nCritical days calculation"), std::string::npos)
          << "the usage text follows";
    }
  }
  // Here the whole line is compared, with the option as it was typed and the permitted range. The
  // cases above look only at its beginning.
  EXPECT_TRUE(RunWith(kSmith, {"--months=0", "in"})
                  .console.starts_with("Error bad value --months=0 (1 to 1200)\n"));
  const std::string_view russian =
      u8"Ошибка неправильное значение --months=x (от 1 до 1200)\n"_cp866;
  EXPECT_TRUE(RunWith(kSmith, {"--months=x", "in"}, {}, RussianTexts).console.starts_with(russian));
  // Eleven records would fill one page and start a second in the report format, and "r" would give
  // two prompts there. CSV has no pages, so the console holds just the echoes and the closing
  // message.
  const Outcome paused = RunWith(Repeat(kSmith + "\n", 11), {"--format=csv", "in", "rep", "r"});
  EXPECT_EQ(paused.console, Repeat(kSmith + "\n", 11) + kEnd) << "r waits only for pages";
}

// Only a person's month that truly repeats carries the record's number, however many
// person-months the calendar holds: a newcomer at the top changes no other UID.
TEST(BatchRun, CalendarUidsStayForAnyNumberOfPersonMonths) {
  std::string input;
  for (int i = 0; i < 1500; ++i) input += "1/1995,1/1/1960,12:00,P" + std::to_string(i) + "\n";
  // Collects the text between "UID:" and the next '@' of each UID line; the 5 is the length of the
  // searched "\nUID:". The result is sorted because std::includes needs sorted ranges, and so that
  // the position of an event in the calendar has no influence.
  const auto uids = [](const std::string& calendar) {
    std::vector<std::string> found;
    for (std::size_t at = calendar.find("\nUID:"); at != std::string::npos;
         at = calendar.find("\nUID:", at + 1)) {
      found.push_back(calendar.substr(at + 5, calendar.find('@', at) - at - 5));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<const char*> args = {"--format=ics", "--months=12", "in", "rep"};
  const std::vector<std::string> alone = uids(RunWith(input, args).report);
  ASSERT_GT(alone.size(), 150000u) << "18,000 person-months";
  // A UID without a repeat number holds exactly two '-'. The persons differ by their surnames, P0
  // to P1499, although their birth dates are the same, so none of their months is a repeat.
  EXPECT_TRUE(std::none_of(alone.begin(), alone.end(), [](const std::string& uid) {
    return std::count(uid.begin(), uid.end(), '-') != 2;
  })) << "no repeat numbers";
  // The newcomer's record stands first and moves each later record one place down. If a UID
  // depended on the record's place, the old UIDs would change and std::includes below would not
  // find them.
  const std::vector<std::string> with_newcomer =
      uids(RunWith("1/1995,2/2/1950,12:00,New\n" + input, args).report);
  EXPECT_TRUE(
      std::includes(with_newcomer.begin(), with_newcomer.end(), alone.begin(), alone.end()));
}

TEST(BatchRun, ACalendarHoldsYearsUpTo9999) {
  const std::string input =
      "5/9999,12/3/1960,14:30,Last\n"
      "11/9999,12/3/1960,14:30,Across\n"
      "5/10000,12/3/1960,14:30,Past\n";
  // Runs the same three records with a format and a number of months, and returns status, console,
  // report and rejects file in that order, which the structured bindings below rely on.
  const auto months = [&](const char* format, const char* n) {
    MemoryPlatform platform;
    platform.input.data = input;
    const char* argv[] = {"tarvik1me", format, n, "--rejects=bad.csv", "in", "rep"};
    const int status = run(6, argv, EnglishTexts, platform);
    return std::tuple{status, platform.console.bytes, platform.report.bytes,
                      platform.rejects.bytes};
  };
  // With three months, May 9999 reaches July 9999 and fits. November 9999 would reach January
  // 10000, so that record is rejected as a whole, before any of its months is written; May 10000
  // is past the limit from the start.
  const auto [status, console, calendar, rejects] = months("--format=ics", "--months=3");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(console,
            "5/9999,12/3/1960,14:30,Last\n11/9999,12/3/1960,14:30,Across\n"
            "Error target year out of calendar range\n5/10000,12/3/1960,14:30,Past\n"
            "Error target year out of calendar range\n" +
                kEnd);
  EXPECT_NE(calendar.find("SUMMARY:Last: "), std::string::npos);
  EXPECT_EQ(calendar.find("Across"), std::string::npos) << "nothing of a rejected record";
  // The file uses CR LF line ends and gives the line as it stood in the input. The text is in
  // quotes here because it contains commas; the message has none and stays bare.
  EXPECT_EQ(rejects,
            "line,message,text\r\n"
            "2,Error target year out of calendar range,\"11/9999,12/3/1960,14:30,Across\"\r\n"
            "3,Error target year out of calendar range,\"5/10000,12/3/1960,14:30,Past\"\r\n");
  const auto [csv_status, csv_console, csv, csv_rejects] = months("--format=csv", "--months=3");
  EXPECT_EQ(csv_console,
            "5/9999,12/3/1960,14:30,Last\n11/9999,12/3/1960,14:30,Across\n"
            "5/10000,12/3/1960,14:30,Past\n" +
                kEnd)
      << "other formats take them";
  // The year takes five digits here, where a calendar's DATE has room for four. That is why the
  // limit belongs to the calendar format and not to the validation of records.
  EXPECT_NE(csv.find("Past,1960-03-12T14:30,10000-06,10000-06-"), std::string::npos);

  const auto [two_status, two_console, two_months, two_rejects] =
      months("--format=ics", "--months=2");
  EXPECT_NE(two_months.find("SUMMARY:Across: "), std::string::npos) << "December 9999 fits";

  // 31 December 9999 is critical for this birth; the day after it has no DATE.
  const Outcome last = RunWith("12/9999,6/3/1960,14:30,Last\n", {"--format=ics", "in", "rep"});
  // The event's length is written as a DURATION of one day. An end date would have to name 1
  // January 10000, which eight digits cannot hold.
  EXPECT_NE(last.report.find("DTSTART;VALUE=DATE:99991231\r\nDURATION:P1D\r\n"), std::string::npos);
}

// Each format writes a surname as its syntax needs: quoted, escaped, or, where a control
// byte has no escape (an iCalendar TEXT), replaced.
TEST(BatchRun, SurnamesInTheSyntaxOfEachFormat) {
  struct Case {
    const char* format;
    std::string written;
  };
  // One surname with a control byte, a quote, a comma, a semicolon and a backslash. The comma does
  // not end it: once the reader is at the surname, it goes on to the next white space or NUL.
  const std::string surname = "a\x01\"b,c;d\\e";
  // CSV puts the field in quotes and doubles the inner quote, leaving the control byte and the
  // backslash alone. JSON escapes the control byte, the quote and the backslash. The calendar
  // replaces the control byte with U+FFFD and escapes comma, semicolon and backslash, but not the
  // quote.
  const Case cases[] = {
      {"--format=csv", "\r\n\"a\x01\"\"b,c;d\\e\",1960-03-12T14:30,1995-05,1995-05-01,1\r\n"},
      {"--format=jsonl", "{\"surname\":\"a\\u0001\\\"b,c;d\\\\e\",\"birth\""},
      {"--format=ics", "\r\nSUMMARY:a\xEF\xBF\xBD\"b\\,c\\;d\\\\e: be more careful\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Outcome o = RunWith("5/1995,12/3/1960,14:30," + surname + "\n", {c.format, "in", "rep"});
    EXPECT_NE(o.report.find(c.written), std::string::npos) << o.report.substr(0, 200);
  }
}

// A CSV row's part before the day is copied from the first row to the next, by another way
// where it is long: every row of a long surname is a short one's with the field replaced.
TEST(BatchRun, CsvRowsOfALongSurnameAreTheShortOnes) {
  const std::string long_name(100, 'N');
  // Three records that differ only in the surname: one letter, 100 letters, and a quote followed
  // by 100 letters, so that the copying is tested with and without an escaped field.
  const Outcome o = RunWith("5/1995,12/3/1960,14:30,A\n5/1995,12/3/1960,14:30," + long_name +
                                "\n5/1995,12/3/1960,14:30,\"" + long_name + "\n",
                            {"--format=csv", "in", "rep"});
  std::vector<std::string> rows[3];
  std::istringstream lines(o.report);
  for (std::string line; std::getline(lines, line);) {
    // Finds the comma that ends the surname's field. The quoted surname begins with its opening
    // quote and the doubled inner one, hence the three quotes; its field ends at the first quote
    // that a comma follows, and the + 1 steps from that quote to the comma.
    const std::size_t comma = line.starts_with("\"\"\"") ? line.find("\",") + 1 : line.find(',');
    const std::string field = line.substr(0, comma);
    // Sorts a row by its first field. The third surname's field is 104 bytes: 3 quotes, 100
    // letters and the closing quote, so "longer than 100" tells it from the plain one of exactly
    // 100. The heading row matches nothing and is left out by -1.
    const int which = field == "A" ? 0 : field == long_name ? 1 : field.size() > 100 ? 2 : -1;
    if (which >= 0) rows[which].push_back(line.substr(comma));
  }
  // One row per critical day. Without this count, three empty lists would also compare as equal.
  EXPECT_EQ(rows[0].size(), 12u);
  EXPECT_EQ(rows[1], rows[0]);
  EXPECT_EQ(rows[2], rows[0]);
}

// What a format's reader would take for something else: a formula in a spreadsheet, a line
// end in JavaScript, a character an HTML text may not hold, a change of direction.
TEST(BatchRun, SurnamesAtTheEdgesOfEachFormat) {
  struct Case {
    const char* format;
    std::string surname;
    std::string written;
  };
  // A CSV field that starts with '=', '+', '-' or '@' gets an apostrophe in front and quotes
  // around it; "a=b" shows that the character matters only at the start. In the HTML case five
  // characters each become U+FFFD, while the direction mark U+202E stays and is confined by <bdi>.
  // The literal is split before "b" because b is a hex digit and would otherwise become part of
  // the \x7F escape.
  const Case cases[] = {
      {"--format=csv", "=1+1", "\r\n\"'=1+1\",1960-03-12T14:30,"},
      {"--format=csv", "@SUM(A1)", "\r\n\"'@SUM(A1)\","},
      {"--format=csv", "+1,2", "\r\n\"'+1,2\","},
      {"--format=csv", "-x\"y", "\r\n\"'-x\"\"y\","},
      {"--format=csv", "a=b", "\r\na=b,"},
      {"--format=jsonl", "a\u2028b\u2029c", "{\"surname\":\"a\\u2028b\\u2029c\","},
      {"--format=html",
       "a\x01\u0085\uFFFE\uFDD0\x7F"
       "b",
       "<bdi>a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
       "b</bdi>"},
      {"--format=html", "evil\u202Egnp.exe", "<th scope=\"row\"><bdi>evil\u202Egnp.exe</bdi></th>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + (" " + c.surname));
    const Outcome o =
        RunWith("5/1995,12/3/1960,14:30," + c.surname + "\n", {c.format, "in", "rep"});
    EXPECT_NE(o.report.find(c.written), std::string::npos) << o.report.substr(0, 300);
  }
  // The rejects file follows the same rule as the CSV report, whatever the report's own format:
  // the rejected line's text gets the apostrophe, its quotes are doubled and the field is quoted.
  MemoryPlatform platform;
  platform.input.data = "=HYPERLINK(\"http://x\",\"y\")\n@x\n";
  const char* argv[] = {"tarvik1me", "--rejects=r.csv", "in", "rep"};
  run(4, argv, EnglishTexts, platform);
  EXPECT_EQ(platform.rejects.bytes,
            "line,message,text\r\n"
            "1,Error format of a line,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n"
            "2,Error format of a line,\"'@x\"\r\n");
}

// A grid's and a page's tables each hold a run of blocks of one month: a new one whenever
// the month changes, also back to an earlier month.
// A table of the grid and the page holds every block of its month, in input order; the
// months come in the order they first came.
TEST(BatchRun, ATableHoldsEveryBlockOfItsMonth) {
  const std::string input =
      "5/1995,12/3/1960,14:30,A\n5/1995,1/1/1970,0:0,B\n"
      "6/1995,12/3/1960,14:30,C\n5/1995,12/3/1960,14:30,D\n";
  // The echo equals the input here because the lines are already written as the program prints
  // them. Any prompt caused by "r" would show up as a difference.
  const Outcome grid = RunWith(input, {"--format=grid", "in", "rep", "r"});
  EXPECT_EQ(grid.console, input + kEnd) << "r has no effect";
  std::vector<std::string> lines;
  std::istringstream in(grid.report);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> heads = {"may 1995", "A", "B", "D", "june 1995", "C"};
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // Picks headings and name rows out of the grid. A heading names its month at the start of the
    // line, in lower case, so it cannot be taken for a row; a row starts with one of the letters A
    // to D and a space, since the surnames are single letters.
    if (line.find(" 1995") != std::string::npos && line[0] != ' ') found.push_back(line);
    if (line.size() > 1 && line[1] == ' ' && line[0] >= 'A' && line[0] <= 'D') {
      found.push_back(line.substr(0, 1));
    }
    // A row's greatest width: 16 columns for the name and its separator, then 3 for each of up to
    // 31 days, which makes 109.
    EXPECT_LE(line.size(), 16u + 3 * 31) << line;
  }
  EXPECT_EQ(found, heads);
  EXPECT_EQ(std::count(grid.report.begin(), grid.report.end(), '\xB0') > 0, true);
  EXPECT_EQ(grid.report.find("\xB0 - be more careful\n"), 0u) << "the legend first, once";
  // The legend line is 20 bytes long, so a search from 30 starts behind it and would find a second
  // legend above a later table.
  EXPECT_EQ(grid.report.find("be more careful", 30), std::string::npos);
  EXPECT_TRUE(grid.report.ends_with("\n\n")) << "an empty line after the last table";

  const Outcome page = RunWith(input, {"--format=html", "in", "rep"});
  EXPECT_EQ(std::count(page.report.begin(), page.report.end(), '\n') > 0, true);
  std::size_t tables = 0;
  for (std::size_t at = page.report.find("<table>"); at != std::string::npos;
       at = page.report.find("<table>", at + 1)) {
    ++tables;
  }
  EXPECT_EQ(tables, 2u);
  EXPECT_TRUE(page.report.ends_with("</tbody>\n</table>\n</body>\n</html>\n"));

  // A run without a valid record still gives a complete page, closed after its list, whereas the
  // grid and the report stay empty.
  const Outcome empty = RunWith("junk\n", {"--format=html", "in", "rep"});
  EXPECT_EQ(empty.report.find("<table>"), std::string::npos);
  EXPECT_TRUE(empty.report.ends_with("</ul>\n</body>\n</html>\n")) << "a page without tables";
  EXPECT_EQ(RunWith("junk\n", {"--format=grid", "in", "rep"}).report, "") << "nor a legend";
}

TEST(BatchRun, ASurnameOnThePageIsTextAlways) {
  // The surname separates its parts with '/' because a space would end it. It holds all five
  // characters that need replacing in HTML: < > ' & and the double quote.
  const Outcome page = RunWith("5/1995,12/3/1960,14:30,<img/src=x/onerror=alert(1)>'&\"\n",
                               {"--format=html", "in", "rep"});
  EXPECT_NE(
      page.report.find(
          "<th scope=\"row\"><bdi>&lt;img/src=x/onerror=alert(1)&gt;&#39;&amp;&quot;</bdi></th>"),
      std::string::npos);
  EXPECT_EQ(page.report.find("<img"), std::string::npos);
}

// The grid cuts or pads a surname to 15 characters: bytes in the code page, characters in
// UTF-8, never splitting one.
TEST(BatchRun, GridNamesTakeFifteenCharacters) {
  // Sixteen letters of two bytes each, one more than the grid keeps.
  const std::string utf8_name =
      "\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96"
      "\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96";  // 16 x Ж
  const Outcome utf8 = RunWith("5/1995,12/3/1960,14:30," + utf8_name + "\n",
                               {"--format=grid", "--utf8", "in", "rep"});
  // Fifteen characters are 30 bytes here. After them come the separating space and the first day's
  // cell, three columns wide with its mark at the right, so three spaces stand before the mark.
  EXPECT_NE(utf8.report.find("\n" + utf8_name.substr(0, 30) + "   \xe2\x96\x91"),
            std::string::npos);
  const Outcome short_name = RunWith("5/1995,12/3/1960,14:30,Li\n", {"--format=grid", "in", "rep"});
  // "Li" is padded with 14 spaces to the 16 columns of name and separator; the two further spaces
  // belong to the first day's cell. The 17-letter name below is cut after its 15th letter, "o".
  EXPECT_NE(short_name.report.find("\nLi" + std::string(14, ' ') + "  \xB0"), std::string::npos);
  const Outcome long_name =
      RunWith("5/1995,12/3/1960,14:30,Abcdefghijklmnopq\n", {"--format=grid", "in", "rep"});
  EXPECT_NE(long_name.report.find("\nAbcdefghijklmno   \xB0"), std::string::npos);
}

TEST(BatchRun, ReadFailureInALongRun) {
  const std::string input = LongInput(30000);
  const auto fail_late = [](MemoryPlatform& p) {
    p.threads = 4;
    p.input.chunk = 4096;
    p.input.fail_at = 1000000;
  };
  const Outcome threaded = RunWith(input, {"in", "rep"}, fail_late);
  // The same failure on one thread. Both runs read 4096 bytes at a time, so the error comes at the
  // same place and the two consoles and reports can be compared byte for byte: the blocks made
  // before the failure must all be there.
  const Outcome alone = RunWith(input, {"in", "rep"}, [](MemoryPlatform& p) {
    p.input.chunk = 4096;
    p.input.fail_at = 1000000;
  });
  EXPECT_EQ(threaded.status, 13);
  EXPECT_TRUE(threaded.console.ends_with("Error read input file\n"));
  EXPECT_EQ(threaded.console, alone.console);
  EXPECT_EQ(threaded.report, alone.report);
  EXPECT_GT(CountBlocks(threaded.report), 12000) << "threads have started";
}

// Neither length may depend on a buffer's size. The 300,000-byte token is dropped as a whole and
// costs one message, and the 100,000-byte surname comes out complete both in the echo and in the
// report.
TEST(BatchRun, LongSurnamesAndTokensAreReadWhole) {
  const std::string surname(100000, 'x');
  const std::string junk(300000, 'j');
  const Outcome o = RunWith(junk + "\n5/1995,12/3/1960,14:30," + surname + "\n");
  EXPECT_EQ(o.console, kZeros + kMalformed + "5/1995,12/3/1960,14:30," + surname + "\n" + kEnd);
  EXPECT_NE(o.report.find("\xDC " + surname + " was born"), std::string::npos);
}

TEST(BatchRun, CommandLine) {
  struct Case {
    std::vector<const char*> args;
    std::string report;
    bool pause;
  };
  const Case cases[] = {
      {{"in"}, "out", false},                  // the default report name
      {{"in", "r"}, "r", false},               // two arguments: the second is the report
      {{"in", "rep", "r"}, "rep", true},       // exactly "r" asks for the prompt
      {{"in", "rep", "R"}, "rep", false},      // upper case does not
      {{"in", "rep", "-r"}, "rep", false},     // nor a dash
      {{"in", "rep", "rr"}, "rep", false},     // nor anything else
      {{"in", "rep", "r", "x"}, "rep", true},  // further arguments are ignored
  };
  for (const Case& c : cases) {
    MemoryPlatform platform;
    platform.input.data = kSmith + "\n";
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "tarvik1me");
    EXPECT_EQ(run(static_cast<int>(argv.size()), argv.data(), EnglishTexts, platform), 0);
    EXPECT_EQ(platform.opened_input, "in");
    EXPECT_EQ(platform.opened_report, c.report);
    // One record makes one page, so a run that prompts waits exactly once.
    EXPECT_EQ(platform.keys.waits, c.pause ? 1 : 0) << c.args.size() << " arguments";
  }
}

TEST(BatchRun, Options) {
  const std::string usage(EnglishTexts.Usage);
  // --help as the program wrote it before its formats came from their table; after an
  // unknown option, the usage lines and the options' lines of it.
  const std::string help = ReadFixture("help_en.txt");
  // The version, and what the build reads and writes workbooks with where it does.
  std::string version = "tarvik1me 1.0.0\n";
  // The two lines on workbooks depend on how the program was built: an empty library name means
  // that the line is not printed, so the expected text is put together here in the same way.
  if (!WorkbookLibrary().empty()) {
    version += "reads .xlsx and .ods workbooks through " + std::string(WorkbookLibrary()) + "\n";
  }
  if (!WorkbookWriterLibrary().empty()) {
    version += "writes .xlsx workbooks through " + std::string(WorkbookWriterLibrary()) + "\n";
  }
  const std::size_t options_at = help.find("Options:\n");
  // What follows an unknown option: the usage lines and then the help text's section from
  // "Options:" up to "Formats:". Both headings must be present in the fixture, since substr throws
  // when the first one is not found.
  const std::string options = usage + help.substr(options_at, help.find("Formats:\n") - options_at);
  const std::string plain_run = kSmith + "\n" + kEnd;
  const std::string paused_run = kSmith + "\nFor output page 1 press space bar\n" + kEnd;
  struct Case {
    std::vector<const char*> args;
    int status;
    std::string console;  // "": the run's own
    const char* report;   // the report's name, or nullptr: none opened
    bool pause;
    const char* why;
  };
  // Where options meet, the table fixes the order: an unknown option wins over --help, and --help
  // over --version. None of the three opens a report. Options may stand anywhere before "--"
  // without shifting the positional arguments; after it, "--utf8" is a file name.
  const Case cases[] = {
      {{"--utf8", "in", "rep"}, 0, "", "rep", false, "an option before the positionals"},
      {{"in", "--utf8", "rep", "r"}, 0, "", "rep", true, "between them: the order stays"},
      {{"in", "rep", "r", "--utf8"}, 0, "", "rep", true, "after them"},
      {{"--", "in", "--utf8"}, 0, "", "--utf8", false, "after --, an option is a file name"},
      {{"in", "--", "rep", "r"}, 0, "", "rep", true, "-- between the positionals"},
      {{"in", "rep", "-r"}, 0, "", "rep", false, "-r is a third argument, not r"},
      {{"in", "rep", "R"}, 0, "", "rep", false, "nor is R"},
      {{"-", "rep"}, 0, "", "rep", false, "a lone dash is a file name"},
      {{"--help"}, 0, help, nullptr, false, "--help alone"},
      {{"in", "rep", "--help"}, 0, help, nullptr, false, "--help with other arguments"},
      {{"--version"}, 0, version, nullptr, false, "--version alone"},
      {{"in", "--version", "rep"}, 0, version, nullptr, false, "--version among"},
      {{"--help", "--version"}, 0, help, nullptr, false, "--help before --version"},
      {{"in", "--bogus"},
       13,
       "Error unknown option --bogus\n" + options,
       nullptr,
       false,
       "an unknown option"},
      {{"--help", "--x=1"},
       13,
       "Error unknown option --x=1\n" + options,
       nullptr,
       false,
       "an unknown option wins over --help"},
      {{"--utf8"}, 13, usage, nullptr, false, "no input: the usage text"},
      {{"--codepage", "in", "rep"}, 0, "", "rep", false, "--codepage is today's output"},
      {{"--rejects=bad.csv", "in", "rep", "r"}, 0, "", "rep", true, "--rejects=FILE"},
      {{"in", "rep", "--rejects"},
       13,
       "Error unknown option --rejects\n" + options,
       nullptr,
       false,
       "--rejects without its value"},
      {{"--utf8=yes", "in"},
       13,
       "Error unknown option --utf8=yes\n" + options,
       nullptr,
       false,
       "a value where none is taken"},
      {{"--input-format=lines", "in", "rep"}, 0, "", "rep", false, "record lines, named"},
      {{"--input-format=xml", "in", "rep"},
       13,
       "Error unknown option --input-format=xml\n" + options,
       nullptr,
       false,
       "an input format not known"},
      {{"--format=pdf", "in", "rep"},
       13,
       "Error unknown option --format=pdf\n" + options,
       nullptr,
       false,
       "an output format not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MemoryPlatform platform;
    platform.input.data = kSmith + "\n";
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "tarvik1me");
    EXPECT_EQ(run(static_cast<int>(argv.size()), argv.data(), EnglishTexts, platform), c.status);
    // An empty `console` in a case stands for the output of a normal run, with or without its
    // prompt according to `pause`.
    EXPECT_EQ(platform.console.bytes, !c.console.empty() ? c.console
                                      : c.pause          ? paused_run
                                                         : plain_run);
    EXPECT_EQ(platform.opened_report, c.report ? c.report : "");
    EXPECT_EQ(platform.keys.waits, c.pause ? 1 : 0);
  }
}

TEST(BatchRun, Utf8ReportsAndConsole) {
  const Outcome en = RunWith(kSmith + "\n", {"--utf8", "in", "rep"});
  EXPECT_EQ(en.report, ReadFixture("may1995_en.utf8.txt"));
  EXPECT_EQ(en.console, kSmith + "\n" + kEnd);
  const Outcome ru = RunWith(kSmith + "\n", {"--utf8", "in", "rep"}, {}, RussianTexts);
  EXPECT_EQ(ru.report, ReadFixture("may1995_ru.utf8.txt"));
  EXPECT_EQ(ru.console, kSmith +
                            "\n\xd0\x92\xd1\x85\xd0\xbe\xd0\xb4\xd0\xbd\xd0\xbe\xd0\xb9 "
                            "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb \xd0\xb8\xd1\x81\xd1\x87\xd0\xb5"
                            "\xd1\x80\xd0\xbf\xd0\xb0\xd0\xbd\n")
      << "Входной файл исчерпан";
  const Outcome bad =
      RunWith("5/1995,31/4/1960,1:1,X\n", {"--utf8", "in", "rep"}, {}, RussianTexts);
  // The echo takes 23 bytes with its line end. The first word of the message follows: six Cyrillic
  // letters of two bytes and a space, 13 bytes. The comparison stops there and leaves the rest of
  // the message open.
  EXPECT_EQ(bad.console.substr(0, 23 + 13),
            "5/1995,31/4/1960,1:1,X\n\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0 ")
      << "Ошибка, in UTF-8";
}

TEST(BatchRun, SurnamesPassThroughWhole) {
  const std::string utf8_name = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2";  // Иванов
  const std::string cp866_name = "\x88\xa2\xa0\xad\xae\xa2";                         // Иванов
  // Each surname is given in the encoding of its output, so its bytes must come through unchanged.
  // Both sets of texts are tried, because the language must not influence bytes that need no
  // conversion.
  for (const Texts* texts : {&EnglishTexts, &RussianTexts}) {
    const Outcome utf8 =
        RunWith("5/1995,12/3/1960,14:30," + utf8_name + "\n", {"--utf8", "in", "rep"}, {}, *texts);
    EXPECT_TRUE(utf8.console.starts_with("5/1995,12/3/1960,14:30," + utf8_name + "\n"));
    EXPECT_NE(utf8.report.find("\xe2\x96\x84 " + utf8_name + " "), std::string::npos);
    const Outcome cp866 =
        RunWith("5/1995,12/3/1960,14:30," + cp866_name + "\n", {"in", "rep"}, {}, *texts);
    EXPECT_TRUE(cp866.console.starts_with("5/1995,12/3/1960,14:30," + cp866_name + "\n"));
    EXPECT_NE(cp866.report.find("\xdc " + cp866_name + " "), std::string::npos);
  }
}

TEST(BatchRun, Utf8OutputConvertsSurnamesThatAreNotUtf8) {
  const std::string cp866_name = "\x88\xa2\xa0\xad\xae\xa2";                         // Иванов
  const std::string utf8_name = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2";  // Иванов
  const std::string cp437_name = "\xc3\xaa\xc3\xb3\xc3\xa1\xc2\xa1\xc2\xab\xc3\xb3";  // êóá¡«ó
  struct Case {
    const Texts* texts;
    std::string line;  // after the fields
    std::string shown;
    const char* why;
  };
  // A surname that is not valid UTF-8 is converted byte by byte from the code page of the texts:
  // 866 for the Russian ones, 437 for the English. "Sm" with 0xD0 has a lead byte without its
  // continuation, so that byte becomes one character; the four bytes that would encode a value
  // past U+10FFFF become four.
  const Case cases[] = {
      {&RussianTexts, cp866_name, utf8_name, "code page 866, as tarvik1m reads it"},
      {&EnglishTexts, cp866_name, cp437_name, "the same bytes in code page 437"},
      {&RussianTexts, "Sm\xd0", "Sm\xe2\x95\xa8", "a cut UTF-8 sequence is a code page byte"},
      {&RussianTexts, "\xc0\xafx", "\xe2\x94\x94\xd0\xbfx", "an overlong form is not UTF-8"},
      {&EnglishTexts, "Sm\xf4\x90\x80\x80", "Sm\xe2\x8c\xa0\xc3\x89\xc3\x87\xc3\x87",
       "past U+10FFFF is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string fields = "5/1995,12/3/1960,14:30,";
    // The leading space makes the second input take the general way of reading, and the echo drops
    // the space. The converted surname must be the same in both.
    for (const std::string& input : {fields + c.line + "\n", " " + fields + c.line + "\n"}) {
      const Outcome o = RunWith(input, {"--utf8", "in", "rep"}, {}, *c.texts);
      EXPECT_TRUE(o.console.starts_with(fields + c.shown + "\n")) << "plain and general echo";
      EXPECT_NE(o.report.find("\xe2\x96\x84 " + c.shown + " "), std::string::npos);
    }
  }
}

TEST(BatchRun, AUtf8TerminalGetsUtf8ConsoleAndTheReportStaysInTheCodePage) {
  const std::string utf8_end =
      "\xd0\x92\xd1\x85\xd0\xbe\xd0\xb4\xd0\xbd\xd0\xbe\xd0\xb9 \xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb "
      "\xd0\xb8\xd1\x81\xd1\x87\xd0\xb5\xd1\x80\xd0\xbf\xd0\xb0\xd0\xbd\n";  // Входной файл
                                                                             // исчерпан
  const std::string cp866_end(RussianTexts.EndOfInput);
  const auto utf8_terminal = [](MemoryPlatform& p) { p.utf8_terminal = true; };
  struct Case {
    std::vector<const char*> args;
    bool utf8_terminal;
    bool utf8_console;
    const char* report;
    const char* why;
  };
  // The terminal decides only the console's encoding, and the report stays in the code page unless
  // --utf8 is given. The two options override the terminal, and of two given options the later one
  // counts.
  const Case cases[] = {
      {{"in", "rep"}, true, true, "may1995_ru.txt", "a UTF-8 terminal"},
      {{"in", "rep"}, false, false, "may1995_ru.txt", "anything else: as always"},
      {{"--codepage", "in", "rep"}, true, false, "may1995_ru.txt", "--codepage"},
      {{"--utf8", "in", "rep"}, false, true, "may1995_ru.utf8.txt", "--utf8"},
      {{"--utf8", "--codepage", "in", "rep"}, true, false, "may1995_ru.txt", "the last wins"},
      {{"--codepage", "in", "rep", "--utf8"}, false, true, "may1995_ru.utf8.txt", "the last wins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The empty std::function is spelled out to give both branches of the conditional one type;
    // RunWith then skips the setup.
    const Outcome o = RunWith(
        kSmith + "\n", c.args,
        c.utf8_terminal ? utf8_terminal : std::function<void(MemoryPlatform&)>(), RussianTexts);
    EXPECT_EQ(o.console, kSmith + "\n" + (c.utf8_console ? utf8_end : cp866_end + "\n"));
    EXPECT_EQ(o.report, ReadFixture(c.report));
  }
}

// A report that goes to a UTF-8 terminal is in UTF-8, as the console is; to a file or a
// pipe, or with --codepage, in the code page as always.
TEST(BatchRun, AReportOnAUtf8TerminalIsInUtf8) {
  struct Case {
    std::vector<const char*> args;
    bool utf8_stdout;
    const char* report;
  };
  const Case cases[] = {
      {{"in", "-"}, true, "may1995_ru.utf8.txt"},
      {{"in", "-"}, false, "may1995_ru.txt"},
      {{"--codepage", "in", "-"}, true, "may1995_ru.txt"},
      {{"in", "rep"}, true, "may1995_ru.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.front() << " " << c.utf8_stdout);
    const Outcome o = RunWith(
        kSmith + "\n", c.args,
        [&c](MemoryPlatform& p) {
          // Both flags are also set for the run that writes to "rep": a named file must stay in
          // the code page whatever standard output is.
          p.stdout_utf8_terminal = c.utf8_stdout;
          p.report_terminal = c.utf8_stdout;
        },
        RussianTexts);
    EXPECT_EQ(o.report, ReadFixture(c.report));
  }
}

// A run with a rejects file, its input read `chunk` bytes at a time.
struct RejectsRun {
  int status;
  std::string rejects, report;
};
// Fixes the arguments and the English texts, so the callers vary only the input and the read size.
// The console is not returned.
RejectsRun RunWithRejects(const std::string& input, std::size_t chunk) {
  MemoryPlatform platform;
  platform.input.data = input;
  platform.input.chunk = chunk;
  const char* argv[] = {"tarvik1me", "--rejects=bad.csv", "in", "rep"};
  const int status = run(4, argv, EnglishTexts, platform);
  return {status, platform.rejects.bytes, platform.report.bytes};
}

// The rows name the whole line on which each rejected read began, however the input comes
// in and however long its lines are.
TEST(BatchRun, RejectRowsHoldWholeLinesAcrossReads) {
  const std::string name(70'000, 'N');
  const std::string spaces(70'000, ' ');
  const std::string input = std::string(100'000, '\n') + "5/1995,31/4/1960,1:1," + name + "\n" +
                            "x,y" + spaces + "\n" + "5/1995,31/4/1960,1:1,Z" + spaces + "\n" +
                            kSmith + "\n5/1995,12/3";
  const std::string expected =
      "line,message,text\r\n"
      "100001,Error vrong date,\"5/1995,31/4/1960,1:1," +
      name +
      "\"\r\n"
      "100002,Error format of a line,\"x,y" +
      spaces +
      "\"\r\n"
      "100003,Error vrong date,\"5/1995,31/4/1960,1:1,Z" +
      spaces +
      "\"\r\n"
      "100005,Error format of a line,\"5/1995,12/3\"\r\n";
  // From one byte at a time up to a MiB, which is more than the whole input, about 310,000 bytes.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096},
                                  std::size_t{65536}, std::size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    const RejectsRun r = RunWithRejects(input, chunk);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rejects, expected);
    EXPECT_EQ(r.report, Golden().Report(1));
  }
}

// Each row's line number is the line's, whether the rejected lines come one after another
// (their numbers counted on, carrying into new digits) or with gaps of any size.
TEST(BatchRun, RejectRowsNumberTheirLines) {
  std::vector<int> rejected;
  // Consecutive lines carry from 9 to 10, 99 to 100 and 999 to 1000; the list below adds the gaps,
  // with carries to 10000 and 100000 among them.
  for (int line = 1; line <= 1200; ++line) rejected.push_back(line);
  for (int line : {1205, 1214, 1999, 2000, 2009, 9999, 10000, 10008, 99999, 100000, 100011}) {
    rejected.push_back(line);
  }
  std::string input, expected = "line,message,text\r\n";
  int line = 0;
  for (const int bad : rejected) {
    for (++line; line < bad; ++line) input += kSmith + "\n";
    input += "x\n";
    expected += std::to_string(bad) + ",Error format of a line,x\r\n";
  }
  EXPECT_EQ(RunWithRejects(input, 65536).rejects, expected);
}

// A row names its read's own line, however the reads fall around it: a rejected token and
// a rejected record on one line, the line's end read after the record; a rejected
// record whose line ends where a read of the input ends.
TEST(BatchRun, RejectRowsWhereTheReadsFallAroundTheLine) {
  const std::string first = "13/1995,1/1/1960,1:1,A\n";
  const std::string two_reads = "x\t" + first + "5/1995,25rld\n";
  const std::string at_the_end = first + kSmith + "\n";
  const std::string head = "line,message,text\r\n";
  const std::string month = "Error wrong target month";
  struct Case {
    std::string input;
    std::vector<std::size_t> chunks;
    std::string rows;
  };
  const Case cases[] = {
      {two_reads,
       {1, 2, two_reads.size()},
       head + "1,Error format of a line,\"x\t13/1995,1/1/1960,1:1,A\"\r\n" + "1," + month +
           ",\"x\t13/1995,1/1/1960,1:1,A\"\r\n" +
           "2,Error format of a line,\"5/1995,25rld\"\r\n"
           "2,Error format of a line,\"5/1995,25rld\"\r\n"},
      {at_the_end,
       {first.size(), first.size() - 1, 1},
       head + "1," + month + ",\"13/1995,1/1/1960,1:1,A\"\r\n"},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : c.chunks) {
      SCOPED_TRACE(c.input + " read " + std::to_string(chunk) + " bytes at a time");
      EXPECT_EQ(RunWithRejects(c.input, chunk).rejects, c.rows);
    }
  }
}

// Records read straight from a full buffer and records read a byte at a time give the same
// rows: valid and rejected records with white space of every kind around them, two on a
// line, blank lines and malformed tokens, in a long pseudo-random mix.
TEST(BatchRun, RejectRowsAreTheSameHoweverTheInputIsRead) {
  const std::string pieces[] = {kSmith,
                                "5/1995,31/4/1960,1:1,Z",
                                "13/1995,1/1/1960,1:1,Q",
                                "x",
                                "\n",
                                "\n\n",
                                " ",
                                "\t",
                                " \n ",
                                "5/1995,12/3"};
  std::string input;
  uint32_t state = 12345;
  for (int i = 0; i < 4000; ++i) {
    // A linear congruential generator with a fixed seed: the input is the same in every run, and
    // the unsigned overflow wraps by definition. The piece is chosen from the high bits, as the
    // low bits of such a generator repeat after a few steps.
    state = state * 1103515245 + 12345;
    input += pieces[(state >> 16) % std::size(pieces)];
    // The two lowest bits run through a cycle of four, so every fourth piece gets no line end and
    // is joined to the one after it. This gives glued tokens and several records on one line.
    if ((state & 3) != 0) input += '\n';
  }
  const RejectsRun whole = RunWithRejects(input, input.size());
  const RejectsRun bytewise = RunWithRejects(input, 1);
  EXPECT_EQ(whole.status, 0);
  // Makes sure that the mix has produced a large number of rows, so that the comparison below says
  // something.
  EXPECT_GT(std::count(whole.rejects.begin(), whole.rejects.end(), '\n'), 1000);
  EXPECT_EQ(whole.rejects, bytewise.rejects);
  EXPECT_EQ(whole.report, bytewise.report);
}

// A byte-order mark that is the whole of the first read (a pipe, a slow device) is no
// part of the first line's row.
TEST(BatchRun, RejectRowsAfterAByteOrderMark) {
  const std::string input =
      "\xEF\xBB\xBF"
      "5/1995,31/4/1960,1:1,Z\n" +
      kSmith + "\n";
  // One byte at a time splits the mark itself, three make it the whole first read, and 4096 bring
  // it in together with the line.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    SCOPED_TRACE(chunk);
    const RejectsRun r = RunWithRejects(input, chunk);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rejects, "line,message,text\r\n1,Error vrong date,\"5/1995,31/4/1960,1:1,Z\"\r\n");
  }
}

// Where Ctrl-Z ends the data, the read after the last line finds nothing more, whatever
// the reader's buffer held before.
TEST(BatchRun, RejectRowsEndWhereCtrlZEndsTheData) {
  // The record after Ctrl-Z is valid, so reading on would add a second block. With a read of the
  // full size it already lies in the buffer when the end is found, and still has to be ignored.
  const std::string input = kSmith + "\n70000/x\n\x1A" + kSmith + "\n";
  for (const std::size_t chunk : {std::size_t{1}, input.size()}) {
    SCOPED_TRACE(chunk);
    const RejectsRun r = RunWithRejects(input, chunk);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rejects, "line,message,text\r\n2,Error format of a line,70000/x\r\n");
    EXPECT_EQ(r.report, Golden().Report(1));
  }
}

TEST(BatchRun, UsageWithoutArguments) {
  MemoryPlatform platform;
  const char* argv[] = {"tarvik1me"};
  EXPECT_EQ(run(1, argv, EnglishTexts, platform), 13);
  // The usage text is compared byte for byte, so a change in the English texts has to be made here
  // too. Neither file is opened in such a run.
  EXPECT_EQ(platform.console.bytes,
            "Critical days calculation for pointed month\n"
            "Usage: tarvik1me <input file name> [<output file name>]\n"
            "File line format: m/y,D/M/Y,H:M,Surname\n"
            "Where m/y - taget month\n"
            "    D/M/Y - birth date\n"
            "    H:M - firth time\n"
            "    Surname - surname of a person\n");
  EXPECT_EQ(platform.opened_input, "");
  EXPECT_EQ(platform.opened_report, "");
}

TEST(BatchRun, FilesThatDoNotOpen) {
  const Outcome no_input =
      RunWith(kSmith, {"in", "rep"}, [](MemoryPlatform& p) { p.input_opens = false; });
  EXPECT_EQ(no_input.status, 13);
  EXPECT_EQ(no_input.console, "Error open input file\n");

  // Repeats the failure with its own platform, since an Outcome does not tell which files were
  // opened.
  MemoryPlatform platform;
  platform.input_opens = false;
  const char* argv[] = {"tarvik1me", "in", "rep"};
  run(3, argv, EnglishTexts, platform);
  EXPECT_EQ(platform.opened_report, "") << "the input is opened first";

  const Outcome no_report =
      RunWith(kSmith, {"in", "rep"}, [](MemoryPlatform& p) { p.report_opens = false; });
  EXPECT_EQ(no_report.status, 13);
  EXPECT_EQ(no_report.console, "Error open output file\n");
}

TEST(BatchRun, WriteFailuresAreReported) {
  const auto full = [](MemoryPlatform& p) { p.report.full = true; };
  const Outcome o = RunWith(Repeat(kSmith + "\n", 3), {"in", "rep"}, full);
  EXPECT_EQ(o.status, 255);
  // The three blocks are written out only at the end of the run, so the echoes and the closing
  // message come before the error.
  EXPECT_EQ(o.console, Repeat(kSmith + "\n", 3) + kEnd + "Error write output file\n");

  const Outcome nothing_written = RunWith("junk\n", {"in", "rep"}, full);
  EXPECT_EQ(nothing_written.status, 0) << "an empty report writes nothing that could fail";

  // A failed close counts as a failed write: same message, same status. The data may have been
  // accepted by then, but the report cannot be relied on.
  const Outcome close_fails =
      RunWith(kSmith, {"in", "rep"}, [](MemoryPlatform& p) { p.close_fails = true; });
  EXPECT_EQ(close_fails.status, 255);
  EXPECT_TRUE(close_fails.console.ends_with(kEnd + "Error write output file\n"));
}

TEST(BatchRun, ReadFailureStopsTheRunAndKeepsTheBlocks) {
  const std::string input = Repeat(kSmith + "\n", 3);
  const auto fail_in_second = [](MemoryPlatform& p) {
    p.input.chunk = 10;
    // With its line end the first record takes bytes 0 to 28, and the second runs from 29 to 57.
    // The failure at 40 falls inside the second, which is neither echoed nor reported as
    // malformed. The page with the first block is still closed.
    p.input.fail_at = 40;
  };
  const Outcome o = RunWith(input, {"in", "rep"}, fail_in_second);
  EXPECT_EQ(o.status, 13);
  EXPECT_EQ(o.console, kSmith + "\nError read input file\n");
  EXPECT_EQ(o.report, Golden().Report(1));
}

TEST(BatchRun, PromptsBeforeEveryPage) {
  MemoryPlatform platform;
  platform.input.data = Repeat(kSmith + "\n", 11);
  // The length 4 is needed because the keys include a NUL, at which a plain literal would end. The
  // first wait uses up "ab", the NUL and the space, the second "xyz" and its space, eight keys in
  // all.
  platform.keys.keys = std::string("ab\0 ", 4) + "xyz ";
  const char* argv[] = {"tarvik1me", "in", "rep", "r"};
  EXPECT_EQ(run(4, argv, EnglishTexts, platform), 0);
  // A page's prompt follows the echo of the record that opens the page. So prompt 1 comes after
  // the first echo, and prompt 2 after the eleventh, not after the tenth, where the page before it
  // became full.
  EXPECT_EQ(platform.console.bytes, kSmith + "\nFor output page 1 press space bar\n" +
                                        Repeat(kSmith + "\n", 10) +
                                        "For output page 2 press space bar\n" + kEnd);
  EXPECT_EQ(platform.keys.next, 8u) << "each wait swallows keys up to its space";
  EXPECT_EQ(platform.keys.waits, 2);
  EXPECT_EQ(platform.report.bytes, Golden().Report(11));
}

TEST(BatchRun, WaitsEndWhenTheKeysRunOut) {
  MemoryPlatform platform;
  platform.input.data = Repeat(kSmith + "\n", 21);
  // No keys are given, so each wait finds nothing to read. The run must go on without the space
  // bar and write all three pages.
  const char* argv[] = {"tarvik1me", "in", "rep", "r"};
  EXPECT_EQ(run(4, argv, EnglishTexts, platform), 0);
  EXPECT_EQ(platform.keys.waits, 3);
  EXPECT_EQ(platform.report.bytes, Golden().Report(21));
  EXPECT_NE(platform.console.bytes.find("For output page 3 press space bar\n"), std::string::npos);
}

TEST(BatchRun, TerminalConsoleShowsEachLineAsItIsWritten) {
  const auto terminal = [](MemoryPlatform& p) { p.terminal = true; };
  MemoryPlatform platform;
  platform.terminal = true;
  platform.input.data = Repeat(kSmith + "\n", 3);
  const char* argv[] = {"tarvik1me", "in", "rep"};
  run(3, argv, EnglishTexts, platform);
  // On a terminal the lines must not be gathered into larger writes, or the user would see them
  // late. What is written stays the same, as the next check shows.
  EXPECT_EQ(platform.console.writes, 4) << "three echoes and the closing message";
  EXPECT_EQ(RunWith(Repeat(kSmith + "\n", 3), {"in", "rep"}, terminal).console,
            RunWith(Repeat(kSmith + "\n", 3)).console);
}

}  // namespace

namespace {

// The keyboard shows the page prompt itself only where the console does not reach the
// terminal; the console has it either way.
TEST(BatchRun, TheKeyboardShowsThePromptWhereTheConsoleDoesNot) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    MemoryPlatform platform;
    platform.terminal = terminal;
    platform.input.data = Repeat(kSmith + "\n", 11);
    const char* argv[] = {"tarvik1me", "in", "rep", "r"};
    ASSERT_EQ(run(4, argv, EnglishTexts, platform), 0);
    const std::string prompts =
        "For output page 1 press space bar\nFor output page 2 press space bar\n";
    EXPECT_EQ(platform.keys.prompts, terminal ? "" : prompts);
    EXPECT_EQ(platform.keys.waits, 2);
    // The first 34 characters are the first prompt with its line end. The second prompt is not
    // next to it on the console, because the echoes of records 2 to 11 come in between, so the two
    // cannot be searched for as one text.
    EXPECT_NE(platform.console.bytes.find(prompts.substr(0, 34)), std::string::npos);
  }
}

// --color: the grid's marks and the report's chart rows in their strength's colours, only
// where asked for: always, or auto on a terminal without NO_COLOR; never, the default,
// so that a run without options writes to a terminal what it always did. The colours
// move no column: without their escapes the output is the plain one.
TEST(BatchRun, ColoursOnlyWhereAskedFor) {
  const std::string input = kSmith + "\n";
  // "auto" colours only when three things hold together: standard output is a terminal, NO_COLOR
  // is not set, and the report goes to "-". "always" ignores all three, as the row with a file and
  // NO_COLOR shows.
  const struct {
    std::vector<const char*> args;
    bool terminal, no_color, colored;
  } cases[] = {
      {{"--format=grid", "in", "-"}, true, false, false},
      {{"--color=auto", "--format=grid", "in", "-"}, true, false, true},
      {{"--color=auto", "--format=grid", "in", "-"}, true, true, false},
      {{"--color=auto", "--format=grid", "in", "-"}, false, false, false},
      {{"--color=auto", "--format=grid", "in", "rep"}, true, false, false},
      {{"--color=always", "--format=grid", "in", "rep"}, false, true, true},
      {{"--color=never", "--format=grid", "in", "-"}, true, false, false},
      {{"--color=always", "--utf8", "--format=grid", "in", "rep"}, false, false, true},
      {{"--color=always", "in", "rep"}, false, false, true},
      {{"--color=always", "--utf8", "in", "rep"}, false, false, true},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const char* arg : c.args) trace += std::string(arg) + " ";
    SCOPED_TRACE(trace + (c.terminal ? "terminal" : "") + (c.no_color ? " NO_COLOR" : ""));
    const Outcome run = RunWith(input, c.args, [&c](MemoryPlatform& platform) {
      platform.stdout_terminal = c.terminal;
      platform.no_color = c.no_color;
    });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.report.find("\x1b[38;5;"),
              c.colored ? run.report.find("\x1b") : std::string::npos);
    // The reference run has the same arguments without --color and no terminal, so it gives the
    // uncoloured bytes.
    std::vector<const char*> plain_args;
    for (const char* arg : c.args) {
      if (!std::string_view(arg).starts_with("--color")) plain_args.push_back(arg);
    }
    std::string stripped = run.report;
    for (std::size_t at; (at = stripped.find('\x1b')) != std::string::npos;) {
      // Cuts one escape sequence, from its ESC byte up to and including the closing 'm'; the loop
      // goes on until none is left.
      stripped.erase(at, stripped.find('m', at) + 1 - at);
    }
    EXPECT_EQ(stripped, RunWith(input, plain_args).report);
  }
  // An unknown value is an unknown option.
  EXPECT_EQ(RunWith(input, {"--color=yes", "in", "rep"}).status, ExitUsageOrFile);
}

}  // namespace
