#include "platform_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "command_line.h"
#include "environment.h"
#include "folder_posix.h"
#include "utf8.h"
#include "workbook_writer.h"

namespace {

// What a signal handler must undo before the signal ends the run: the terminal's modes
// during the wait, and the new files not yet in place. A handler can reach nothing else,
// so this is the one piece of state outside an object.
struct SignalState {
  volatile sig_atomic_t terminal_fd = -1;   // the terminal during a wait, else -1
  termios mode{};                           // as it was before the wait
  termios key_mode{};                       // one key at a time, without echo
  const char* volatile unfinished[2] = {};  // the report's and the rejects file's names
  volatile sig_atomic_t unfinished_folder[2] = {-1, -1};  // and their folders' handles
  std::array<char, 256> prompt{};  // shown again on the terminal after a stop
  volatile sig_atomic_t prompt_size = 0;
  bool ending_signals_caught = false;
};
SignalState signal_state;

// The signals whose default action ends the program, besides the real-time ones.
// SIGPIPE and SIGXFSZ are ignored instead: a write then fails, and the run says so.
constexpr int kEndSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,  SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void RestoreTerminal() {
  if (signal_state.terminal_fd >= 0) {
    tcsetattr(signal_state.terminal_fd, TCSANOW, &signal_state.mode);
  }
}

// The run ends: the terminal as it was, no unfinished file left, then the signal's own
// end (raised again with its default action, it arrives as this handler returns).
extern "C" void CleanUpAndDie(int signal_number) {
  RestoreTerminal();
  for (int slot = 0; slot < 2; ++slot) {
    const char* const name = signal_state.unfinished[slot];
    if (name) unlinkat(signal_state.unfinished_folder[slot], name, 0);
  }
  SetHandler(signal_number, SIG_DFL);
  raise(signal_number);
}

// Every ending signal whose default is in force: one that the caller had ignored stays
// ignored, and a handler of a sanitizer's stays in place. One call a signal, as a rule,
// and only once something is there to undo: a wait's terminal, a named new file.
void CatchEndingSignals() {
  if (signal_state.ending_signals_caught) return;
  signal_state.ending_signals_caught = true;
  struct sigaction action {};
  action.sa_handler = CleanUpAndDie;
  sigemptyset(&action.sa_mask);
  const auto catch_signal = [&action](int signal_number) {
    struct sigaction old {};
    if (sigaction(signal_number, &action, &old) != 0) return;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
      sigaction(signal_number, &old, nullptr);
    }
  };
  for (int s : kEndSignals) catch_signal(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) catch_signal(s);
}

// Ctrl-Z: the terminal goes back to the shell as it was, then the process stops (the
// signal, raised again with its default action, arrives as this handler returns).
extern "C" void RestoreTerminalAndStop(int) {
  const int saved_errno = errno;
  RestoreTerminal();
  SetHandler(SIGTSTP, SIG_DFL);
  errno = saved_errno;
  raise(SIGTSTP);
}

// Back from a stop (fg): the prompt again, as the shell's lines came after it, and the
// wait goes on one key at a time.
extern "C" void ResumeKeyMode(int) {
  const int saved_errno = errno;
  if (signal_state.terminal_fd >= 0) {
    tcsetattr(signal_state.terminal_fd, TCSANOW, &signal_state.key_mode);
    SetHandler(SIGTSTP, RestoreTerminalAndStop);
    [[maybe_unused]] const ssize_t shown =
        ::write(signal_state.terminal_fd, signal_state.prompt.data(),
                static_cast<std::size_t>(signal_state.prompt_size));
  }
  errno = saved_errno;
}

void SetWaitSignals(bool waiting) {
  SetHandler(SIGTSTP, waiting ? RestoreTerminalAndStop : SIG_DFL);
  SetHandler(SIGCONT, waiting ? ResumeKeyMode : SIG_DFL);
}

// A standard stream that is closed is opened on /dev/null, so that no file the run opens
// takes its number (the console's texts would go into it, or the keys come from it).
// Returns which were closed.
void OpenClosedStandardStreams(bool (&closed)[3]) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[fd] = true;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      ::close(opened);
    }
  }
}

