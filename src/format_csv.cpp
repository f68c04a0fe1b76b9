// CSV (RFC 4180, CR LF line ends): a header, then one row per critical day,
// "surname,birth,target,date,strength" (CsvHeader).
#include <algorithm>
#include <array>
#include <cstring>

#include "csv.h"
#include "format.h"
#include "formats.h"

namespace {

// A row but its surname field: the birth, the target month, the date, the strength.
constexpr std::size_t kRowFixed = 1 + IsoBirthSize + 1 + IsoMonthSize + 1 + IsoDateSize + 4;
constexpr std::size_t kShortPrefix = 64;

class CsvFormat final : public BlockFormat {
 public:
  void Opening(OutputBuffer& out) const override { out.Append(CsvHeader); }

  // The last row's copy of a short prefix may write up to kShortPrefix bytes past it.
  std::size_t BlockBound(const Person& person, const BlockPlace&) const override {
    return MaxCriticalDays * (csv::FieldBound(person.surname.size()) + kRowFixed) + kShortPrefix;
  }

  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override {
    RenderEach(*this, out, jobs, surnames);
  }

  // The row up to the date's day is the same for every day: written once, then copied;
  // a short one (the usual) from a copy of its own, in one fixed-size move. The first
  // row's copy falls on itself.
  void Render(OutputBuffer& out, const Block& block) const override {
    const Person& p = block.person;
    char* const start = out.Reserve(BlockBound(p, block.place));
    char* at = csv::WriteField(start, p.surname);
    *at++ = ',';
    at = WriteIsoBirth(at, p.birth, p.birthtime);
    *at++ = ',';
    char* const month = at;
    at = WriteIsoMonth(at, p.year, p.month);
    *at++ = ',';
    at = std::copy(month, at - 1, at);  // the date's year and month
    *at++ = '-';
    const auto prefix = static_cast<std::size_t>(at - start);
    std::array<char, kShortPrefix> short_prefix;
    const bool is_short = prefix <= kShortPrefix;
    if (is_short) std::memcpy(short_prefix.data(), start, kShortPrefix);
    at = start;
    ForEachCriticalDay(block.strengths, [&](int day, int strength) {
      if (is_short) {
        std::memcpy(at, short_prefix.data(), kShortPrefix);
      } else {
        std::memmove(at, start, prefix);
      }
      at += prefix;
      std::memcpy(at, &kRowEnds[static_cast<std::size_t>(4 * day + strength)], kRowEndRoom);
      at += kRowEnd;
    });
    out.Commit(at);
  }

 private:
  // A row's end, "DD,S\r\n", for each day and strength, in a word whose last bytes the next
  // row (or the bound's room) takes.
  static constexpr std::size_t kRowEnd = 6;
  static constexpr std::size_t kRowEndRoom = 8;
  using RowEnd = std::array<char, kRowEndRoom>;
  static constexpr std::array<RowEnd, 4 * 32> kRowEnds = [] {
    std::array<RowEnd, 4 * 32> ends{};
    for (std::size_t day = 1; day < 32; ++day) {
      for (std::size_t strength = 1; strength < 4; ++strength) {
        ends[4 * day + strength] = {static_cast<char>('0' + day / 10),
                                    static_cast<char>('0' + day % 10),
                                    ',',
                                    static_cast<char>('0' + strength),
                                    '\r',
                                    '\n'};
      }
    }
    return ends;
  }();
};

}  // namespace

std::unique_ptr<BlockFormat> MakeCsvFormat(const FormatContext&) {
  return std::make_unique<CsvFormat>();
}
