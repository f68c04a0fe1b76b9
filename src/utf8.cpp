/*
 * Converts text between UTF-8 and a single-byte code page described by the code points of its
 * upper 128 bytes. Utf8Encoder expands that table once into ready byte sequences, and
 * CodePageEncoder sorts it by code point for binary search. Input in either encoding is told apart
 * by IsValidUtf8: what passes counts as UTF-8, the rest as code page text. Utf8Texts builds its
 * encoder first, then points its copy of a text set at converted strings it owns.
 */
#include "utf8.h"

#include <algorithm>
#include <cstring>

#include "utf8_char.h"
#include "words.h"

// The position is the byte less 0x80, so no entry may be moved or dropped: byte 0xDB reads entry
// 91, U+2588.
const CodePageUpperHalf Cp437UpperHalf = {
    // 0x80..0xAF: accented letters and signs
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0..0xDF: shades, box drawing and blocks, as in code page 866
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xFF: Greek letters and mathematical signs
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// There is no four-byte case, so the code points of a table must stay below 0x10000.
Utf8Encoder::Utf8Encoder(const CodePageUpperHalf& upper_half) {
  for (std::size_t byte = 0; byte < table_.size(); ++byte) {
    const char32_t cp = byte < 0x80 ? static_cast<char32_t>(byte) : upper_half[byte - 0x80];
    Sequence& s = table_[byte];
    if (cp < 0x80) {
      s.bytes[0] = static_cast<char>(cp);
      s.size = 1;
    } else if (cp < 0x800) {
      // U+00C7 becomes 0xC3 0x87.
      s.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      s.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      s.size = 2;
    } else {
      // U+2588 becomes 0xE2 0x96 0x88.
      s.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      s.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      s.size = 3;
    }
  }
}

char* Utf8Encoder::Encode(std::string_view bytes, char* out) const {
  for (char byte : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index far outside the table
    // without the cast.
    const Sequence& s = table_[static_cast<unsigned char>(byte)];
    for (unsigned char i = 0; i < s.size; ++i) *out++ = s.bytes[i];
  }
  return out;
}

char* Utf8Encoder::EncodeInputText(std::string_view bytes, char* out) const {
  if (!IsValidUtf8(bytes)) return Encode(bytes, out);
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

std::string Utf8Encoder::Encode(std::string_view bytes) const {
  // Takes room for the worst case, then cuts the string to the end that the other overload
  // returns.
  std::string out(bytes.size() * kMaxBytesPerChar, '\0');
  out.resize(static_cast<std::size_t>(Encode(bytes, out.data()) - out.data()));
  return out;
}

Utf8Texts::Utf8Texts(const Texts& texts) : encoder_(*texts.UpperHalf), texts_(texts) {
  const auto convert = [this](std::string_view& text) {
    // The view must refer to the stored string, not to the temporary that Encode returns. In a
    // vector, growth would move short strings and leave earlier views dangling.
    text = storage_.emplace_back(encoder_.Encode(text));
  };
  // The month names stay in the code page: they are written into the chart, which is
  // converted whole.
  for (const TextMember& text : TextMembers) convert(texts_.*text.member);
  for (std::string_view& legend : texts_.Legend) convert(legend);
}

namespace {

// True when every byte is below 0x80: eight bytes at a time, the last eight overlapping
// those before them, so that a short text takes no byte-by-byte tail.
bool IsAscii(std::string_view bytes) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  // With fewer than eight bytes, the load at p + n - 8 would start before the text.
  if (n < 8) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
  }
  // For 13 bytes this reads bytes 5 to 12 and the loop reads 0 to 7.
  uint64_t any = words::Load(p + n - 8);
  for (std::size_t at = 0; at + 8 <= n; at += 8) any |= words::Load(p + at);
  return !words::HasHighByte(any);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    // ASCII, eight bytes at a time.
    if (end - p >= 8 && !words::HasHighByte(words::Load(p))) {
      p += 8;
      continue;
    }
    const unsigned lead = *p++;
    if (lead < 0x80) continue;
    // The lead byte gives the length and the range of the first continuation byte, which
    // rules out overlong forms, surrogates and code points past U+10FFFF.
    unsigned more = 0;
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      // 0xED 0xA0 would begin the surrogates at U+D800.
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      // U+10FFFF is 0xF4 0x8F 0xBF 0xBF, so a higher second byte is past the end.
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length is tested first, so *p is read only inside the text.
    if (static_cast<std::size_t>(end - p) < more || *p < low || *p > high) return false;
    for (unsigned i = 1; i < more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += more;
  }
  return true;
}

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const auto variables = {lc_all, lc_ctype, lang};
  // The first non-empty value decides alone: LC_ALL=C gives false even when LANG is en_US.UTF-8.
  const auto set = std::find_if(variables.begin(), variables.end(),
                                [](const char* value) { return value && *value; });
  if (set == variables.end()) return false;
  const std::string_view name = *set;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = name.substr(dot + 1);
  charset = charset.substr(0, charset.find('@'));
  const auto same = [charset](std::string_view want) {
    // Setting bit 0x20 lowers ASCII letters and leaves '-' and '8' as they are, so the wanted
    // names must be in lower case.
    return std::equal(charset.begin(), charset.end(), want.begin(), want.end(),
                      [](char a, char b) { return (a | 0x20) == b; });
  };
  return same("utf-8") || same("utf8");
}

CodePageEncoder::CodePageEncoder(const CodePageUpperHalf& upper_half) {
  for (std::size_t i = 0; i < upper_half.size(); ++i) {
    bytes_[i] = {upper_half[i], static_cast<unsigned char>(0x80 + i)};
  }
  // Encode's binary search needs this order.
  std::sort(bytes_.begin(), bytes_.end());
}

std::string_view CodePageEncoder::Encode(std::string_view text, std::string& room) const {
  if (IsAscii(text) || !IsValidUtf8(text)) return text;
  room.clear();
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(text.data() + i, text.size() - i);
    i += c.size;
    if (c.code < 0x80) {
      room += static_cast<char>(c.code);
      continue;
    }
    // Byte 0 sorts before the stored bytes, so the search lands on the entry for the code point
    // itself.
    const auto found = std::lower_bound(bytes_.begin(), bytes_.end(),
                                        std::pair<char32_t, unsigned char>{c.code, 0});
    // A missing character gives one '?', however many bytes it had.
    room +=
        found != bytes_.end() && found->first == c.code ? static_cast<char>(found->second) : '?';
  }
  return room;
}