// The first of LC_ALL, LC_CTYPE and LANG that is set, as the C library would take it.
bool EnvironmentLocaleIsUtf8() {
  return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace

std::ptrdiff_t FdSource::Read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno != EINTR) error_ = errno;
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool FdSource::Rewind() {
  if (start_ >= 0) return ::lseek(fd_, static_cast<off_t>(start_), SEEK_SET) == start_;
  start_ = ::lseek(fd_, 0, SEEK_CUR);
  return start_ >= 0;
}

std::optional<uint64_t> FdSource::Size() {
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

FdSink::~FdSink() {
  if (earlier_ >= 0) ::close(earlier_);
}

void FdSink::CompareWith(int earlier) {
  struct stat st {};
  if (fstat(earlier, &st) != 0) {
    ::close(earlier);
    return;
  }
  earlier_ = earlier;
  earlier_size_ = static_cast<uint64_t>(st.st_size);
  room_.resize(1 << 20);
}

bool FdSink::Matches(std::string_view bytes) {
  uint64_t at = compared_;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), room_.size());
    const ssize_t got = pread(earlier_, room_.data(), n, static_cast<off_t>(at));
    if (got != static_cast<ssize_t>(n) || std::memcmp(room_.data(), bytes.data(), n) != 0) {
      return false;
    }
    at += n;
    bytes.remove_prefix(n);
  }
  compared_ = at;
  return true;
}

bool FdSink::Diverge() {
  const int earlier = std::exchange(earlier_, -1);
  bool copied = true;
  for (uint64_t at = 0; copied && at < compared_;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(room_.size(), compared_ - at));
    const ssize_t got = pread(earlier, room_.data(), n, static_cast<off_t>(at));
    copied = got > 0 ? Write({room_.data(), static_cast<std::size_t>(got)})
                     : Failed(got < 0 ? errno : EIO);
    at += got > 0 ? static_cast<uint64_t>(got) : 0;
  }
  ::close(earlier);
  room_ = {};
  return copied;
}

bool FdSink::EndComparing() { return earlier_ < 0 || SameAsEarlier() || Diverge(); }

bool FdSink::Write(std::string_view bytes) {
  if (earlier_ >= 0) {
    if (Matches(bytes)) return true;
    if (!Diverge()) return false;
  }
  if (preallocate_) ReserveAhead(bytes.size());
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Failed(put < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(put));
    written_ += static_cast<uint64_t>(put);
  }
  return true;
}

bool FdSink::WriteGathered(std::span<const std::string_view> pieces) {
  if (earlier_ >= 0) {
    std::size_t same = 0;
    while (same < pieces.size() && Matches(pieces[same])) ++same;
    if (same == pieces.size()) return true;
    if (!Diverge()) return false;
    pieces = pieces.subspan(same);
  }
  if (preallocate_) {
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    ReserveAhead(total);
  }
  std::array<iovec, 64> vec{};  // a MiB gathered from batches of 16 KB or more
  std::size_t first = 0;        // the first piece not yet written whole
  std::size_t done = 0;         // bytes of it already written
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
    written_ += left;
    for (; first < pieces.size() && left >= pieces[first].size() - done; ++first) {
      left -= pieces[first].size() - done;
      done = 0;
    }
    done += left;
  }
  return true;
}

// Space is reserved once the file reaches a MiB, as far ahead as it is long, up to 64 MiB
// ahead: a short report costs nothing more, a long one is laid out in large extents.
void FdSink::ReserveAhead(std::size_t bytes) {
  constexpr uint64_t kFirst = 1 << 20;
  constexpr uint64_t kMostAhead = 64 << 20;
  const uint64_t end = written_ + bytes;
  if (end <= allocated_ || end < kFirst) return;
  const uint64_t ahead = std::min(end, kMostAhead);
#ifdef FALLOC_FL_KEEP_SIZE
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(written_),
                static_cast<off_t>(bytes + ahead)) == 0) {
    allocated_ = end + ahead;
    return;
  }
#endif
  preallocate_ = false;  // not on this system or file system, or no room: the writes tell
}

bool FdSink::Trim() {
  return allocated_ <= written_ || ftruncate(fd_, static_cast<off_t>(written_)) == 0;
}

