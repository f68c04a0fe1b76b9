#include "roster.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "csv.h"
#include "words.h"

// The numbers of a slash or dotted date, and how many digits each has.
struct SlashDate {
  int16_t first, second, third;
  std::size_t first_digits, second_digits, third_digits;
};

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The header names of each column, as Normalized gives them.
// A whole name, or its parts: a first name and a last name are joined, "First Last".
constexpr std::string_view kNameColumns[] = {
    "name", "full name", "фио", "nom complet", "nombre completo", "vollständiger name"};
constexpr std::string_view kFirstNameColumns[] = {"first name", "given name", "имя",
                                                  "vorname",    "prénom",     "nombre"};
constexpr std::string_view kLastNameColumns[] = {
    "last name", "surname", "family name", "фамилия", "nachname", "nom", "apellido", "apellidos"};
constexpr std::string_view kBirthColumns[] = {
    "birth",      "birth date",        "birthday",
    "birthdate",  "date of birth",     "dob",
    "born",       "дата рождения",     "geburtsdatum",
    "geburtstag", "date de naissance", "fecha de nacimiento"};
constexpr std::string_view kTimeColumns[] = {
    "time",           "birth time",  "time of birth",      "время",
    "время рождения", "geburtszeit", "heure de naissance", "hora de nacimiento"};
// What a spreadsheet would take for the start of a formula: a CSV writer guards a field
// that starts so with an apostrophe.
constexpr std::string_view kFormulaStart = "=+-@\t\r";

constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space and control bytes are all at or below a space.
inline std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' && IsSpace(c); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// True when a byte of `text` is below a space: eight at a time.
bool HasControl(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    if (words::HasByteBelow(words::Load(text.data() + at), ' ')) return true;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) < ' ') return true;
  }
  return false;
}

