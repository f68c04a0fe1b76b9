// One UTF-8 character read from its bytes: for the texts that are UTF-8 already (the
// names a format writes, the literals of a text set), at run time or at compile time.
#pragma once

#include <algorithm>
#include <cstddef>

/// A character's code point and how many bytes it takes.
struct Utf8Char {
  char32_t code;
  std::size_t size;  // from its lead byte, as far as the bytes go
  bool whole;        // a lead byte and all the bytes it asks for: else read it as one byte
};

/// The character that the `n` bytes at `p` (at least one) begin with. Nothing more is
/// checked: a text that may not be UTF-8 is checked before it comes here.
template <class Char>
constexpr Utf8Char DecodeUtf8(const Char* p, std::size_t n) {
  const unsigned lead = static_cast<unsigned char>(p[0]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  const std::size_t size = std::min(length, n);
  char32_t code = size == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < size; ++k) {
    code = code << 6 | (static_cast<unsigned char>(p[k]) & 0x3Fu);
  }
  return {code, size, (length > 1 || lead < 0x80) && length <= n};
}

/// True for a character that text may not hold (C0 and C1 controls but tab, DEL,
/// noncharacters): a format writes U+FFFD in its place.
constexpr bool IsNotText(char32_t code) {
  return (code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F) ||
         (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}
