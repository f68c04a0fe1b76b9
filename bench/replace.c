/* The floor of replacing a file safely: BYTES written into a new unnamed file beside it,
 * the file linked under a hidden name and renamed over the earlier one, then sent on its
 * way to the disk, as the program does with its report.
 *   replace FILE BYTES */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  char* end = NULL;
  const long bytes = argc == 3 ? strtol(argv[2], &end, 10) : -1;
  if (argc != 3 || *end != '\0' || bytes < 0 || bytes > (long)sizeof buffer) {
    fputs("usage: replace FILE BYTES (at most 65536)\n", stderr);
    return 2;
  }
  memset(buffer, 'x', sizeof buffer);
  char folder[4096], hidden[4096 + 16], proc[64];
  snprintf(folder, sizeof folder, "%s", argv[1]);
  const int fd = open(dirname(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, buffer, (size_t)bytes) != bytes) {
    perror(argv[1]);
    return 1;
  }
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  snprintf(hidden, sizeof hidden, "%s.replacing", argv[1]);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, hidden, AT_SYMLINK_FOLLOW) != 0 ||
      rename(hidden, argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return close(fd) == 0 ? 0 : 1;
}
