/* The floor of writing a file, besides dd: one prepared MiB written again and again.
 *   floor FILE MIB */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[1 << 20];
  char* end = NULL;
  const long mib = argc == 3 ? strtol(argv[2], &end, 10) : -1;
  if (argc != 3 || *end != '\0' || mib < 0) {
    fputs("usage: floor FILE MIB\n", stderr);
    return 2;
  }
  memset(buffer, 'x', sizeof buffer);
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  for (long i = 0; i < mib; ++i) {
    if (write(fd, buffer, sizeof buffer) != (ssize_t)sizeof buffer) {
      perror(argv[1]);
      return 1;
    }
  }
  return close(fd) == 0 ? 0 : 1;
}
