// The month at a glance: for every run of blocks of one target month a table of a line
// per person and a column per day, in the code page (or UTF-8), with a legend first.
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
  GridFormat(const Texts& texts, const Utf8Encoder* utf8)
      : texts_(texts),
        utf8_(utf8),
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

  // A line takes a byte a character, three in UTF-8 at most: the row (the surname's bytes
  // as they are), after a table the empty line, for a new table its three lines of
  // heading, and before the first the legend.
  std::size_t BlockBound(const Person& person, const BlockPlace& place) const override {
    const std::size_t line = (kMaxLine + 1) * (utf8_ ? Utf8Encoder::kMaxBytesPerChar : 1);
    std::size_t bound = 1 + person.surname.size() + line;
    if (place.opens_table) bound += 3 * line;
    if (place.opens_table && !place.after_table) {
      bound +=
          4 * line + texts_.Legend[0].size() + texts_.Legend[1].size() + texts_.Legend[2].size();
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
      Put(out, {&kMarks[strength], 1});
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
    if (!utf8_) return CodePageRow(out, block, days);
    Name(out, block.person.surname);
    Line marks;
    std::copy(ordinary_.begin(), ordinary_.end(), marks.begin());
    Mark(marks.data(), block.strengths);
    Put(out, {marks.data(), kColumn * days});
    out.Append('\n');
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
  // UTF-8 each character as wide as a terminal shows it (East Asian wide ones two columns,
  // combining marks and invisible ones none), cut before a character that would not fit.
  void Name(OutputBuffer& out, std::string_view surname) const {
    std::size_t bytes = std::min(surname.size(), kNameWidth);
    std::size_t columns = bytes;
    if (utf8_) {
      bytes = columns = 0;
      while (bytes < surname.size()) {
        const auto [size, width] = CharacterAt(surname.substr(bytes));
        if (columns + width > kNameWidth) break;
        bytes += size;
        columns += width;
      }
    }
    out.Append(surname.substr(0, bytes));
    out.Append(std::string_view(kLeadSpaces.data(), kLead - columns));
  }

  // The bytes and the terminal columns of the UTF-8 character that `text` begins with.
  static std::pair<std::size_t, std::size_t> CharacterAt(std::string_view text) {
#if TARVIK_HAVE_UTF8PROC
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t size =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         static_cast<utf8proc_ssize_t>(text.size()), &code);
    if (size > 0) {
      return {static_cast<std::size_t>(size), static_cast<std::size_t>(utf8proc_charwidth(code))};
    }
    return {1, 1};
#else
    // The code point from its bytes, where utf8proc would decode it; else a byte a column.
    const Utf8Char c = DecodeUtf8(text.data(), text.size());
    if (!c.whole) return {1, 1};
    return {c.size, static_cast<std::size_t>(TerminalColumns(c.code))};
#endif
  }

  const Texts& texts_;
  const Utf8Encoder* utf8_;
  std::string numbers_;   // the header line of day numbers, for 31 days
  std::string initials_;  // the weekday initials from a Monday on, for 37 days
  std::string ordinary_;  // the marks of 31 ordinary days
  std::array<std::array<std::string, 7>, 4> heads_;  // by length from 28 days, first weekday
};

}  // namespace

std::unique_ptr<BlockFormat> MakeGridFormat(const FormatContext& context) {
  return std::make_unique<GridFormat>(context.texts, context.utf8);
}
