// Compile-time helpers for writing a text set: the _cp866 literal, the page header built
// from its four words, and a check of the placeholders of each formatted text.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "cp866.h"
#include "texts.h"

namespace text_set {

/// A UTF-8 string literal as a template argument.
template <std::size_t N>
struct Utf8Literal {
  char8_t chars[N];
  consteval Utf8Literal(const char8_t (&s)[N]) { std::copy_n(s, N, chars); }
};

template <Utf8Literal S>
inline constexpr auto Converted = cp866::FromUtf8(S.chars);

/// u8"январь"_cp866: the text in code page 866 bytes, with static storage.
template <Utf8Literal S>
consteval std::string_view operator""_cp866() {
  return Converted<S>.view();
}

inline constexpr std::size_t PageWidth = 70;  // characters in every header line
inline constexpr std::size_t LegendIndent = 13;
inline constexpr std::size_t TitleIndent = 24;
inline constexpr std::size_t HeaderLines = 7;
inline constexpr char Rule = '\xC4';  // '─'

using HeaderBytes = std::array<char, HeaderLines*(PageWidth + 1)>;

/// The page header: a titled rule, an empty line, the three legend lines, an empty line
/// and a rule, each 70 characters and a newline.
consteval HeaderBytes MakeHeader(std::string_view title, std::string_view legend1,
                                 std::string_view legend2, std::string_view legend3) {
  if (TitleIndent + title.size() > PageWidth) throw "title too long";
  HeaderBytes out{};
  std::size_t at = 0;
  auto line = [&](char fill, std::size_t indent, std::string_view text) {
    if (indent + text.size() > PageWidth) throw "header text too long";
    const std::size_t start = at;
    for (std::size_t i = 0; i < PageWidth; ++i) out[at++] = fill;
    for (std::size_t i = 0; i < text.size(); ++i) out[start + indent + i] = text[i];
    out[at++] = '\n';
  };
  line(Rule, TitleIndent, title);
  line(' ', 0, "");
  line(' ', LegendIndent, legend1);
  line(' ', LegendIndent, legend2);
  line(' ', LegendIndent, legend3);
  line(' ', 0, "");
  line(Rule, 0, "");
  return out;
}

/// The conversions of a formatted text in order ("%s %d" gives "sd"); "" for a stray '%'.
consteval std::array<char, 12> Placeholders(std::string_view text) {
  std::array<char, 12> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 == text.size() || (text[i + 1] != 'd' && text[i + 1] != 's') || n + 1 == out.size()) {
      return {};
    }
    out[n++] = text[++i];
  }
  return out;
}

consteval bool HasPlaceholders(std::string_view text, std::string_view expected) {
  const auto found = Placeholders(text);
  return std::string_view(found.data()) == expected;
}

/// True when every text of the set takes the conversions its member is used with.
consteval bool EveryTextTakesItsPlaceholders(const Texts& texts) {
  for (const TextMember& text : TextMembers) {
    if (!HasPlaceholders(texts.*text.member, text.placeholders)) return false;
  }
  return true;
}

}  // namespace text_set
