#include "platform_posix.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "pipeline.h"

namespace {

// The terminal's mode before a wait, for the signal handler that restores it. A signal
// handler can reach nothing else, so this is the one piece of state outside an object.
struct SavedTerminal {
  volatile sig_atomic_t fd = -1;
  termios mode{};
};
SavedTerminal saved_terminal;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGQUIT};

extern "C" void RestoreTerminalAndDie(int signal_number) {
  if (saved_terminal.fd >= 0) tcsetattr(saved_terminal.fd, TCSANOW, &saved_terminal.mode);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void SetEndSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : kEndSignals) sigaction(s, &action, nullptr);
}

}  // namespace

std::ptrdiff_t FdSource::Read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool FdSink::WriteGathered(std::span<const std::string_view> pieces) {
  std::array<iovec, 16> vec{};
  std::size_t first = 0;  // the first piece not yet written whole
  std::size_t done = 0;   // bytes of it already written
  while (first < pieces.size()) {
    std::size_t n = 0;
    std::size_t bytes = 0;
    for (std::size_t i = first; i < pieces.size() && n < vec.size(); ++i, ++n) {
      const std::string_view piece = pieces[i].substr(i == first ? done : 0);
      vec[n] = {const_cast<char*>(piece.data()), piece.size()};
      bytes += piece.size();
    }
    const ssize_t put = ::writev(fd_, vec.data(), static_cast<int>(n));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 || (put == 0 && bytes > 0)) return false;
    auto left = static_cast<std::size_t>(put);
    for (; first < pieces.size() && left >= pieces[first].size() - done; ++first) {
      left -= pieces[first].size() - done;
      done = 0;
    }
    done += left;
  }
  return true;
}

TerminalKeys::~TerminalKeys() {
  if (own_fd_) ::close(fd_);
}

void TerminalKeys::BeginWait() {
  if (fd_ < 0) {
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    own_fd_ = fd_ >= 0;
    if (!own_fd_) fd_ = STDIN_FILENO;
  }
  termios mode{};
  if (tcgetattr(fd_, &mode) != 0) return;  // not a terminal: plain bytes
  saved_terminal.mode = mode;
  saved_terminal.fd = fd_;
  SetEndSignals(RestoreTerminalAndDie);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &mode);
}

int TerminalKeys::ReadKey() {
  unsigned char key = 0;
  for (;;) {
    const ssize_t got = ::read(fd_, &key, 1);
    if (got == 1) return key;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

void TerminalKeys::EndWait() {
  if (saved_terminal.fd < 0) return;
  tcsetattr(saved_terminal.fd, TCSANOW, &saved_terminal.mode);
  saved_terminal.fd = -1;
  SetEndSignals(SIG_DFL);
}

PosixPlatform::PosixPlatform() {
  // A console that has gone away (a closed pipe) must not end the run: its writes fail
  // and are dropped, while the report is written on.
  std::signal(SIGPIPE, SIG_IGN);
}

PosixPlatform::~PosixPlatform() {
  if (input_fd_ >= 0) ::close(input_fd_);
  if (report_fd_ >= 0) ::close(report_fd_);
}

bool PosixPlatform::ConsoleIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

ByteSource* PosixPlatform::OpenInput(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fstat(fd, &input_stat_) != 0 || S_ISDIR(input_stat_.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  input_fd_ = fd;
  input_ = std::make_unique<FdSource>(fd);
  return input_.get();
}

// Opened without truncation first, so that a report that is the input itself (by a hard
// or a symbolic link) is refused before a byte of the input is lost. An empty file is not
// truncated: ext4 sends a file truncated to nothing to the disk at its close, which for a
// long report took a quarter of the run.
ByteSink* PosixPlatform::OpenReport(const char* name) {
  if (*name == '\0') return nullptr;
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat report_stat {};
  const bool same_as_input = fstat(fd, &report_stat) == 0 && input_fd_ >= 0 &&
                             report_stat.st_dev == input_stat_.st_dev &&
                             report_stat.st_ino == input_stat_.st_ino;
  if (same_as_input ||
      (S_ISREG(report_stat.st_mode) && report_stat.st_size > 0 && ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  report_fd_ = fd;
  report_ = std::make_unique<FdSink>(fd);
  return report_.get();
}

unsigned PosixPlatform::WorkerThreads() { return ReportPipeline::DefaultThreads(); }

bool PosixPlatform::CloseReport() {
  const int fd = report_fd_;
  report_fd_ = -1;
  return fd >= 0 && ::close(fd) == 0;
}
