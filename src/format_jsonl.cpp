// JSON Lines: one object a block, keys in a fixed order, no spaces, LF line ends:
// {"surname":"Smith","birth":"1960-03-12T14:30","target":"1995-05",
//  "days":[{"date":"1995-05-01","strength":1},...]}
// A person whose birth time is not known has "time_known":false after the birth.
#include <algorithm>
#include <array>
#include <cstring>

#include "format.h"
#include "formats.h"

namespace {

constexpr std::size_t kEscapeRoom = 6;                            // "\u001f"
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";  // U+2029
constexpr std::string_view kDayStart = "{\"date\":\"";
constexpr std::string_view kStrength = "\",\"strength\":";
// The most a day's object takes, with the comma before it.
constexpr std::size_t kDay = kDayStart.size() + IsoDateSize + kStrength.size() + 3;

char* Put(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

// A JSON string's contents (RFC 8259): quote and backslash escaped, control bytes as
// \u00XX, and the line and paragraph separators U+2028 and U+2029 as \u2028 and \u2029:
// valid JSON either way, but raw they end a line for JavaScript and for line splitters.
// The text is UTF-8 already.
char* WriteEscaped(char* at, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *at++ = '\\';
      *at++ = c;
    } else if (byte == 0xE2 &&
               (text.substr(i, 3) == kLineSeparator || text.substr(i, 3) == kParagraphSeparator)) {
      at = Put(at, text[i + 2] == kLineSeparator[2] ? "\\u2028" : "\\u2029");
      i += 2;
    } else if (byte < 0x20) {
      at = Put(at, "\\u00");
      *at++ = kHex[byte >> 4];
      *at++ = kHex[byte & 15];
    } else {
      *at++ = c;
    }
  }
  return at;
}

class JsonLinesFormat final : public BlockFormat {
 public:
  std::size_t BlockBound(const Person& person, const BlockPlace&) const override {
    constexpr std::size_t kKeys = 48;  // the object's keys, quotes and brackets, its LF
    constexpr std::size_t kTimeUnknown = std::string_view(",\"time_known\":false").size();
    return kEscapeRoom * person.surname.size() + kKeys + IsoBirthSize + kTimeUnknown +
           IsoMonthSize + MaxCriticalDays * kDay;
  }

  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override {
    RenderEach(*this, out, jobs, surnames);
  }
  void Render(OutputBuffer& out, const Block& block) const override {
    const Person& p = block.person;
    char* at = out.Reserve(BlockBound(p, block.place));
    at = Put(at, "{\"surname\":\"");
    at = WriteEscaped(at, p.surname);
    at = Put(at, "\",\"birth\":\"");
    at = WriteIsoBirth(at, p.birth, p.birthtime);
    at = Put(at, p.time_known ? "\",\"target\":\"" : "\",\"time_known\":false,\"target\":\"");
    at = WriteIsoMonth(at, p.year, p.month);
    at = Put(at, "\",\"days\":[");
    // Each day's object up to its day: written once, then copied.
    std::array<char, 32> day_start{};
    static_assert(sizeof day_start <= kDay);
    char* const month_end = WriteIsoMonth(
        std::copy(kDayStart.begin(), kDayStart.end(), day_start.data()), p.year, p.month);
    *month_end = '-';
    const auto day_start_size = static_cast<std::size_t>(month_end + 1 - day_start.data());
    bool first = true;
    ForEachCriticalDay(block.strengths, [&](int day, int strength) {
      if (!first) *at++ = ',';
      first = false;
      // Copied whole: a day takes more room than the copy (kDay).
      std::memcpy(at, day_start.data(), day_start.size());
      at += day_start_size;
      std::memcpy(at, &TwoDigits[static_cast<std::size_t>(2 * day)], 2);
      at = Put(at + 2, kStrength);
      *at++ = static_cast<char>('0' + strength);
      *at++ = '}';
    });
    at = Put(at, "]}\n");
    out.Commit(at);
  }
};

}  // namespace

std::unique_ptr<BlockFormat> MakeJsonLinesFormat(const FormatContext&) {
  return std::make_unique<JsonLinesFormat>();
}
