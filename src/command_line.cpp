#include "command_line.h"

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options || !arg.starts_with("--")) {
      line.positionals.push_back(argv[i]);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--utf8") {
      line.utf8 = true;
    } else if (!line.unknown) {
      line.unknown = argv[i];
    }
  }
  return line;
}
