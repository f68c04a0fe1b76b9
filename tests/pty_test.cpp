// The page prompt on a real terminal: a pseudo-terminal whose other end the test types on.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "process.h"

namespace {

using e2e::ReadFile;
using e2e::WriteFile;

using e2e::kSmith;
const std::string kPrompt1 = "For output page 1 press space bar\n";
const std::string kPrompt2 = "For output page 2 press space bar\n";

// A program on the slave side of a pseudo-terminal, as its controlling terminal, with
// the test typing on the master side.
class PseudoTerminal : public ::testing::Test {
 protected:
  // Starts `argv` in the scratch folder with the locale variables cleared, then `env` set.
  void Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios mode{};
    tcgetattr(slave_, &mode);
    mode.c_lflag |= ICANON | ECHO | ISIG;
    tcsetattr(slave_, TCSANOW, &mode);

    pid_ = fork();
    if (pid_ == 0) {
      e2e::DefaultSignals();
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      close(master_);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
      for (const std::string& variable : env) putenv(const_cast<char*>(variable.c_str()));
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }

  void TearDown() override { Reset(); }

  // Ends the program if it still runs and closes the terminal, for the next Spawn.
  void Reset() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    master_ = slave_ = pid_ = -1;
    screen_.clear();
  }

  // Reads what the program shows until `text` has appeared, from `from` on (or 10 s have
  // passed: a hang).
  bool ShowsWithin(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) return false;
      for (ssize_t i = 0; i < n; ++i) {
        if (chunk[i] != '\r') screen_ += chunk[i];
      }
    }
    return true;
  }

  // An interactive shell on the terminal, and eleven records in in.txt: two pages.
  void StartShellWithElevenRecords() {
    std::string input;
    for (int i = 0; i < 11; ++i) input += kSmith;
    WriteFile(dir / "in.txt", input);
    Spawn({"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"}, {"PS1=$ ", "TERM=dumb"});
  }

  // True once the program has put the terminal in key mode (no echo, no line buffering).
  bool WaitsForAKey() {
    for (int i = 0; i < 1000; ++i) {
      termios mode{};
      tcgetattr(slave_, &mode);
      if ((mode.c_lflag & (ICANON | ECHO)) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  bool ModeRestored() {
    termios mode{};
    tcgetattr(slave_, &mode);
    return (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int ExitStatus() {
    const int status = e2e::WaitFor(pid_);
    pid_ = -1;
    return e2e::ShellStatus(status);
  }

  e2e::ScratchDir dir;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

// tarvik1me asked for the page prompt on eleven records.
class OnTerminal : public PseudoTerminal {
 protected:
  void SetUp() override {
    std::string input;
    for (int i = 0; i < 11; ++i) input += kSmith;
    WriteFile(dir / "in.txt", input);
    Spawn({TARVIK1ME_PATH, "in.txt", "rep.txt", "r"});
  }
};

TEST_F(OnTerminal, PromptsBeforeEachPageAndSwallowsOtherKeys) {
  ASSERT_TRUE(ShowsWithin(kSmith + kPrompt1));
  ASSERT_TRUE(WaitsForAKey());
  Type("ab\x1b[Ax");  // letters and an arrow key's escape sequence
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(ShowsWithin(""));
  EXPECT_EQ(screen_, kSmith + kPrompt1) << "no other key ends the wait, none is echoed";
  Type(" ");

  std::string expected = kSmith + kPrompt1;
  for (int i = 0; i < 10; ++i) expected += kSmith;
  expected += kPrompt2;
  ASSERT_TRUE(ShowsWithin(expected));
  EXPECT_EQ(screen_, expected);
  ASSERT_TRUE(WaitsForAKey());
  Type("q ");
  ASSERT_TRUE(ShowsWithin("End of input file\n"));
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_TRUE(ModeRestored());
  EXPECT_EQ(screen_, expected + "End of input file\n");

  const std::string report = ReadFile(dir / "rep.txt");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * 7 + 11 * 5 + 2 * 5);
}

TEST_F(OnTerminal, SignalsDuringTheWaitRestoreTheTerminal) {
  ASSERT_TRUE(ShowsWithin(kPrompt1));
  ASSERT_TRUE(WaitsForAKey());
  Type("\x03");  // Ctrl-C
  EXPECT_EQ(ExitStatus(), 128 + SIGINT);
  EXPECT_TRUE(ModeRestored());
}

TEST_F(OnTerminal, TerminationDuringTheWaitRestoresTheTerminal) {
  ASSERT_TRUE(ShowsWithin(kPrompt1));
  ASSERT_TRUE(WaitsForAKey());
  kill(pid_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 128 + SIGTERM);
  EXPECT_TRUE(ModeRestored());
}

// Every signal whose default ends the program, sent from outside during the wait: the
// terminal is restored, the unfinished report removed and the earlier one kept.
TEST_F(PseudoTerminal, EveryEndingSignalRestoresTheTerminalAndKeepsTheReport) {
  std::string input;
  for (int i = 0; i < 11; ++i) input += kSmith;
  WriteFile(dir / "in.txt", input);
  for (const int signal_number : {SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                                  SIGRTMIN, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    WriteFile(dir / "rep.txt", "an earlier report");
    Spawn({TARVIK1ME_PATH, "in.txt", "rep.txt", "r"});
    ASSERT_TRUE(ShowsWithin(kPrompt1));
    ASSERT_TRUE(WaitsForAKey());
    kill(pid_, signal_number);
    EXPECT_EQ(ExitStatus(), 128 + signal_number);
    EXPECT_TRUE(ModeRestored());
    EXPECT_EQ(ReadFile(dir / "rep.txt"), "an earlier report");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "in.txt and rep.txt: nothing unfinished beside them";
    Reset();
  }
}

// Ctrl-Z during the wait and fg from an interactive shell: the shell gets its terminal
// back while the job is stopped, and the wait goes on one key at a time afterwards. The
// shell's job control is needed: a bare child of the test would be in an orphaned process
// group, which the terminal never stops.
TEST_F(PseudoTerminal, CtrlZAndFgDuringTheWait) {
#if TARVIK_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer runs signal handlers at points of its own, so the stop "
                  "and the continue do not reach the program as the system sends them";
#endif
  StartShellWithElevenRecords();
  ASSERT_TRUE(ShowsWithin("$ "));
  Type(std::string(TARVIK1ME_PATH) + " in.txt rep.txt r\n");
  ASSERT_TRUE(ShowsWithin(kSmith + kPrompt1));
  ASSERT_TRUE(WaitsForAKey());
  Type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(ShowsWithin("Stopped"));
  EXPECT_TRUE(ModeRestored()) << "the shell has its line mode";
  Type("fg\n");
  ASSERT_TRUE(WaitsForAKey()) << "key mode again after fg";
  Type(" ");
  ASSERT_TRUE(ShowsWithin(kPrompt2)) << "one space, without Enter, ends the wait";
  ASSERT_TRUE(WaitsForAKey());
  Type(" ");
  ASSERT_TRUE(ShowsWithin("End of input file\n"));
  Type("exit\n");
  EXPECT_EQ(ExitStatus(), 0);
  const std::string report = ReadFile(dir / "rep.txt");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * 7 + 11 * 5 + 2 * 5);
}

// On a terminal whose locale is UTF-8 the console is written in UTF-8; the report stays in
// the code page.
// Record lines typed on the terminal as the input: one end of input (Ctrl-D) ends them,
// though the run first looks whether its input is a workbook.
TEST_F(PseudoTerminal, LinesTypedOnTheTerminalEndAtOneEndOfInput) {
  Spawn({TARVIK1ME_PATH, "-", "rep.txt"});
  Type(kSmith);
  ASSERT_TRUE(ShowsWithin(kSmith));
  Type("\x04");
  ASSERT_TRUE(ShowsWithin("End of input file\n")) << screen_;
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_EQ(ReadFile(dir / "rep.txt"), ReadFile(std::string(GOLDEN_DIR) + "/may1995_en.txt"));
}

TEST_F(PseudoTerminal, AUtf8LocaleGetsAUtf8Console) {
  const std::string utf8_usage = "Расчет критических дней";
  const std::string cp866_usage =
      "\x90\xa0\xe1\xe7\xa5\xe2 \xaa\xe0\xa8\xe2\xa8\xe7\xa5\xe1\xaa\xa8\xe5 \xa4\xad\xa5\xa9";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> options;
    bool utf8;
    const char* why;
  };
  const Case cases[] = {
      {{"LANG=ru_RU.UTF-8"}, {}, true, "LANG names UTF-8"},
      {{"LC_CTYPE=C.utf8", "LANG=ru_RU.CP866"}, {}, true, "LC_CTYPE before LANG"},
      {{"LANG=C"}, {}, false, "the C locale"},
      {{}, {}, false, "no locale"},
      {{"LC_ALL=ru_RU.CP866", "LANG=ru_RU.UTF-8"}, {}, false, "LC_ALL first"},
      {{"LANG=ru_RU.UTF-8"}, {"--codepage"}, false, "--codepage"},
      {{"LANG=ru_RU.UTF-8"}, {"--utf8", "--codepage"}, false, "the last option wins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv = {TARVIK1M_PATH};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("--help");
    Spawn(argv, c.env);
    ASSERT_TRUE(ShowsWithin("--version"));
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_NE(screen_.find(c.utf8 ? utf8_usage : cp866_usage), std::string::npos);
    Reset();
  }

  WriteFile(dir / "in.txt", kSmith);
  Spawn({TARVIK1M_PATH, "in.txt", "rep.txt"}, {"LANG=ru_RU.UTF-8"});
  ASSERT_TRUE(ShowsWithin("Входной файл исчерпан\n"));
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_EQ(ReadFile(dir / "rep.txt"), ReadFile(std::string(GOLDEN_DIR) + "/may1995_ru.txt"));
  Reset();

  // The report itself on that terminal is in UTF-8 too: its marks, not the code page's.
  Spawn({TARVIK1ME_PATH, "in.txt", "-"}, {"LANG=C.UTF-8"});
  ASSERT_TRUE(ShowsWithin("End of input file"));
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_NE(screen_.find("\xE2\x96\x84 Smith was born 12-3-1960"), std::string::npos) << screen_;
  EXPECT_NE(screen_.find("\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88"), std::string::npos);
  EXPECT_EQ(screen_.find('\xDC'), std::string::npos) << "no byte of code page 437";
}

}  // namespace

// Text from the input reaches a terminal with its control characters as '?': no surname
// can retitle the window or clear the screen. Files keep every byte.
TEST_F(PseudoTerminal, ControlCharactersOfTheInputShowAsQuestionMarks) {
  WriteFile(dir / "t.txt",
            "5/1995,12/3/1960,14:30,\x1b]2;PWNED\x07"
            "Esc\n"
            "5/1995,12/3/1962,14:30,A\x01\x7f\x08"
            "B\n"
            "5/1995,12/3/1963,14:30,C1\xc2\x9b[2J\n");
  const struct {
    std::vector<std::string> args;
    std::string shown;  // on the terminal
  } cases[] = {
      {{"--utf8", "t.txt", "rep.txt"},
       "5/1995,12/3/1960,14:30,?]2;PWNED?Esc\n5/1995,12/3/1962,14:30,A???B\n"
       "5/1995,12/3/1963,14:30,C1?[2J\n"},
      {{"--utf8", "t.txt", "-"}, "\xe2\x96\x84 ?]2;PWNED?Esc was born 12-3-1960"},
      // A terminal in a code page shows C2 9B as two letters.
      {{"--codepage", "t.txt", "-"}, "\xdc C1\xc2\x9b[2J was born 12-3-1963"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    std::vector<std::string> argv = {TARVIK1ME_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Spawn(argv);
    ASSERT_TRUE(ShowsWithin("End of input file")) << screen_;
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_NE(screen_.find(c.shown), std::string::npos) << screen_;
    EXPECT_EQ(screen_.find('\x1b'), std::string::npos);
    EXPECT_EQ(screen_.find('\x07'), std::string::npos);
    Reset();
  }
  EXPECT_NE(ReadFile(dir / "rep.txt")
                .find("\x1b]2;PWNED\x07"
                      "Esc was born"),
            std::string::npos)
      << "a file keeps the bytes";
}

// A file's name in a line on standard error reaches a terminal as the echo's texts do.
TEST_F(PseudoTerminal, ControlCharactersOfANameShowAsQuestionMarks) {
  Spawn({TARVIK1ME_PATH, "\x1b]0;pwned\x07", "rep.txt"});
  ASSERT_TRUE(ShowsWithin("No such file or directory\n")) << screen_;
  EXPECT_EQ(ExitStatus(), 13);
  EXPECT_NE(screen_.find("tarvik1me: '?]0;pwned?': No such"), std::string::npos) << screen_;
  EXPECT_EQ(screen_.find('\x1b'), std::string::npos);
}

// With standard output in a file, the page prompt still reaches the person at the
// keyboard, on the terminal; after Ctrl-Z and fg it is shown again. The file keeps the
// console's bytes as they were.
TEST_F(PseudoTerminal, ThePromptReachesTheTerminalWhereverTheConsoleGoes) {
#if TARVIK_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer runs signal handlers at points of its own";
#endif
  StartShellWithElevenRecords();
  ASSERT_TRUE(ShowsWithin("$ "));
  Type(std::string(TARVIK1ME_PATH) + " in.txt rep.txt r > con.log\n");
  ASSERT_TRUE(ShowsWithin(kPrompt1));
  ASSERT_TRUE(WaitsForAKey());
  EXPECT_EQ(screen_.find(kSmith), std::string::npos) << "the echo goes to the file only";
  Type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(ShowsWithin("Stopped"));
  const std::size_t stopped = screen_.find("Stopped");
  Type("fg\n");
  ASSERT_TRUE(WaitsForAKey());
  // After fg the shell shows the command again, then the program its prompt.
  ASSERT_TRUE(ShowsWithin("fg\n", stopped));
  ASSERT_TRUE(ShowsWithin("con.log\n" + kPrompt1, screen_.find("fg\n", stopped)))
      << "shown again after fg";
  Type(" ");
  ASSERT_TRUE(ShowsWithin(kPrompt2));
  ASSERT_TRUE(WaitsForAKey());
  Type(" ");
  Type("exit\n");
  EXPECT_EQ(ExitStatus(), 0);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += kSmith;
  EXPECT_EQ(ReadFile(dir / "con.log"), kSmith + kPrompt1 + ten + kPrompt2 + e2e::kEnd);
}
