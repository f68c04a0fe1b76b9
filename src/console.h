// The console: buffered text out, and the wait for the space bar.
#pragma once

#include <string_view>

#include "output.h"
#include "platform.h"

class Console {
 public:
  /// `line_by_line`: a person watches, so every line is shown as soon as it is complete.
  Console(ByteSink& out, KeySource& keys, bool line_by_line);

  OutputBuffer& out() { return out_; }
  /// Marks the end of a line of output.
  void EndLine() {
    if (line_by_line_) out_.Flush();
  }
  /// Shows what is held, then reads keys until the space bar (code 32) or the keys' end.
  void WaitForSpace();
  void Flush() { out_.Flush(); }

 private:
  OutputBuffer out_;
  KeySource& keys_;
  bool line_by_line_;
};
