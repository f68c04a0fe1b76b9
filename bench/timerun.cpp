// Runs a command N times and prints the median wall time in seconds, the largest peak
// memory in KiB and the median run's system time in seconds:
//   timerun N [--rm FILE | --evict FILE] command args...
// With --rm, FILE is removed and the disks synced before each run, so that no run pays
// for truncating or flushing the last one's output; with --evict, the disks are synced and
// FILE's cached pages dropped, so that a run that replaces it finds it on the disk only,
// as a monthly rerun does.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: timerun N [--rm FILE] command [args...]\n", stderr);
    return 2;
  }
  char* end = nullptr;
  const long runs = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || runs < 1 || runs > 100000) {
    std::fprintf(stderr, "timerun: the count of runs must be a number from 1 to 100000, not %s\n",
                 argv[1]);
    return 2;
  }
  int first = 2;
  const char* remove = nullptr;
  const char* evict = nullptr;
  if (argc >= 4 && std::strcmp(argv[2], "--rm") == 0) {
    remove = argv[3];
    first = 4;
  } else if (argc >= 4 && std::strcmp(argv[2], "--evict") == 0) {
    evict = argv[3];
    first = 4;
  }
  std::vector<std::pair<double, double>> seconds;  // wall, system
  long peak = 0;
  if (first >= argc) {
    std::fputs("timerun: no command to run\n", stderr);
    return 2;
  }
  for (long i = 0; i < runs; ++i) {
    if (remove) {
      unlink(remove);
      sync();
    }
    if (evict) {
      sync();
      const int fd = open(evict, O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      execv(argv[first], argv + first);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    seconds.emplace_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        static_cast<double>(usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_stime.tv_usec) / 1e6);
    peak = std::max(peak, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", argv[first]);
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  const auto& median = seconds[seconds.size() / 2];
  std::printf("%.6f %ld %.6f\n", median.first, peak, median.second);
  return 0;
}
