// The programs read a workbook through tarvik-sheet. The workbook goes to it as a file in
// memory on its standard input; the sheet comes back on a pipe.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fd_io.h"
#include "held_bytes.h"
#include "helper_posix.h"
#include "workbook.h"
#include "workbook_helper.h"

namespace {

// A file with `bytes` in it, read from its start; -1 where none can be made.
int FileHolding(std::string_view bytes) {
#ifdef MFD_CLOEXEC
  const int fd = memfd_create("workbook", MFD_CLOEXEC);
#else
  FILE* const file = tmpfile();
  const int fd = file ? dup(fileno(file)) : -1;
  if (file) fclose(file);
#endif
  if (fd < 0) return -1;
  FdSink file(fd);
  if (!file.Write(bytes) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

WorkbookProblem ProblemOf(int status, bool& unread_cells) {
  if (!WIFEXITED(status)) return WorkbookProblem::kUnreadable;  // it crashed: say so
  switch (WEXITSTATUS(status)) {
    case kSheetWritten:
      return WorkbookProblem::kNone;
    case kSheetUnreadCells:
      unread_cells = true;
      return WorkbookProblem::kNone;
    case kSheetNoSuchSheet:
      return WorkbookProblem::kNoSuchSheet;
    default:
      return WorkbookProblem::kUnreadable;
  }
}

}  // namespace

WorkbookProblem WorkbookAsCsv(std::string_view bytes, WorkbookKind kind, std::string_view sheet,
                              std::string& csv, bool& unread_cells) {
  const std::string helper = HelperPath("tarvik-sheet");
  if (helper.empty()) return WorkbookProblem::kNotInThisBuild;
  const int in = FileHolding(bytes);
  int out[2];
  if (in < 0 || pipe2(out, O_CLOEXEC) != 0) {
    if (in >= 0) close(in);
    return WorkbookProblem::kUnreadable;
  }
  const std::string sheet_name(sheet);
  const char* kind_name = kind == WorkbookKind::kOds ? "ods" : "xlsx";
  char* args[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(kind_name),
                  sheet.empty() ? nullptr : const_cast<char*>(sheet_name.c_str()), nullptr};
  const pid_t pid = SpawnHelper(helper, args, in, out[1]);
  close(in);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return WorkbookProblem::kNotInThisBuild;
  }
  // Everything the helper writes, until it ends (a failed read: its status tells).
  FdSource sheet_text(out[0]);
  ReadAllInto(sheet_text, csv);
  close(out[0]);
  const int status = WaitForHelper(pid);
  const WorkbookProblem problem = ProblemOf(status, unread_cells);
  if (problem != WorkbookProblem::kNone) csv.clear();
  return problem;
}

std::string_view WorkbookLibrary() { return "liborcus 0.17"; }
