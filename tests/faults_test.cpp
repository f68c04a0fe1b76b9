// The real programs where the system or a slip of the hand fails them: an earlier report is
// kept whole whatever ends the run (a full disk, a file size limit, a signal, no memory), an
// output is never the input or the other output, closed standard streams take no file's
// place, and memory stays bounded for any line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "formats.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

using e2e::kEnglish, e2e::kGolden, e2e::kSmith, e2e::kEnd;
const std::string kOutputNotOpened = "Error open output file\n";
const std::string kEarlier = "an earlier report\n";

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "in.txt", kSmith);
    fs::permissions(dir.path(), fs::perms::all);  // for the runs as nobody
  }
  e2e::Result Run(const std::vector<std::string>& args, const e2e::Setting& setting = {}) {
    return e2e::Run(kEnglish, args, dir.path(), setting);
  }
  std::string Golden(const std::string& name) { return ReadFile(kGolden + "/" + name); }
  // The names in the folder, so that nothing unfinished is left beside a report.
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  e2e::ScratchDir dir;
};

// A file that holds a record on any line of its first 64 KiB is a list of people, however
// it begins; every output of ours may be replaced.
TEST_F(Faults, TheSwapGuardKnowsAnyListAndAcceptsEveryOutput) {
  const char* const lists[] = {
      "# staff\n5/1995,12/3/1960,14:30,Smith\n",
      "name,birth,time\n5/1995,12/3/1960,14:30,Smith\n",
      "99999/1995,12/3/1960,14:30,Big\n5/1995,12/3/1960,14:30,Smith\n",
      "Call Smith on Monday.\n\n5/1995,12/3/1960,14:30,Smith\n",
  };
  WriteFile(dir / "old.rep", Golden("may1995_en.txt"));
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    WriteFile(dir / "staff.txt", list);
    const e2e::Result r = Run({"old.rep", "staff.txt"});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, kOutputNotOpened);
    EXPECT_EQ(ReadFile(dir / "staff.txt"), list) << "untouched";
  }

  WriteFile(dir / "many.txt", Repeat(kSmith, 40) + "x y\n" + "4/2026,31/4/1990,10:00,April\n");
  e2e::Setting stamped;  // the same calendar stamp in both runs
  stamped.env = {"SOURCE_DATE_EPOCH=1766404800"};
  for (const FormatEntry& format : Formats()) {
    SCOPED_TRACE(format.name);
    const std::string option = "--format=" + std::string(format.name);
    ASSERT_EQ(Run({option, "--rejects=rejects.csv", "many.txt", "out.txt"}, stamped).status, 0);
    const std::string first = ReadFile(dir / "out.txt");
    const e2e::Result again =
        Run({option, "--rejects=rejects.csv", "many.txt", "out.txt"}, stamped);
    EXPECT_EQ(again.status, 0) << "an output of ours, and a rejects file, are replaced";
    EXPECT_EQ(ReadFile(dir / "out.txt"), first);
  }
}

