// What a run needs from the system: the input's bytes, the report, the rejects file and
// the console as byte sinks, and the console's keys. Abstract so that a run can be driven
// in memory; the operating system's versions are in platform_posix.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "date.h"

/// A source of raw bytes: the input file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to buffer.size() bytes; 0 at the end of the data, -1 on a read error.
  virtual std::ptrdiff_t Read(std::span<char> buffer) = 0;
  /// Starts the data again from its first byte; false where it cannot (a pipe).
  virtual bool Rewind() { return false; }
  /// The bytes there are to read, where that is known ahead (a file).
  virtual std::optional<uint64_t> Size() { return std::nullopt; }
};

/// A destination of bytes: the report file or the console.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all the bytes; false when they could not all be written.
  virtual bool Write(std::string_view bytes) = 0;
  /// Writes the pieces one after another, in as few system calls as the sink can.
  virtual bool WriteGathered(std::span<const std::string_view> pieces) {
    for (std::string_view piece : pieces) {
      if (!Write(piece)) return false;
    }
    return true;
  }
};

enum class WorkbookWritten {
  kWritten,
  kReportFailed,  // a write into the report failed
  kWriterFailed,  // the writer failed; it said why on standard error
};

/// What makes --format=xlsx's workbook: it takes the blocks' feed as the report would
/// take its bytes, and at the end writes the workbook into the report.
class WorkbookWriter : public ByteSink {
 public:
  /// Ends the feed, waits for the workbook and copies it into `report`.
  virtual WorkbookWritten Finish(ByteSink& report) = 0;
};

/// The console's keyboard: one key code per call, without echo or line buffering.
class KeySource {
 public:
  virtual ~KeySource() = default;
  /// Readies the keyboard for a wait (no echo, no line buffering). `prompt` is what the
  /// console asked: the keyboard's terminal shows it again after a stop (Ctrl-Z and fg),
  /// and at once with `show`, when the console goes elsewhere.
  virtual void BeginWait(std::string_view /*prompt*/, bool /*show*/) {}
  /// The next key code (0..255), or -1 when no key can come any more.
  virtual int ReadKey() = 0;
  /// Gives the keyboard back as it was before the wait.
  virtual void EndWait() {}
};

/// The folder that --each-person writes a file a person into, beside the run's report.
/// The names it is given are plain file names: no '/', no leading '.'. Each call returns
/// 0, or the system's error number; calls for different names may run at once.
class OutputFolder {
 public:
  virtual ~OutputFolder() = default;
  /// Reads the regular file of that name, a link not followed; ENOENT where there is none.
  virtual int Read(std::string_view name, std::string& bytes) = 0;
  /// Puts a file of these bytes in that name's place, whole or not at all: a new file
  /// that takes an earlier one's rights and replaces it only once written.
  virtual int Write(std::string_view name, std::string_view bytes) = 0;
  /// Write, for a name that List found no file of: not looked up first.
  virtual int Create(std::string_view name, std::string_view bytes) = 0;
  /// Removes the file of that name; 0 also where there was none.
  virtual int Remove(std::string_view name) = 0;
  /// The names of everything in the folder, "." and ".." aside.
  virtual int List(std::vector<std::string>& names) = 0;
};

/// The files of a run, as the platform says why one failed.
enum class FileRole { kInput, kReport, kRejects };

/// Why a file could not be opened, read, written or put in place.
struct FileError {
  // kSharedLink: a link that another user made in a shared folder (as /tmp), not followed
  enum class Refusal { kNone, kIsInput, kIsReport, kSharedLink };
  int system = 0;                    // the system's error number, where it gave one
  Refusal refusal = Refusal::kNone;  // or the platform's own refusal

  bool failed() const { return system != 0 || refusal != Refusal::kNone; }
};

/// The files of a run: the input, the report and the rejects file, and what keeps them
/// apart from each other and from the console.
class Files {
 public:
  virtual ~Files() = default;

