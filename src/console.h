// The console: buffered text out, and the wait for the space bar.
#pragma once

#include <string>
#include <string_view>

#include "output.h"
#include "platform.h"

/// Text from the input as a terminal may show it: each control character (C0 but tab,
/// DEL, and with `utf8` the C1 ones, U+0080..U+009F) as '?', as `ls` shows a file name,
/// so that no input can move the cursor, clear the screen or retitle the window. Returns
/// `text` itself when it has none, else the text in `room`.
std::string_view ShownOnTerminal(std::string_view text, bool utf8, std::string& room);

class Console {
 public:
  /// `line_by_line`: a person watches, so every line is shown as soon as it is complete.
  Console(ByteSink& out, KeySource& keys, bool line_by_line);

  OutputBuffer& out() { return out_; }
  /// Marks the end of a line of output.
  void EndLine() {
    if (line_by_line_) out_.Flush();
  }
  /// Shows what is held and the prompt (on the keyboard's terminal too, when the console
  /// is not a terminal), then reads keys until the space bar (code 32) or the keys' end.
  void WaitForSpace(std::string_view prompt);
  void Flush() { out_.Flush(); }

 private:
  OutputBuffer out_;
  KeySource& keys_;
  bool line_by_line_;
};
