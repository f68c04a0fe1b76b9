// The feed goes to tarvik-xlsx through a pipe; the workbook comes back through another,
// read only once the feed has ended, when the writer starts to write it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fd_io.h"
#include "helper_posix.h"
#include "workbook_writer.h"

namespace {

// Owns the writer's process and this side's two pipe ends. Finish, called once after the last
// Write, gives all three up; without it the destructor does.
class PipedWorkbookWriter final : public WorkbookWriter {
 public:
  PipedWorkbookWriter(pid_t pid, int feed, int workbook)
      : pid_(pid), feed_(feed), workbook_(workbook) {}
  ~PipedWorkbookWriter() override {
    if (pid_ < 0) return;
    // The run failed before its end: the writer has nothing to make.
    CloseFeed();
    close(workbook_);
    kill(pid_, SIGTERM);
    // Reaps the killed process, so that no zombie stays.
    WaitForHelper(pid_);
  }

  bool Write(std::string_view bytes) override { return feed_.Write(bytes); }
  bool WriteGathered(std::span<const std::string_view> pieces) override {
    return feed_.WriteGathered(pieces);
  }

  WorkbookWritten Finish(ByteSink& report) override {
    // The writer waits for the feed's end: reading before this close would leave both sides
    // waiting.
    CloseFeed();
    FdSource workbook(workbook_);
    bool copied = true;
    char buffer[1 << 16];
    for (std::ptrdiff_t got; (got = workbook.Read(buffer)) > 0;) {
      // After a failed write the pipe is still drained: closing it early could fail the writer
      // too, and turn kReportFailed into kWriterFailed.
      if (copied && !report.Write({buffer, static_cast<std::size_t>(got)})) copied = false;
    }
    close(workbook_);
    const int status = WaitForHelper(pid_);
    // Tells the destructor that nothing is left to close or kill; the pid may be reused by now.
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return WorkbookWritten::kWriterFailed;
    return copied ? WorkbookWritten::kWritten : WorkbookWritten::kReportFailed;
  }

 private:
  void CloseFeed() {
    if (feed_.fd() >= 0) close(feed_.fd());
    feed_.set_fd(-1);
  }

  pid_t pid_;
  FdSink feed_;
  int workbook_;
};

}  // namespace

bool WorkbookWriterInBuild() { return !HelperPath("tarvik-xlsx").empty(); }

std::unique_ptr<WorkbookWriter> StartWorkbookWriter(std::string_view program) {
  const std::string helper = HelperPath("tarvik-xlsx");
  int feed[2], workbook[2];
  // With O_CLOEXEC the helper does not inherit the feed's write end, which would keep its input
  // from ending.
  if (helper.empty() || pipe2(feed, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(workbook, O_CLOEXEC) != 0) {
    close(feed[0]);
    close(feed[1]);
    return nullptr;
  }
  const std::string name(program);
  char* args[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(name.c_str()), nullptr};
  const pid_t pid = SpawnHelper(helper, args, feed[0], workbook[1]);
  close(feed[0]);
  // While a write end stayed open here, Finish would never read the workbook's end.
  close(workbook[1]);
  if (pid < 0) {
    close(feed[1]);
    close(workbook[0]);
    return nullptr;
  }
  return std::make_unique<PipedWorkbookWriter>(pid, feed[1], workbook[0]);
}

std::string_view WorkbookWriterLibrary() { return "libxlsxwriter " TARVIK_XLSXWRITER_VERSION; }
