#include "platform_posix.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "environment.h"
#include "pipeline.h"
#include "utf8.h"

namespace {

// The terminal's modes for the wait, for the signal handlers that restore and reapply
// them. A signal handler can reach nothing else, so this is the one piece of state
// outside an object.
struct SavedTerminal {
  volatile sig_atomic_t fd = -1;  // the terminal during a wait, else -1
  termios mode{};                 // as it was before the wait
  termios key_mode{};             // one key at a time, without echo
};
SavedTerminal saved_terminal;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGQUIT};

void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

extern "C" void RestoreTerminalAndDie(int signal_number) {
  if (saved_terminal.fd >= 0) tcsetattr(saved_terminal.fd, TCSANOW, &saved_terminal.mode);
  SetHandler(signal_number, SIG_DFL);
  raise(signal_number);
}

// Ctrl-Z: the terminal goes back to the shell as it was, then the process stops (the
// signal, raised again with its default action, arrives as this handler returns).
extern "C" void RestoreTerminalAndStop(int) {
  const int saved_errno = errno;
  if (saved_terminal.fd >= 0) tcsetattr(saved_terminal.fd, TCSANOW, &saved_terminal.mode);
  SetHandler(SIGTSTP, SIG_DFL);
  errno = saved_errno;
  raise(SIGTSTP);
}

// Back from a stop (fg): the wait goes on one key at a time.
extern "C" void ResumeKeyMode(int) {
  const int saved_errno = errno;
  if (saved_terminal.fd >= 0) {
    tcsetattr(saved_terminal.fd, TCSANOW, &saved_terminal.key_mode);
    SetHandler(SIGTSTP, RestoreTerminalAndStop);
  }
  errno = saved_errno;
}

void SetWaitSignals(bool waiting) {
  for (int s : kEndSignals) SetHandler(s, waiting ? RestoreTerminalAndDie : SIG_DFL);
  SetHandler(SIGTSTP, waiting ? RestoreTerminalAndStop : SIG_DFL);
  SetHandler(SIGCONT, waiting ? ResumeKeyMode : SIG_DFL);
}

// The first of LC_ALL, LC_CTYPE and LANG that is set, as the C library would take it.
bool EnvironmentLocaleIsUtf8() {
  return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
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
    if (put <= 0) return Failed(put < 0 ? errno : ENOSPC);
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
    if (put < 0) return Failed(errno);
    if (put == 0 && bytes > 0) return Failed(ENOSPC);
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
    if (!own_fd_) fd_ = standard_input_ ? STDIN_FILENO : -1;
  }
  termios mode{};
  if (fd_ < 0 || tcgetattr(fd_, &mode) != 0) return;  // not a terminal: plain bytes
  saved_terminal.mode = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  saved_terminal.key_mode = mode;
  saved_terminal.fd = fd_;
  SetWaitSignals(true);
  tcsetattr(fd_, TCSANOW, &mode);
}

int TerminalKeys::ReadKey() {
  unsigned char key = 0;
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, &key, 1);
    if (got == 1) return key;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

void TerminalKeys::EndWait() {
  if (saved_terminal.fd < 0) return;
  const int fd = saved_terminal.fd;
  saved_terminal.fd = -1;
  SetWaitSignals(false);
  tcsetattr(fd, TCSANOW, &saved_terminal.mode);
}

PosixPlatform::PosixPlatform(std::optional<unsigned> workers) : workers_(workers) {
  // A console that has gone away (a closed pipe) must not end the run: its writes fail
  // and are dropped, while the report is written on.
  std::signal(SIGPIPE, SIG_IGN);
}

PosixPlatform::~PosixPlatform() {
  if (input_fd_ > STDIN_FILENO) ::close(input_fd_);
  if (existing_fd_ >= 0) ::close(existing_fd_);
  Close(report_);
  Close(rejects_);
}

