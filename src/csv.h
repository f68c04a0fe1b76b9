// CSV fields as RFC 4180 writes them, and as a spreadsheet will not run them.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace csv {

/// The bytes that make a field quoted.
inline constexpr std::array<bool, 256> kQuoted = []() {
  std::array<bool, 256> quoted{};
  for (char c : {'"', ',', '\r', '\n'}) quoted[static_cast<unsigned char>(c)] = true;
  return quoted;
}();

inline bool NeedsQuotes(std::string_view field) {
  return std::any_of(field.begin(), field.end(),
                     [](char c) { return kQuoted[static_cast<unsigned char>(c)]; });
}

/// True when a spreadsheet would take the field for a formula: it begins with one of the
/// characters OWASP lists for CSV injection. Such a field is written quoted after an
/// apostrophe, which Calc and Excel show as text and do not run.
inline bool LooksLikeFormula(std::string_view field) {
  return !field.empty() &&
         std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
}

}  // namespace csv
