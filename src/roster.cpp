#include "roster.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "words.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The header names of each column, as Normalized gives them.
constexpr std::string_view kNameColumns[] = {"name",    "surname", "full name",
                                             "фамилия", "имя",     "фио"};
constexpr std::string_view kBirthColumns[] = {"birth", "birth date", "birthday", "date of birth",
                                              "дата рождения"};
constexpr std::string_view kTimeColumns[] = {"time", "birth time", "время", "время рождения"};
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
// underscore as a space, runs of white space as one space, none around it.
std::string Normalized(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '_' || IsSpace(static_cast<char>(c))) {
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

// "YYYY-MM-DD", "DD.MM.YYYY" or "D/M/Y" off the front of `text`; the values are checked
// later, as those of a record line are.
bool TakeDate(std::string_view& text, Record& r) {
  // The usual form, at fixed places.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
      (text.size() == 10 || !IsDigit(text[10]))) {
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
  if (mark == '.' && digits <= 2) {
    r.D = first;
    return TakeNumber(text, 1, 2, r.M) && TakeChar(text, '.') && TakeNumber(text, 4, 4, r.Y);
  }
  if (mark == '/') {
    r.D = first;
    return TakeNumber(text, 1, 5, r.M) && TakeChar(text, '/') && TakeNumber(text, 1, 5, r.Y);
  }
  return false;
}

// "H:MM" or "HH:MM", the whole of `text`.
bool TakeTime(std::string_view text, Record& r) {
  if (text.size() == 5 && text[2] == ':') {
    const int hour = TwoDigits(text.data()), minute = TwoDigits(text.data() + 3);
    if ((hour | minute) < 0) return false;
    r.H = static_cast<int16_t>(hour);
    r.Mi = static_cast<int16_t>(minute);
    return true;
  }
  return TakeNumber(text, 1, 2, r.H) && TakeChar(text, ':') && TakeNumber(text, 2, 2, r.Mi) &&
         text.empty();
}

}  // namespace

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
      source_.Read(std::span<char>(buffer_.get() + size_, kBufferSize - size_));
  if (got <= 0) {
    failed_ = got < 0;
    ended_ = true;
    return false;
  }
  size_ += static_cast<std::size_t>(got);
  buffer_[size_] = '\n';  // stops TakePlainRow's scan
  return true;
}

bool RosterReader::Begin() {
  if (!Refill()) return !failed_;
  // A byte-order mark may come in pieces.
  while (size_ < kByteOrderMark.size() &&
         kByteOrderMark.starts_with(std::string_view(buffer_.get(), size_)) && ReadMore()) {
  }
  if (std::string_view(buffer_.get(), size_).starts_with(kByteOrderMark)) {
    next_ = kByteOrderMark.size();
  }
  while (NextRow()) {
    if (row_.find_first_not_of(" \t\r,;") == std::string_view::npos) continue;
    ChooseSeparator();
    FindColumns();
    kinds_.fill(kOrdinary);
    kinds_[static_cast<unsigned char>(separator_)] = kSeparator;
    kinds_['\n'] = kLineEnd;
    kinds_['"'] = kQuote;
    break;
  }
  return !failed_;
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
    if (!Refill()) break;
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
    int* const kind = Names(kNameColumns, name)    ? &name_column_
                      : Names(kBirthColumns, name) ? &birth_column_
                      : Names(kTimeColumns, name)  ? &time_column_
                                                   : nullptr;
    if (kind && *kind < 0) *kind = column;
  }
  const int last = std::max({name_column_, birth_column_, time_column_});
  slots_.assign(static_cast<std::size_t>(last + 1), -1);
  for (const auto& [column, slot] :
       {std::pair{name_column_, 0}, std::pair{birth_column_, 1}, std::pair{time_column_, 2}}) {
    if (column >= 0) slots_[static_cast<std::size_t>(column)] = static_cast<int8_t>(slot);
  }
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

RosterReader::Row RosterReader::Read(Record& record) {
  const auto blank = [this](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == separator_;
  };
  for (;;) {
    if (TakePlainRow()) {
      if (std::all_of(row_.begin(), row_.end(), blank)) continue;
    } else {
      if (!NextRow()) return Row::kEnd;
      if (std::all_of(row_.begin(), row_.end(), blank)) continue;
      SplitRow();
    }
    const Field& name = kept_[0];
    const Field& birth = kept_[1];
    const Field& time = kept_[2];
    if (!name.present || !birth.present) return Row::kMalformed;
    const std::string_view surname = Name(name.text);
    std::string_view date = Trim(birth.text);
    if (surname.empty() || !TakeDate(date, record)) return Row::kMalformed;
    bool time_known = false;
    if (!date.empty()) {
      if (date.front() != 'T' && date.front() != ' ') return Row::kMalformed;
      if (!TakeTime(Trim(date.substr(1)), record)) return Row::kMalformed;
      time_known = true;
    }
    const std::string_view time_text = time.present ? Trim(time.text) : std::string_view();
    if (!time_text.empty()) {
      if (!TakeTime(time_text, record)) return Row::kMalformed;
      time_known = true;
    }
    if (!time_known) {
      record.H = UnknownTimeHour;
      record.Mi = 0;
    }
    record.time_known = time_known;
    record.surname = surname;
    return Row::kPerson;
  }
}
