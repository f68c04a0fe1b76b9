// The Windows console platform: CRT file descriptors for the files and the console (the
// input read in binary mode, as the reader applies the text-mode rules itself; the report
// in text mode, so with CR LF line ends), keys from _getch, and the console's code page
// set for the run.
#pragma once

#include <memory>
#include <string>

#include "fd_io.h"
#include "platform.h"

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
  FdSink console_{1};
  ConsoleKeys keys_;
  int input_fd_ = -1;
  std::string input_name_;
  std::unique_ptr<FdSource> input_;
  int report_fd_ = -1;
  std::unique_ptr<FdSink> report_;
};
