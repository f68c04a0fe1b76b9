// tarvik-xlsx: the run's feed on standard input, the workbook on standard output once the
// feed has ended. The programs run it for --format=xlsx, as libxlsxwriter, a shared
// library only, cannot go into the static programs.
//
//   tarvik-xlsx PROGRAM
//
// The feed, the workbook and the library's own files are kept in $TMPDIR (else /tmp),
// removed as they are made. Exit status: 0 the workbook written; 1 not, with a line on
// standard error that begins with PROGRAM (none where standard output failed); 2 a wrong
// command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fd_io.h"
#include "workbook.h"
#include "workbook_xlsx.h"

namespace {

// A file in `folder` with no name, open for reading and writing; -1 where none is made.
int NamelessFile(const std::string& folder) {
  std::string path = folder + "/tarvik-xlsx-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

// Copies what is left of `from` to `to`; false where a read or write failed (errno).
bool Copy(int from, FdSink& to) {
  FdSource source(from);
  char buffer[1 << 16];
  for (;;) {
    const std::ptrdiff_t got = source.Read(buffer);
    if (got < 0) {
      errno = source.error();
      return false;
    }
    if (got == 0) return true;
    if (!to.Write({buffer, static_cast<std::size_t>(got)})) {
      errno = to.error();
      return false;
    }
  }
}

// Ends the zip in `fd` with the comment that marks it as a report of this program's: its
// end record (the last 22 bytes, with no comment yet) takes the comment's size, the
// comment follows.
bool Mark(int fd) {
  constexpr std::size_t kEndRecord = 22;
  const off_t size = lseek(fd, 0, SEEK_END);
  unsigned char end[kEndRecord];
  if (size < static_cast<off_t>(kEndRecord) ||
      pread(fd, end, kEndRecord, size - static_cast<off_t>(kEndRecord)) !=
          static_cast<ssize_t>(kEndRecord) ||
      std::memcmp(end, "PK\x05\x06", 4) != 0 || end[20] != 0 || end[21] != 0) {
    return false;
  }
  const unsigned char comment_size[2] = {static_cast<unsigned char>(WrittenWorkbookMark.size()), 0};
  FdSink tail(fd);
  return pwrite(fd, comment_size, 2, size - 2) == 2 && tail.Write(WrittenWorkbookMark);
}

// Says why the workbook was not made, on `errors`.
int Failed(std::FILE* errors, const char* program, const std::string& why) {
  if (errors != nullptr) {
    std::fprintf(errors, "%s: the workbook was not made: %s\n", program, why.c_str());
    std::fflush(errors);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* const program = argv[1];
  // The library writes its own lines on standard error, which would come between the
  // run's: they go nowhere, and this program's one line says what failed.
  std::FILE* const errors = fdopen(dup(STDERR_FILENO), "w");
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0 || dup2(nowhere, STDERR_FILENO) < 0) return 2;
  close(nowhere);
  const char* const tmpdir_variable = std::getenv("TMPDIR");
  const std::string tmpdir =
      tmpdir_variable != nullptr && *tmpdir_variable != '\0' ? tmpdir_variable : "/tmp";
  const auto in_tmpdir = [&tmpdir](int error) {
    return std::string(std::strerror(error)) + " (in " + tmpdir + ")";
  };
  const int spill = NamelessFile(tmpdir);
  if (spill < 0) return Failed(errors, program, in_tmpdir(errno));
  if (FdSink feed(spill); !Copy(STDIN_FILENO, feed))
    return Failed(errors, program, in_tmpdir(errno));
  std::FILE* const feed = fdopen(spill, "r");
  const int workbook = NamelessFile(tmpdir);
  if (feed == nullptr || workbook < 0) return Failed(errors, program, in_tmpdir(errno));
  // The library writes to a path: the nameless file's own, in /proc.
  const std::string path = "/proc/self/fd/" + std::to_string(workbook);
  if (const std::string why = WriteWorkbook(feed, path.c_str(), tmpdir.c_str()); !why.empty()) {
    return Failed(errors, program, why);
  }
  std::fclose(feed);
  if (!Mark(workbook)) return Failed(errors, program, in_tmpdir(errno));
  FdSink output(STDOUT_FILENO);
  if (lseek(workbook, 0, SEEK_SET) != 0 || !Copy(workbook, output)) return 1;
  return 0;
}
