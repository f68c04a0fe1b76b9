// Running the real programs in a scratch folder, for the end-to-end tests.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// What the tests of the programs share: the programs, the golden files, the usual record
// and the closing line.
inline const std::string kEnglish = TARVIK1ME_PATH;
inline const std::string kRussian = TARVIK1M_PATH;
inline const std::string kGolden = GOLDEN_DIR;
inline const std::string kSmith = "5/1995,12/3/1960,14:30,Smith\n";
inline const std::string kEnd = "End of input file\n";

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// The status a shell would show: the exit code, or 128 + the signal that ended it.
inline int ShellStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return 128 + WTERMSIG(wait_status);
}

/// How long a test waits for a program it started: far longer than any run takes (under
/// valgrind too), so that only a hang meets it.
inline constexpr auto kDeadline = std::chrono::seconds(300);

/// A child as a new process would start: every signal's default action and none blocked,
/// whatever the test was started with (nohup and a background job ignore SIGINT).
inline void DefaultSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);  // SIGKILL and SIGSTOP refuse: so be it
}

/// Waits for the child `pid` (a process group's leader) and gives its wait status; at the
/// deadline the group is killed and the test fails, saying so.
inline int WaitFor(pid_t pid, std::chrono::seconds deadline = kDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the program " << pid << " was still running after " << deadline.count()
                    << " s: killed";
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

/// Reads two pipes to their ends at once, so that neither can fill up and stall the child;
/// at the deadline, whatever is left is left.
inline void DrainBoth(int fd_a, std::string& a, int fd_b, std::string& b) {
  pollfd fds[2] = {{fd_a, POLLIN, 0}, {fd_b, POLLIN, 0}};
  std::string* into[2] = {&a, &b};
  char chunk[65536];
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  for (int open_count = 2; open_count > 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int ready = left.count() > 0 ? poll(fds, 2, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      for (const pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

struct Result {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
  long peak_kib;    // the program's peak resident memory
};

/// A user to run a program as: its user and group, and the other groups it is in.
struct Identity {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

/// How a program is started besides its arguments.
struct Setting {
  static constexpr int kCaptured = -2;
  std::string stdin_path = "/dev/null";  // relative to the program's folder; empty: closed
  int stdin_fd = -1;                     // when not -1, standard input instead of the path
  std::vector<std::string> env;          // "NAME=value" added to the environment, "NAME" unset
  int stdout_fd = kCaptured;             // for Run: the captured pipe, -1 closed, or this
  int stderr_fd = kCaptured;             // the same for standard error
  bool as_nobody = false;                // run as the user nobody, where the test is root
  std::optional<Identity> as;            // or as this user, where the test is root
  long processes = 0;                    // that user's RLIMIT_NPROC, 0 for none
  long address_space_kib = 0;            // for Run: the program's RLIMIT_AS, 0 for none
  long open_files = 0;                   // its RLIMIT_NOFILE, 0 for none
};

/// The user nobody's ids, to run a program without root's rights to every file.
constexpr uid_t kNobody = 65534;

/// Starts `program` in `dir` with `args`, in a session of its own (so with no controlling
/// terminal). `stdout_fd` < 0 leaves standard output closed, and so for standard error.
inline pid_t Start(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& dir, int stdout_fd, int stderr_fd,
                   const Setting& setting = {}) {
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    DefaultSignals();
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    const auto place = [](int fd, int at) {
      if (fd >= 0) {
        dup2(fd, at);
      } else {
        close(at);
      }
    };
    const int in = setting.stdin_fd >= 0        ? setting.stdin_fd
                   : setting.stdin_path.empty() ? -1
                                                : open(setting.stdin_path.c_str(), O_RDONLY);
    place(in, STDIN_FILENO);
    place(stdout_fd, STDOUT_FILENO);
    place(stderr_fd, STDERR_FILENO);
    for (const std::string& variable : setting.env) {
      if (variable.find('=') == std::string::npos) {
        unsetenv(variable.c_str());
      } else {
        putenv(const_cast<char*>(variable.c_str()));
      }
    }
    if (setting.as_nobody && getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    const rlimit processes{static_cast<rlim_t>(setting.processes),
                           static_cast<rlim_t>(setting.processes)};
    if (setting.processes > 0 && setrlimit(RLIMIT_NPROC, &processes) != 0) _exit(126);
    const rlimit open_files{static_cast<rlim_t>(setting.open_files),
                            static_cast<rlim_t>(setting.open_files)};
    if (setting.open_files > 0 && setrlimit(RLIMIT_NOFILE, &open_files) != 0) _exit(126);
    if (setting.as && (setgroups(setting.as->groups.size(), setting.as->groups.data()) != 0 ||
                       setgid(setting.as->gid) != 0 || setuid(setting.as->uid) != 0)) {
      _exit(126);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

namespace detail {
// Reads the started program's two captured streams to their ends, then waits for it.
inline Result Gather(pid_t pid, int (&out)[2], int (&err)[2]) {
  close(out[1]);
  close(err[1]);
  Result r{};
  DrainBoth(out[0], r.out, err[0], r.err);
  r.status = ShellStatus(WaitFor(pid));
  return r;
}
inline int Stream(int fd, int captured) { return fd == Setting::kCaptured ? captured : fd; }
}  // namespace detail

/// Runs `program` to its end and gathers its output. It is started by a small launcher,
/// so that its peak memory is its own.
inline Result Run(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& dir, const Setting& setting = {}) {
  int out[2], err[2], peak[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(peak) != 0) return {-1, "", "pipe failed", 0};
  std::vector<std::string> launched = {std::to_string(peak[1]),
                                       std::to_string(setting.address_space_kib), program};
  launched.insert(launched.end(), args.begin(), args.end());
  const pid_t pid =
      Start(PEAK_MEMORY_PATH, launched, dir, detail::Stream(setting.stdout_fd, out[1]),
            detail::Stream(setting.stderr_fd, err[1]), setting);
  close(peak[1]);
  Result r = detail::Gather(pid, out, err);
  char digits[32] = {};
  const ssize_t got = read(peak[0], digits, sizeof digits - 1);
  close(peak[0]);
  r.peak_kib = got > 0 ? std::atol(digits) : -1;
  return r;
}

/// Runs `program` to its end without the launcher, whose folder another user may not
/// reach, and gathers its output.
inline Result RunDirectly(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, const Setting& setting = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "pipe failed", 0};
  const pid_t pid = Start(program, args, dir, detail::Stream(setting.stdout_fd, out[1]),
                          detail::Stream(setting.stderr_fd, err[1]), setting);
  return detail::Gather(pid, out, err);
}

/// A run caught in its middle: its standard input a pipe that stays open and silent, it
/// waits for a key before its first page (its arguments end in "r"), its outputs open.
struct WaitingRun {
  pid_t pid;
  int keys;  // the pipe's end: closed, it ends the wait
};
inline WaitingRun StartWaiting(const std::string& program, const std::vector<std::string>& args,
                               const std::filesystem::path& dir) {
  int keys[2], console[2];
  if (pipe2(keys, O_CLOEXEC) != 0 || pipe2(console, O_CLOEXEC) != 0) return {-1, -1};
  Setting setting;
  setting.stdin_fd = keys[0];
  const pid_t pid = Start(program, args, dir, console[1], console[1], setting);
  close(keys[0]);
  close(console[1]);
  std::string shown;
  char bytes[256];
  for (ssize_t got; shown.find("press space bar") == std::string::npos &&
                    (got = read(console[0], bytes, sizeof bytes)) > 0;) {
    shown.append(bytes, static_cast<std::size_t>(got));
  }
  close(console[0]);
  return {pid, keys[1]};
}

/// Ends the wait (or not, where a signal has ended the run) and gives the run's status.
inline int Finish(const WaitingRun& run) {
  close(run.keys);
  return ShellStatus(WaitFor(run.pid));
}

}  // namespace e2e
