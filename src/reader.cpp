#include "reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kSlack = 8;  // after the data's NUL: the surname scan reads a word
constexpr char kCtrlZ = '\x1A';    // ends the data of a text file
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Text mode: drops every CR byte and cuts the data at the first Ctrl-Z. Returns the new
// length and whether a Ctrl-Z was met.
std::size_t ApplyTextMode(char* data, std::size_t size, bool& ctrl_z) {
  const void* const stop = std::memchr(data, kCtrlZ, size);
  ctrl_z = stop != nullptr;
  if (ctrl_z) size = static_cast<std::size_t>(static_cast<const char*>(stop) - data);
  char* const first_cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (!first_cr) return size;
  return static_cast<std::size_t>(std::remove(first_cr, data + size, '\r') - data);
}

constexpr char kSeparators[] = "/,//,:,";  // the separator after each number

// White space, by byte value: space, tab, line feed, vertical tab, form feed, CR.
constexpr std::array<bool, 256> kSpace = []() {
  std::array<bool, 256> space{};
  for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[static_cast<unsigned char>(c)] = true;
  return space;
}();

// A byte as Peek gives it (0..255), or -1 at the end.
constexpr bool IsSpace(int c) { return c >= 0 && kSpace[static_cast<std::size_t>(c)]; }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

RecordReader::RecordReader(ByteSource& source)
    : source_(source), buffer_(new char[kBufferSize + 1 + kSlack]) {}

// Reads one more chunk after the data held, in text mode.
void RecordReader::FillMore() {
  const std::ptrdiff_t got =
      source_.Read(std::span<char>(buffer_.get() + size_, kBufferSize - size_));
  if (got <= 0) {
    failed_ = got < 0;
    data_ended_ = true;
  } else {
    bool ctrl_z = false;
    size_ += ApplyTextMode(buffer_.get() + size_, static_cast<std::size_t>(got), ctrl_z);
    data_ended_ = ctrl_z;
  }
  // A NUL stops the fast path's scans at the end of the data. The bytes after it are
  // zeroed too: the surname scan reads up to seven of them, and they never decide.
  std::memset(buffer_.get() + size_, 0, 1 + kSlack);
}

void RecordReader::KeepSurname() {
  if (!surname_in_buffer_) return;
  Record& r = *surname_in_buffer_;
  r.surname_store.assign(r.surname);
  r.surname = r.surname_store;
  surname_in_buffer_ = nullptr;
}

bool RecordReader::Refill() {
  KeepSurname();
  if (watcher_) {
    CountLines(size_);
    AppendLineHead({buffer_.get() + line_start_, size_ - line_start_});
  }
  KeepReadLineText();
  // Offsets into the buffer, which starts afresh (a byte-order mark may have been all of
  // the first fill). With no more data, the scans still meet the NUL that ends it.
  next_ = size_ = counted_ = line_start_ = 0;
  std::memset(buffer_.get(), 0, 1 + kSlack);
  while (!data_ended_ && size_ == 0) FillMore();
  return size_ > 0;
}

bool RecordReader::Begin() {
  // A source may hand out its first bytes one at a time: enough of them to see the mark.
  const auto held = [this] { return std::string_view(buffer_.get(), size_); };
  while (size_ < kByteOrderMark.size() && !data_ended_ && kByteOrderMark.starts_with(held())) {
    FillMore();
  }
  if (held().starts_with(kByteOrderMark)) next_ = counted_ = line_start_ = kByteOrderMark.size();
  Peek();
  return !failed_;
}

// Hands over the lines that end before `to`, and counts them.
void RecordReader::CountLines(std::size_t to) {
  const char* const buffer = buffer_.get();
  for (std::size_t at = counted_; at < to; ++at) {
    const void* const found = std::memchr(buffer + at, '\n', to - at);
    if (!found) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - buffer);
    LineEndsAt(at);
  }
  counted_ = to;
}

