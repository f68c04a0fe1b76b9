/*
 * Gathers console text in one buffer, flushed before a wait for a key, and masks control
 * characters in text meant for a terminal.
 */
#include "console.h"

namespace {
constexpr std::size_t kConsoleBuffer = 64 * 1024;
constexpr int kSpace = 32;
}  // namespace

Console::Console(ByteSink& out, KeySource& keys, bool line_by_line)
    : out_(out, kConsoleBuffer), keys_(keys), line_by_line_(line_by_line) {}

std::string_view ShownOnTerminal(std::string_view text, bool utf8, std::string& room) {
  const auto control = [utf8](std::string_view rest) -> std::size_t {
    const auto c = static_cast<unsigned char>(rest.front());
    if ((c < 0x20 && c != '\t') || c == 0x7F) return 1;
    // A C1 control is two bytes in UTF-8, C2 80 to C2 9F, so the pair becomes a single '?'.
    if (utf8 && c == 0xC2 && rest.size() > 1) {
      const auto next = static_cast<unsigned char>(rest[1]);
      if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
  };
  std::size_t at = 0;
  while (at < text.size() && control(text.substr(at)) == 0) ++at;
  if (at == text.size()) return text;
  room.assign(text.substr(0, at));
  while (at < text.size()) {
    const std::size_t size = control(text.substr(at));
    room += size ? '?' : text[at];
    at += size ? size : 1;
  }
  return room;
}

void Console::WaitForSpace(std::string_view prompt) {
  out_.Append(prompt);
  // Without this the prompt could stay in the buffer while the program waits.
  out_.Flush();
  keys_.BeginWait(prompt, !line_by_line_);
  // A negative key ends the wait too, or ended input would loop forever.
  for (int key = keys_.ReadKey(); key != kSpace && key >= 0; key = keys_.ReadKey()) {
  }
  keys_.EndWait();
}
