// The Windows console platform: CRT file descriptors for the files and the console (the
// input read in binary mode, as the reader applies the text-mode rules itself; the report
// in text mode, so with CR LF line ends; the rejects file in binary mode, as it writes its
// CR LF itself), keys from _getch, and the console's code page set for the run.
#pragma once

#include <fcntl.h>

#include <memory>
#include <string>

#include "fd_io.h"
#include "platform.h"

/// Keys from the console through _getch: an extended key gives two codes, 0 or 0xE0 and
/// then its scan code. When standard input is not a console, its bytes are the keys.
class ConsoleKeys final : public KeySource {
 public:
  int ReadKey() override;
  void NotFromStandardInput() { standard_input_ = false; }

 private:
  bool standard_input_ = true;  // when it is no console
};

/// An output file: the report or the rejects file.
struct OutputFile {
  int fd = -1;
  std::unique_ptr<FdSink> sink;
  bool truncate = false;  // an earlier file's bytes: emptied once every output is checked
  FileError error;        // why it could not be opened or emptied
};

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform();
  ~WindowsPlatform() override;

  ByteSink& Console() override { return console_; }
  bool ConsoleIsTerminal() override;
  // The console code page that the program sets shows the texts as they are.
  bool ConsoleIsUtf8Terminal() override { return false; }
  void MoveConsoleToErrors() override { console_.set_fd(2); }
  bool ConsoleLost() override;
  ByteSink& Errors() override { return errors_; }
  KeySource& Keys() override { return keys_; }
  ByteSource* OpenInput(const char* name) override;
  ByteSource* OpenStandardInput() override;
  ByteSource* OpenExisting(const char* name) override;
  ByteSink* OpenReport(const char* name) override;
  ByteSink* OpenStandardOutputReport() override;
  bool CloseReport() override { return Close(report_); }
  ByteSink* OpenRejects(const char* name) override;
  bool CloseRejects() override { return Close(rejects_); }
  bool StartOutputs() override;
  FileError ErrorOf(FileRole role) override;
  bool ReportIsTerminal() override { return report_.fd >= 0 && _isatty(report_.fd) != 0; }
  std::optional<int64_t> CalendarStamp() override;
  std::optional<TargetMonth> MonthNow() override;
  unsigned UsableProcessors() override;
  void UseConsoleCodePage(unsigned code_page) override;
  void WriteReportAsBytes() override { report_mode_ = _O_BINARY; }

 private:
  ByteSink* Replace(OutputFile& file, const char* name, int mode);
  static bool Close(OutputFile& file);

  FdSink console_{1};
  FdSink errors_{2};
  ConsoleKeys keys_;
  int input_fd_ = -1;
  int input_error_ = 0;  // why the input could not be opened
  std::string input_name_;
  std::unique_ptr<FdSource> input_;
  int existing_fd_ = -1;
  std::unique_ptr<FdSource> existing_;
  int report_mode_ = _O_TEXT;
  OutputFile report_;
  OutputFile rejects_;
};