void RecordReader::CountAroundRecord(std::size_t from) {
  const char* const buffer = buffer_.get();
  const auto record_start = static_cast<std::size_t>(plain_line_.data() - buffer);
  for (std::size_t at = from; at < record_start; ++at) {
    if (buffer[at] == '\n') LineEndsAt(at);
  }
  read_line_ = line_;
  read_line_ended_ = false;
  for (std::size_t at = record_start + plain_line_.size(); at < next_; ++at) {
    if (buffer[at] == '\n') LineEndsAt(at);
  }
  counted_ = next_;
}

void RecordReader::LineEndsAt(std::size_t at) {
  LineEnded({buffer_.get() + line_start_, at - line_start_});
  ++line_;
  line_start_ = at + 1;
  line_head_.clear();
  line_cut_ = false;
}

// The line being counted has ended; `rest` is its part in the buffer.
void RecordReader::LineEnded(std::string_view rest) {
  if (line_ != kept_line_ && line_ != read_line_) return;
  std::string_view text = rest;
  if (!line_head_.empty()) {
    AppendLineHead(rest);
    text = line_head_;
  }
  if (line_ == kept_line_) {
    watcher_->WholeLine(line_, text);
    kept_line_ = 0;
  }
  if (line_ == read_line_) {
    // The read's own line (an earlier read's on it may have been the one kept), ended
    // while the read went on: the run may still ask for it. Kept where it is until the
    // buffer is used again.
    if (text.data() == line_head_.data()) {
      read_line_store_.assign(text);
      text = read_line_store_;
    }
    read_line_text_ = text;
    read_line_ended_ = true;
  }
}

void RecordReader::KeepReadLineText() {
  if (!read_line_ended_ || read_line_text_.data() == read_line_store_.data()) return;
  read_line_store_.assign(read_line_text_);
  read_line_text_ = read_line_store_;
}

void RecordReader::AppendLineHead(std::string_view bytes) {
  if (!line_cut_) line_cut_ = AppendBounded(line_head_, bytes);
}

void RecordReader::KeepReadLine() {
  if (!watcher_) return;
  if (read_line_ended_) {
    watcher_->WholeLine(read_line_, read_line_text_);
  } else {
    kept_line_ = read_line_;
  }
}

void RecordReader::EndLines() {
  if (!watcher_) return;
  CountLines(size_);
  if (kept_line_ == line_) {
    AppendLineHead({buffer_.get() + line_start_, size_ - line_start_});
    watcher_->WholeLine(line_, line_head_);
    kept_line_ = 0;
  }
}

int RecordReader::Peek() {
  if (next_ == size_ && !Refill()) {
    at_end_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[next_]);
}

void RecordReader::SkipSpace(bool line_ends) {
  for (int c = Peek(); IsSpace(c) && (line_ends || c != '\n'); c = Peek()) Advance();
}

bool RecordReader::Expect(char separator) {
  if (Peek() != static_cast<unsigned char>(separator)) return false;
  Advance();
  return true;
}

RecordReader::Scan RecordReader::ReadNumber(int16_t& value, bool line_ends) {
  token_begun_ = false;
  SkipSpace(line_ends);
  int c = Peek();
  if (c < 0) return Scan::kEnd;
  const bool negative = c == '-';
  if (c == '-' || c == '+') {
    Advance();
    token_begun_ = true;
    c = Peek();
  }
  if (!IsDigit(c)) return Scan::kNoMatch;
  const int32_t limit = negative ? 32768 : 32767;
  int32_t magnitude = 0;
  bool in_range = true;
  for (; IsDigit(c); c = Peek()) {
    Advance();
    if (in_range) magnitude = magnitude * 10 + (c - '0');
    in_range = in_range && magnitude <= limit;
  }
  if (!in_range) {
    // The digits are consumed but the number is not stored.
    token_begun_ = true;
    return Scan::kNoMatch;
  }
  value = static_cast<int16_t>(negative ? -magnitude : magnitude);
  return Scan::kOk;
}

