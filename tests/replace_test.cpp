// Replacing an output in a folder that other users share, tried as they would try it: the
// folder swapped for a link during the run, access lists, another user's links and files
// in a sticky folder, the names of the streams, a run ended by SIGKILL without /proc. The
// users are made up for the test (numbers no account has), so the runs need root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "process.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

using e2e::kGolden, e2e::kSmith;
const std::string kEarlier = "an earlier report\n";
constexpr gid_t kTeam = 64100;
const e2e::Identity kUser1{64101, 64101, {kTeam}};
const e2e::Identity kUser2{64102, 64102, {kTeam}};
const std::string kUser3 = "64103";  // named in the access lists only

// The program, copied where the made-up users reach it, run as root or as one of them;
// `without_proc` runs it in a mount namespace of its own with /proc unmounted, where the
// new files take the named way.
class SharedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as other users";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    fs::copy_file(e2e::kEnglish, program);
    WriteFile(dir / "in.txt", kSmith);
    report = ReadFile(kGolden + "/may1995_en.txt");
  }

  // The program's arguments, started without /proc where asked.
  std::pair<std::string, std::vector<std::string>> Command(std::vector<std::string> args,
                                                           bool without_proc) {
    if (!without_proc) return {program, args};
    args.insert(args.begin(), {"-m", "sh", "-c", "umount -l /proc && exec \"$0\" \"$@\"", program});
    return {"/usr/bin/unshare", args};
  }
  // Not under a sanitizer, whose runtime reads its options and the threads from /proc.
  static bool CanRunWithoutProc() {
    return !TARVIK_INSTRUMENTED && system("unshare -m sh -c 'umount -l /proc' 2>/dev/null") == 0;
  }

  e2e::Result Run(const std::vector<std::string>& args, const e2e::Setting& setting = {},
                  bool without_proc = false) {
    const auto [name, all] = Command(args, without_proc);
    return e2e::RunDirectly(name, all, dir.path(), setting);
  }

  // A run caught in its middle, waiting for a key before its first page.
  e2e::WaitingRun StartWaiting(std::vector<std::string> args, bool without_proc = false) {
    args.push_back("r");
    const auto [name, all] = Command(args, without_proc);
    return e2e::StartWaiting(name, all, dir.path());
  }

  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static struct stat Stat(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
  }
  static bool HasAclTools() {
    return system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") == 0;
  }
  // The access list as getfacl shows it, without the header that names the file.
  static std::string Acl(const fs::path& path) {
    const std::string command = "getfacl -p --omit-header '" + path.string() + "' 2>&1";
    FILE* const pipe = popen(command.c_str(), "r");
    std::string text;
    char chunk[256];
    for (std::size_t got; pipe && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
      text.append(chunk, got);
    }
    if (pipe) pclose(pipe);
    return text;
  }
  static void Own(const fs::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  }
  // A folder that anyone may write and only owners may delete from, as /tmp.
  fs::path SharedFolder() {
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    return shared;
  }

  e2e::ScratchDir dir;
  std::string program = (dir / "tarvik1me").string();
  std::string report;
};

// Root writes into a user's folder, which the user swaps for a link to a folder of root's
// while the run waits: the report and the rejects file still go where the run began,
// owned as the earlier report was, and root's files are untouched.
TEST_F(SharedFolders, ASwappedFolderCannotSteerTheRun) {
  WriteFile(dir / "in.txt", kSmith + "not a record\n");
  for (const bool without_proc : {false, true}) {
    SCOPED_TRACE(without_proc ? "without /proc" : "with /proc");
    if (without_proc && !CanRunWithoutProc()) continue;  // as the test below says why
    const fs::path home = dir / (without_proc ? "home-named" : "home");
    const fs::path roots = dir / (without_proc ? "roots-named" : "roots");
    fs::create_directories(home / "out");
    fs::create_directory(roots);
    Own(home, kUser1.uid, kUser1.gid);
    Own(home / "out", kUser1.uid, kUser1.gid);
    WriteFile(home / "out/r.txt", kEarlier);
    Own(home / "out/r.txt", kUser1.uid, kUser1.gid);
    WriteFile(roots / "r.txt", "root's report\n");
    WriteFile(roots / "rej.csv", "root's rejects\n");
    const std::string at = home.filename().string() + "/out/";
    const e2e::WaitingRun run =
        StartWaiting({"--rejects=" + at + "rej.csv", "in.txt", at + "r.txt"}, without_proc);
    fs::rename(home / "out", home / "away");
    fs::create_directory_symlink(fs::absolute(roots), home / "out");
    EXPECT_EQ(e2e::Finish(run), 0);
    EXPECT_EQ(ReadFile(roots / "r.txt"), "root's report\n");
    EXPECT_EQ(ReadFile(roots / "rej.csv"), "root's rejects\n");
    EXPECT_EQ(Names(roots), (std::vector<std::string>{"r.txt", "rej.csv"}));
    EXPECT_EQ(ReadFile(home / "away/r.txt"), report);
    EXPECT_NE(ReadFile(home / "away/rej.csv").find("not a record"), std::string::npos);
    EXPECT_EQ(Stat(home / "away/r.txt").st_uid, kUser1.uid);
  }
}

