// The programs' helpers (tarvik-sheet, tarvik-xlsx): programs of their own for what links
// a large library, found beside the program in the build's folder, or in
// ../libexec/tarvik where it is installed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

/// The helper's path, found from this program's own; empty where it is not there.
std::string HelperPath(std::string_view name);

/// Starts the helper at `path` with `args` (its name first, nullptr last), its standard
/// input and output the descriptors given; standard error is this program's. The child
/// or -1.
pid_t SpawnHelper(const std::string& path, char* const args[], int input, int output);

/// The helper's wait status, once it has ended.
int WaitForHelper(pid_t pid);