RecordReader::Scan RecordReader::ReadToken(std::string* token, bool line_ends) {
  SkipSpace(line_ends);
  int c = Peek();
  if (c < 0) return Scan::kEnd;
  if (IsSpace(c)) return Scan::kNoMatch;  // a line end inside a record
  if (token) token->clear();
  bool cut = false;  // a NUL ended the text, as it ends a C string: the rest is dropped
  do {
    // Take the run of non-space bytes held in the buffer at once.
    const char* const begin = buffer_.get() + next_;
    const char* const end = buffer_.get() + size_;
    const char* const stop =
        std::find_if(begin, end, [](char b) { return IsSpace(static_cast<unsigned char>(b)); });
    if (token && !cut) {
      const char* const nul = std::find(begin, stop, '\0');
      cut = AppendBounded(*token, {begin, static_cast<std::size_t>(nul - begin)}) || nul != stop;
    }
    next_ += static_cast<std::size_t>(stop - begin);
    c = Peek();
  } while (c >= 0 && !IsSpace(c));
  return Scan::kOk;
}

namespace {

// Bytes the fast path takes into a surname: all but white space and NUL.
constexpr std::array<bool, 256> kNameByte = []() {
  std::array<bool, 256> name{};
  for (std::size_t c = 1; c < name.size(); ++c) name[c] = !kSpace[c];
  return name;
}();

// A number of a plain line and the separator after it: 0 alone, or one to five digits
// without a leading zero, in range. Signs are rare and left to the general reader.
// Returns the byte after the separator, or nullptr when the text is not so. One and two
// digits, the usual day, month, hour and minute, are taken without a loop.
template <char Separator>
[[gnu::always_inline]] inline const unsigned char* PlainNumber(const unsigned char* p,
                                                               int16_t& number) {
  constexpr auto kSeparator = static_cast<unsigned char>(Separator);
  unsigned value = static_cast<unsigned>(p[0] - '0');
  if (value > 9) return nullptr;
  if (p[1] == kSeparator) {
    number = static_cast<int16_t>(value);
    return p + 2;
  }
  if (value == 0) return nullptr;
  const auto second = static_cast<unsigned>(p[1] - '0');
  if (second > 9) return nullptr;
  value = value * 10 + second;
  p += 2;
  for (int more = 0; more < 3 && *p != kSeparator; ++more) {
    const auto digit = static_cast<unsigned>(*p - '0');
    if (digit > 9) return nullptr;
    value = value * 10 + digit;
    ++p;
  }
  if (*p != kSeparator || value > 32767) return nullptr;  // a sixth digit, or too large
  number = static_cast<int16_t>(value);
  return p + 1;
}

// A year: four digits, the first not 0, taken at once; any other number as above.
template <char Separator>
[[gnu::always_inline]] inline const unsigned char* PlainYear(const unsigned char* p,
                                                             int16_t& number) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const uint32_t digits = word ^ 0x30303030;  // a digit's byte becomes its value
    // A byte's top bit is set unless it was a digit: bytes 0x0A and up reach 0x80 once
    // 0x76 is added to their low seven bits, and the top bits are taken as they were.
    const uint32_t not_digit = (((digits & 0x7F7F7F7F) + 0x76767676) | digits) & 0x80808080;
    if (not_digit == 0 && (digits & 0xFF) != 0 && p[4] == static_cast<unsigned char>(Separator)) {
      // Pairs first: bytes 0 and 2 become 10 a + b of the digits a, b at and after them.
      const uint32_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF;
      number = static_cast<int16_t>((pairs & 0xFF) * 100 + (pairs >> 16));
      return p + 5;
    }
  }
  return PlainNumber<Separator>(p, number);
}

