// Runs a program and tells its peak memory: peak_memory FD AS_KIB program [args...]
// writes the program's peak resident memory in KiB to descriptor FD when it ends, and ends
// as the program did. A process's peak counts from the memory it was forked with, so the
// program is forked from this small process, not from the test that started it. AS_KIB,
// when not 0, limits the program's address space (this process would not start under it).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: peak_memory FD AS_KIB program [args...]\n", stderr);
    return 2;
  }
  const int report_fd = std::atoi(argv[1]);
  const rlim_t address_space = std::strtoull(argv[2], nullptr, 10) * 1024;
  const pid_t pid = fork();
  if (pid == 0) {
    close(report_fd);
    const rlimit limit{address_space, address_space};
    if (address_space > 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 125;
  dprintf(report_fd, "%ld\n", usage.ru_maxrss);
  close(report_fd);
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}
