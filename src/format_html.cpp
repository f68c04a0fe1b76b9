// A printable page: one self-contained HTML5 document in UTF-8, a table for every target
// month (the run gives the blocks a month at a time), a row per person and a cell per day.
// Written as it goes.
#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "format.h"
#include "formats.h"
#include "utf8_char.h"

namespace {

// The fills differ in lightness by a fifth or more (grey 200, 114 and 27 against the
// empty cell's 255), so that they still differ printed in grey; each cell also holds its
// strength as a digit, for a print in black and white and for those who do not tell the
// colours apart. The month and the legend stand in each table's head, which a printed
// page repeats.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:1em}"
    "h1{font-size:1.3em}"
    "ul.legend{list-style:none;padding:0;display:flex;gap:2em}"
    ".legend span,.key span{display:inline-block;min-width:1.2em;border:1px solid #555;"
    "text-align:center;margin-right:.4em}"
    "table{border-collapse:collapse;margin:0 0 1.5em;font-size:.8em}"
    "tr.month th{text-align:left;border:none;padding:.3em 0;font-size:1.15em}"
    ".key{font-weight:normal;font-size:.8em;margin-left:1.5em}.key span{margin-left:1em}"
    "th,td{border:1px solid #bbb;padding:.15em .3em;text-align:center;min-width:1.4em}"
    "th[scope=row]{text-align:left;max-width:14em;overflow-wrap:anywhere}"
    "thead th.we{background:#e8e8e8}"
    ".s1{background:#f9c74f}.s2{background:#e8590c}.s3{background:#7f0000;color:#fff}"
    "@media print{@page{size:A4 landscape;margin:1cm}"
    "body{margin:0}tr{break-inside:avoid;page-break-inside:avoid}"
    "thead{display:table-header-group}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}";

constexpr std::string_view kClasses[] = {"", " class=\"s1\"", " class=\"s2\"", " class=\"s3\""};
constexpr std::string_view kDigits[] = {"", "1", "2", "3"};

// Text as HTML: every byte that could start markup or end an attribute is escaped.
void Escaped(OutputBuffer& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<':
        out.Append("&lt;");
        break;
      case '>':
        out.Append("&gt;");
        break;
      case '&':
        out.Append("&amp;");
        break;
      case '"':
        out.Append("&quot;");
        break;
      case '\'':
        out.Append("&#39;");
        break;
      default:
        out.Append(c);
    }
  }
}

// A name from the input as HTML text: escaped, and each character that text may not hold
// (C0 and C1 controls but tab, DEL, noncharacters) replaced with U+FFFD, as the calendar
// replaces them. The name is UTF-8.
void EscapedName(OutputBuffer& out, std::string_view utf8) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [code, size, whole] = DecodeUtf8(utf8.data() + i, utf8.size() - i);
    if (IsNotText(code)) {
      out.Append(kReplacement);
    } else {
      Escaped(out, utf8.substr(i, size));
    }
    i += size;
  }
}

