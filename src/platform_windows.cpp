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
#include <filesystem>
#include <system_error>

#include "pipeline.h"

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
  return _read(fd_, buffer.data(), size);
}

bool FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto size = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), kChunk));
    const int put = _write(fd_, bytes.data(), size);
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Text mode turns each piece's line ends into CR LF itself: the pieces go one by one.
bool FdSink::WriteGathered(std::span<const std::string_view> pieces) {
  return ByteSink::WriteGathered(pieces);
}

int ConsoleKeys::ReadKey() {
  if (_isatty(0)) return _getch();
  unsigned char key = 0;
  return _read(0, &key, 1) == 1 ? key : -1;
}

WindowsPlatform::WindowsPlatform() = default;

WindowsPlatform::~WindowsPlatform() {
  if (input_fd_ >= 0) _close(input_fd_);
  if (report_fd_ >= 0) _close(report_fd_);
  if (saved_code_page != 0) SetConsoleOutputCP(saved_code_page);
}

bool WindowsPlatform::ConsoleIsTerminal() { return _isatty(1) != 0; }

void WindowsPlatform::UseConsoleCodePage(unsigned code_page) {
  if (!_isatty(1)) return;
  saved_code_page = GetConsoleOutputCP();
  SetConsoleCtrlHandler(RestoreCodePage, TRUE);
  SetConsoleOutputCP(code_page);
}

ByteSource* WindowsPlatform::OpenInput(const char* name) {
  const int fd = _open(name, _O_RDONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0) {
    _close(fd);
    return nullptr;
  }
  input_fd_ = fd;
  input_name_ = name;
  input_ = std::make_unique<FdSource>(fd);
  return input_.get();
}

// Opened without truncation first, so that a report that is the input itself is refused
// before a byte of the input is lost. Device names (NUL, CON, PRN, LPT1) are files too.
ByteSink* WindowsPlatform::OpenReport(const char* name) {
  if (*name == '\0') return nullptr;
  std::error_code error;
  if (std::filesystem::equivalent(input_name_, name, error) && !error) return nullptr;
  const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  struct _stat64 st {};
  const bool regular = _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFREG) != 0;
  if (regular && _chsize_s(fd, 0) != 0) {
    _close(fd);
    return nullptr;
  }
  report_fd_ = fd;
  report_ = std::make_unique<FdSink>(fd);
  return report_.get();
}

bool WindowsPlatform::CloseReport() {
  const int fd = report_fd_;
  report_fd_ = -1;
  return fd >= 0 && _close(fd) == 0;
}

unsigned WindowsPlatform::WorkerThreads() { return ReportPipeline::DefaultThreads(); }
