// The month at a glance: for every run of blocks of one target month a table of a line
// per person and a column per day, in the code page (or UTF-8), with a legend first.
#include <array>
#include <charconv>
#include <cstring>

#include "format.h"

namespace {

constexpr std::size_t kNameWidth = 15;  // characters of the surname, cut or padded
constexpr std::size_t kLead = kNameWidth + 1;
constexpr std::size_t kColumn = 3;  // characters a day takes
constexpr std::size_t kMaxLine = kLead + kColumn * 31;
// By strength: no critical point, then one, two and three cycles: ·, ░, ▒ and █.
constexpr std::array<char, 4> kMarks = {'\xFA', '\xB0', '\xB1', '\xDB'};

using Line = std::array<char, kMaxLine>;

class GridFormat final : public BlockFormat {
 public:
  GridFormat(const Texts& texts, const Utf8Encoder* utf8) : texts_(texts), utf8_(utf8) {}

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

  std::size_t BlockBound(const Person& person, BlockPlace) const override {
    constexpr std::size_t kLegendAndHead = 8 * (kMaxLine + 1) * Utf8Encoder::kMaxBytesPerChar;
    return kLegendAndHead + texts_.Legend[0].size() + texts_.Legend[1].size() +
           texts_.Legend[2].size() + person.surname.size() +
           kMaxLine * Utf8Encoder::kMaxBytesPerChar;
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
    char year[12];
    const char* const year_end = std::to_chars(year, year + sizeof year, p.year).ptr;
    out.Append(' ');
    out.Append(std::string_view(year, static_cast<std::size_t>(year_end - year)));
    out.Append('\n');
    const int days = getdaysinmonth(p.year, p.month);
    Line numbers, initials;
    numbers.fill(' ');
    initials.fill(' ');
    const int first = Weekday({p.year, 1, static_cast<int8_t>(p.month)});
    for (int day = 1; day <= days; ++day) {
      char* const column = numbers.data() + kLead + kColumn * static_cast<std::size_t>(day - 1);
      if (day >= 10) column[1] = static_cast<char>('0' + day / 10);
      column[2] = static_cast<char>('0' + day % 10);
      initials[kLead + kColumn * static_cast<std::size_t>(day - 1) + 2] =
          texts_.WeekdayInitials[static_cast<std::size_t>((first + day - 1) % 7)];
    }
    const std::size_t width = kLead + kColumn * static_cast<std::size_t>(days);
    for (const Line* line : {&numbers, &initials}) {
      Put(out, {line->data(), width});
      out.Append('\n');
    }
  }

  void Row(OutputBuffer& out, const Block& block) const {
    Name(out, block.person.surname);
    const int days = getdaysinmonth(block.person.year, block.person.month);
    std::array<int16_t, 32> strength{};
    for (std::size_t j = 0; j < block.dates.size(); ++j) {
      strength[static_cast<std::size_t>(block.dates[j].day)] = block.counts[j];
    }
    Line marks;
    marks.fill(' ');
    for (int day = 1; day <= days; ++day) {
      marks[kColumn * static_cast<std::size_t>(day - 1) + 2] =
          kMarks[static_cast<std::size_t>(strength[static_cast<std::size_t>(day)])];
    }
    Put(out, {marks.data(), kColumn * static_cast<std::size_t>(days)});
    out.Append('\n');
  }

  // The surname in kNameWidth characters (bytes in the code page, characters in UTF-8,
  // never splitting one), then a space.
  void Name(OutputBuffer& out, std::string_view surname) const {
    std::size_t bytes = 0;
    std::size_t characters = 0;
    while (bytes < surname.size() && characters < kNameWidth) {
      ++bytes;
      if (utf8_) {
        while (bytes < surname.size() &&
               (static_cast<unsigned char>(surname[bytes]) & 0xC0) == 0x80) {
          ++bytes;
        }
      }
      ++characters;
    }
    out.Append(surname.substr(0, bytes));
    for (; characters <= kNameWidth; ++characters) out.Append(' ');
  }

  const Texts& texts_;
  const Utf8Encoder* utf8_;
};

}  // namespace

std::unique_ptr<BlockFormat> MakeGridFormat(const Texts& texts, const Utf8Encoder* utf8) {
  return std::make_unique<GridFormat>(texts, utf8);
}