// The rejects file is never the report or the input, by name, link or descriptor; when it
// is refused, nothing is made or emptied.
TEST_F(Faults, TheRejectsFileIsNeverTheReportOrTheInput) {
  fs::create_hard_link(dir / "in.txt", dir / "in-link.txt");
  WriteFile(dir / "rep.txt", kEarlier);
  fs::create_hard_link(dir / "rep.txt", dir / "rep-link.txt");
  struct Case {
    std::vector<std::string> args;
    const char* why;
  };
  const Case cases[] = {
      {{"--rejects=rep.txt", "in.txt", "rep.txt"}, "the report by name"},
      {{"--rejects=./rep-link.txt", "in.txt", "rep.txt"}, "the report by a hard link"},
      {{"--rejects=new.txt", "in.txt", "./new.txt"}, "a report not made yet"},
      {{"--rejects=in-link.txt", "in.txt", "rep.txt"}, "the input by a hard link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const e2e::Result r = Run(c.args);
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, kOutputNotOpened);
    EXPECT_EQ(ReadFile(dir / "rep.txt"), kEarlier);
    EXPECT_EQ(ReadFile(dir / "in.txt"), kSmith);
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
  }
  // Standard output is a file here; /dev/stdout leads to it.
  e2e::Setting to_file;
  to_file.stdout_fd = open((dir / "rep.txt").c_str(), O_WRONLY | O_APPEND);
  const e2e::Result through_stdout = Run({"--rejects=/dev/stdout", "in.txt", "-"}, to_file);
  close(to_file.stdout_fd);
  EXPECT_EQ(through_stdout.status, 13);
  EXPECT_EQ(through_stdout.err,
            kOutputNotOpened + "tarvik1me: '/dev/stdout': is the report file\n");
  EXPECT_EQ(ReadFile(dir / "rep.txt"), kEarlier);

  // The report is checked before the rejects file: a refused report leaves an earlier
  // rejects file as it was.
  WriteFile(dir / "rejects.csv", "earlier rejects\n");
  WriteFile(dir / "list.txt", kSmith);
  EXPECT_EQ(Run({"--rejects=rejects.csv", "in.txt", "list.txt"}).status, 13);
  EXPECT_EQ(ReadFile(dir / "rejects.csv"), "earlier rejects\n");
  EXPECT_EQ(ReadFile(dir / "list.txt"), kSmith);
}

// The console, or the report on standard output, appended to or opened on the input would
// grow it as it is read: refused before anything is read or written.
TEST_F(Faults, NothingGoesIntoTheInput) {
  const std::string input = Repeat(kSmith, 3000);
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int flags;        // how standard output, or standard error, is opened on the input
    bool errors;      // standard error is the one on the input
    const char* err;  // what standard error shows; nullptr: it is the input
  };
  const std::string said = kOutputNotOpened + "tarvik1me: standard output is the input file\n";
  // Should a run read its own output, a file size limit stops it before the disk is full.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlimit limited{16 << 20, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Case cases[] = {
      {"the console appended to the input", {"list.txt", "rep.txt"}, O_APPEND, false, said.c_str()},
      {"the report appended to the input", {"list.txt", "-"}, O_APPEND, false, said.c_str()},
      {"the report opened on the input (1<>)", {"list.txt", "-"}, O_RDWR, false, said.c_str()},
      {"the console on standard error appended to the input",
       {"list.txt", "-"},
       O_APPEND,
       true,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(dir / "list.txt", input);
    const int fd = open((dir / "list.txt").c_str(), O_WRONLY | c.flags);
    e2e::Setting setting;
    (c.errors ? setting.stderr_fd : setting.stdout_fd) = fd;
    const e2e::Result r = Run(c.args, setting);
    close(fd);
    EXPECT_EQ(r.status, 13);
    if (c.err) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(ReadFile(dir / "list.txt") == input);
    EXPECT_FALSE(fs::exists(dir / "rep.txt"));
  }
  setrlimit(RLIMIT_FSIZE, &saved);
}

// A standard stream closed at the start takes no file's place: the console's texts never
// go into the report or the rejects file, and the page wait never reads the input.
TEST_F(Faults, ClosedStandardStreamsTakeNoFilesPlace) {
  WriteFile(dir / "big.txt", Repeat(kSmith, 3000));
  WriteFile(dir / "bad.txt", Repeat("junk\n", 3000));

  e2e::Setting no_stdout;
  no_stdout.stdin_path = "big.txt";
  no_stdout.stdout_fd = -1;
  const e2e::Result report = Run({"-", "rep.txt"}, no_stdout);
  EXPECT_EQ(report.status, 255) << "the console was lost";
  EXPECT_EQ(report.err, "tarvik1me: console output could not be written\n");
  EXPECT_EQ(ReadFile(dir / "rep.txt").find(kSmith), std::string::npos) << "no echo in it";

  e2e::Setting no_stderr;
  no_stderr.stdin_path = "bad.txt";
  no_stderr.stderr_fd = -1;
  Run({"--rejects=rejects.csv", "-", "-"}, no_stderr);
  const std::string rejects = ReadFile(dir / "rejects.csv");
  EXPECT_EQ(std::count(rejects.begin(), rejects.end(), '\n'), 3001) << "its rows alone";

  e2e::Setting no_stdin;
  no_stdin.stdin_path = "";
  const e2e::Result paged = Run({"big.txt", "paged.txt", "r"}, no_stdin);
  EXPECT_EQ(paged.status, 0);
  const std::string pages = ReadFile(dir / "paged.txt");
  EXPECT_EQ(std::count(pages.begin(), pages.end(), '\xDC'), 3000) << "every block";
}

