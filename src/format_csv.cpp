// CSV (RFC 4180, CR LF line ends): a header, then one row per critical day,
// "surname,birth,target,date,strength".
#include <algorithm>
#include <cstring>

#include "format.h"

namespace {

constexpr std::string_view kHeader = "surname,birth,target,date,strength\r\n";
// A row: the quoted surname, the birth, the target month, the date, the strength.
constexpr std::size_t kRowFixed = 2 + 1 + IsoBirthSize + 1 + IsoMonthSize + 1 + IsoDateSize + 4;

// Writes a field, quoted with its quotes doubled only when it must be.
char* WriteField(char* at, std::string_view text) {
  if (text.find_first_of("\",\r\n") == std::string_view::npos) {
    return std::copy(text.begin(), text.end(), at);
  }
  *at++ = '"';
  for (char c : text) {
    if (c == '"') *at++ = '"';
    *at++ = c;
  }
  *at++ = '"';
  return at;
}

class CsvFormat final : public BlockFormat {
 public:
  void Opening(OutputBuffer& out) const override { out.Append(kHeader); }

  std::size_t BlockBound(const Person& person, BlockPlace) const override {
    return MaxCriticalDays * (2 * person.surname.size() + kRowFixed);
  }

  // The row's first three fields are the same for every day: written once, then copied.
  void Render(OutputBuffer& out, const Block& block) const override {
    const Person& p = block.person;
    char* const start = out.Reserve(BlockBound(p, block.place));
    char* at = WriteField(start, p.surname);
    *at++ = ',';
    at = WriteIsoBirth(at, p.birth, p.birthtime);
    *at++ = ',';
    at = WriteIsoMonth(at, p.year, p.month);
    *at++ = ',';
    const auto prefix = static_cast<std::size_t>(at - start);
    for (std::size_t j = 0; j < block.dates.size(); ++j) {
      if (j > 0) at = static_cast<char*>(std::memcpy(at, start, prefix)) + prefix;
      const Date& d = block.dates[j];
      at = WriteIsoDate(at, d.year, d.month, d.day);
      *at++ = ',';
      *at++ = static_cast<char>('0' + block.counts[j]);
      *at++ = '\r';
      *at++ = '\n';
    }
    out.Commit(block.dates.empty() ? start : at);
  }
};

}  // namespace

std::unique_ptr<BlockFormat> MakeCsvFormat() { return std::make_unique<CsvFormat>(); }
