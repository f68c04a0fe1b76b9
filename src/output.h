// Buffered output to a byte sink, and the small formatter of the system's texts.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "platform.h"

/// Collects bytes and hands them to its sink in large writes. After a failed write it
/// drops everything and remembers the failure.
class OutputBuffer {
 public:
  OutputBuffer(ByteSink& sink, std::size_t capacity);

  void Append(std::string_view bytes);
  void Append(char byte);
  void AppendNumber(int number);
  /// Writes out what is held; false once any write has failed.
  bool Flush();
  bool failed() const { return failed_; }
  /// True once anything has been appended.
  bool used() const { return used_; }

 private:
  void WriteOut(std::string_view bytes);

  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool failed_ = false;
  bool used_ = false;
};

/// One argument of a formatted text: a number for "%d", a text for "%s".
struct FormatArg {
  FormatArg(int n) : number(n) {}
  FormatArg(std::string_view s) : text(s), is_text(true) {}
  int number = 0;
  std::string_view text;
  bool is_text = false;
};

/// Appends `pattern` with each "%d" and "%s" replaced by the next argument. The patterns
/// are the system's own texts, checked when they are compiled; input never is one.
void AppendFormatted(OutputBuffer& out, std::string_view pattern,
                     std::initializer_list<FormatArg> args);