// Whatever ends a run early, the earlier report and rejects file stay byte for byte and
// nothing unfinished is left beside them.
TEST_F(Faults, AFailedRunKeepsTheEarlierFiles) {
  WriteFile(dir / "big.txt", Repeat(kSmith + "x\n", 20000));
  const auto earlier_files = [this] {
    WriteFile(dir / "rep.txt", kEarlier);
    WriteFile(dir / "rejects.csv", "earlier rejects\n");
  };
  const auto expect_kept = [this] {
    EXPECT_TRUE(ReadFile(dir / "rep.txt") == kEarlier);
    EXPECT_TRUE(ReadFile(dir / "rejects.csv") == "earlier rejects\n");
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"big.txt", "in.txt", "rejects.csv", "rep.txt"}));
  };

  // A file size limit: ignored, SIGXFSZ ends nothing, and the write fails.
  earlier_files();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlimit limited{1024 * 1024, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const e2e::Result cut = Run({"--rejects=rejects.csv", "big.txt", "rep.txt"});
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(cut.status, 255);
  EXPECT_TRUE(cut.out.ends_with("Error write output file\n"));
  expect_kept();
  // The same for a roster.
  std::string roster = "Name,Date of birth\n";
  for (int i = 0; i < 20000; ++i) roster += "Smith,1960-03-12\n";
  WriteFile(dir / "big.csv", roster);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const e2e::Result roster_cut =
      Run({"--input-format=csv", "--month=1995-05", "big.csv", "rep.txt"});
  setrlimit(RLIMIT_FSIZE, &saved);
  fs::remove(dir / "big.csv");
  EXPECT_EQ(roster_cut.status, 255);
  EXPECT_TRUE(roster_cut.out.ends_with("Error write output file\n"));
  expect_kept();

  // Signals from outside while the run waits for a key (standard input a pipe that stays
  // open and silent, so the run is caught in its middle). The new files have no name
  // where the file system allows it, so nothing can be left; without /proc (a mount
  // namespace of the run's own, where the test may make one) they have hidden names,
  // which are seen during the run and gone after it.
  const auto interrupt = [&](int signal_number, bool without_proc) {
    SCOPED_TRACE(std::string(strsignal(signal_number)) + (without_proc ? ", without /proc" : ""));
    earlier_files();
    std::vector<std::string> args = {"--rejects=rejects.csv", "big.txt", "rep.txt", "r"};
    std::string program = kEnglish;
    if (without_proc) {
      args.insert(args.begin(),
                  {"-m", "sh", "-c", "umount -l /proc && exec \"$0\" \"$@\"", kEnglish});
      program = "/usr/bin/unshare";
    }
    const e2e::WaitingRun run = e2e::StartWaiting(program, args, dir.path());
    if (without_proc) {
      EXPECT_EQ(Names(dir.path()).size(), 6u) << "two hidden new files";
    }
    kill(run.pid, signal_number);
    EXPECT_EQ(e2e::Finish(run), 128 + signal_number);
    expect_kept();
  };
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM, SIGXCPU, SIGKILL}) {
    interrupt(signal_number, false);
  }
  if (system("unshare -m sh -c 'umount -l /proc' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace here for a run without /proc";
  }
  for (const int signal_number : {SIGTERM, SIGHUP, SIGRTMIN}) interrupt(signal_number, true);
}

