#include "console.h"

namespace {
constexpr std::size_t kConsoleBuffer = 64 * 1024;
constexpr int kSpace = 32;
}  // namespace

Console::Console(ByteSink& out, KeySource& keys, bool line_by_line)
    : out_(out, kConsoleBuffer), keys_(keys), line_by_line_(line_by_line) {}

void Console::WaitForSpace() {
  out_.Flush();
  keys_.BeginWait();
  for (int key = keys_.ReadKey(); key != kSpace && key >= 0; key = keys_.ReadKey()) {
  }
  keys_.EndWait();
}
