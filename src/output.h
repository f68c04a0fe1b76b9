// Buffered output to a byte sink, and the small formatter of the system's texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform.h"

/// Writes the decimal digits of any n at `at` (room for 11 characters); returns their end.
char* WriteAnyNumber(char* at, int n);

namespace output_detail {
// Copies n bytes, K <= n <= 2K, as two fixed-size moves that may overlap.
template <std::size_t K>
[[gnu::always_inline]] inline void CopyEnds(char* to, const char* from, std::size_t n) {
  char head[K], tail[K];
  std::memcpy(head, from, K);
  std::memcpy(tail, from + n - K, K);
  std::memcpy(to, head, K);
  std::memcpy(to + n - K, tail, K);
}
}  // namespace output_detail

/// Copies n bytes, as memcpy does. The short texts of each record (a surname, a line) take
/// a few fixed-size moves in place of a call; from may be null when n is 0.
[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, std::size_t n) {
  using output_detail::CopyEnds;
  if (n >= 8) {
    if (n <= 16) return CopyEnds<8>(to, from, n);
    if (n <= 32) return CopyEnds<16>(to, from, n);
    std::memcpy(to, from, n);
  } else if (n >= 4) {
    CopyEnds<4>(to, from, n);
  } else if (n > 0) {
    const char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first, to[n / 2] = middle, to[n - 1] = last;
  }
}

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
  /// Appends bytes that are short as a rule: a surname, a line of the input.
  void AppendShort(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) return AppendLong(bytes);
    CopyBytes(buffer_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  /// Appends a fixed-size block; its size is known here, so the copy is inlined.
  template <std::size_t N>
  void Append(const std::array<char, N>& bytes) {
    char* const at = Reserve(N);
    std::memcpy(at, bytes.data(), N);
    size_ += N;
  }
  /// Appends a short text, a line of the input, and a line end.
  void AppendLine(std::string_view text) {
    if (text.size() >= capacity_ - size_) {
      AppendLong(text);
      return Append('\n');
    }
    char* const at = buffer_.get() + size_;
    CopyBytes(at, text.data(), text.size());
    at[text.size()] = '\n';
    size_ += text.size() + 1;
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
  /// True once a write has failed.
  bool failed() const { return failed_; }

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

/// Two decimal digits of each number 0..99, "00" to "99".
extern const std::array<char, 200> TwoDigits;
/// The digits of each number 1000..9999: the years that a run writes, a few hundred of
/// them in a few cache lines.
extern const std::array<std::array<char, 4>, 9000> FourDigits;

/// Writes the decimal digits of n at `at` (room for 11 characters), no more bytes than
/// those, and returns their end. The numbers of dates and times take a short way.
inline char* WriteNumber(char* at, int n) {
  // Unsigned from here on: indexes and divisions need no sign fix-ups.
  const auto u = static_cast<unsigned>(n);
  // Below 100: one or two digits.
  const auto small = [](char* to, unsigned m) {
    if (m < 10) {
      *to = static_cast<char>('0' + m);
      return to + 1;
    }
    std::memcpy(to, &TwoDigits[2 * m], 2);
    return to + 2;
  };
  const unsigned high = u / 100;
  const auto low_pair = [&](char* to) {
    std::memcpy(to, &TwoDigits[2 * (u - high * 100)], 2);
    return to + 2;
  };
  // Four digits first: the years, two of every block, each one copy from a table.
  if (u - 1000 < 9000) {
    std::memcpy(at, FourDigits[u - 1000].data(), 4);
    return at + 4;
  }
  if (u < 100) return small(at, u);
  if (u >= 10000) return WriteAnyNumber(at, n);  // negative ones too
  return low_pair(small(at, high));
}

/// The digits of each number 0..99 and their count: a single digit is followed by a byte
/// that is not one of them.
struct alignas(4) SmallNumber {  // four bytes: the index needs no multiplication
  std::array<char, 2> digits;
  uint8_t size;
};
extern const std::array<SmallNumber, 100> SmallNumbers;

/// Writes n as WriteNumber does, but may write one byte past the digits' end: for writers
/// that go on writing from that end. Below 100 the count of digits takes no branch, as it
/// is as good as random from one record to the next.
inline char* WriteNumberOver(char* at, int n) {
  const auto u = static_cast<unsigned>(n);
  if (u >= 100) return WriteNumber(at, n);
  const SmallNumber& small = SmallNumbers[u];
  std::memcpy(at, small.digits.data(), 2);
  return at + small.size;
}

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

  /// Appends the text with each placeholder replaced by the next argument, a number or
  /// a text.
  template <typename... Args>
  [[gnu::always_inline]] void AppendTo(OutputBuffer& out, const Args&... args) const {
    const std::size_t bound = literal_size_ + kChunk + (RoomFor(args) + ... + 0);
    if (!out.CanReserve(bound)) return AppendLong(out, args...);
    // One reservation for the whole text: the usual case, on the per-record path.
    char* at = out.Reserve(bound);
    std::size_t i = 0;
    if (sizeof...(args) == short_placeholders_) {
      // An argument for each placeholder, and every piece one fixed-size copy.
      at = CopyHead(at, i++);
      ((at = Put(at, args), at = CopyHead(at, i++)), ...);
    } else {
      at = CopyPiece(at, i);
      ((i < placeholders_ ? (at = Put(at, args), at = CopyPiece(at, ++i)) : at), ...);
    }
    out.Commit(at);
  }

 private:
  static constexpr std::size_t kNumberRoom = 11;  // "-2147483648"

  static std::size_t RoomFor(std::string_view text) { return text.size(); }
  static std::size_t RoomFor(int) { return kNumberRoom; }
  static char* Put(char* at, std::string_view text) {
    CopyBytes(at, text.data(), text.size());
    return at + text.size();
  }
  // The byte a number may write past its end lies in its room, and the next piece's copy
  // writes over it.
  static char* Put(char* at, int n) { return WriteNumberOver(at, n); }
  /// For a text longer than the buffer (a huge surname). Out of line, so that the usual
  /// call keeps no list of arguments on its stack.
  template <typename... Args>
  [[gnu::noinline]] void AppendLong(OutputBuffer& out, const Args&... args) const {
    AppendPieceByPiece(out, {FormatArg(args)...});
  }
  void AppendPieceByPiece(OutputBuffer& out, std::initializer_list<FormatArg> args) const;

  // Each piece's first bytes are kept with it and copied whole, which the reservation
  // leaves room for: a short piece is one fixed-size copy.
  static constexpr std::size_t kChunk = 16;

  struct PieceAt {
    std::array<char, kChunk> head;  // its first bytes, then zeros
    uint32_t offset, size;          // in text_
  };
  std::string_view Piece(std::size_t i) const {
    return {text_.data() + pieces_[i].offset, pieces_[i].size};
  }
  char* CopyHead(char* at, std::size_t i) const {
    std::memcpy(at, pieces_[i].head.data(), kChunk);
    return at + pieces_[i].size;
  }
  char* CopyPiece(char* at, std::size_t i) const {
    const PieceAt& piece = pieces_[i];
    std::memcpy(at, piece.head.data(), kChunk);
    if (piece.size > kChunk) [[unlikely]] {
      std::memcpy(at + kChunk, text_.data() + piece.offset + kChunk, piece.size - kChunk);
    }
    return at + piece.size;
  }

  std::string text_;  // the pieces one after another
  std::array<PieceAt, kMaxPlaceholders + 1> pieces_{};
  std::size_t placeholders_ = 0;
  std::size_t literal_size_ = 0;
  // The placeholders where every piece is short; else more than there can be.
  std::size_t short_placeholders_ = kMaxPlaceholders + 1;
};
