// The programs read a workbook through tarvik-sheet: beside the program in the build's
// folder, or in ../libexec/tarvik where it is installed. The workbook goes to it as a
// file in memory on its standard input; the sheet comes back on a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "fd_io.h"
#include "held_bytes.h"
#include "workbook.h"
#include "workbook_helper.h"

extern char** environ;

namespace {

// tarvik-sheet's path, found from this program's own; empty where it is not there.
std::string HelperPath() {
  char self[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size <= 0) return {};
  std::string folder(self, static_cast<std::size_t>(size));
  folder.resize(folder.rfind('/') + 1);
  for (const char* place : {"tarvik-sheet", "../libexec/tarvik/tarvik-sheet"}) {
    const std::string path = folder + place;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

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
  const std::string helper = HelperPath();
  if (helper.empty()) return WorkbookProblem::kNotInThisBuild;
  const int in = FileHolding(bytes);
  int out[2];
  if (in < 0 || pipe2(out, O_CLOEXEC) != 0) {
    if (in >= 0) close(in);
    return WorkbookProblem::kUnreadable;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string sheet_name(sheet);
  const char* kind_name = kind == WorkbookKind::kOds ? "ods" : "xlsx";
  char* args[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(kind_name),
                  sheet.empty() ? nullptr : const_cast<char*>(sheet_name.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return WorkbookProblem::kNotInThisBuild;
  }
  // Everything the helper writes, until it ends (a failed read: its status tells).
  FdSource sheet_text(out[0]);
  ReadAllInto(sheet_text, csv);
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const WorkbookProblem problem = ProblemOf(status, unread_cells);
  if (problem != WorkbookProblem::kNone) csv.clear();
  return problem;
}

std::string_view WorkbookLibrary() { return "liborcus 0.17"; }