// The first byte at or after p that is white space or NUL, looked for eight bytes at a
// time: the bytes below 0x21 are the candidates, and the lowest flagged one is exact.
// Reads up to seven bytes past that byte.
const unsigned char* SurnameEnd(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    for (;;) {
      uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      const uint64_t below = (word - kOnes * 0x21) & ~word & kHigh;
      if (below == 0) {
        p += sizeof word;
        continue;
      }
      p += std::countr_zero(below) / 8;
      if (!kNameByte[*p]) return p;
      ++p;  // a control byte inside the surname
    }
  } else {
    while (kNameByte[*p]) ++p;
    return p;
  }
}

}  // namespace

// The usual record, read straight from the buffer: a plain line (its own echo: no sign,
// no zero padding, no white space inside) held whole in it. Anything else is left
// to the general reader, from the record's start: the numbers stored before the fast read
// gave up are the ones the general reader stores again, as it reads their text the same.
bool RecordReader::ReadFast(Record& r) {
  // The scans stop at the NUL kept after the data, so they need no bounds checks.
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.get() + next_);
  while (kSpace[*p]) ++p;
  const auto* const start = p;
  if (!(p = PlainNumber<'/'>(p, r.m)) || !(p = PlainYear<','>(p, r.y)) ||
      !(p = PlainNumber<'/'>(p, r.D)) || !(p = PlainNumber<'/'>(p, r.M)) ||
      !(p = PlainYear<','>(p, r.Y)) || !(p = PlainNumber<':'>(p, r.H)) ||
      !(p = PlainNumber<','>(p, r.Mi))) {
    return false;
  }
  const auto* const surname = p;
  p = SurnameEnd(p);
  // A NUL after the surname: one in the data, or the end of what the buffer holds, where
  // the line may go on.
  if (p == surname || *p == '\0') return false;

  const auto text = [](const unsigned char* from, const unsigned char* to) {
    return std::string_view(reinterpret_cast<const char*>(from),
                            static_cast<std::size_t>(to - from));
  };
  r.surname = text(surname, p);
  surname_in_buffer_ = &r;
  token_begun_ = false;
  plain_line_ = text(start, p);
  while (kSpace[*p]) ++p;
  next_ = static_cast<std::size_t>(reinterpret_cast<const char*>(p) - buffer_.get());
  return true;
}

void RecordReader::AtBufferEnd() {
  plain_line_ = {};  // the buffer is about to be refilled
  SkipSpace(true);
}

int RecordReader::ReadAny(Record& r, bool try_fast) {
  plain_line_ = {};
  Peek();  // the first read fills the buffer here, so that its record can be read fast too
  if (watcher_) {
    SkipSpace(true);
    CountLines(next_);
    read_line_ = line_;
    read_line_ended_ = false;
  }
  const std::size_t from = next_;
  if (try_fast && (size_ - next_ >= kFastWindow || data_ended_) && ReadFast(r)) {
    if (watcher_) CountAroundRecord(from);
    if (next_ == size_) AtBufferEnd();
    return RecordFields;
  }
  int16_t* const numbers[] = {&r.m, &r.y, &r.D, &r.M, &r.Y, &r.H, &r.Mi};
  int n = 0;
  for (int16_t* field : numbers) {
    const Scan scan = ReadNumber(*field, n == 0);
    if (scan == Scan::kEnd && n == 0) return -1;
    if (scan != Scan::kOk) return n;
    ++n;
    if (!Expect(kSeparators[n - 1])) return n;
  }
  // Read into the store: the surname before it moves there first, as it stays when
  // there is no surname, and the buffer may be refilled while the token is read.
  KeepSurname();
  if (ReadToken(&r.surname_store, false) != Scan::kOk) return n;
  r.surname = r.surname_store;
  SkipSpace(true);
  return RecordFields;
}

void RecordReader::SkipToken() {
  if (token_begun_) {
    // Only the rest of the token the failed number began; the next line stays whole.
    for (int c = Peek(); c >= 0 && !IsSpace(c); c = Peek()) Advance();
    return;
  }
  ReadToken(nullptr, true);
  SkipSpace(true);
}
