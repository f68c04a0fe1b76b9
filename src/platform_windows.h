// The Windows console platform: CRT file descriptors for the files and the console, the
// report in text mode (CR LF line ends), keys from _getch, and the console's code page
// set for the run.
#pragma once

#include <memory>
#include <string>

#include "platform.h"

/// Bytes read from a CRT file descriptor opened in binary mode: the reader applies the
/// text-mode rules (CR dropped, Ctrl-Z ends the data) itself.
class CrtSource final : public ByteSource {
 public:
  explicit CrtSource(int fd) : fd_(fd) {}
  std::ptrdiff_t Read(std::span<char> buffer) override;

 private:
  int fd_;
};

/// Bytes written to a CRT file descriptor; in text mode every newline becomes CR LF.
class CrtSink final : public ByteSink {
 public:
  explicit CrtSink(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override;

 private:
  int fd_;
};

/// Keys from the console through _getch: an extended key gives two codes, 0 or 0xE0 and
/// then its scan code. When standard input is not a console, its bytes are the keys.
class ConsoleKeys final : public KeySource {
 public:
  int ReadKey() override;
};

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform();
  ~WindowsPlatform() override;

  ByteSink& Console() override { return console_; }
  bool ConsoleIsTerminal() override;
  KeySource& Keys() override { return keys_; }
  ByteSource* OpenInput(const char* name) override;
  ByteSink* OpenReport(const char* name) override;
  bool CloseReport() override;
  unsigned WorkerThreads() override;
  void UseConsoleCodePage(unsigned code_page) override;

 private:
  CrtSink console_{1};
  ConsoleKeys keys_;
  int input_fd_ = -1;
  std::string input_name_;
  std::unique_ptr<CrtSource> input_;
  int report_fd_ = -1;
  std::unique_ptr<CrtSink> report_;
};