// A long run whose threads cannot start (a user's limit on processes, which threads
// count against) goes on on one thread and writes the same report; so does the grid,
// whose blocks are put in their months on a thread of their own.
TEST_F(Faults, ThreadsThatCannotStartLeaveTheRunToOneThread) {
#if TARVIK_INSTRUMENTED
  GTEST_SKIP() << "a sanitizer starts a process of its own at the end, which the limit forbids";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as a user with a limit";
  WriteFile(dir / "big.txt", Repeat(kSmith, 80000));
  const std::string program = (dir / "tarvik1me").string();
  fs::copy_file(kEnglish, program);  // where the user reaches it
  e2e::Setting limited;
  limited.as = e2e::Identity{64101, 64101, {}};
  limited.processes = 1;  // the program itself
  for (const std::string format : {"--format=report", "--format=grid"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Run({format, "big.txt", "threads.txt"}).status, 0);
    const e2e::Result alone =
        e2e::RunDirectly(program, {format, "big.txt", "alone.txt"}, dir.path(), limited);
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(ReadFile(dir / "alone.txt") == ReadFile(dir / "threads.txt"));
  }
}

// A full file system, as a small tmpfs mounted for the test (where the test may mount).
TEST_F(Faults, AFullDiskKeepsTheEarlierReport) {
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (mount("tarvik-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  }
  WriteFile(disk / "rep.txt", kEarlier);
  WriteFile(dir / "big.txt", Repeat(kSmith, 3000));
  const e2e::Result r = Run({"big.txt", "disk/rep.txt"});
  const std::string kept = ReadFile(disk / "rep.txt");
  const std::vector<std::string> names = Names(disk);
  umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out.ends_with("Error write output file\n"));
  EXPECT_EQ(r.err, "tarvik1me: 'disk/rep.txt': No space left on device\n");
  EXPECT_EQ(kept, kEarlier);
  EXPECT_EQ(names, std::vector<std::string>{"rep.txt"});
}

// A workbook that cannot be made, for a real failure of the writer's system calls: its
// folder of working files a full file system, or too few files open at once for a sheet
// of each month. The writer says why, the run fails, the earlier report stays as it was.
TEST_F(Faults, AWorkbookThatCannotBeMadeKeepsTheEarlierReport) {
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  const bool mounted = mount("tarvik-test", disk.c_str(), "tmpfs", 0, "size=256k") == 0;
  // Unmounted whatever the checks below find.
  const std::unique_ptr<const char, void (*)(const char*)> unmount(
      mounted ? disk.c_str() : nullptr, [](const char* path) { umount2(path, MNT_DETACH); });
  WriteFile(dir / "big.txt", Repeat(kSmith, 3000));
  struct Case {
    std::string what;
    std::vector<std::string> args;
    e2e::Setting setting;
    std::string why;
  };
  e2e::Setting full_disk, few_files;
  full_disk.env = {"TMPDIR=" + disk.string()};
  few_files.open_files = 40;
  std::vector<Case> cases;
  // LeakSanitizer's check at the writer's end does not end under so few open files.
  if (!TARVIK_INSTRUMENTED) {
    cases.push_back({"few files",
                     {"--format=xlsx", "--months=60", "in.txt", "rep.xlsx"},
                     few_files,
                     "Too many open files"});
  }
  if (mounted) {
    cases.push_back({"full disk",
                     {"--format=xlsx", "big.txt", "rep.xlsx"},
                     full_disk,
                     "No space left on device (in " + disk.string() + ")"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "rep.xlsx", kEarlier);
    const e2e::Result r = Run(c.args, c.setting);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.out.ends_with("Error write output file\n")) << r.out;
    EXPECT_TRUE(r.err.starts_with("tarvik1me: the workbook was not made: ")) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "rep.xlsx"), kEarlier);
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"big.txt", "disk", "in.txt", "rep.xlsx"}));
  }
  if (mounted) {
    EXPECT_EQ(Names(disk), std::vector<std::string>{}) << "the writer's files are gone";
  } else {
    GTEST_SKIP() << "no tmpfs can be mounted here (not root): the full disk is not tried";
  }
}

// A build without the workbook writer (here: the program without tarvik-xlsx beside it)
// says so before it writes anything.
TEST_F(Faults, AWorkbookIsRefusedWhereTheBuildHasNoWriter) {
  fs::create_directory(dir / "alone");
  fs::copy_file(kEnglish, dir / "alone" / "tarvik1me");
  WriteFile(dir / "rep.xlsx", kEarlier);
  const e2e::Result r = e2e::Run((dir / "alone" / "tarvik1me").string(),
                                 {"--format=xlsx", "in.txt", "rep.xlsx"}, dir.path());
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.out, "Error --format=xlsx is not in this build\n");
  EXPECT_EQ(ReadFile(dir / "rep.xlsx"), kEarlier);
}

