// CSV fields as RFC 4180 writes them, and as a spreadsheet will not run them.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

/// The CSV format's header row: read back as a list of people, its rows name the same
/// people (its surname and birth columns), a person's rows one after another.
inline constexpr std::string_view CsvHeader = "surname,birth,target,date,strength\r\n";

namespace csv {

/// The bytes that make a field quoted.
inline constexpr std::array<bool, 256> kQuoted = []() {
  std::array<bool, 256> quoted{};
  for (char c : {'"', ',', '\r', '\n'}) quoted[static_cast<unsigned char>(c)] = true;
  return quoted;
}();

/// The first bytes that make a spreadsheet take a field for a formula, as OWASP lists them
/// for CSV injection.
inline constexpr std::array<bool, 256> kFormulaStart = []() {
  std::array<bool, 256> start{};
  for (char c : {'=', '+', '-', '@', '\t', '\r'}) start[static_cast<unsigned char>(c)] = true;
  return start;
}();

inline bool NeedsQuotes(std::string_view field) {
  return std::any_of(field.begin(), field.end(),
                     [](char c) { return kQuoted[static_cast<unsigned char>(c)]; });
}

/// True when a spreadsheet would take the field for a formula. Such a field is written quoted after
/// an apostrophe, which Calc and Excel show as text and do not run.
inline bool LooksLikeFormula(std::string_view field) {
  return !field.empty() && kFormulaStart[static_cast<unsigned char>(field.front())];
}

/// The most bytes WriteField writes for a text of `size` bytes: every byte a quote.
inline constexpr std::size_t FieldBound(std::size_t size) { return 2 * size + 3; }

/// Writes a field at `at` (room for FieldBound bytes) and returns its end: quoted, with its
/// quotes doubled, only when it must be, and after an apostrophe where a spreadsheet
/// would run it as a formula.
inline char* WriteField(char* at, std::string_view text) {
  if (text.empty()) return at;
  const bool formula = LooksLikeFormula(text);
  if (!formula && !NeedsQuotes(text)) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  *at++ = '"';
  if (formula) *at++ = '\'';
  // Quotes are rare: the text goes in runs between them.
  for (const void* quote; (quote = std::memchr(text.data(), '"', text.size())) != nullptr;) {
    const auto run = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data()) + 1;
    std::memcpy(at, text.data(), run);
    at += run;
    *at++ = '"';
    text.remove_prefix(run);
  }
  std::memcpy(at, text.data(), text.size());
  at += text.size();
  *at++ = '"';
  return at;
}

}  // namespace csv
