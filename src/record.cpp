/*
 * Appends text up to a byte limit without cutting a UTF-8 character in two.
 */
#include "record.h"

#include <algorithm>

bool AppendBounded(std::string& text, std::string_view more) {
  const std::size_t room = MaxTextBytes - std::min(text.size(), MaxTextBytes);
  if (more.size() <= room) {
    text.append(more);
    return false;
  }
  text.append(more.substr(0, room));
  const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (continues(more[room])) {
    // The first byte dropped continues a character: the character goes whole.
    std::size_t n = text.size();
    // E2 82 AC cut before AC leaves E2 82: one step back over 82 finds the lead byte E2, and both
    // go.
    for (int back = 0; back < 3 && n > 0 && continues(text[n - 1]); ++back) --n;
    if (n > 0 && static_cast<unsigned char>(text[n - 1]) >= 0xC0) text.resize(n - 1);
  }
  return true;
}
