// A platform in memory: the input is a string, the report and console are strings, the
// keys come from a string. Reads and writes can be made to fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform.h"

class MemorySource final : public ByteSource {
 public:
  std::string data;
  std::size_t chunk = 1 << 20;              // most bytes handed out per read
  std::size_t fail_at = std::string::npos;  // a read at this offset fails
  std::size_t offset = 0;

  std::ptrdiff_t Read(std::span<char> buffer) override {
    if (offset >= fail_at) return -1;
    const std::size_t n = std::min({buffer.size(), data.size() - offset, chunk, fail_at - offset});
    std::memcpy(buffer.data(), data.data() + offset, n);
    offset += n;
    return static_cast<std::ptrdiff_t>(n);
  }
};

class MemorySink final : public ByteSink {
 public:
  std::string bytes;
  bool full = false;  // every write fails, as on a full disk
  int writes = 0;

  std::vector<std::size_t> gathered_ends;  // the size after each gathered write

  bool Write(std::string_view b) override {
    ++writes;
    if (full) return false;
    bytes.append(b);
    return true;
  }
  bool WriteGathered(std::span<const std::string_view> pieces) override {
    const bool written = ByteSink::WriteGathered(pieces);
    gathered_ends.push_back(bytes.size());
    return written;
  }
};

// A workbook writer that writes its feed as it is into the report: the run's side of a
// workbook, seen as the text it is.
class FeedAsWorkbook final : public WorkbookWriter {
 public:
  explicit FeedAsWorkbook(bool fails) : fails_(fails) {}
  bool Write(std::string_view bytes) override {
    feed_.append(bytes);
    return true;
  }
  WorkbookWritten Finish(ByteSink& report) override {
    if (fails_) return WorkbookWritten::kWriterFailed;
    return report.Write(feed_) ? WorkbookWritten::kWritten : WorkbookWritten::kReportFailed;
  }

 private:
  bool fails_;
  std::string feed_;
};

class MemoryKeys final : public KeySource {
 public:
  std::string keys;
  std::size_t next = 0;
  int waits = 0;
  bool in_wait = false;

  std::string prompts;  // shown by the keyboard itself
  void BeginWait(std::string_view prompt, bool show) override {
    if (show) prompts += prompt;
    ++waits;
    in_wait = true;
  }
  int ReadKey() override {
    return next < keys.size() ? static_cast<unsigned char>(keys[next++]) : -1;
  }
  void EndWait() override { in_wait = false; }
};

/// --each-person's folder in memory: its files, and how often each was written.
struct MemoryFiles {
  std::map<std::string, std::string> files;
  std::map<std::string, int> writes;
  std::string failing;        // a file whose writes fail, as on a full disk
  std::string out_of_memory;  // and one whose writes run out of memory
};

class MemoryFolder final : public OutputFolder {
 public:
  explicit MemoryFolder(MemoryFiles& files) : files_(files) {}
  int Read(std::string_view name, std::string& bytes) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = files_.files.find(std::string(name));
    if (found == files_.files.end()) return ENOENT;
    bytes = found->second;
    return 0;
  }
  int Write(std::string_view name, std::string_view bytes) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (name == files_.failing) return ENOSPC;
    if (name == files_.out_of_memory) throw std::bad_alloc();
    files_.files[std::string(name)] = bytes;
    ++files_.writes[std::string(name)];
    return 0;
  }
  int Create(std::string_view name, std::string_view bytes) override { return Write(name, bytes); }
  int Remove(std::string_view name) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    files_.files.erase(std::string(name));
    return 0;
  }
  int List(std::vector<std::string>& names) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, bytes] : files_.files) names.push_back(name);
    return 0;
  }

 private:
  MemoryFiles& files_;
  std::mutex mutex_;
};

class MemoryPlatform final : public Platform {
 public:
  MemorySource input;
  MemorySink report;
  MemorySink console;
  MemoryKeys keys;
  bool input_opens = true;
  bool report_opens = true;
  bool close_fails = false;
  bool terminal = false;
  unsigned threads = 0;
  std::string opened_input, opened_report;
  int report_closes = 0;

  MemorySink errors;
  MemorySink rejects;
  bool utf8_terminal = false;
  bool stdout_terminal = false;  // standard output is a terminal
  bool no_color = false;         // NO_COLOR is set
  bool console_on_errors = false;
  bool console_lost = false;
  std::string existing;  // the bytes of an existing file named as an output
  bool has_existing = false;
  MemorySource existing_source;
  std::string opened_rejects;

  ByteSink& Console() override { return console_on_errors ? errors : console; }
  bool ConsoleIsTerminal() override { return terminal; }
  bool report_terminal = false;
  bool ReportIsTerminal() override { return report_terminal; }
  bool ConsoleIsUtf8Terminal() override { return utf8_terminal; }
  bool StandardOutputIsTerminal() override { return stdout_terminal; }
  bool stdout_utf8_terminal = false;  // and shows UTF-8
  bool StandardOutputIsUtf8Terminal() override { return stdout_utf8_terminal; }
  bool NoColor() override { return no_color; }
  void MoveConsoleToErrors() override { console_on_errors = true; }
  bool ConsoleLost() override { return console_lost; }
  ByteSink& Errors() override { return errors; }
  KeySource& Keys() override { return keys; }
  ByteSource* OpenInput(const char* name) override {
    opened_input = name;
    return input_opens ? &input : nullptr;
  }
  ByteSource* OpenStandardInput() override {
    opened_input = "(standard input)";
    return input_opens ? &input : nullptr;
  }
  ByteSource* OpenExisting(const char*) override {
    if (!has_existing) return nullptr;
    existing_source.data = existing;
    existing_source.offset = 0;
    return &existing_source;
  }
  std::size_t ReadExistingTail(std::span<char> tail) override {
    if (!has_existing) return 0;
    const std::size_t n = std::min(tail.size(), existing.size());
    std::memcpy(tail.data(), existing.data() + existing.size() - n, n);
    return n;
  }
  ByteSink* OpenReport(const char* name) override {
    opened_report = name;
    return report_opens ? &report : nullptr;
  }
  ByteSink* OpenStandardOutputReport() override {
    opened_report = "(standard output)";
    return &report;
  }
  ByteSink* OpenRejects(const char* name) override {
    opened_rejects = name;
    return &rejects;
  }
  bool CloseRejects() override { return true; }
  bool has_workbook_writer = true;
  bool workbook_writer_fails = false;
  bool HasWorkbookWriter() override { return has_workbook_writer; }
  std::unique_ptr<WorkbookWriter> StartWorkbookWriter(std::string_view) override {
    return std::make_unique<FeedAsWorkbook>(workbook_writer_fails);
  }
  std::optional<int64_t> stamp = 1766404800;  // 2025-12-22 12:00:00 UTC
  std::optional<int64_t> CalendarStamp() override { return stamp; }
  std::optional<TargetMonth> month_now = TargetMonth{2025, 12};
  std::optional<TargetMonth> MonthNow() override { return month_now; }
  unsigned UsableProcessors() override { return 1; }
  std::optional<unsigned> FixedWorkers() override { return threads; }
  MemoryFiles folder;
  std::string opened_folder;
  std::unique_ptr<OutputFolder> OpenFolder(const char* name) override {
    opened_folder = name;
    return std::make_unique<MemoryFolder>(folder);
  }
  bool CloseReport() override {
    ++report_closes;
    return !close_fails;
  }
};
