// The Windows console platform: the files through CRT descriptors, the console's code
// page set for the run and restored after it (also on Ctrl-C), keys from _getch.
#include "platform_windows.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "environment.h"

namespace {

// The console's output code page before the run, for the handler that restores it when
// Ctrl-C or Ctrl-Break ends the program. A handler can reach nothing else.
UINT saved_code_page = 0;

BOOL WINAPI RestoreCodePage(DWORD) {
  if (saved_code_page != 0) SetConsoleOutputCP(saved_code_page);
  return FALSE;  // the default handler ends the program
}

constexpr unsigned kChunk = 1u << 30;  // the CRT reads and writes at most this at once

}  // namespace

std::ptrdiff_t FdSource::Read(std::span<char> buffer) {
  const auto size = static_cast<unsigned>(std::min<std::size_t>(buffer.size(), kChunk));
  const int got = _read(fd_, buffer.data(), size);
  if (got < 0) error_ = errno;
  return got;
}

// Only a file on a disk seeks: a pipe's or a console's position means nothing.
bool FdSource::Rewind() {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  if (start_ >= 0) return _lseeki64(fd_, start_, SEEK_SET) == start_;
  start_ = _lseeki64(fd_, 0, SEEK_CUR);
  return start_ >= 0;
}

std::optional<uint64_t> FdSource::Size() {
  struct _stat64 st {};
  if (_fstat64(fd_, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto size = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), kChunk));
    const int put = _write(fd_, bytes.data(), size);
    if (put < 0) return Failed(errno);
    if (put == 0) return Failed(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Text mode turns each piece's line ends into CR LF itself: the pieces go one by one.
// Nothing is reserved ahead here: a report is written as it comes.
void FdSink::ReserveAhead(std::size_t) {}
bool FdSink::Trim() { return true; }
FdSink::~FdSink() = default;  // no earlier report is compared with here

bool FdSink::WriteGathered(std::span<const std::string_view> pieces) {
  return ByteSink::WriteGathered(pieces);
}

int ConsoleKeys::ReadKey() {
  if (_isatty(0)) return _getch();
  unsigned char key = 0;
  return standard_input_ && _read(0, &key, 1) == 1 ? key : -1;
}

WindowsPlatform::WindowsPlatform() = default;

WindowsPlatform::~WindowsPlatform() {
  if (input_fd_ > 0) _close(input_fd_);
  if (existing_fd_ >= 0) _close(existing_fd_);
  Close(report_);
  Close(rejects_);
  if (saved_code_page != 0) SetConsoleOutputCP(saved_code_page);
}

bool WindowsPlatform::ConsoleIsTerminal() { return _isatty(console_.fd()) != 0; }

// A reader that has gone (a closed pipe) is not a loss: it asked for no more.
bool WindowsPlatform::ConsoleLost() { return console_.error() != 0 && console_.error() != EPIPE; }

void WindowsPlatform::UseConsoleCodePage(unsigned code_page) {
  if (!_isatty(console_.fd())) return;
  saved_code_page = GetConsoleOutputCP();
  SetConsoleCtrlHandler(RestoreCodePage, TRUE);
  SetConsoleOutputCP(code_page);
}

ByteSource* WindowsPlatform::OpenInput(const char* name) {
  const int fd = _open(name, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    input_error_ = errno;
    return nullptr;
  }
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0) {
    input_error_ = (st.st_mode & _S_IFDIR) != 0 ? EISDIR : errno;
    _close(fd);
    return nullptr;
  }
  input_fd_ = fd;
  input_name_ = name;
  input_ = std::make_unique<FdSource>(fd);
  return input_.get();
}

ByteSource* WindowsPlatform::OpenStandardInput() {
  _setmode(0, _O_BINARY);
  input_fd_ = 0;
  keys_.NotFromStandardInput();
  input_ = std::make_unique<FdSource>(0);
  return input_.get();
}

// Looked at by name first, so that a device (CON, PRN) is never opened for reading.
ByteSource* WindowsPlatform::OpenExisting(const char* name) {
  if (existing_fd_ >= 0) _close(existing_fd_);
  existing_fd_ = -1;
  struct _stat64 st {};
  if (_stat64(name, &st) != 0 || (st.st_mode & _S_IFREG) == 0) return nullptr;
  existing_fd_ = _open(name, _O_RDONLY | _O_BINARY);
  if (existing_fd_ >= 0 && (_fstat64(existing_fd_, &st) != 0 || (st.st_mode & _S_IFREG) == 0)) {
    _close(existing_fd_);
    existing_fd_ = -1;
  }
  if (existing_fd_ < 0) return nullptr;
  existing_ = std::make_unique<FdSource>(existing_fd_);
  return existing_.get();
}

ByteSink* WindowsPlatform::OpenReport(const char* name) {
  return Replace(report_, name, report_mode_);
}

ByteSink* WindowsPlatform::OpenStandardOutputReport() {
  _setmode(1, report_mode_);
  report_.fd = 1;
  report_.sink = std::make_unique<FdSink>(1);
  return report_.sink.get();
}

ByteSink* WindowsPlatform::OpenRejects(const char* name) {
  return Replace(rejects_, name, _O_BINARY);
}

// Opened without truncation, which waits until every output is checked (StartOutputs), so
// that an output that is the input itself, or a refused rejects file, costs no byte of an
// earlier file. Device names (NUL, CON, PRN, LPT1) are files too.
ByteSink* WindowsPlatform::Replace(OutputFile& file, const char* name, int mode) {
  if (*name == '\0') {
    file.error.system = ENOENT;
    return nullptr;
  }
  std::error_code error;
  if (!input_name_.empty() && std::filesystem::equivalent(input_name_, name, error) && !error) {
    file.error.refusal = FileError::Refusal::kIsInput;
    return nullptr;
  }
  const int fd = _open(name, _O_WRONLY | _O_CREAT | mode, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    file.error.system = errno;
    return nullptr;
  }
  struct _stat64 st {};
  file.truncate = _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFREG) != 0 && st.st_size > 0;
  file.fd = fd;
  file.sink = std::make_unique<FdSink>(fd);
  return file.sink.get();
}

bool WindowsPlatform::StartOutputs() {
  for (OutputFile* file : {&report_, &rejects_}) {
    if (file->truncate && _chsize_s(file->fd, 0) != 0) {
      file->error.system = errno;
      return false;
    }
    file->truncate = false;
  }
  return true;
}

FileError WindowsPlatform::ErrorOf(FileRole role) {
  if (role == FileRole::kInput) return FailureOf({input_error_}, input_ ? input_->error() : 0);
  const OutputFile& file = role == FileRole::kReport ? report_ : rejects_;
  return FailureOf(file.error, file.sink ? file.sink->error() : 0);
}

bool WindowsPlatform::Close(OutputFile& file) {
  const int fd = file.fd;
  file.fd = -1;
  return fd >= 0 && _close(fd) == 0;
}

std::optional<int64_t> WindowsPlatform::CalendarStamp() { return StampFromEnvironment(); }
std::optional<TargetMonth> WindowsPlatform::MonthNow() { return MonthNowFromEnvironment(); }

unsigned WindowsPlatform::UsableProcessors() {
  return std::max(1u, std::thread::hardware_concurrency());
}