// A user who may write a teammate's report but not take its owner keeps its group, so the
// teammate still reads it; the earlier report's access list and attributes come along.
TEST_F(SharedFolders, TheEarlierReportsRightsAreKept) {
  const fs::path team = dir / "team";
  fs::create_directory(team);
  Own(team, 0, kTeam);
  chmod(team.c_str(), 0775);
  WriteFile(team / "rep.txt", kEarlier);
  Own(team / "rep.txt", kUser2.uid, kTeam);
  chmod((team / "rep.txt").c_str(), 0660);
  e2e::Setting as_user1;
  as_user1.as = kUser1;
  ASSERT_EQ(Run({"in.txt", "team/rep.txt"}, as_user1).status, 0);
  EXPECT_EQ(ReadFile(team / "rep.txt"), report);
  const struct stat st = Stat(team / "rep.txt");
  EXPECT_EQ(st.st_uid, kUser1.uid) << "only root may give a file away";
  EXPECT_EQ(st.st_gid, kTeam);
  EXPECT_EQ(st.st_mode & 07777, 0660u);

  if (!HasAclTools()) GTEST_SKIP() << "no setfacl and getfacl here (package acl)";
  const fs::path listed = dir / "listed.txt";
  WriteFile(listed, kEarlier);
  chmod(listed.c_str(), 0600);
  ASSERT_EQ(system(("setfacl -m u:" + kUser3 + ":rw,g::---,m::rw " + listed.string()).c_str()), 0);
  const bool noted = setxattr(listed.c_str(), "user.note", "kept", 4, 0) == 0;
  const std::string acl = Acl(listed);
  ASSERT_NE(acl.find("user:" + kUser3 + ":rw-"), std::string::npos) << acl;
  ASSERT_EQ(Run({"in.txt", "listed.txt"}).status, 0);
  EXPECT_EQ(ReadFile(listed), report);
  EXPECT_EQ(Acl(listed), acl);
  EXPECT_EQ(Stat(listed).st_mode & 07777, 0660u) << "the group bits are the list's mask";
  if (!noted) GTEST_SKIP() << "no user attributes on this file system";
  char note[8] = {};
  EXPECT_EQ(getxattr(listed.c_str(), "user.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "kept");
}

// A new report gets what any file made there gets: the folder's default access list,
// or the umask where it has none; the named way too.
TEST_F(SharedFolders, ANewReportGetsWhatAFileMadeThereGets) {
  if (!HasAclTools()) GTEST_SKIP() << "no setfacl and getfacl here (package acl)";
  const bool without_proc_here = CanRunWithoutProc();
  for (const bool default_acl : {true, false}) {
    for (const bool without_proc : {false, true}) {
      if (without_proc && !without_proc_here) continue;
      const std::string name =
          std::string(default_acl ? "acl" : "plain") + (without_proc ? "-named" : "-unnamed");
      SCOPED_TRACE(name);
      const fs::path folder = dir / name;
      fs::create_directory(folder);
      if (default_acl) {
        ASSERT_EQ(system(("setfacl -d -m u:" + kUser3 + ":rw " + folder.string()).c_str()), 0);
      }
      const int made = open((folder / "made.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      ASSERT_GE(made, 0);
      close(made);
      ASSERT_EQ(Run({"in.txt", name + "/rep.txt"}, {}, without_proc).status, 0);
      EXPECT_EQ(ReadFile(folder / "rep.txt"), report);
      EXPECT_EQ(Acl(folder / "rep.txt"), Acl(folder / "made.txt"));
      EXPECT_EQ(Stat(folder / "rep.txt").st_mode, Stat(folder / "made.txt").st_mode);
      EXPECT_EQ(Names(folder), (std::vector<std::string>{"made.txt", "rep.txt"}));
    }
  }
}

// The names of this process's own streams are those streams: written where they go, as
// the shell opened them (appended to, here), never replaced by a new file.
TEST_F(SharedFolders, TheStreamsNamesAreTheStreams) {
  WriteFile(dir / "bad.txt", "not a record\n");
  const struct {
    std::vector<std::string> args;
    bool errors;           // the stream is standard error, else standard output
    std::string expected;  // what the stream's file then holds, after its earlier line
  } cases[] = {
      {{"in.txt", "/dev/stdout"}, false, report},
      {{"in.txt", "/dev/fd/1"}, false, report},
      {{"in.txt", "/proc/self/fd/1"}, false, report},
      {{"--rejects=/dev/stderr", "bad.txt", "rep.txt"}, true, "not a record"},
      {{"--rejects=/dev/fd/2", "bad.txt", "rep.txt"}, true, "not a record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args.front());
    const fs::path log = dir / "log";
    WriteFile(log, "an earlier line\n");
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    e2e::Setting setting;
    (c.errors ? setting.stderr_fd : setting.stdout_fd) = fd;
    const e2e::Result r = Run(c.args, setting);
    close(fd);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string kept = ReadFile(log);
    EXPECT_TRUE(kept.starts_with("an earlier line\n")) << kept;
    EXPECT_NE(kept.find(c.expected), std::string::npos) << kept;
    EXPECT_EQ(Names(dir.path()).size(), c.errors ? 5u : 4u) << "no new file beside";
    fs::remove(dir / "rep.txt");
  }
}

// Two outputs that lead to one place, through a link to a file not made yet, are refused
// before anything is written.
TEST_F(SharedFolders, OutputsAreComparedByWhereTheyLead) {
  fs::create_symlink("target.txt", dir / "rep.txt");
  for (const auto& args : {std::vector<std::string>{"--rejects=target.txt", "in.txt", "rep.txt"},
                           std::vector<std::string>{"--rejects=rep.txt", "in.txt", "target.txt"}}) {
    SCOPED_TRACE(args[0]);
    const e2e::Result r = Run(args);
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "Error open output file\n");
    EXPECT_EQ(r.err, "tarvik1me: '" + args[0].substr(10) + "': is the report file\n");
    EXPECT_FALSE(fs::exists(dir / "target.txt"));
  }
}

// In a sticky folder another user's report that the run may write but not replace is
// written in place; another user's link there is not followed, as the kernel's
// protected_symlinks rule would not, whatever this kernel's setting; root's own is.
TEST_F(SharedFolders, ASharedFolderKeepsItsOwnersRules) {
  const fs::path shared = SharedFolder();
  WriteFile(shared / "rep.txt", kEarlier);
  Own(shared / "rep.txt", kUser2.uid, kUser2.gid);
  chmod((shared / "rep.txt").c_str(), 0666);
  e2e::Setting as_user1;
  as_user1.as = kUser1;
  const e2e::Result in_place = Run({"in.txt", "shared/rep.txt"}, as_user1);
  EXPECT_EQ(in_place.status, 0) << in_place.out << in_place.err;
  EXPECT_EQ(ReadFile(shared / "rep.txt"), report);
  EXPECT_EQ(Stat(shared / "rep.txt").st_uid, kUser2.uid);

  WriteFile(shared / "theirs.txt", kEarlier);
  Own(shared / "theirs.txt", kUser2.uid, kUser2.gid);
  fs::create_symlink("theirs.txt", shared / "link.txt");
  fs::create_symlink("nothing.txt", shared / "dangling.txt");
  Own(shared / "link.txt", kUser1.uid, kUser1.gid);
  Own(shared / "dangling.txt", kUser1.uid, kUser1.gid);
  for (const std::string name : {"shared/link.txt", "shared/dangling.txt"}) {
    SCOPED_TRACE(name);
    const e2e::Result r = Run({"in.txt", name});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "Error open output file\n");
    EXPECT_EQ(r.err, "tarvik1me: '" + name + "': refuses to follow a link in a shared folder\n");
  }
  EXPECT_EQ(ReadFile(shared / "theirs.txt"), kEarlier);
  EXPECT_FALSE(fs::exists(shared / "nothing.txt"));

  fs::create_symlink("mine.txt", shared / "own-link.txt");
  EXPECT_EQ(Run({"in.txt", "shared/own-link.txt"}).status, 0);
  EXPECT_EQ(ReadFile(shared / "mine.txt"), report);
}

// A name the folder cannot take is refused before a record is read; a folder's path of any
// length is no such name, as every step works from the folder itself.
TEST_F(SharedFolders, NamesAreCheckedBeforeTheRun) {
  const e2e::Result long_name = Run({"in.txt", std::string(256, 'r')});
  EXPECT_EQ(long_name.status, 13);
  EXPECT_EQ(long_name.out, "Error open output file\n") << "no record echoed";
  EXPECT_TRUE(long_name.err.ends_with("': File name too long\n")) << long_name.err;

  // A folder path of 4,082 bytes, made and read one folder at a time, as no path of its
  // full length (under the scratch folder's) can be opened.
  std::string deep;
  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (folder >= 0 && deep.size() < 4082) {
    const std::string part(std::min<std::size_t>(200, 4082 - deep.size() - 1), 'd');
    mkdirat(folder, part.c_str(), 0755);
    const int inner = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = inner;
    deep += part + "/";
  }
  ASSERT_GE(folder, 0);
  const e2e::Result deep_run = Run({"in.txt", deep + "rep.txt"});
  EXPECT_EQ(deep_run.status, 0) << deep_run.err;
  std::string written(report.size() + 1, '\0');
  const int fd = openat(folder, "rep.txt", O_RDONLY | O_CLOEXEC);
  written.resize(
      static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, written.data(), written.size()))));
  if (fd >= 0) close(fd);
  close(folder);
  EXPECT_EQ(written, report);
  // rm takes such a tree apart a folder at a time; the scratch folder's removal would not.
  EXPECT_EQ(system(("rm -rf " + (dir / std::string(200, 'd')).string()).c_str()), 0);
}

