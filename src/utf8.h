// UTF-8 output: the system's texts and the chart converted from the build's code page
// (866 or 437) when the console and report are asked for in UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "texts.h"

/// The code points of bytes 0x80..0xFF in code page 437.
extern const CodePageUpperHalf Cp437UpperHalf;

/// Converts bytes of a single-byte code page to UTF-8.
class Utf8Encoder {
 public:
  explicit Utf8Encoder(const CodePageUpperHalf& upper_half);

  /// The UTF-8 of `bytes`.
  std::string Encode(std::string_view bytes) const;
  /// Writes the UTF-8 of `bytes` at `out` (room for 3 bytes each) and returns its end.
  char* Encode(std::string_view bytes, char* out) const;
  /// Writes a text from the input (a surname, a line) as UTF-8 at `out` (room for 3 bytes
  /// each): as it is when it is valid UTF-8 already, else converted from the code page.
  char* EncodeInputText(std::string_view bytes, char* out) const;

  static constexpr std::size_t kMaxBytesPerChar = 3;

 private:
  struct Sequence {
    std::array<char, kMaxBytesPerChar> bytes;
    unsigned char size;
  };
  std::array<Sequence, 256> table_{};
};

/// Converts UTF-8 to a single-byte code page: a character the code page lacks becomes '?'.
class CodePageEncoder {
 public:
  explicit CodePageEncoder(const CodePageUpperHalf& upper_half);

  /// `text` in the code page: as it is when it is all ASCII, or not valid UTF-8 (then it is
  /// in the code page already); else converted into `room`, which the result refers to.
  std::string_view Encode(std::string_view text, std::string& room) const;

 private:
  std::array<std::pair<char32_t, unsigned char>, 128> bytes_{};  // by code point
};

/// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or code points
/// past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

/// True when the locale that these variables select (the first of them that is set and
/// not empty) names the UTF-8 character set, as "en_US.UTF-8" or "C.utf8" do.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

/// A text set with its texts converted to UTF-8 but for the month names and the weekday
/// initials, which go into the chart and the grid and are converted with them; `texts()`
/// refers into it.
class Utf8Texts {
 public:
  explicit Utf8Texts(const Texts& texts);
  Utf8Texts(const Utf8Texts&) = delete;
  Utf8Texts& operator=(const Utf8Texts&) = delete;

  const Texts& texts() const { return texts_; }
  const Utf8Encoder& encoder() const { return encoder_; }

 private:
  Utf8Encoder encoder_;
  std::deque<std::string> storage_;  // its texts stay where they are as it grows
  Texts texts_;
};
