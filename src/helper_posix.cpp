/*
 * Finds a helper program near the running executable, starts it with its standard input and output
 * redirected, and collects its wait status; the pid from SpawnHelper goes to WaitForHelper, which
 * reaps the child.
 */
#include "helper_posix.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

std::string HelperPath(std::string_view name) {
  char self[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the size it returns.
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size <= 0) return {};
  std::string folder(self, static_cast<std::size_t>(size));
  folder.resize(folder.rfind('/') + 1);
  for (const std::string_view place : {"", "../libexec/tarvik/"}) {
    const std::string path = folder + std::string(place) + std::string(name);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

pid_t SpawnHelper(const std::string& path, char* const args[], int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

int WaitForHelper(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait before the child ends; EINTR means wait again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}
