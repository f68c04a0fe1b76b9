// Buffered output to a byte sink, and the small formatter of the system's texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "platform.h"

/// Collects bytes and hands them to its sink in large writes. After a failed write it
/// drops everything and remembers the failure. Without a sink it keeps what it is given,
/// growing as needed.
class OutputBuffer {
 public:
  OutputBuffer(ByteSink& sink, std::size_t capacity);
  explicit OutputBuffer(std::size_t initial_capacity);

  void Append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) return AppendLong(bytes);
    std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  /// Appends a fixed-size block; its size is known here, so the copy is inlined.
  template <std::size_t N>
  void Append(const std::array<char, N>& bytes) {
    char* const at = Reserve(N);
    std::memcpy(at, bytes.data(), N);
    size_ += N;
  }
  void Append(char c) {
    *Reserve(1) = c;
    ++size_;
  }

  /// Room for `n` bytes after what is held (with a sink, n at most the capacity); write
  /// there, then Commit the end of what was written.
  char* Reserve(std::size_t n) {
    if (n > capacity_ - size_) MakeRoom(n);
    return buffer_.get() + size_;
  }
  void Commit(const char* end) { size_ = static_cast<std::size_t>(end - buffer_.get()); }
  bool CanReserve(std::size_t n) const { return sink_ == nullptr || n <= capacity_; }
  std::size_t capacity() const { return capacity_; }

  /// Without a sink: what is held, and forgetting it.
  std::string_view view() const { return {buffer_.get(), size_}; }
  void clear() { size_ = 0; }

  /// Writes out what is held; false once any write has failed.
  bool Flush();

 private:
  void AppendLong(std::string_view bytes);
  void MakeRoom(std::size_t n);
  void WriteOut(std::string_view bytes);

  ByteSink* sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool failed_ = false;
};

/// Writes the decimal digits of n at `at` (room for 11 characters) and returns their end.
char* WriteNumber(char* at, int n);

/// One argument of a formatted text: a number for "%d", a text for "%s".
struct FormatArg {
  FormatArg(int n) : number(n) {}
  FormatArg(std::string_view s) : text(s), is_text(true) {}
  int number = 0;
  std::string_view text;
  bool is_text = false;
};

/// A text with "%d" and "%s" placeholders, cut once into the pieces between them. The
/// patterns are the system's own texts, checked when they are compiled; input never is one.
class Pattern {
 public:
  static constexpr std::size_t kMaxPlaceholders = 8;
  explicit Pattern(std::string_view text);

  /// Appends the text with each placeholder replaced by the next argument.
  void AppendTo(OutputBuffer& out, std::initializer_list<FormatArg> args) const;

 private:
  std::array<std::string_view, kMaxPlaceholders + 1> pieces_{};
  std::size_t placeholders_ = 0;
  std::size_t literal_size_ = 0;
};
