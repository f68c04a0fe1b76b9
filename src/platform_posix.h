// The POSIX platform: file descriptors for the files and the console, and the terminal
// (or standard input, when there is no terminal) for the keys.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "fd_io.h"
#include "platform.h"
#include "replace_posix.h"

/// Keys from the controlling terminal, put in non-canonical mode without echo for each
/// wait and restored after it: also when a signal ends the program during a wait, and
/// while Ctrl-Z has it stopped. With no terminal, the bytes of standard input are the
/// keys, unless standard input is the input.
class TerminalKeys final : public KeySource {
 public:
  ~TerminalKeys() override;
  void BeginWait(std::string_view prompt, bool show) override;
  int ReadKey() override;
  void EndWait() override;

  void NotFromStandardInput() { standard_input_ = false; }

 private:
  int fd_ = -1;
  bool own_fd_ = false;
  bool standard_input_ = true;
};

/// An output file: the report or the rejects file. A regular file is written as a new
/// file in the same folder, which takes the place of `destination` when it is closed
/// whole: a file without a name where the file system makes one (`unnamed`), so that
/// whatever ends the run leaves nothing behind, else one under a hidden name of its own
/// (`unfinished`, in the destination's folder); anything else is written in place, and
/// so is a file that the run may write but not replace, or whose rights the new file
/// could not take.
struct OutputFile {
  int fd = -1;
  std::unique_ptr<FdSink> sink;
  Destination destination;
  bool unnamed = false;    // the new file has no name until it is closed whole
  std::string unfinished;  // the named new file's name until it is in place or removed
  bool truncate = false;   // in place, with an earlier file's bytes: emptied at the start
  FileError error;         // why it could not be opened, emptied or put in place
};

/// The processors this process may run on: those of its affinity mask, fewer when the
/// cgroup's CPU quota (`cpu_max`, as /sys/fs/cgroup/cpu.max: "200000 100000" or "max
/// 100000") allows less time than they have. At least 1.
unsigned UsableCpus(const char* cpu_max);

class PosixPlatform final : public Platform {
 public:
  /// `workers`: the worker threads of long runs; by default as the usable processors allow.
  explicit PosixPlatform(std::optional<unsigned> workers = std::nullopt);
  ~PosixPlatform() override;

  ByteSink& Console() override { return console_; }
  bool ConsoleIsTerminal() override;
  bool ConsoleIsUtf8Terminal() override;
  bool StandardOutputIsTerminal() override;
  bool StandardOutputIsUtf8Terminal() override;
  bool NoColor() override;
  void MoveConsoleToErrors() override { console_.set_fd(2); }
  bool ConsoleLost() override;
  ByteSink& Errors() override { return errors_; }
  bool ErrorsAreTerminal() override { return isatty(STDERR_FILENO) == 1; }
  KeySource& Keys() override { return keys_; }
  ByteSource* OpenInput(const char* name) override;
  ByteSource* OpenStandardInput() override;
  ByteSource* OpenExisting(const char* name) override;
  std::size_t ReadExistingTail(std::span<char> tail) override;
  bool HasWorkbookWriter() override;
  std::unique_ptr<WorkbookWriter> StartWorkbookWriter(std::string_view program) override;
  std::unique_ptr<OutputFolder> OpenFolder(const char* name) override;
  void KeepUnchangedReport() override { keep_unchanged_ = true; }
  std::optional<int64_t> InputModified(const char* name) override;
  ByteSink* OpenReport(const char* name) override;
  ByteSink* OpenStandardOutputReport() override;
  bool CloseReport() override { return Close(report_, kReportSlot); }
  ByteSink* OpenRejects(const char* name) override;
  bool CloseRejects() override { return Close(rejects_, kRejectsSlot); }
  bool StartOutputs() override;
  void DiscardOutputs() override;
  bool ConsoleIsInput() override { return IsInput(console_.fd()); }
  bool StandardOutputIsInput() override { return IsInput(STDOUT_FILENO); }
  bool ReportReaderGone() override;
  FileError ErrorOf(FileRole role) override;
  bool ReportIsTerminal() override { return report_.fd >= 0 && isatty(report_.fd) == 1; }
  std::optional<int64_t> CalendarStamp() override;
  bool StampFixed() override;
  std::optional<TargetMonth> MonthNow() override;
  unsigned UsableProcessors() override;
  std::optional<unsigned> FixedWorkers() override { return workers_; }

 private:
  // The outputs' places among the files a signal handler removes.
  static constexpr int kReportSlot = 0;
  static constexpr int kRejectsSlot = 1;

  ByteSink* Open(OutputFile& file, int slot, const char* name);
  /// Writes the output in place on `fd`, which it then owns.
  ByteSink* WriteInPlace(OutputFile& file, int fd, bool truncate);
  /// A new file for the destination; `earlier`, the earlier file open for writing, or -1.
  bool MakeNewFile(OutputFile& file, int slot, int earlier);
  bool MakeUnnamedFile(OutputFile& file);
  bool Close(OutputFile& file, int slot);
  bool CloseFile(OutputFile& file, int slot);
  void Discard(OutputFile& file, int slot);
  void LetEarlierReportGo();
  bool IsInputFile(const struct stat& st) const;
  /// True when the descriptor is the input file itself (a regular file).
  bool IsInput(int fd) const;

  bool closed_at_start_[3] = {};  // the standard streams that were closed
  FdSink console_{1};
  FdSink errors_{2};
  TerminalKeys keys_;
  int input_fd_ = -1;
  int input_error_ = 0;  // why the input could not be opened
  struct stat input_stat_ {};
  std::unique_ptr<FdSource> input_;
  int existing_fd_ = -1;
  std::unique_ptr<FdSource> existing_;
  OutputFile report_;
  OutputFile rejects_;
  bool keep_unchanged_ = false;  // an unchanged report leaves the earlier file in place
  std::optional<unsigned> workers_;
};
