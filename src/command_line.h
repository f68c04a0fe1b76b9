// The command line: the positional arguments (input, report, "r") and the long options.
#pragma once

#include <string_view>
#include <vector>

struct CommandLine {
  std::vector<const char*> positionals;  // in their order, the options taken out
  bool help = false;
  bool version = false;
  bool utf8 = false;
  const char* unknown = nullptr;  // the first option not known, if any
};

/// Reads argv[1..argc-1]. An argument that starts with "--" is an option, up to a lone
/// "--", after which every argument is positional; one that starts with a single '-' is
/// positional.
CommandLine ParseCommandLine(int argc, const char* const* argv);
