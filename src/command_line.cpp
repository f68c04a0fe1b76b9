#include "command_line.h"

namespace {

// The value of "--name=value" when `arg` is that option with a value that is not empty.
const char* ValueOf(std::string_view arg, const char* raw, std::string_view name) {
  if (!arg.starts_with(name) || arg.size() <= name.size() + 1 || arg[name.size()] != '=') {
    return nullptr;
  }
  return raw + name.size() + 1;
}

}  // namespace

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
      line.encoding = Encoding::kUtf8;
    } else if (arg == "--codepage") {
      line.encoding = Encoding::kCodePage;
    } else if (const char* file = ValueOf(arg, argv[i], "--rejects")) {
      line.rejects = file;
    } else if (!line.unknown) {
      line.unknown = argv[i];
    }
  }
  return line;
}