  /// Opens the input for reading; nullptr when it cannot be opened or is a directory.
  virtual ByteSource* OpenInput(const char* name) = 0;
  /// Standard input as the input; the keys then never come from it.
  virtual ByteSource* OpenStandardInput() = 0;
  /// Opens an existing regular file that an output is about to replace, so that it can be
  /// looked at first; nullptr for anything else (none, a device, a pipe, a folder).
  virtual ByteSource* OpenExisting(const char* name) = 0;
  /// True where the build has the workbook writer.
  virtual bool HasWorkbookWriter() { return false; }
  /// Starts the workbook writer, whose messages begin with `program`; nullptr where it
  /// could not start.
  virtual std::unique_ptr<WorkbookWriter> StartWorkbookWriter(std::string_view /*program*/) {
    return nullptr;
  }
  /// The last bytes of the file OpenExisting opened, as many as fit `tail` or the file
  /// holds; their count (0 where they cannot be read).
  virtual std::size_t ReadExistingTail(std::span<char> /*tail*/) { return 0; }
  /// Opens the folder of --each-person, made where there is none, for as long as it
  /// lives; a run that writes into the same folder meanwhile waits for it. nullptr when
  /// it cannot be opened (ErrorOf(kReport) says why).
  virtual std::unique_ptr<OutputFolder> OpenFolder(const char* /*name*/) { return nullptr; }
  /// From now on a report that holds the same bytes as the earlier file leaves that file
  /// as it was, its modification time too, when it is closed.
  virtual void KeepUnchangedReport() {}
  /// When the input file was last changed, in seconds since 1970 UTC; nothing for
  /// standard input or where it cannot be told.
  virtual std::optional<int64_t> InputModified(const char* /*name*/) { return std::nullopt; }
  /// Opens the report for writing; nullptr when it cannot be opened or is the input file
  /// itself (then the input is left untouched). Where the system can, a file is written
  /// as a new one that takes the old one's place only when it is closed whole; nothing of
  /// an earlier file is lost before StartOutputs.
  virtual ByteSink* OpenReport(const char* name) = 0;
  /// Standard output as the report.
  virtual ByteSink* OpenStandardOutputReport() = 0;
  /// Closes the report, which then replaces the earlier one; false when that fails.
  virtual bool CloseReport() = 0;
  /// Opens the rejects file (its bytes written as they are, CR LF included) under the
  /// same rules as the report; nullptr also when it is the report itself.
  virtual ByteSink* OpenRejects(const char* name) = 0;
  /// Closes the rejects file, which then replaces the earlier one; false when that fails.
  virtual bool CloseRejects() = 0;
  /// Every output is open and checked: an output written in place is emptied now. False
  /// when that fails.
  virtual bool StartOutputs() { return true; }
  /// The run has failed: the outputs are closed, those written as new files are removed,
  /// and the earlier files stay as they were.
  virtual void DiscardOutputs() {}
  /// True when the console goes into the input file itself, which would then grow as it
  /// is read.
  virtual bool ConsoleIsInput() { return false; }
  /// True when standard output is the input file itself.
  virtual bool StandardOutputIsInput() { return false; }
  /// Why the file's open, read, write or close failed, as far as the system said.
  virtual FileError ErrorOf(FileRole /*role*/) { return {}; }
  /// True when the report, once open, goes to a terminal (standard output).
  virtual bool ReportIsTerminal() { return false; }
  /// True when the report's reader has gone (a pipe closed by it, as with | head).
  virtual bool ReportReaderGone() { return false; }
  /// From now on the report is written byte for byte, its line ends included (the data
  /// formats), where the system would otherwise write it as text.
  virtual void WriteReportAsBytes() {}
};

/// The console (standard output, or standard error), standard error and the keyboard.
class ConsoleStreams {
 public:
  virtual ~ConsoleStreams() = default;

  /// Where the console texts go: standard output, or standard error once moved there.
  virtual ByteSink& Console() = 0;
  /// True when a person watches the console, who expects each line as it is written.
  virtual bool ConsoleIsTerminal() = 0;
  /// True when the console is a terminal that shows UTF-8 (its locale says so).
  virtual bool ConsoleIsUtf8Terminal() = 0;
  /// True when standard output is a terminal.
  virtual bool StandardOutputIsTerminal() { return false; }
  /// True when standard output is a terminal that shows UTF-8 (its locale says so).
  virtual bool StandardOutputIsUtf8Terminal() { return false; }
  /// True when the environment asks for no colours (NO_COLOR set and not empty).
  virtual bool NoColor() { return false; }
  /// Sends the console texts to standard error from now on: standard output is the report.
  virtual void MoveConsoleToErrors() = 0;
  /// True once a console write has failed for another reason than its reader having gone
  /// (a full disk, a closed stream).
  virtual bool ConsoleLost() = 0;
  /// Standard error, for the line that says the console was lost.
  virtual ByteSink& Errors() = 0;
  /// True when standard error is a terminal, which the names in its lines could steer.
  virtual bool ErrorsAreTerminal() { return false; }
  virtual KeySource& Keys() = 0;
  /// Shows the console in this code page for the rest of the run (866, 437, or 65001 for
  /// UTF-8), where the console has one.
  virtual void UseConsoleCodePage(unsigned /*code_page*/) {}
};

/// The machine: its clock and its processors.
class Machine {
 public:
  virtual ~Machine() = default;

  /// The calendar's time stamp, in seconds since 1970 UTC: SOURCE_DATE_EPOCH when it is
  /// set (reproducible files), else the time now.
  /// Nothing when SOURCE_DATE_EPOCH is set to a value that is not such a stamp.
  virtual std::optional<int64_t> CalendarStamp() = 0;
  /// True where SOURCE_DATE_EPOCH is set: the stamp is fixed, not the time now.
  virtual bool StampFixed() { return false; }
  /// The month now, for --month=now: of SOURCE_DATE_EPOCH in UTC where it is set (a run
  /// that can be repeated), else of the clock in local time. Nothing when
  /// SOURCE_DATE_EPOCH is set to a value that is not such a stamp.
  virtual std::optional<TargetMonth> MonthNow() = 0;
  /// The processors the run may use (at least 1).
  virtual unsigned UsableProcessors() = 0;
  /// The worker threads of long runs where the caller has fixed them (a benchmark, a
  /// test), which then start from the first batches on; else the run chooses from the
  /// processors.
  virtual std::optional<unsigned> FixedWorkers() { return std::nullopt; }
};

/// Everything a run needs from the system.
class Platform : public Files, public ConsoleStreams, public Machine {};