TerminalKeys::~TerminalKeys() {
  if (own_fd_) ::close(fd_);
}

void TerminalKeys::BeginWait(std::string_view prompt, bool show) {
  if (fd_ < 0) {
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    own_fd_ = fd_ >= 0;
    if (!own_fd_) fd_ = standard_input_ ? STDIN_FILENO : -1;
  }
  termios mode{};
  if (fd_ < 0 || tcgetattr(fd_, &mode) != 0) return;  // not a terminal: plain bytes
  signal_state.mode = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  signal_state.key_mode = mode;
  const std::size_t size = std::min(prompt.size(), signal_state.prompt.size());
  std::copy_n(prompt.data(), size, signal_state.prompt.data());
  signal_state.prompt_size = static_cast<sig_atomic_t>(size);
  if (show) {
    [[maybe_unused]] const ssize_t shown = ::write(fd_, prompt.data(), size);
  }
  CatchEndingSignals();
  signal_state.terminal_fd = fd_;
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
  if (signal_state.terminal_fd < 0) return;
  const int fd = signal_state.terminal_fd;
  signal_state.terminal_fd = -1;
  SetWaitSignals(false);
  tcsetattr(fd, TCSANOW, &signal_state.mode);
}

PosixPlatform::PosixPlatform(std::optional<unsigned> workers) : workers_(workers) {
  OpenClosedStandardStreams(closed_at_start_);
  // A console that has gone away (a closed pipe) must not end the run: its writes fail
  // and are dropped, while the report is written on. A file size limit fails a write, as
  // a full disk does.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

PosixPlatform::~PosixPlatform() {
  if (input_fd_ > STDIN_FILENO) ::close(input_fd_);
  if (existing_fd_ >= 0) ::close(existing_fd_);
  DiscardOutputs();
}

bool PosixPlatform::ConsoleIsTerminal() { return isatty(console_.fd()) == 1; }
bool PosixPlatform::StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool PosixPlatform::StandardOutputIsUtf8Terminal() {
  return StandardOutputIsTerminal() && EnvironmentLocaleIsUtf8();
}
bool PosixPlatform::NoColor() {
  const char* const value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

bool PosixPlatform::ConsoleIsUtf8Terminal() {
  return ConsoleIsTerminal() && EnvironmentLocaleIsUtf8();
}

// A reader that has gone (a closed pipe, as with | head) is not a loss: it asked for no
// more. A console closed from the start is.
bool PosixPlatform::ConsoleLost() {
  return (console_.error() != 0 && console_.error() != EPIPE) || closed_at_start_[console_.fd()];
}

bool PosixPlatform::IsInputFile(const struct stat& st) const {
  return input_fd_ >= 0 && SameFile(st, input_stat_);
}

bool PosixPlatform::IsInput(int fd) const {
  struct stat st {};
  return S_ISREG(input_stat_.st_mode) && fstat(fd, &st) == 0 && IsInputFile(st);
}

ByteSource* PosixPlatform::OpenInput(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    input_error_ = errno;
    return nullptr;
  }
  if (fstat(fd, &input_stat_) != 0 || S_ISDIR(input_stat_.st_mode)) {
    input_error_ = S_ISDIR(input_stat_.st_mode) ? EISDIR : errno;
    ::close(fd);
    return nullptr;
  }
  input_fd_ = fd;
  input_ = std::make_unique<FdSource>(fd);
  // Keys are never read from the input, also where standard input is that file.
  if (IsInput(STDIN_FILENO)) keys_.NotFromStandardInput();
  return input_.get();
}

ByteSource* PosixPlatform::OpenStandardInput() {
  if (fstat(STDIN_FILENO, &input_stat_) != 0 || S_ISDIR(input_stat_.st_mode)) {
    input_error_ = S_ISDIR(input_stat_.st_mode) ? EISDIR : errno;
    return nullptr;
  }
  input_fd_ = STDIN_FILENO;
  keys_.NotFromStandardInput();
  input_ = std::make_unique<FdSource>(STDIN_FILENO);
  return input_.get();
}

// Found as the output would be, then opened without blocking (a FIFO could wait for a
// writer) and taken only when it is a regular file: devices, pipes and the streams that
// a name such as /dev/stdout stands for are never read.
ByteSource* PosixPlatform::OpenExisting(const char* name) {
  if (existing_fd_ >= 0) ::close(std::exchange(existing_fd_, -1));
  Destination d;
  if (Locate(name, d).failed() || d.descriptor >= 0 || !d.exists || !S_ISREG(d.st.st_mode)) {
    return nullptr;
  }
  existing_fd_ = openat(d.folder.get(), d.base.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (existing_fd_ >= 0 && (fstat(existing_fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(std::exchange(existing_fd_, -1));
  }
  if (existing_fd_ < 0) return nullptr;
  existing_ = std::make_unique<FdSource>(existing_fd_);
  return existing_.get();
}

std::size_t PosixPlatform::ReadExistingTail(std::span<char> tail) {
  struct stat st {};
  if (existing_fd_ < 0 || fstat(existing_fd_, &st) != 0) return 0;
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t n = std::min(tail.size(), size);
  const ssize_t got = pread(existing_fd_, tail.data(), n, static_cast<off_t>(size - n));
  return got == static_cast<ssize_t>(n) ? n : 0;
}

bool PosixPlatform::HasWorkbookWriter() { return WorkbookWriterInBuild(); }
std::unique_ptr<WorkbookWriter> PosixPlatform::StartWorkbookWriter(std::string_view program) {
  return ::StartWorkbookWriter(program);
}

ByteSink* PosixPlatform::OpenReport(const char* name) { return Open(report_, kReportSlot, name); }

ByteSink* PosixPlatform::OpenStandardOutputReport() {
  report_.fd = STDOUT_FILENO;
  report_.sink = std::make_unique<FdSink>(STDOUT_FILENO);
  report_.destination.exists = fstat(STDOUT_FILENO, &report_.destination.st) == 0;
  return report_.sink.get();
}

ByteSink* PosixPlatform::OpenRejects(const char* name) {
  Destination d;
  const FileError located = Locate(name, d);
  if (d.descriptor >= 0) d.exists = fstat(d.descriptor, &d.st) == 0;
  if (report_.fd >= 0 && !located.failed() && d.Is(report_.destination)) {
    rejects_.error.refusal = FileError::Refusal::kIsReport;
    return nullptr;
  }
  return Open(rejects_, kRejectsSlot, name);
}

FileError PosixPlatform::ErrorOf(FileRole role) {
  if (role == FileRole::kInput) return FailureOf({input_error_}, input_ ? input_->error() : 0);
  const OutputFile& file = role == FileRole::kReport ? report_ : rejects_;
  return FailureOf(file.error, file.sink ? file.sink->error() : 0);
}

// An output is never the input itself (by a hard or a symbolic link). A regular file, or
// a name not made yet, is written as a new file beside it; a file that cannot be opened
// for writing stays refused. Devices, pipes and the streams that names such as
// /dev/stdout stand for are written in place, and so is a file in a folder that takes no
// new file or that the run may not replace. Every step after the walk to the file works
// from the folder that the walk opened.
ByteSink* PosixPlatform::Open(OutputFile& file, int slot, const char* name) {
  const auto refused = [&file](FileError error) -> ByteSink* {
    file.error = error;
    return nullptr;
  };
  if (*name == '\0') return refused({ENOENT});
  Destination& d = file.destination;
  if (const FileError e = Locate(name, d); e.failed()) return refused(e);
  if (d.descriptor >= 0) {
    d.exists = fstat(d.descriptor, &d.st) == 0;
    if (d.exists && IsInputFile(d.st)) return refused({0, FileError::Refusal::kIsInput});
    const int fd = fcntl(d.descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    return fd < 0 ? refused({errno}) : WriteInPlace(file, fd, false);
  }
  if (d.exists && IsInputFile(d.st)) return refused({0, FileError::Refusal::kIsInput});
  const char* const base = d.base.c_str();
  if (!d.exists) {
    if (MakeNewFile(file, slot, -1)) return file.sink.get();
    const int fd =
        openat(d.folder.get(), base, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? refused({errno}) : WriteInPlace(file, fd, false);
  }
  const bool regular = S_ISREG(d.st.st_mode);
  const int fd = openat(d.folder.get(), base,
                        O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | (regular ? O_NONBLOCK : 0));
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return refused({errno});
  if (!SameFile(st, d.st)) {  // put there since the walk
    ::close(fd);
    return refused({EAGAIN});
  }
  if (!regular) return WriteInPlace(file, fd, false);
  if (MayReplace(d) && MakeNewFile(file, slot, fd)) {
    ::close(fd);
    return file.sink.get();
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return WriteInPlace(file, fd, st.st_size > 0);
}

ByteSink* PosixPlatform::WriteInPlace(OutputFile& file, int fd, bool truncate) {
  file.fd = fd;
  file.sink = std::make_unique<FdSink>(fd);
  file.truncate = truncate;
  return file.sink.get();
}

// The new file, with the earlier file's rights where it has one (its owner where the
// system lets it, its permissions and access list), else those that a file made there
// gets. Unnamed where the file system allows it: whatever ends the run, a signal's
// default action or SIGKILL too, it is gone with the process. Else hidden beside the
// destination, locked, and removed by the ending signals' handler; what a SIGKILL left of
// such files in the folder goes first (only this way leaves any, and a listing of the
// folder would cost every run a twentieth of a millisecond).
bool PosixPlatform::MakeNewFile(OutputFile& file, int slot, int earlier) {
  const Destination& d = file.destination;
  if (!MakeUnnamedFile(file)) {
    RemoveLeftNewFiles(d);
    std::string name;
    const int fd = MakeHiddenFile(d, name);
    if (fd < 0) return false;
    CatchEndingSignals();
    file.fd = fd;
    file.unfinished = std::move(name);
    signal_state.unfinished_folder[slot] = d.folder.get();
    signal_state.unfinished[slot] = file.unfinished.c_str();
  }
  if (d.exists && !CopyRights(earlier, file.fd, d.st)) {
    Discard(file, slot);
    return false;
  }
  file.sink = std::make_unique<FdSink>(file.fd);
  file.sink->Preallocate();
  if (d.exists && keep_unchanged_ && &file == &report_) {
    const int before = openat(d.folder.get(), d.base.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (before >= 0 && fstat(before, &st) == 0 && SameFile(st, d.st)) {
      file.sink->CompareWith(before);
    } else if (before >= 0) {
      ::close(before);
    }
  }
  return true;
}

// Made as open(O_CREAT, 0666) makes a file in the folder; locked, as a named one is, so
// that the hidden name it takes on its way to an earlier file's place is never taken for a
// left one.
bool PosixPlatform::MakeUnnamedFile(OutputFile& file) {
#ifdef O_TMPFILE
  const int fd = openat(file.destination.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  const int fd = -1;  // a system without unnamed files: the named way
#endif
  if (fd < 0) return false;
  // It gets its name through /proc at the end; without /proc, the named way.
  if (::access(ProcFdPath(fd).text.data(), F_OK) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  file.fd = fd;
  file.unnamed = true;
  return true;
}

bool PosixPlatform::StartOutputs() {
  for (OutputFile* file : {&report_, &rejects_}) {
    if (file->truncate && ftruncate(file->fd, 0) != 0) {
      file->error.system = errno;
      return false;
    }
    file->truncate = false;
  }
  LetEarlierReportGo();
  return true;
}

// A new report that replaces an earlier one would take as many new pages of the cache as
// the earlier one still holds, which the system frees only at the rename: zeroing them
// while the earlier pages are still there stalls the run now and then. The earlier file's
// pages are written out where dirty and let go first; its bytes stay on the disk, whole,
// until the new file takes its name. Not where the new report is compared with it.
void PosixPlatform::LetEarlierReportGo() {
  const Destination& d = report_.destination;
  const bool replaces =
      d.exists && S_ISREG(d.st.st_mode) && (report_.unnamed || !report_.unfinished.empty());
  if (!replaces || keep_unchanged_) return;
  const UniqueFd earlier(openat(d.folder.get(), d.base.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (earlier.get() < 0 || fstat(earlier.get(), &st) != 0 || !SameFile(st, d.st)) return;
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(earlier.get(), 0, 0,
                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#endif
  posix_fadvise(earlier.get(), 0, 0, POSIX_FADV_DONTNEED);
}

bool PosixPlatform::ReportReaderGone() { return report_.sink && report_.sink->error() == EPIPE; }

// Closed whole, a new file takes the destination's place; else it is removed. An unnamed
// one is named before it is closed, as the name comes from its descriptor.
bool PosixPlatform::Close(OutputFile& file, int slot) {
  errno = 0;
  const bool closed = CloseFile(file, slot);
  if (!closed && file.error.system == 0) file.error.system = errno != 0 ? errno : EIO;
  return closed;
}

namespace {
// A new file that replaces an earlier one is sent on its way to the disk as it takes the
// name, as file systems do themselves at such a rename for a file written without
// reserved space (which the long reports' reserved space would slip past): a power cut
// soon after then leaves the earlier file or the new one, not both lost.
void StartWriteOut([[maybe_unused]] int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}
}  // namespace

bool PosixPlatform::CloseFile(OutputFile& file, int slot) {
  const int fd = file.fd;
  const bool trimmed = !file.sink || (file.sink->EndComparing() && file.sink->Trim());
  const bool replaces = file.destination.exists && (file.unnamed || !file.unfinished.empty());
  // Kept unchanged, an earlier file stays, its time too; the new one was never written.
  if (replaces && file.sink && file.sink->SameAsEarlier()) {
    existing_.reset();
    if (existing_fd_ >= 0) ::close(std::exchange(existing_fd_, -1));
    Discard(file, slot);
    return true;
  }
  // The list check's descriptor on an earlier file goes first, so that the file is let go
  // as its name is taken, before the new one's write-out begins: with no writes under way
  // its blocks are given back faster.
  existing_.reset();
  if (existing_fd_ >= 0) ::close(std::exchange(existing_fd_, -1));
  if (file.unnamed) {
    const bool placed = trimmed && PutInPlace(fd, file.destination);
    if (placed && replaces) StartWriteOut(fd);
    file.fd = -1;
    file.unnamed = false;
    return ::close(fd) == 0 && placed;
  }
  if (trimmed && replaces) StartWriteOut(fd);
  file.fd = -1;
  bool closed = fd >= 0 && ::close(fd) == 0 && trimmed;
  if (!file.unfinished.empty()) {
    const int folder = file.destination.folder.get();
    closed = closed &&
             renameat(folder, file.unfinished.c_str(), folder, file.destination.base.c_str()) == 0;
    if (!closed) unlinkat(folder, file.unfinished.c_str(), 0);
    signal_state.unfinished[slot] = nullptr;
    file.unfinished.clear();
  }
  return closed;
}

void PosixPlatform::Discard(OutputFile& file, int slot) {
  if (!file.unfinished.empty()) {
    unlinkat(file.destination.folder.get(), file.unfinished.c_str(), 0);
    signal_state.unfinished[slot] = nullptr;
    file.unfinished.clear();
  }
  if (file.fd > STDERR_FILENO) ::close(file.fd);  // an unnamed file goes with it
  file.fd = -1;
  file.unnamed = false;
}

void PosixPlatform::DiscardOutputs() {
  Discard(report_, kReportSlot);
  Discard(rejects_, kRejectsSlot);
}

std::optional<int64_t> PosixPlatform::CalendarStamp() { return StampFromEnvironment(); }
bool PosixPlatform::StampFixed() { return std::getenv("SOURCE_DATE_EPOCH") != nullptr; }

std::unique_ptr<OutputFolder> PosixPlatform::OpenFolder(const char* name) {
  return OpenOutputFolder(name, report_.error);
}

std::optional<int64_t> PosixPlatform::InputModified(const char* name) {
  struct stat st {};
  if (name == StandardStream || ::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return static_cast<int64_t>(st.st_mtime);
}
std::optional<TargetMonth> PosixPlatform::MonthNow() { return MonthNowFromEnvironment(); }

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
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (cpus == 0) cpus = static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  const unsigned quota = QuotaCpus(cpu_max);
  return std::max(1u, quota > 0 ? std::min(cpus, quota) : cpus);
}

unsigned PosixPlatform::UsableProcessors() { return UsableCpus("/sys/fs/cgroup/cpu.max"); }