// A report into a pipe that its reader closes ends the run at once and quietly, as a
// filter ended by SIGPIPE; the console into a closed pipe does not end it.
TEST_F(Faults, AReportIntoAClosedPipeEndsTheRunQuietly) {
  WriteFile(dir / "big.txt", Repeat(kSmith, 200000));
  // Ends the program does not keep open: its report's pipe has no reader once ours goes.
  int report[2], console[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
  const pid_t pid = e2e::Start(kEnglish, {"big.txt", "-"}, dir.path(), report[1], console[1]);
  close(report[1]);
  close(console[1]);
  char head[100];
  ASSERT_EQ(read(report[0], head, sizeof head), static_cast<ssize_t>(sizeof head));
  close(report[0]);  // as | head -c 100
  std::string said, nothing;
  e2e::DrainBoth(console[0], said, open("/dev/null", O_RDONLY), nothing);
  EXPECT_EQ(e2e::ShellStatus(e2e::WaitFor(pid)), 141);
  EXPECT_EQ(said.find("Error"), std::string::npos) << "nothing to say";
  EXPECT_LT(said.size(), kSmith.size() * 100000) << "it stopped long before the input's end";
}

// The report replaces the earlier one as a new file: the name's permissions are kept, a
// symbolic link's target is replaced, a second hard link keeps the old bytes. What could
// not be written stays refused; where the folder takes no new file, the file is written in
// place.
TEST_F(Faults, TheReportReplacesTheEarlierFile) {
  const std::string report = Golden("may1995_en.txt");
  WriteFile(dir / "kept.txt", kEarlier);
  fs::permissions(dir / "kept.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run({"in.txt", "kept.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "kept.txt"), report);
  EXPECT_EQ(fs::status(dir / "kept.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_directory(dir / "sub");
  WriteFile(dir / "sub/target.txt", kEarlier);
  fs::create_symlink("sub/target.txt", dir / "link.txt");
  ASSERT_EQ(Run({"in.txt", "link.txt"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadFile(dir / "sub/target.txt"), report);

  WriteFile(dir / "first.txt", kEarlier);
  fs::create_hard_link(dir / "first.txt", dir / "second.txt");
  ASSERT_EQ(Run({"in.txt", "first.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "first.txt"), report);
  EXPECT_EQ(ReadFile(dir / "second.txt"), kEarlier);

  e2e::Setting nobody;
  nobody.as_nobody = true;
  if (Run({"--version"}, nobody).status == 127) {
    GTEST_SKIP() << "the user nobody cannot reach the program here (it is built in a folder "
                    "closed to others, as /root is)";
  }
  WriteFile(dir / "read-only.txt", kEarlier);
  fs::permissions(dir / "read-only.txt", fs::perms::owner_read | fs::perms::others_read);
  const e2e::Result refused = Run({"in.txt", "read-only.txt"}, nobody);
  EXPECT_EQ(refused.status, 13);
  EXPECT_EQ(ReadFile(dir / "read-only.txt"), kEarlier);

  fs::create_directory(dir / "locked");
  WriteFile(dir / "locked/rep.txt", kEarlier);
  fs::permissions(dir / "locked/rep.txt", fs::perms::all);
  fs::permissions(dir / "locked",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const e2e::Result in_place = Run({"in.txt", "locked/rep.txt"}, nobody);
  EXPECT_EQ(in_place.status, 0);
  EXPECT_EQ(ReadFile(dir / "locked/rep.txt"), report);
  EXPECT_EQ(Names(dir / "locked"), std::vector<std::string>{"rep.txt"});
}

// cachestat(2), newer than this system's headers; its number is the same everywhere.
struct CacheStat {
  uint64_t cached, dirty, writeback, evicted, recently_evicted;
};
std::optional<CacheStat> CacheStatOf(const fs::path& file) {
  constexpr long kCacheStat = 451;
  const struct {
    uint64_t offset, length;  // 0, 0: the whole file
  } range{};
  CacheStat stat{};
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool got = fd >= 0 && syscall(kCacheStat, fd, &range, &stat, 0) == 0;
  if (fd >= 0) close(fd);
  return got ? std::optional(stat) : std::nullopt;
}

// A report that replaces an earlier one is on its way to the disk when it takes the name,
// none of its pages left for the system to write some time later (ten minutes on some
// machines): a power cut soon after leaves one report or the other. Its 2 MB have space
// reserved ahead of the writes, which a file system's own care at such a rename misses.
TEST_F(Faults, AReplacingReportIsWrittenOutWhenItTakesTheName) {
  struct statfs where {};
  ASSERT_EQ(statfs(dir.path().c_str(), &where), 0);
  if (where.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a tmpfs has no disk to write to";
  WriteFile(dir / "many.txt", Repeat(kSmith, 5000));
  ASSERT_EQ(Run({"many.txt", "rep.txt"}).status, 0);
  ASSERT_EQ(Run({"many.txt", "rep.txt"}).status, 0);
  const std::optional<CacheStat> pages = CacheStatOf(dir / "rep.txt");
  if (!pages) GTEST_SKIP() << "no cachestat(2) in this kernel";
  EXPECT_EQ(pages->dirty, 0u) << pages->cached << " pages cached, " << pages->writeback
                              << " being written";
}

// Memory ran out: a message of its own and the earlier report as it was. Under a limit
// on the address space that leaves no room for the worker threads, the run goes on on one
// thread. The limits scanned reach from too little to start at all to enough.
TEST_F(Faults, OutOfMemoryKeepsTheEarlierReport) {
#if TARVIK_INSTRUMENTED
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit a small address space";
#endif
  const std::string whole = [this] {
    WriteFile(dir / "big.txt", Repeat(kSmith, 80000));
    EXPECT_EQ(Run({"big.txt", "whole.txt"}).status, 0);
    return ReadFile(dir / "whole.txt");
  }();
  int out_of_memory = 0, whole_runs = 0;
  // A dynamically linked build (the Debian package's) maps its libraries too: its limits
  // go on past 8 MiB until a run is whole.
  for (long limit = 1000; limit <= 8000 || (whole_runs == 0 && limit <= 65536);
       limit += limit < 8000 ? 250 : 2048) {
    SCOPED_TRACE(limit);
    WriteFile(dir / "rep.txt", kEarlier);
    e2e::Setting setting;
    setting.address_space_kib = limit;
    const e2e::Result r = Run({"big.txt", "rep.txt"}, setting);
    if (r.status == 71) {
      ++out_of_memory;
      EXPECT_EQ(r.err, "Error out of memory\n");
      EXPECT_EQ(ReadFile(dir / "rep.txt"), kEarlier);
    } else if (r.status == 0) {
      ++whole_runs;
      EXPECT_EQ(ReadFile(dir / "rep.txt"), whole);
    } else {
      // The system could not start it: exec failed (127), the C library's start-up died
      // before the program's first line (SIGSEGV in its own error path), or, linked
      // dynamically, the C++ library had no room left even for the exception that says so
      // (its emergency pool not made at load): it ends the program before a file is touched.
      const bool runtime_gave_up =
          r.status == 128 + SIGABRT && r.err.find("terminate called") != std::string::npos;
      EXPECT_TRUE(r.status == 127 || r.status == 128 + SIGSEGV || runtime_gave_up)
          << r.status << " " << r.err;
      EXPECT_EQ(ReadFile(dir / "rep.txt"), kEarlier);
    }
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"big.txt", "in.txt", "rep.txt", "whole.txt"}));
  }
  EXPECT_GT(out_of_memory, 0);
  EXPECT_GT(whole_runs, 0);
}

// Any single line, in every format, costs a bounded memory: a surname is kept to its first
// MiB. An endless input with the rejects file stays flat.
TEST_F(Faults, LinesOfAnyLengthKeepMemoryBounded) {
#if TARVIK_INSTRUMENTED
  GTEST_SKIP() << "peak memory is measured on the plain build";
#endif
  {
    std::ofstream out(dir / "huge.txt", std::ios::binary);
    out << "5/1995,12/3/1960,14:30,";
    const std::string piece(1 << 20, 'S');
    for (int i = 0; i < 100; ++i) out << piece;
    out << "\n";
  }
  struct Case {
    const char* format;
    bool whole_name;  // the name stands in one piece (not folded, as in the calendar, or cut)
  };
  for (const Case c : {Case{"report", true}, Case{"csv", true}, Case{"jsonl", true},
                       Case{"ics", false}, Case{"grid", false}, Case{"html", true}}) {
    SCOPED_TRACE(c.format);
    const e2e::Result r =
        Run({std::string("--format=") + c.format, "--rejects=rejects.csv", "huge.txt", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.peak_kib, 64 * 1024);
    if (!c.whole_name) continue;
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char byte : ReadFile(dir / "out.txt")) {
      run = byte == 'S' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_EQ(longest, std::size_t{1} << 20) << "the first MiB of the surname, no more";
  }
  fs::remove(dir / "huge.txt");

  const int console = open("/dev/null", O_WRONLY);
  const pid_t pid = e2e::Start(kEnglish, {"--rejects=zero.csv", "/dev/zero", "zero.txt"},
                               dir.path(), console, console);
  const auto peak_kib = [pid] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1L;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long early = peak_kib();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long late = peak_kib();
  kill(pid, SIGKILL);
  e2e::WaitFor(pid);
  close(console);
  EXPECT_GT(early, 0);
  EXPECT_LT(late, 16 * 1024);
  EXPECT_LE(late, early + 1024) << "flat, after 1.5 s more of /dev/zero";
}

}  // namespace

namespace {

// A folder of calendars on a file system that fills up halfway through the people's
// files: the run fails saying which file, each file there is whole (the earlier one or
// the new one), and nothing unfinished is left.
TEST_F(Faults, AFullDiskLeavesEveryCalendarWhole) {
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (mount("tarvik-test", disk.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  }
  std::string roster = "Name,Birth\n";
  for (int i = 0; i < 20; ++i)
    roster += "P" + std::to_string(i) + ",1960-03-" + std::to_string(i % 28 + 1) + "\n";
  WriteFile(dir / "one.csv", "Name,Birth\nP0,1960-03-01\n");
  WriteFile(dir / "all.csv", roster);
  const std::vector<std::string> options = {"--quiet",    "--input-format=csv", "--month=2027-01",
                                            "--months=6", "--format=ics",       "--each-person"};
  const auto with = [&options](const std::string& list) {
    std::vector<std::string> args = options;
    args.push_back(list);
    args.push_back("disk/cal");
    return args;
  };
  const e2e::Result one = Run(with("one.csv"));
  const std::string earlier = ReadFile(disk / "cal" / "P0.ics");
  const e2e::Result all = Run(with("all.csv"));
  std::vector<std::string> names = Names(disk / "cal");
  std::vector<std::string> unfinished, broken;
  for (const std::string& name : names) {
    const std::string bytes = ReadFile(disk / "cal" / name);
    if (name.find(".tarvik-") != std::string::npos && name != ".tarvik-files")
      unfinished.push_back(name);
    if (name.ends_with(".ics") && !bytes.ends_with("END:VCALENDAR\r\n")) broken.push_back(name);
  }
  const std::string p0 = ReadFile(disk / "cal" / "P0.ics");
  umount2(disk.c_str(), MNT_DETACH);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(all.status, 255);
  EXPECT_TRUE(all.err.starts_with("Error write output file\ntarvik1me: 'disk/cal/P")) << all.err;
  EXPECT_TRUE(all.err.ends_with(".ics': No space left on device\n")) << all.err;
  EXPECT_TRUE(unfinished.empty()) << testing::PrintToString(unfinished);
  EXPECT_TRUE(broken.empty()) << testing::PrintToString(broken);
  EXPECT_TRUE(p0 == earlier || p0.size() > earlier.size());
}

}  // namespace
