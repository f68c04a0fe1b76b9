// The month at a glance: for every target month a table of a line per person and a
// column per day, in the code page (or UTF-8), with a legend first. The run gives the
// blocks a month at a time (month_groups.h).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "format.h"
#include "formats.h"
#include "utf8_char.h"

#if TARVIK_HAVE_UTF8PROC
#include <utf8proc.h>
#else
#include "char_widths.h"
#endif

namespace {

constexpr std::size_t kNameWidth = 15;  // characters of the surname, cut or padded
constexpr std::size_t kLead = kNameWidth + 1;
constexpr std::size_t kColumn = 3;  // characters a day takes
constexpr std::size_t kMaxLine = kLead + kColumn * 31;
// By strength: no critical point, then one, two and three cycles: ·, ░, ▒ and █.
constexpr std::array<char, 4> kMarks = {'\xFA', '\xB0', '\xB1', '\xDB'};

using Line = std::array<char, kMaxLine>;
constexpr std::array<char, kLead> kLeadSpaces = []() {
  std::array<char, kLead> spaces{};
  spaces.fill(' ');
  return spaces;
}();

// A line of the grid's columns, each day's character at `column` of its three, from a
// character for each of `days` days in turn.
template <typename CharOf>
std::string Columns(int days, CharOf char_of, std::size_t column) {
  std::string line(kColumn * static_cast<std::size_t>(days), ' ');
  for (int day = 0; day < days; ++day) {
    line[kColumn * static_cast<std::size_t>(day) + column] = char_of(day);
  }
  return line;
}

class GridFormat final : public BlockFormat {
 public:
  GridFormat(const Texts& texts, const Utf8Encoder* utf8, bool color)
      : texts_(texts),
        utf8_(utf8),
        color_(color),
        // The days 1 to 31, right-aligned in their columns.
        numbers_(Columns(
            31, [](int day) { return static_cast<char>('0' + (day + 1) % 10); }, 2)),
        // The initials from a Monday on, for as many days as a month starting on a Sunday
        // reaches.
        initials_(Columns(
            31 + 6,
            [&texts](int day) { return texts.WeekdayInitials[static_cast<std::size_t>(day % 7)]; },
            2)),
        // A row without a critical day.
        ordinary_(Columns(
            31, [](int) { return kMarks[0]; }, 2)) {
    for (int day = 10; day <= 31; ++day) {
      numbers_[kColumn * static_cast<std::size_t>(day - 1) + 1] = static_cast<char>('0' + day / 10);
    }
    for (std::size_t days = 28; days <= 31; ++days) {
      for (std::size_t first = 0; first < 7; ++first)
        heads_[days - 28][first] = MakeHead(days, first);
    }
  }

  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override {
    RenderEach(*this, out, jobs, surnames);
  }
  void RenderHeld(OutputBuffer& out, std::string_view held) const override {
    ForEachHeldAsBlock(held, [&](const Block& block) { Render(out, block); });
  }
  void Render(OutputBuffer& out, const Block& block) const override {
    if (block.place.after_table) out.Append('\n');
    if (block.place.opens_table) {
      if (!block.place.after_table) Legend(out);
      TableHead(out, block.person);
    }
    Row(out, block);
  }

  void Closing(OutputBuffer& out, bool after_blocks) const override {
    if (after_blocks) out.Append('\n');
  }

  // A line takes a byte a character, three in UTF-8 at most: the row (the surname's bytes,
  // three for one in UTF-8), after a table the empty line, for a new table its three lines of
  // heading, and before the first the legend.
  std::size_t BlockBound(const Person& person, const BlockPlace& place) const override {
    const std::size_t line = (kMaxLine + 1) * (utf8_ ? Utf8Encoder::kMaxBytesPerChar : 1);
    // A control's byte is three in UTF-8 (U+FFFD).
    std::size_t bound = 1 + person.surname.size() * (utf8_ ? 3 : 1) + line;
    if (color_) bound += 31 * ColorBytes;
    if (place.opens_table) bound += 3 * line;
    if (place.opens_table && !place.after_table) {
      bound += 4 * line + texts_.Legend[0].size() + texts_.Legend[1].size() +
               texts_.Legend[2].size() + 3 * ColorBytes;
    }
    return bound;
  }

 private:
  // Bytes assembled in the code page, written as they are or converted.
  void Put(OutputBuffer& out, std::string_view code_page) const {
    if (!utf8_) {
      out.Append(code_page);
      return;
    }
    char* const at = out.Reserve(code_page.size() * Utf8Encoder::kMaxBytesPerChar);
    out.Commit(utf8_->Encode(code_page, at));
  }

  void Legend(OutputBuffer& out) const {
    for (std::size_t strength = 1; strength <= 3; ++strength) {
      if (color_) out.Append(StrengthColor[strength]);
      Put(out, {&kMarks[strength], 1});
      if (color_) out.Append(ColorEnd);
      out.Append(" - ");
      out.Append(texts_.Legend[strength - 1]);
      out.Append('\n');
    }
    out.Append('\n');
  }