bool PosixPlatform::ConsoleIsTerminal() { return isatty(console_.fd()) == 1; }

bool PosixPlatform::ConsoleIsUtf8Terminal() {
  return ConsoleIsTerminal() && EnvironmentLocaleIsUtf8();
}

// A reader that has gone (a closed pipe, as with | head) is not a loss: it asked for no more.
bool PosixPlatform::ConsoleLost() { return console_.error() != 0 && console_.error() != EPIPE; }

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

ByteSource* PosixPlatform::OpenStandardInput() {
  if (fstat(STDIN_FILENO, &input_stat_) != 0 || S_ISDIR(input_stat_.st_mode)) return nullptr;
  input_fd_ = STDIN_FILENO;
  keys_.NotFromStandardInput();
  input_ = std::make_unique<FdSource>(STDIN_FILENO);
  return input_.get();
}

// Opened without blocking (a FIFO could wait for a writer), then taken only when it is a
// regular file: devices and pipes are never read.
ByteSource* PosixPlatform::OpenExisting(const char* name) {
  if (existing_fd_ >= 0) ::close(existing_fd_);
  existing_fd_ = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (existing_fd_ >= 0 && (fstat(existing_fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(existing_fd_);
    existing_fd_ = -1;
  }
  if (existing_fd_ < 0) return nullptr;
  existing_ = std::make_unique<FdSource>(existing_fd_);
  return existing_.get();
}

ByteSink* PosixPlatform::OpenReport(const char* name) { return Replace(report_, name); }

ByteSink* PosixPlatform::OpenStandardOutputReport() {
  report_.fd = STDOUT_FILENO;
  report_.sink = std::make_unique<FdSink>(STDOUT_FILENO);
  return report_.sink.get();
}

ByteSink* PosixPlatform::OpenRejects(const char* name) { return Replace(rejects_, name); }

// Opened without truncation first, so that an output that is the input itself (by a hard
// or a symbolic link) is refused before a byte of the input is lost. An empty file is not
// truncated: ext4 sends a file truncated to nothing to the disk at its close, which for a
// long report took a quarter of the run.
ByteSink* PosixPlatform::Replace(OutputFile& file, const char* name) {
  if (*name == '\0') return nullptr;
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool same_as_input = fstat(fd, &st) == 0 && input_fd_ >= 0 &&
                             st.st_dev == input_stat_.st_dev && st.st_ino == input_stat_.st_ino;
  if (same_as_input || (S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  file.fd = fd;
  file.sink = std::make_unique<FdSink>(fd);
  return file.sink.get();
}

int64_t PosixPlatform::CalendarStamp() { return StampFromEnvironment(); }

namespace {

// The processors of a cgroup CPU quota, rounded up; 0 when there is none or it is unread.
unsigned QuotaCpus(const char* cpu_max) {
  const int fd = ::open(cpu_max, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::array<char, 64> text{};
  const ssize_t got = ::read(fd, text.data(), text.size() - 1);
  ::close(fd);
  if (got <= 0) return 0;
  char* end = nullptr;
  const long long quota = std::strtoll(text.data(), &end, 10);
  if (end == text.data() || quota <= 0) return 0;  // "max": no quota
  const long long period = std::strtoll(end, nullptr, 10);
  if (period <= 0) return 0;
  return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 16));
}

}  // namespace

unsigned UsableCpus(const char* cpu_max) {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  if (cpus == 0) cpus = static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  const unsigned quota = QuotaCpus(cpu_max);
  return std::max(1u, quota > 0 ? std::min(cpus, quota) : cpus);
}

unsigned PosixPlatform::WorkerThreads() {
  return workers_ ? *workers_ : ReportPipeline::WorkersFor(UsableCpus("/sys/fs/cgroup/cpu.max"));
}

bool PosixPlatform::Close(OutputFile& file) {
  const int fd = file.fd;
  file.fd = -1;
  return fd >= 0 && ::close(fd) == 0;
}
