// CSV (RFC 4180, CR LF line ends): a header, then one row per critical day,
// "surname,birth,target,date,strength".
#include <algorithm>
#include <array>
#include <cstring>

#include "csv.h"
#include "format.h"
#include "formats.h"

namespace {

constexpr std::string_view kHeader = "surname,birth,target,date,strength\r\n";
// A row but its surname field: the birth, the target month, the date, the strength.
constexpr std::size_t kRowFixed = 1 + IsoBirthSize + 1 + IsoMonthSize + 1 + IsoDateSize + 4;

class CsvFormat final : public BlockFormat {
 public:
  void Opening(OutputBuffer& out) const override { out.Append(kHeader); }

  std::size_t BlockBound(const Person& person, const BlockPlace&) const override {
    return MaxCriticalDays * (csv::FieldBound(person.surname.size()) + kRowFixed);
  }

  // The row up to the date's day is the same for every day: written once, then copied.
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
    bool first = true;
    ForEachCriticalDay(block.strengths, [&](int day, int strength) {
      if (!first) at = static_cast<char*>(std::memcpy(at, start, prefix)) + prefix;
      first = false;
      std::memcpy(at, &TwoDigits[static_cast<std::size_t>(2 * day)], 2);
      at[2] = ',';
      at[3] = static_cast<char>('0' + strength);
      at[4] = '\r';
      at[5] = '\n';
      at += 6;
    });
    out.Commit(first ? start : at);
  }
};

}  // namespace

std::unique_ptr<BlockFormat> MakeCsvFormat() { return std::make_unique<CsvFormat>(); }