  void TableHead(OutputBuffer& out, const Person& p) const {
    Put(out, monthname(texts_.MonthNames, p.month));
    const auto days = static_cast<std::size_t>(getdaysinmonth(p.year, p.month));
    const auto first = static_cast<std::size_t>(Weekday({p.year, 1, static_cast<int8_t>(p.month)}));
    const std::string& head = heads_[days - 28][first];
    char* at = out.Reserve(1 + 11 + 1 + head.size());
    *at++ = ' ';
    at = WriteNumber(at, p.year);
    *at++ = '\n';
    std::memcpy(at, head.data(), head.size());
    out.Commit(at + head.size());
  }

  // A table's lines of day numbers and weekday initials, for a month of `days` days whose
  // first is weekday `first`, as they are written (their months change from block to
  // block in a mixed list, so that nearly every block opens a table).
  std::string MakeHead(std::size_t days, std::size_t first) const {
    OutputBuffer head(2 * (kMaxLine + 1) * Utf8Encoder::kMaxBytesPerChar);
    for (const std::string_view line :
         {std::string_view(numbers_).substr(0, kColumn * days),
          std::string_view(initials_).substr(kColumn * first, kColumn * days)}) {
      head.Append(std::string_view(kLeadSpaces.data(), kLead));
      Put(head, line);
      head.Append('\n');
    }
    return std::string(head.view());
  }

  void Row(OutputBuffer& out, const Block& block) const {
    const auto days =
        static_cast<std::size_t>(getdaysinmonth(block.person.year, block.person.month));
    if (!utf8_ && !color_) return CodePageRow(out, block, days);
    Name(out, block.person.surname);
    Line marks;
    std::copy(ordinary_.begin(), ordinary_.end(), marks.begin());
    Mark(marks.data(), block.strengths);
    if (color_) {
      ColoredMarks(out, marks, block.strengths, days);
    } else {
      Put(out, {marks.data(), kColumn * days});
    }
    out.Append('\n');
  }

  // The days' marks, each critical day's in its strength's colour.
  void ColoredMarks(OutputBuffer& out, const Line& marks, DayStrengths strengths,
                    std::size_t days) const {
    for (std::size_t day = 0; day < days; ++day) {
      const std::string_view column(marks.data() + kColumn * day, kColumn);
      const auto strength = static_cast<std::size_t>(strengths >> (2 * day) & 3);
      if (strength == 0) {
        Put(out, column);
        continue;
      }
      Put(out, column.substr(0, kColumn - 1));
      out.Append(StrengthColor[strength]);
      Put(out, column.substr(kColumn - 1));
      out.Append(ColorEnd);
    }
  }

  // In the code page a row is a byte a column: made in place, from fixed-size copies.
  void CodePageRow(OutputBuffer& out, const Block& block, std::size_t days) const {
    const std::string_view surname = block.person.surname;
    const std::size_t name = std::min(surname.size(), kNameWidth);
    char* const at = out.Reserve(kMaxLine + 1);
    std::memcpy(at, kLeadSpaces.data(), kLead);
    CopyBytes(at, surname.data(), name);
    std::memcpy(at + kLead, ordinary_.data(), kColumn * 31);
    Mark(at + kLead, block.strengths);
    at[kLead + kColumn * days] = '\n';
    out.Commit(at + kLead + kColumn * days + 1);
  }

  // Each critical day's mark in its column of the days' line at `days`.
  static void Mark(char* days, const DayStrengths& strengths) {
    ForEachCriticalDay(strengths, [days](int day, int strength) {
      days[kColumn * static_cast<std::size_t>(day - 1) + 2] =
          kMarks[static_cast<std::size_t>(strength)];
    });
  }

  // The surname in kNameWidth columns, then a space: in the code page a byte a column; in
  // UTF-8 a character as a terminal shows it (East Asian wide ones two columns), each
  // cluster of characters (a letter and its combining marks, a joined emoji, a flag) as
  // wide as its widest one, a control shown as U+FFFD in a column; cut before a cluster
  // that would not fit.
  void Name(OutputBuffer& out, std::string_view surname) const {
    if (!utf8_ || PlainAscii(surname)) {
      const std::size_t bytes = std::min(surname.size(), kNameWidth);
      out.Append(surname.substr(0, bytes));
      out.Append(std::string_view(kLeadSpaces.data(), kLead - bytes));
      return;
    }
    // The name's bytes go out in runs, broken only where a control is replaced.
    std::size_t columns = 0, run = 0, at = 0;
    CodePoint next = surname.empty() ? CodePoint{} : CodePointAt(surname);
    while (at < surname.size()) {
      const Cluster cluster = ClusterAt(surname.substr(at), next);
      if (columns + cluster.columns > kNameWidth) break;
      if (cluster.control) {
        out.Append(surname.substr(run, at - run));
        out.Append("\xEF\xBF\xBD");
        run = at + cluster.size;
      }
      at += cluster.size;
      columns += cluster.columns;
    }
    out.Append(surname.substr(run, at - run));
    out.Append(std::string_view(kLeadSpaces.data(), kLead - columns));
  }