void Number(OutputBuffer& out, int n) {
  char digits[12];
  const char* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

class HtmlFormat final : public BlockFormat {
 public:
  explicit HtmlFormat(const FormatSetting& setting)
      : texts_(setting.texts), encoder_(*setting.texts.UpperHalf) {
    for (char c : texts_.Language) language_ += static_cast<char>(c | 0x20);
    for (std::size_t strength = 1; strength <= 3; ++strength) {
      OutputBuffer tail(64);
      tail.Append(": ");
      Escaped(tail, texts_.Legend[strength - 1]);
      tail.Append("\">");
      tail.Append(kDigits[strength]);
      tail.Append("</td>");
      cell_head_[strength] = "<td" + std::string(kClasses[strength]) + " title=\"";
      cell_tail_[strength] = tail.view();
    }
    for (int first = 0; first < 7; ++first) {
      for (int days = 28; days <= 31; ++days) HeadRows(first, days) = MakeHeadRows(first, days);
    }
    OutputBuffer key(1024);
    key.Append("<span class=\"key\">");
    for (std::size_t strength = 1; strength <= 3; ++strength) {
      LegendEntry(key, strength);
    }
    key.Append("</span>");
    key_ = key.view();
  }

  void Opening(OutputBuffer& out) const override { Open(out, nullptr); }
  void OpeningOf(OutputBuffer& out, std::string_view name) const override { Open(out, &name); }

  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override {
    RenderEach(*this, out, jobs, surnames);
  }
  void RenderHeld(OutputBuffer& out, std::string_view held) const override {
    ForEachHeldAsBlock(held, [&](const Block& block) { Render(out, block); });
  }
  void Render(OutputBuffer& out, const Block& block) const override {
    if (block.place.after_table) out.Append("</tbody>\n</table>\n");
    if (block.place.opens_table) TableHead(out, block.person);
    Row(out, block);
  }

  void Closing(OutputBuffer& out, bool after_blocks) const override {
    if (after_blocks) out.Append("</tbody>\n</table>\n");
    out.Append("</body>\n</html>\n");
  }

  // Escaping makes six bytes of one at most.
  std::size_t BlockBound(const Person& person, const BlockPlace& place) const override {
    constexpr std::size_t kTable = 4096;  // a table's end, and a table's opening and header
                                          // rows but the legend's texts
    constexpr std::size_t kRow = 64;      // a row's tags
    constexpr std::size_t kCell = 9;      // an ordinary day's cell
    const std::size_t critical_cell = 64 + 6 * LongestLegend();
    return (place.opens_table || place.after_table ? kTable + key_.size() : 0) + kRow +
           6 * person.surname.size() + 31 * kCell + MaxCriticalDays * critical_cell;
  }

 private:
  // The page's head and heading: the calendar's name, or the person's calendar's.
  void Open(OutputBuffer& out, const std::string_view* person) const {
    out.Append("<!DOCTYPE html>\n<html lang=\"");
    out.Append(language_);
    out.Append("\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    Title(out, person);
    out.Append("</title>\n<style>");
    out.Append(kStyle);
    out.Append("</style>\n</head>\n<body>\n<h1>");
    Title(out, person);
    out.Append("</h1>\n<ul class=\"legend\">");
    for (std::size_t strength = 1; strength <= 3; ++strength) {
      out.Append("<li>");
      LegendEntry(out, strength);
      out.Append("</li>");
    }
    out.Append("</ul>\n");
  }
  void Title(OutputBuffer& out, const std::string_view* person) const {
    if (!person) return Escaped(out, texts_.CalendarName);
    const std::string_view text = texts_.PersonCalendarName;
    const std::size_t at = text.find("%s");
    Escaped(out, text.substr(0, at));
    EscapedName(out, *person);
    Escaped(out, text.substr(at + 2));
  }

  std::string_view InUtf8(std::array<char, 64>& room, std::string_view code_page) const {
    const char* const end = encoder_.Encode(code_page, room.data());
    return {room.data(), static_cast<std::size_t>(end - room.data())};
  }

  // The legend's entry of a strength: its fill with its digit, and its text.
  void LegendEntry(OutputBuffer& out, std::size_t strength) const {
    out.Append("<span");
    out.Append(kClasses[strength]);
    out.Append(">");
    out.Append(kDigits[strength]);
    out.Append("</span>");
    Escaped(out, texts_.Legend[strength - 1]);
  }

  // A table's head: its month and the legend, then the rows of days and weekdays, which
  // only the month's first weekday and length decide (made once for each).
  void TableHead(OutputBuffer& out, const Person& p) const {
    std::array<char, 64> room;
    const int days = getdaysinmonth(p.year, p.month);
    out.Append("<table>\n<thead>\n<tr class=\"month\"><th colspan=\"");
    Number(out, days + 1);
    out.Append("\">");
    Escaped(out, InUtf8(room, monthname(texts_.MonthNames, p.month)));
    out.Append(' ');
    Number(out, p.year);
    out.Append(key_);
    out.Append("</th></tr>\n");
    out.Append(HeadRows(Weekday({p.year, 1, static_cast<int8_t>(p.month)}), days));
  }

  std::string MakeHeadRows(int first, int days) const {
    std::array<char, 64> room;
    OutputBuffer out(4096);
    out.Append("<tr><th scope=\"col\"></th>");
    const auto weekend = [first](int day) { return (first + day - 1) % 7 >= 5; };
    for (int day = 1; day <= days; ++day) {
      out.Append(weekend(day) ? "<th scope=\"col\" class=\"we\">" : "<th scope=\"col\">");
      Number(out, day);
      out.Append("</th>");
    }
    out.Append("</tr>\n<tr><th></th>");
    for (int day = 1; day <= days; ++day) {
      out.Append(weekend(day) ? "<th class=\"we\">" : "<th>");
      const std::size_t weekday = static_cast<std::size_t>((first + day - 1) % 7);
      Escaped(out, InUtf8(room, texts_.WeekdayInitials.substr(weekday, 1)));
      out.Append("</th>");
    }
    out.Append("</tr>\n</thead>\n<tbody>\n");
    return std::string(out.view());
  }
  std::string& HeadRows(int first, int days) {
    return head_rows_[static_cast<std::size_t>(first * 4 + days - 28)];
  }
  const std::string& HeadRows(int first, int days) const {
    return head_rows_[static_cast<std::size_t>(first * 4 + days - 28)];
  }

  void Row(OutputBuffer& out, const Block& block) const {
    const Person& p = block.person;
    // Each name in its own direction: a right-to-left one, or one with a U+202E, neither
    // turns the text around it nor leaks into the next cell.
    out.Append("<tr><th scope=\"row\"><bdi>");
    EscapedName(out, p.surname);
    out.Append("</bdi></th>");
    const int days = getdaysinmonth(p.year, p.month);
    for (int day = 1; day <= days; ++day) {
      const auto strength = static_cast<std::size_t>(block.strengths >> (2 * (day - 1)) & 3);
      if (strength == 0) {
        out.Append("<td></td>");
        continue;
      }
      out.Append(cell_head_[strength]);
      char date[IsoDateSize];
      out.Append(std::string_view(
          date, static_cast<std::size_t>(WriteIsoDate(date, p.year, p.month, day) - date)));
      out.Append(cell_tail_[strength]);
    }
    out.Append("</tr>\n");
  }

  std::size_t LongestLegend() const {
    return std::max({texts_.Legend[0].size(), texts_.Legend[1].size(), texts_.Legend[2].size()});
  }

  const Texts& texts_;  // in UTF-8, but for the month names and weekday initials
  Utf8Encoder encoder_;
  std::string language_;
  // A critical day's cell up to its date, and after it, by strength.
  std::array<std::string, 4> cell_head_, cell_tail_;
  // The header rows of a month by its first weekday (Monday 0) and its days (28 to 31).
  std::array<std::string, 7 * 4> head_rows_;
  std::string key_;  // the legend in a table's head
};

}  // namespace

void AppendHtmlText(OutputBuffer& out, std::string_view utf8) { EscapedName(out, utf8); }

std::unique_ptr<BlockFormat> MakeHtmlFormat(const FormatContext& context) {
  return std::make_unique<HtmlFormat>(FormatSetting{context.texts, context.version, context.stamp});
}