// A header name compared as its words: letters in lower case (Latin and Cyrillic), an
// underscore or a hyphen as a space, runs of white space as one space, none around it,
// and a hint in parentheses ("Date of birth (dd.mm.yyyy)") set aside.
std::string Normalized(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '(') {
      const std::size_t close = text.find(')', i);
      if (close == std::string_view::npos) break;
      i = close;
      c = ' ';
    }
    if (c == '_' || c == '-' || IsSpace(static_cast<char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    if (c == 0xD0 && i + 1 < text.size()) {  // А..Я and Ё, in UTF-8
      const auto next = static_cast<unsigned char>(text[i + 1]);
      const char* lower = nullptr;
      char pair[2];
      if (next >= 0x90 && next <= 0x9F) {
        pair[0] = '\xD0';
        pair[1] = static_cast<char>(next + 0x20);
        lower = pair;
      } else if (next >= 0xA0 && next <= 0xAF) {
        pair[0] = '\xD1';
        pair[1] = static_cast<char>(next - 0x20);
        lower = pair;
      } else if (next == 0x81) {
        lower = "\xD1\x91";
      }
      if (lower) {
        out.append(lower, 2);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

template <std::size_t N>
bool Names(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Takes the first field off `rest`: a plain field as it is, a quoted one without its
// quotes, doubled quotes made one, into `unquoted` (when given; the field's text is not
// wanted otherwise). Bytes after a closing quote are kept, as spreadsheets keep them.
// `more`: a separator followed the field.
std::string_view TakeField(std::string_view& rest, char separator, std::string* unquoted,
                           bool& more) {
  if (rest.empty() || rest.front() != '"') {
    const std::size_t end = rest.find(separator);
    more = end != std::string_view::npos;
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(more ? end + 1 : rest.size());
    return field;
  }
  if (unquoted) unquoted->clear();
  std::size_t at = 1;
  for (;;) {
    const std::size_t quote = rest.find('"', at);
    if (unquoted) unquoted->append(rest.substr(at, quote - at));
    if (quote == std::string_view::npos) {  // not closed: the row's end closes it
      at = rest.size();
      break;
    }
    at = quote + 1;
    if (at == rest.size() || rest[at] != '"') break;
    if (unquoted) *unquoted += '"';
    ++at;
  }
  const std::size_t end = rest.find(separator, at);
  more = end != std::string_view::npos;
  if (unquoted) unquoted->append(rest.substr(at, end - at));
  rest.remove_prefix(more ? end + 1 : rest.size());
  return unquoted ? std::string_view(*unquoted) : std::string_view();
}

// Takes `least` to `most` decimal digits off the front of `text`, no more after them, as
// a value within a record's fields.
bool TakeNumber(std::string_view& text, std::size_t least, std::size_t most, int16_t& value) {
  std::size_t n = 0;
  int number = 0;
  while (n < text.size() && n < most && IsDigit(text[n])) number = number * 10 + (text[n++] - '0');
  if (n < least || (n < text.size() && IsDigit(text[n])) || number > INT16_MAX) return false;
  value = static_cast<int16_t>(number);
  text.remove_prefix(n);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// The number of two decimal digits at `p`, or -1.
inline int TwoDigits(const char* p) {
  const auto tens = static_cast<unsigned>(p[0] - '0');
  const auto ones = static_cast<unsigned>(p[1] - '0');
  return tens < 10 && ones < 10 ? static_cast<int>(tens * 10 + ones) : -1;
}

// The numbers of a date "A/B/C" or "A.B.C" (`mark`: '/' or '.') at the front of `text`,
// and how many digits each has (SlashDate); nothing for any other text.
std::optional<SlashDate> TakeSlashDate(std::string_view& text, char mark) {
  SlashDate d{};
  std::string_view rest = text;
  std::size_t left = rest.size();
  const auto take = [&](int16_t& number, std::size_t& digits) {
    if (!TakeNumber(rest, 1, 5, number)) return false;
    digits = left - rest.size();
    left = rest.size();
    return true;
  };
  if (!take(d.first, d.first_digits) || !TakeChar(rest, mark)) return std::nullopt;
  --left;
  if (!take(d.second, d.second_digits) || !TakeChar(rest, mark)) return std::nullopt;
  --left;
  if (!take(d.third, d.third_digits)) return std::nullopt;
  text = rest;
  return d;
}

// True where `text` starts as a date of ten characters does: `mark` at `first` and at
// `second`, and no digit after the tenth.
bool AtFixedPlaces(std::string_view text, char mark, std::size_t first, std::size_t second) {
  return text.size() >= 10 && text[first] == mark && text[second] == mark &&
         (text.size() == 10 || !IsDigit(text[10]));
}

// A dashed date with the year last, "D-M-YYYY" or "M-D-YYYY": read as a slash date.
bool IsDashedDate(const SlashDate& d) {
  return d.first_digits <= 2 && d.second_digits <= 2 && d.third_digits == 4;
}

// True where a dash in `bytes` follows one or two digits that follow no digit nor dash:
// a day's or month's, not an ISO date's year or month. `starts_row`: the bytes begin a
// row, so that digits at their start are a field's first.
bool DashedDateIn(std::string_view bytes, bool starts_row) {
  for (std::size_t dash = bytes.find('-'); dash != std::string_view::npos;) {
    std::size_t digits = 0;
    while (digits < 3 && digits < dash && IsDigit(bytes[dash - 1 - digits])) ++digits;
    if (digits == 1 || digits == 2) {
      if (digits == dash ? starts_row : bytes[dash - 1 - digits] != '-') return true;
    }
    // After an ISO date's year, its month's dash is passed over too.
    dash = bytes.find('-', dash + (digits > 2 ? 4 : 1));
  }
  return false;
}

// A dotted date as the reader takes it: "D.M.YY" or "D.M.YYYY" (day and month of one or
// two digits), or "YYYY.MM.DD".
bool IsDottedDate(const SlashDate& d) {
  if (d.first_digits == 4) return d.second_digits <= 2 && d.third_digits <= 2;
  return d.first_digits <= 2 && d.second_digits <= 2 &&
         (d.third_digits == 2 || d.third_digits == 4);
}

// What a slash date says of the order of day and month, where its year is last: a
// number over 12 can only be the day.
enum class Evidence { kNone, kDayFirst, kMonthFirst, kBothWays, kSameBothWays };
Evidence EvidenceOf(const SlashDate& d) {
  if (d.first_digits > 2) return Evidence::kNone;  // the year first
  const bool first_day = d.first > 12, second_day = d.second > 12;
  if (first_day != second_day) return first_day ? Evidence::kDayFirst : Evidence::kMonthFirst;
  if (first_day) return Evidence::kNone;  // no date at all: the checks refuse it
  return d.first == d.second ? Evidence::kSameBothWays : Evidence::kBothWays;
}

// What a letter run of a date's pattern stands for: 'd', 'm' or 'y', or 0.
char DatePart(std::string run) {
  for (char& c : run) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::pair<std::string_view, char> kParts[] = {
      {"d", 'd'}, {"dd", 'd'}, {"m", 'm'}, {"mm", 'm'}, {"y", 'y'}, {"yy", 'y'}, {"yyyy", 'y'}};
  for (const auto& [pattern, part] : kParts) {
    if (run == pattern) return part;
  }
  return 0;
}

// The order a header names, as in "Date of birth (dd.mm.yyyy)" or "DOB MM/DD/YYYY": its
// letter runs d, dd, m, mm, y, yy, yyyy, in any case.
std::optional<DateOrder> OrderHint(std::string_view header) {
  std::size_t day = 0, month = 0, year = 0, place = 0;  // where each part first stands
  for (std::size_t i = 0; i < header.size();) {
    std::size_t j = i;
    while (j < header.size() && std::isalpha(static_cast<unsigned char>(header[j]))) ++j;
    if (j == i) {
      ++i;
      continue;
    }
    ++place;
    const char part = DatePart(std::string(header.substr(i, j - i)));
    std::size_t* const first = part == 'd'   ? &day
                               : part == 'm' ? &month
                               : part == 'y' ? &year
                                             : nullptr;
    if (first && !*first) *first = place;
    i = j;
  }
  if (!day || !month) return std::nullopt;
  if (year && year < day && year < month) return DateOrder::kYearMonthDay;
  return day < month ? DateOrder::kDayMonthYear : DateOrder::kMonthDayYear;
}

// The months' names and their short forms in English, German, French, Spanish and
// Russian (in the genitive too, as dates write them), in lower case, without a final '.'.
constexpr std::string_view kMonthNames[12][12] = {
    {"january", "jan", "januar", "jänner", "janvier", "janv", "enero", "ene", "января", "январь",
     "янв"},
    {"february", "feb", "februar", "février", "févr", "fevrier", "febrero", "февраля", "февраль",
     "фев", "февр"},
    {"march", "mar", "märz", "mär", "mrz", "mars", "marzo", "марта", "март", "мар"},
    {"april", "apr", "avril", "avr", "abril", "abr", "апреля", "апрель", "апр"},
    {"may", "mai", "mayo", "мая", "май"},
    {"june", "jun", "juni", "juin", "junio", "июня", "июнь", "июн"},
    {"july", "jul", "juli", "juillet", "juil", "julio", "июля", "июль", "июл"},
    {"august", "aug", "août", "agosto", "ago", "августа", "август", "авг"},
    {"september", "sep", "sept", "septembre", "septiembre", "setiembre", "sept", "сентября",
     "сентябрь", "сен", "сент"},
    {"october", "oct", "oktober", "okt", "octobre", "octubre", "октября", "октябрь", "окт"},
    {"november", "nov", "novembre", "noviembre", "ноября", "ноябрь", "ноя"},
    {"december", "dec", "dezember", "dez", "décembre", "déc", "diciembre", "dic", "декабря",
     "декабрь", "дек"},
};
// Words a date may hold besides its month: Spanish "de", Russian "г." (year).
constexpr std::string_view kDateWords[] = {"de", "del", "г", "года", "the", "of"};

// 1..12 for a month's name, else 0.
int MonthNamed(const std::string& word) {
  for (int m = 0; m < 12; ++m) {
    for (const std::string_view name : kMonthNames[m]) {
      if (!name.empty() && name == word) return m + 1;
    }
  }
  return 0;
}

bool IsDateSeparator(char c) { return c == ' ' || c == ',' || c == '-' || c == '/' || c == '.'; }

}  // namespace

std::ptrdiff_t ReplayableSource::Read(std::span<char> buffer) {
  if (replaying_) {
    const std::size_t n = std::min(buffer.size(), held_.size() - replayed_);
    std::copy_n(held_.data() + replayed_, n, buffer.data());
    replayed_ += n;
    if (replayed_ == held_.size()) {
      replaying_ = false;
      if (!holding_) std::string().swap(held_);
    }
    if (n > 0) return static_cast<std::ptrdiff_t>(n);
  }
  const std::ptrdiff_t got = source_.Read(buffer);
  if (got > 0 && holding_ && !seekable_ && !overflowed_) {
    const auto n = static_cast<std::size_t>(got);
    overflowed_ = held_.size() + n > kMostHeld;
    if (!overflowed_) held_.append(buffer.data(), n);
  }
  return got;
}

// A date's parts where its month has a name: the month, its two numbers in their order
// and their digits, and where the date ends (at a time, a number with ':').
struct NamedDate {
  int month = 0;
  int16_t numbers[2] = {};
  std::size_t digits[2] = {};
  std::size_t end = 0;
};
std::optional<NamedDate> ReadNamedDate(std::string_view text) {
  NamedDate date;
  std::size_t count = 0, at = 0;
  for (; at < text.size();) {
    if (IsDateSeparator(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    if (IsDigit(text[at])) {
      while (end < text.size() && IsDigit(text[end])) ++end;
      if (end < text.size() && text[end] == ':') break;  // a time
      std::string_view number = text.substr(at, end - at);
      if (count == 2 || number.size() > 4) return std::nullopt;
      date.digits[count] = number.size();
      if (!TakeNumber(number, 1, 4, date.numbers[count++])) return std::nullopt;
    } else {
      while (end < text.size() && !IsDateSeparator(text[end]) && !IsDigit(text[end])) ++end;
      const std::string word = Normalized(text.substr(at, end - at));
      const int named = MonthNamed(word);
      if (named && !date.month) {
        date.month = named;
      } else if (!Names(kDateWords, word) && (date.month || count > 0)) {
        return std::nullopt;  // only a word before the date (a weekday) is set aside
      }
    }
    at = end;
  }
  if (!date.month || count != 2) return std::nullopt;
  date.end = at;
  return date;
}

bool ReplayableSource::Rewind() {
  if (seekable_) return source_.Rewind();
  if (!holding_ || overflowed_) return false;
  replaying_ = !held_.empty();
  replayed_ = 0;
  return true;
}

int Utf16Source::NextUnit(bool& odd) {
  unsigned char pair[2];
  for (std::size_t got = 0; got < 2;) {
    if (raw_at_ == raw_size_) {
      const std::ptrdiff_t n = ended_ ? 0 : source_.Read(raw_);
      if (n <= 0) {
        ended_ = true;
        odd = got == 1;
        return -1;
      }
      raw_size_ = static_cast<std::size_t>(n);
      raw_at_ = 0;
    }
    pair[got++] = static_cast<unsigned char>(raw_[raw_at_++]);
  }
  return big_endian_ ? pair[0] << 8 | pair[1] : pair[1] << 8 | pair[0];
}

void Utf16Source::Put(char32_t code) {
  char bytes[4];
  std::size_t n = 0;
  if (code < 0x80) {
    bytes[n++] = static_cast<char>(code);
  } else if (code < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | code >> 6);
    bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | code >> 12);
    bytes[n++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | code >> 18);
    bytes[n++] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
  }
  out_.append(bytes, n);
}

std::ptrdiff_t Utf16Source::Read(std::span<char> buffer) {
  constexpr char32_t kReplacement = 0xFFFD;
  if (!mark_skipped_) {
    bool odd = false;
    mark_skipped_ = true;
    if (NextUnit(odd) < 0) return 0;
  }
  while (out_.size() - out_at_ < buffer.size()) {
    bool odd = false;
    const int unit = NextUnit(odd);
    if (unit < 0) {
      if (high_ >= 0 || odd) Put(kReplacement);
      high_ = -1;
      break;
    }
    if (high_ >= 0) {
      const int high = std::exchange(high_, -1);
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        Put(0x10000 + (static_cast<char32_t>(high - 0xD800) << 10) +
            static_cast<char32_t>(unit - 0xDC00));
        continue;
      }
      Put(kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
      continue;
    }
    Put(unit >= 0xDC00 && unit <= 0xDFFF ? kReplacement : static_cast<char32_t>(unit));
  }
  const std::size_t n = std::min(buffer.size(), out_.size() - out_at_);
  std::copy_n(out_.data() + out_at_, n, buffer.data());
  out_at_ += n;
  if (out_at_ == out_.size()) {
    out_.clear();
    out_at_ = 0;
  }
  return static_cast<std::ptrdiff_t>(n);
}

bool Utf16Source::Rewind() {
  raw_size_ = raw_at_ = 0;
  out_.clear();
  out_at_ = 0;
  mark_skipped_ = ended_ = false;
  high_ = -1;
  return source_.Rewind();
}

std::size_t ReplayableSource::RoomLeft() const {
  if (seekable_) return SIZE_MAX;
  return overflowed_ || !holding_ ? 0 : kMostHeld - held_.size();
}

namespace {

// A 12-hour clock's mark that is the whole of `text`: 'a' for AM, 'p' for PM, in any
// case (AM, a.m.; German's vorm., nachm.; Spanish's a. m., p. m.), else 0.
char Meridiem(std::string_view text) {
  constexpr std::pair<std::string_view, char> kMarks[] = {
      {"am", 'a'},    {"a.m.", 'a'},   {"pm", 'p'},    {"p.m.", 'p'},
      {"vorm.", 'a'}, {"nachm.", 'p'}, {"a. m.", 'a'}, {"p. m.", 'p'},
  };
  for (const auto& [form, mark] : kMarks) {
    if (text.size() == form.size() &&
        std::equal(form.begin(), form.end(), text.begin(), [](char f, char c) {
          return f == std::tolower(static_cast<unsigned char>(c));
        })) {
      return mark;
    }
  }
  return 0;
}

// The whole of `text` as a time: "HH:MM" or "H:M", with ":SS" (the seconds dropped, not
// rounded, as the minute has begun), and on a 12-hour clock "2:30 PM" (Meridiem's marks).
bool TakeTime(std::string_view text, Record& r) {
  if (text.size() == 5 && text[2] == ':') {  // the usual time, at fixed places
    const int hour = TwoDigits(text.data()), minute = TwoDigits(text.data() + 3);
    if ((hour | minute) < 0) return false;
    r.H = static_cast<int16_t>(hour);
    r.Mi = static_cast<int16_t>(minute);
    return true;
  }
  int16_t seconds = 0;
  if (!TakeNumber(text, 1, 2, r.H) || !TakeChar(text, ':') || !TakeNumber(text, 1, 2, r.Mi)) {
    return false;
  }
  if (TakeChar(text, ':') && !TakeNumber(text, 2, 2, seconds)) return false;
  text = Trim(text);
  const char meridiem = Meridiem(text);
  if (!text.empty() && !meridiem) return false;
  if (meridiem) {
    // 12 AM is midnight, 12 PM noon; an hour that is no 12-hour clock's is left to the
    // checks, as 99.
    if (r.H < 1 || r.H > 12) {
      r.H = 99;
    } else {
      r.H = static_cast<int16_t>(r.H % 12 + (meridiem == 'p' ? 12 : 0));
    }
  }
  return true;
}

}  // namespace

int16_t RosterReader::FullYear(int16_t year, std::size_t digits) {
  if (digits != 2) return year;
  two_digit_years_ = true;
  return static_cast<int16_t>(this_year_ - ((this_year_ - year) % 100 + 100) % 100);
}

// A date with its month's name, as "12 March 1960", "Mar 12, 1960", "12-Mar-60",
// "Saturday, March 12, 1960", "12. März 1960" or "12 марта 1960 г.": a weekday or other
// word before it set aside; the day first, the year last (or the year first where it has
// four digits and the day not). A time after it, from a number with ':', is left.
bool RosterReader::TakeNamedDate(std::string_view& text, Record& r) {
  const std::optional<NamedDate> date = ReadNamedDate(text);
  if (!date) return false;
  const bool year_first = date->digits[0] == 4 && date->digits[1] <= 2;
  const std::size_t day = year_first ? 1 : 0, year = 1 - day;
  if (date->digits[day] > 2 || date->digits[year] == 3 || date->digits[year] == 1) return false;
  r.D = date->numbers[day];
  r.M = static_cast<int16_t>(date->month);
  r.Y = FullYear(date->numbers[year], date->digits[year]);
  // What is left: nothing, or a time after a space.
  std::size_t at = date->end;
  while (at > 0 && at < text.size() && text[at - 1] != ' ') --at;
  text.remove_prefix(at < text.size() ? at - 1 : text.size());
  return true;
}

// "YYYY-MM-DD", a dotted date "D.M.Y" (day first unless the column says otherwise), a
// slash or dashed date, "D/M/Y" or "M/D/Y" by the order found, "Y/M/D" where the year has
// more than two digits, or a date with its month's name, off the front of `text`; the
// values are checked later, as those of a record line are. A slash date that could be
// read both ways while the order is not known is refused.
bool RosterReader::TakeDate(std::string_view& text, Record& r) {
  // The usual form, at fixed places.
  if (AtFixedPlaces(text, '-', 4, 7)) {
    const char* const p = text.data();
    const int century = TwoDigits(p), year = TwoDigits(p + 2);
    const int month = TwoDigits(p + 5), day = TwoDigits(p + 8);
    if ((century | year | month | day) >= 0) {
      r.Y = static_cast<int16_t>(century * 100 + year);
      r.M = static_cast<int16_t>(month);
      r.D = static_cast<int16_t>(day);
      text.remove_prefix(10);
      return true;
    }
  }
  // The usual dotted form, at fixed places.
  if (AtFixedPlaces(text, '.', 2, 5)) {
    const char* const p = text.data();
    const int first = TwoDigits(p), second = TwoDigits(p + 3);
    const int century = TwoDigits(p + 6), year = TwoDigits(p + 8);
    if ((first | second | century | year) >= 0) {
      text.remove_prefix(10);
      const SlashDate d{static_cast<int16_t>(first),
                        static_cast<int16_t>(second),
                        static_cast<int16_t>(century * 100 + year),
                        2,
                        2,
                        4};
      return TakeDayAndMonth(d, true, r);
    }
  }
  std::string_view rest = text;
  if (const std::optional<SlashDate> d = TakeSlashDate(rest, '/')) {
    text = rest;
    return TakeDayAndMonth(*d, false, r);
  }
  rest = text;
  if (const std::optional<SlashDate> d = TakeSlashDate(rest, '-'); d && IsDashedDate(*d)) {
    text = rest;
    return TakeDayAndMonth(*d, false, r);
  }
  rest = text;
  if (const std::optional<SlashDate> d = TakeSlashDate(rest, '.'); d && IsDottedDate(*d)) {
    text = rest;
    return TakeDayAndMonth(*d, true, r);
  }
  std::string_view numeric = text;
  if (TakeNumericDate(numeric, r)) {
    text = numeric;
    return true;
  }
  return TakeNamedDate(text, r);
}

// A slash or dotted date's numbers as the order of the column's dates has them; where that
// is not known, as the date has them, if it has them one way only. Dotted dates are day
// first unless the column says otherwise, as every locale that writes dots has them.
bool RosterReader::TakeDayAndMonth(const SlashDate& d, bool dotted, Record& r) {
  if (d.first_digits > 2 || (order_ == DateOrder::kYearMonthDay && !dotted)) {
    r.Y = FullYear(d.first, d.first_digits);
    r.M = d.second;
    r.D = d.third;
    return true;
  }
  const Evidence evidence = EvidenceOf(d);
  const bool day_first =
      order_ ? *order_ != DateOrder::kMonthDayYear : evidence != Evidence::kMonthFirst;
  if (!order_ && evidence == Evidence::kBothWays && !dotted) return false;
  against_order_ = evidence == (day_first ? Evidence::kMonthFirst : Evidence::kDayFirst);
  r.D = day_first ? d.first : d.second;
  r.M = day_first ? d.second : d.first;
  r.Y = FullYear(d.third, d.third_digits);
  return true;
}

// "Y-M-D" off the front of `text`.
bool RosterReader::TakeNumericDate(std::string_view& text, Record& r) {
  const std::size_t size = text.size();
  int16_t first = 0;
  if (!TakeNumber(text, 1, 5, first) || text.empty()) return false;
  const std::size_t digits = size - text.size();
  const char mark = text.front();
  text.remove_prefix(1);
  if (mark == '-' && digits == 4) {
    r.Y = first;
    return TakeNumber(text, 1, 2, r.M) && TakeChar(text, '-') && TakeNumber(text, 1, 2, r.D);
  }
  return false;
}

RosterReader::RosterReader(ByteSource& source, const CodePageUpperHalf& code_page)
    : source_(source), code_page_(code_page), buffer_(new char[kBufferSize + 1]) {}

// Reads the next bytes over the buffer: everything before is used or copied.
bool RosterReader::Refill() {
  next_ = size_ = 0;
  return ReadMore();
}

// Reads more bytes after those held; false at the data's end or a failed read.
bool RosterReader::ReadMore() {
  if (ended_) return false;
  const std::ptrdiff_t got =
      input_->Read(std::span<char>(buffer_.get() + size_, kBufferSize - size_));
  if (got <= 0) {
    failed_ = got < 0;
    ended_ = true;
    return false;
  }
  if (cr_only_) std::replace(buffer_.get() + size_, buffer_.get() + size_ + got, '\r', '\n');
  size_ += static_cast<std::size_t>(got);
  buffer_[size_] = '\n';  // stops TakePlainRow's scan
  return true;
}

bool RosterReader::Begin() {
  if (!Refill()) return !failed_;
  // A byte-order mark may come in pieces.
  while (size_ < kByteOrderMark.size() && ReadMore()) {
  }
  const std::string_view first(buffer_.get(), size_);
  if (!utf16_ && !recoded_ && (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF")) &&
      source_.Rewind()) {
    // UTF-16: read from the start again, through the decoder.
    utf16_.emplace(source_, first[0] == '\xFE');
    input_ = &*utf16_;
    ended_ = false;
    if (!Refill()) return !failed_;
    while (size_ < kByteOrderMark.size() && ReadMore()) {
    }
  }
  if (std::string_view(buffer_.get(), size_).starts_with(kByteOrderMark)) {
    next_ = kByteOrderMark.size();
  }
  // A CR alone that ends the first line: the old Mac's line ends, each a row's end. The
  // first line is read whole for it, as far as the buffer holds it.
  while (size_ < kBufferSize && !std::memchr(buffer_.get(), '\n', size_) && ReadMore()) {
  }
  const std::string_view held(buffer_.get(), size_);
  const std::size_t cr = held.find('\r');
  cr_only_ = cr != std::string_view::npos && cr < held.find('\n') && cr + 1 < size_ &&
             held[cr + 1] != '\n';
  if (cr_only_) std::replace(buffer_.get(), buffer_.get() + size_, '\r', '\n');
  FindHeader();
  own_csv_ = row_ == CsvHeader.substr(0, CsvHeader.size() - 2);
  kinds_.fill(kOrdinary);
  kinds_[static_cast<unsigned char>(separator_)] = kSeparator;
  kinds_['\n'] = kLineEnd;
  kinds_['"'] = kQuote;
  return !failed_;
}

// The header: the first of the first ten rows that are not blank that names a name and a
// birth date column, so that a title or a note above it is passed over; where none does,
// the first, whose columns the run then names.
void RosterReader::FindHeader() {
  constexpr int kRowsLookedAt = 10;
  std::string first;
  ForgetColumns();
  for (int rows = 0; rows < kRowsLookedAt && NextRow();) {
    if (row_.find_first_not_of(" \t\r,;") == std::string_view::npos) continue;
    ColumnsOfRow();
    if (HasNameColumn() && HasBirthColumn()) return;
    if (rows++ == 0) first = row_;
  }
  if (first.empty()) return;
  title_row_ = std::move(first);
  row_ = title_row_;
  ColumnsOfRow();
}

void RosterReader::ForgetColumns() {
  header_.clear();
  name_column_ = birth_column_ = time_column_ = first_name_column_ = last_name_column_ = -1;
  separator_ = 0;
}

// The row as a header: its separator and its columns.
void RosterReader::ColumnsOfRow() {
  ForgetColumns();
  ChooseSeparator();
  FindColumns();
}

std::size_t RosterReader::RowEnd(std::string_view bytes, Scan& scan) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  // The usual row: no quote before its line end.
  if (scan == Scan::kFieldStart || scan == Scan::kPlain) {
    const void* const line_feed = std::memchr(p, '\n', n);
    const std::size_t end =
        line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - p) : n;
    if (!std::memchr(p, '"', end)) {
      if (end == n && n > 0) scan = IsSeparator(p[n - 1]) ? Scan::kFieldStart : Scan::kPlain;
      return end;
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (scan == Scan::kQuoted) {
      if (c == '"') scan = Scan::kQuoteMet;
      if (c == '\n') ++line_;
      continue;
    }
    if (c == '\n') return i;
    if (c == '"' && scan == Scan::kQuoteMet) {
      scan = Scan::kQuoted;  // a doubled quote
    } else if (c == '"' && scan == Scan::kFieldStart) {
      scan = Scan::kQuoted;
      quote_line_ = line_;
    } else {
      scan = IsSeparator(c) ? Scan::kFieldStart : Scan::kPlain;
    }
  }
  return n;
}

bool RosterReader::NextRow() {
  if (next_ == size_ && !Refill()) return false;
  row_line_ = line_;
  Scan scan = Scan::kFieldStart;
  std::size_t start = next_;
  bool spans = false;
  bool cut = false;
  std::string_view piece;
  long_row_.clear();
  for (;;) {
    const std::size_t end = RowEnd(std::string_view(buffer_.get() + next_, size_ - next_), scan);
    if (next_ + end < size_) {
      piece = std::string_view(buffer_.get() + start, next_ + end - start);
      next_ += end + 1;
      ++line_;
      break;
    }
    // The row goes on after the bytes held.
    const std::string_view held(buffer_.get() + start, size_ - start);
    if (!cut) cut = AppendBounded(long_row_, held);
    spans = true;
    // A quote that a MiB does not close, or that the data's end finds open, would take
    // the rows after it into its field: the roster ends there, and the run says why.
    if (cut && scan == Scan::kQuoted) return EndAtOpenQuote();
    if (!Refill()) {
      if (scan == Scan::kQuoted) return EndAtOpenQuote();
      break;
    }
    start = 0;
  }
  if (spans) {
    if (!cut) AppendBounded(long_row_, piece);
    row_ = long_row_;
  } else {
    row_ = piece;  // shorter than the buffer
  }
  if (!row_.empty() && row_.back() == '\r') row_.remove_suffix(1);
  return true;
}

bool RosterReader::EndAtOpenQuote() {
  open_quote_line_ = quote_line_;
  next_ = size_;
  ended_ = true;
  return false;
}

// The separator that the header row uses most outside quotes; a comma when it uses none.
void RosterReader::ChooseSeparator() {
  constexpr std::string_view kCandidates = ",;\t";
  std::array<std::size_t, kCandidates.size()> counts{};
  bool quoted = false;
  for (char c : row_) {
    if (c == '"') quoted = !quoted;
    const std::size_t which = kCandidates.find(c);
    if (!quoted && which != std::string_view::npos) ++counts[which];
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  separator_ = *most > 0 ? kCandidates[static_cast<std::size_t>(most - counts.begin())] : ',';
}

// The first column of each kind's names.
void RosterReader::FindColumns() {
  std::string_view rest = row_;
  std::string unquoted;
  for (bool more = true; more;) {
    std::string_view field = Trim(TakeField(rest, separator_, &unquoted, more));
    if (!IsValidUtf8(field))
      field = header_.emplace_back(code_page_.Encode(field));
    else
      header_.emplace_back(field);
    const std::string name = Normalized(header_.back());
    const int column = static_cast<int>(header_.size()) - 1;
    int* const kind = Names(kNameColumns, name)        ? &name_column_
                      : Names(kFirstNameColumns, name) ? &first_name_column_
                      : Names(kLastNameColumns, name)  ? &last_name_column_
                      : Names(kBirthColumns, name)     ? &birth_column_
                      : Names(kTimeColumns, name)      ? &time_column_
                                                       : nullptr;
    if (kind && *kind < 0) *kind = column;
  }
  // Without a whole name, the parts: both joined, or the one there is.
  if (name_column_ < 0) {
    name_column_ = first_name_column_ >= 0 ? first_name_column_ : last_name_column_;
    if (first_name_column_ < 0) last_name_column_ = -1;
  } else {
    last_name_column_ = -1;
  }
  if (!order_ && birth_column_ >= 0) {
    order_ = OrderHint(header_[static_cast<std::size_t>(birth_column_)]);
  }
  const int last = std::max({name_column_, birth_column_, time_column_, last_name_column_});
  slots_.assign(static_cast<std::size_t>(last + 1), -1);
  for (const auto& [column, slot] : {std::pair{name_column_, 0}, std::pair{birth_column_, 1},
                                     std::pair{time_column_, 2}, std::pair{last_name_column_, 3}}) {
    if (column >= 0) slots_[static_cast<std::size_t>(column)] = static_cast<int8_t>(slot);
  }
}

// Many rosters have no slash, dotted or dashed date with the year last (ISO dates, named
// months): a look for a '/', a '.' or a dash after a day or month in the bytes after the
// header spares them the reading of every row twice. True also where the bytes that
// could be read again end first.
bool RosterReader::DateMarkAhead() {
  for (bool starts_row = true;; starts_row = false) {
    const std::string_view bytes(buffer_.get() + next_, size_ - next_);
    if (std::memchr(bytes.data(), '/', bytes.size()) ||
        std::memchr(bytes.data(), '.', bytes.size()) || DashedDateIn(bytes, starts_row)) {
      return true;
    }
    if (source_.RoomLeft() <= kBufferSize) return true;
    // The last bytes stay, for the digits before a dash: more than a day's or a month's.
    const std::size_t kept = std::min<std::size_t>(4, bytes.size());
    std::memmove(buffer_.get(), bytes.data() + bytes.size() - kept, kept);
    next_ = 0;
    size_ = kept;
    if (!ReadMore()) return false;
  }
}

// The rows from the first again, as Begin found them; false where the bytes read cannot
// be read again.
bool RosterReader::Restart() {
  if (!input_->Rewind()) return false;
  next_ = size_ = 0;
  ended_ = failed_ = false;
  line_ = 1;
  open_quote_line_ = 0;
  long_row_.clear();
  Begin();  // a read that fails now fails the run, which says so
  return true;
}

bool RosterReader::FindDateOrder() {
  if (order_ || birth_column_ < 0) {
    source_.StopHolding();
    return true;
  }
  const bool marks = DateMarkAhead();
  if (!Restart()) return false;
  bool both_ways = false;  // a slash date read both ways: dotted ones are day first then
  Evidence found = Evidence::kNone;
  while (marks && found != Evidence::kDayFirst && found != Evidence::kMonthFirst &&
         source_.RoomLeft() > kBufferSize && NextRow()) {
    SplitRow();
    if (!kept_[1].present) continue;
    const std::string_view field = Trim(kept_[1].text);
    std::string_view date = field;
    std::optional<SlashDate> d = TakeSlashDate(date, '/');
    if (!d && (d = TakeSlashDate(date = field, '-')) && !IsDashedDate(*d)) d.reset();
    if (d) {
      found = EvidenceOf(*d);
      both_ways = both_ways || found == Evidence::kBothWays;
    } else if (const std::optional<SlashDate> dotted = TakeSlashDate(date = field, '.');
               dotted && IsDottedDate(*dotted)) {
      found = EvidenceOf(*dotted);
    }
  }
  const bool read_to_the_end = !marks || (ended_ && next_ == size_);
  if (marks && !Restart()) return false;
  source_.StopHolding();
  if (found == Evidence::kDayFirst || found == Evidence::kMonthFirst) {
    order_ = found == Evidence::kDayFirst ? DateOrder::kDayMonthYear : DateOrder::kMonthDayYear;
    return true;
  }
  // No date tells it: that is well where none reads two ways. A date after what could be
  // looked at that reads both ways is refused on its own.
  if (read_to_the_end && !both_ways) order_ = DateOrder::kDayMonthYear;
  return !both_ways;
}

std::string_view RosterReader::UnreadTimeColumn() const {
  constexpr std::string_view kTimeWords[] = {"time", "hour",  "время", "час",
                                             "zeit", "heure", "hora"};
  for (std::size_t column = 0; column < header_.size(); ++column) {
    if (static_cast<int>(column) == time_column_) continue;
    const std::string name = Normalized(header_[column]);
    for (const std::string_view word : kTimeWords) {
      if (name.find(word) != std::string::npos) return header_[column];
    }
  }
  return {};
}

std::string RosterReader::ColumnsFound() const {
  std::string found;
  for (const std::string& name : header_) {
    if (!found.empty()) found += ", ";
    found += '"';
    found += name;
    found += '"';
  }
  return found;
}

bool RosterReader::TakePlainRow() {
  if (next_ == size_) return false;
  for (Field& field : kept_) field.present = false;
  const char* const start = buffer_.get() + next_;
  const char* const end = buffer_.get() + size_;
  const char* field = start;
  const char* at = start;
  std::size_t column = 0;
  for (;;) {
    while (kinds_[static_cast<unsigned char>(*at)] == kOrdinary) ++at;
    const uint8_t kind = kinds_[static_cast<unsigned char>(*at)];
    if (kind == kSeparator) {
      Keep(column++, field, at);
      field = ++at;
      continue;
    }
    if (kind == kQuote || at == end) return false;  // for the general reading
    break;
  }
  const char* row_end = at;
  if (row_end > field && row_end[-1] == '\r') --row_end;
  Keep(column, field, row_end);
  row_ = std::string_view(start, static_cast<std::size_t>(row_end - start));
  row_line_ = line_++;
  next_ = static_cast<std::size_t>(at + 1 - buffer_.get());
  return true;
}

void RosterReader::SplitRow() {
  for (Field& field : kept_) field.present = false;
  const std::size_t columns = slots_.size();
  std::string_view rest = row_;
  bool more = true;
  for (std::size_t column = 0; column < columns && more; ++column) {
    const int slot = slots_[column];
    Field* const wanted = slot >= 0 ? &kept_[static_cast<std::size_t>(slot)] : nullptr;
    const std::string_view text =
        TakeField(rest, separator_, wanted ? &wanted->unquoted : nullptr, more);
    if (wanted) {
      wanted->text = text;
      wanted->present = true;
    }
  }
}

std::string_view RosterReader::Name(std::string_view field) {
  field = Trim(field);
  if (field.size() > 1 && field.front() == '\'' &&
      kFormulaStart.find(field[1]) != std::string_view::npos) {
    field.remove_prefix(1);
  }
  const auto breaks = [](char c) { return IsSpace(c) && c != ' '; };
  if (!HasControl(field) || std::none_of(field.begin(), field.end(), breaks)) return field;
  name_.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (!breaks(field[i])) {
      name_ += field[i];
    } else if (i == 0 || !breaks(field[i - 1])) {
      name_ += ' ';
    }
  }
  return name_;
}

// The program's own CSV gives a row for each critical day: a person's rows come one after
// another, and the person once.
bool RosterReader::SameAsLastPerson(std::string_view name, std::string_view birth) {
  if (name == last_name_ && birth == last_birth_) return true;
  last_name_.assign(name);
  last_birth_.assign(birth);
  return false;
}

// "First Last" of the two fields, or the one that is there.
std::string_view RosterReader::JoinedName() {
  const Field& last = kept_[3];
  joined_ = Name(kept_[0].text);
  const std::string_view last_name = last.present ? Name(last.text) : std::string_view();
  if (!joined_.empty() && !last_name.empty()) joined_ += ' ';
  joined_ += last_name;
  return joined_;
}

// The next row that is not blank, split where it is not a plain one; false at the end.
bool RosterReader::NextFilledRow() {
  const auto blank = [this](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == separator_;
  };
  for (;;) {
    if (TakePlainRow()) {
      if (!std::all_of(row_.begin(), row_.end(), blank)) return true;
    } else {
      if (!NextRow()) return false;
      if (std::all_of(row_.begin(), row_.end(), blank)) continue;
      SplitRow();
      return true;
    }
  }
}

RosterReader::Row RosterReader::Malformed(RowProblem problem, std::string_view field) {
  problem_ = problem;
  problem_field_ = field;
  return Row::kMalformed;
}

// The birth time: after the date in its field (`rest`, from 'T' or a space), or in the
// time column, or neither (12:00, not known).
RosterReader::Row RosterReader::TakeBirthTime(std::string_view rest, std::string_view birth_text,
                                              Record& record) {
  bool time_known = false;
  if (!rest.empty()) {
    const bool joined = rest.front() == 'T' || rest.front() == ' ';
    if (!joined) return Malformed(RowProblem::kNotADate, birth_text);
    if (!TakeTime(Trim(rest.substr(1)), record)) {
      return Malformed(RowProblem::kNotATime, Trim(rest.substr(1)));
    }
    time_known = true;
  }
  const Field& time = kept_[2];
  const std::string_view time_text = time.present ? Trim(time.text) : std::string_view();
  if (!time_text.empty()) {
    if (!TakeTime(time_text, record)) return Malformed(RowProblem::kNotATime, time_text);
    time_known = true;
  }
  if (!time_known) {
    record.H = UnknownTimeHour;
    record.Mi = 0;
  }
  record.time_known = time_known;
  return Row::kPerson;
}

RosterReader::Row RosterReader::Read(Record& record) {
  for (;;) {
    if (!NextFilledRow()) return Row::kEnd;
    const Field& name = kept_[0];
    const Field& birth = kept_[1];
    if (!name.present) return Malformed(RowProblem::kNoName, {});
    if (!birth.present) return Malformed(RowProblem::kNoBirth, {});
    const std::string_view surname = last_name_column_ < 0 ? Name(name.text) : JoinedName();
    const std::string_view birth_text = Trim(birth.text);
    if (own_csv_ && SameAsLastPerson(surname, birth_text)) continue;
    if (surname.empty()) return Malformed(RowProblem::kNoName, {});
    if (birth_text.empty()) return Malformed(RowProblem::kNoBirth, {});
    std::string_view rest = birth_text;
    against_order_ = false;
    if (!TakeDate(rest, record)) return Malformed(RowProblem::kNotADate, birth_text);
    if (against_order_) {
      problem_ = RowProblem::kAgainstOrder;  // the checks refuse its month; said why
      problem_field_ = birth_text;
    }
    const Row row = TakeBirthTime(rest, birth_text, record);
    record.surname = surname;
    if (!not_utf8_ && !IsValidUtf8(surname)) not_utf8_ = true;
    return row;
  }
}