  // True when the name's columns are its bytes, as its first characters, up to one past
  // the column's width (which might join the last one shown), are printable ASCII: the
  // usual name takes no look at clusters.
  static bool PlainAscii(std::string_view surname) {
    const std::size_t n = std::min(surname.size(), kNameWidth + 1);
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(surname[i]);
      if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
  }

  struct Cluster {
    std::size_t size;     // bytes
    std::size_t columns;  // on a terminal
    bool control;         // a control or noncharacter, shown as U+FFFD
  };
  struct CodePoint {
    char32_t code;
    std::size_t size;
    bool valid;
    std::size_t columns;  // on a terminal
    bool plain;           // of no cluster rule: two such always break
  };

  static bool RegionalIndicator(char32_t code) { return code >= 0x1F1E6 && code <= 0x1F1FF; }

  // A character and what the clusters need of it, from one look at utf8proc's table.
  static CodePoint CodePointAt(std::string_view text) {
#if TARVIK_HAVE_UTF8PROC
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t size =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         static_cast<utf8proc_ssize_t>(text.size()), &code);
    if (size <= 0) return {0xFFFD, 1, false, 1, true};
    const utf8proc_property_t* const property = utf8proc_get_property(code);
    return {static_cast<char32_t>(code), static_cast<std::size_t>(size), true, property->charwidth,
            property->boundclass == UTF8PROC_BOUNDCLASS_OTHER};
#else
    const Utf8Char c = DecodeUtf8(text.data(), text.size());
    if (!c.whole) return {0xFFFD, 1, false, 1, true};
    const auto columns = static_cast<std::size_t>(TerminalColumns(c.code));
    return {c.code, c.size, true, columns,
            columns > 0 && c.code != 0x200D && !RegionalIndicator(c.code)};
#endif
  }

  // Whether a cluster that ends with `last` goes on with `next`: utf8proc's grapheme
  // breaks; without it, combining marks and what a zero width joiner joins.
  static bool Continues(const CodePoint& last, const CodePoint& next,
                        [[maybe_unused]] int32_t& state) {
    if (last.plain && next.plain) return false;
#if TARVIK_HAVE_UTF8PROC
    return !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(last.code),
                                             static_cast<utf8proc_int32_t>(next.code), &state);
#else
    return last.code == 0x200D || (next.columns == 0 && !IsNotText(next.code)) ||
           (RegionalIndicator(last.code) && RegionalIndicator(next.code));
#endif
  }

  // The cluster that `text` begins with, whose first character is `first`, which is then
  // the character after the cluster, read once for both. A byte that is no UTF-8 is one
  // column; two regional indicators, a flag, two columns, as terminals show them.
  static Cluster ClusterAt(std::string_view text, CodePoint& first) {
    const auto next_after = [&text, &first](const Cluster& cluster) {
      if (cluster.size < text.size()) first = CodePointAt(text.substr(cluster.size));
      return cluster;
    };
    if (!first.valid) return next_after({1, 1, false});
    if (IsNotText(first.code)) return next_after({first.size, 1, true});
    Cluster cluster{first.size, first.columns, false};
    int32_t state = 0;
    CodePoint last = first;
    std::size_t regional = RegionalIndicator(first.code) ? 1 : 0;
    while (cluster.size < text.size()) {
      const CodePoint next = CodePointAt(text.substr(cluster.size));
      first = next;
      if (!next.valid || IsNotText(next.code) || !Continues(last, next, state)) break;
      if (RegionalIndicator(next.code) && regional == 1) {
        ++regional;
        cluster.columns = 2;
      } else if (RegionalIndicator(next.code)) {
        break;  // a third: the next flag's
      }
      cluster.size += next.size;
      cluster.columns = std::max(cluster.columns, next.columns);
      last = next;
    }
    return cluster;
  }

  const Texts& texts_;
  const Utf8Encoder* utf8_;
  bool color_;            // --color: the marks in their strength's colour
  std::string numbers_;   // the header line of day numbers, for 31 days
  std::string initials_;  // the weekday initials from a Monday on, for 37 days
  std::string ordinary_;  // the marks of 31 ordinary days
  std::array<std::array<std::string, 7>, 4> heads_;  // by length from 28 days, first weekday
};

}  // namespace

std::unique_ptr<BlockFormat> MakeGridFormat(const FormatContext& context) {
  return std::make_unique<GridFormat>(context.texts, context.utf8, context.color);
}
