// The page prompt on a real terminal: a pseudo-terminal whose other end the test types on.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "process.h"

namespace {

using e2e::ReadFile;
using e2e::WriteFile;

const std::string kSmith = "5/1995,12/3/1960,14:30,Smith\n";
const std::string kPrompt1 = "For output page 1 press space bar\n";
const std::string kPrompt2 = "For output page 2 press space bar\n";

// tarvik1me on the slave side of a pseudo-terminal, as its controlling terminal.
class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string input;
    for (int i = 0; i < 11; ++i) input += kSmith;
    WriteFile(dir / "in.txt", input);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios mode{};
    tcgetattr(slave_, &mode);
    mode.c_lflag |= ICANON | ECHO | ISIG;
    tcsetattr(slave_, TCSANOW, &mode);

    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      close(master_);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(TARVIK1ME_PATH, TARVIK1ME_PATH, "in.txt", "rep.txt", "r", nullptr);
      _exit(127);
    }
  }

  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads what the program shows until `text` has appeared (or 10 s have passed: a hang).
  bool ShowsWithin(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text) == std::string::npos) {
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
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return e2e::ShellStatus(status);
  }

  e2e::ScratchDir dir;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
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

}  // namespace