// Without /proc the new file has a name until it is in place: one that SIGKILL left is
// removed by the next run into that folder, and one that a run still writes is not.
TEST_F(SharedFolders, ANewFileThatAKillLeftIsRemovedByTheNextRun) {
  if (!CanRunWithoutProc())
    GTEST_SKIP()
        << "no run without /proc here (no mount namespace, or a sanitizer that needs /proc)";
  const std::vector<std::string> before = Names(dir.path());
  const e2e::WaitingRun killed = StartWaiting({"in.txt", "rep.txt"}, true);
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(e2e::Finish(killed), 128 + SIGKILL);
  const std::vector<std::string> left = Names(dir.path());
  ASSERT_EQ(left.size(), before.size() + 1);
  EXPECT_TRUE(left.front().starts_with(".rep.txt.tarvik-")) << left.front();

  const e2e::WaitingRun live = StartWaiting({"in.txt", "rep.txt"}, true);
  EXPECT_EQ(Run({"in.txt", "other.txt"}, {}, true).status, 0);
  std::vector<std::string> during = Names(dir.path());
  EXPECT_EQ(during.size(), before.size() + 2) << "the live run's file and other.txt";
  EXPECT_NE(during.front(), left.front());
  EXPECT_TRUE(during.front().starts_with(".rep.txt.tarvik-")) << during.front();
  EXPECT_EQ(e2e::Finish(live), 0);
  std::vector<std::string> after = before;
  after.push_back("other.txt");
  after.push_back("rep.txt");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(Names(dir.path()), after);
}

}  // namespace
