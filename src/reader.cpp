#include "reader.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = '\x1A';  // ends the data of a text file

// Text mode: drops every CR byte and cuts the data at the first Ctrl-Z. Returns the new
// length and whether a Ctrl-Z was met.
std::size_t ApplyTextMode(char* data, std::size_t size, bool& ctrl_z) {
  char* const end = data + size;
  char* const stop = std::find(data, end, kCtrlZ);
  ctrl_z = stop != end;
  return static_cast<std::size_t>(std::remove(data, stop, '\r') - data);
}

constexpr bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

RecordReader::RecordReader(ByteSource& source)
    : source_(source), buffer_(new char[kBufferSize]) {}

bool RecordReader::Refill() {
  next_ = size_ = 0;
  while (!data_ended_ && size_ == 0) {
    const std::ptrdiff_t got = source_.Read(std::span<char>(buffer_.get(), kBufferSize));
    if (got <= 0) {
      failed_ = got < 0;
      data_ended_ = true;
      break;
    }
    bool ctrl_z = false;
    size_ = ApplyTextMode(buffer_.get(), static_cast<std::size_t>(got), ctrl_z);
    data_ended_ = ctrl_z;
  }
  return size_ > 0;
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
  do {
    // Take the run of non-space bytes held in the buffer at once.
    const char* const begin = buffer_.get() + next_;
    const char* const end = buffer_.get() + size_;
    const char* const stop =
        std::find_if(begin, end, [](char b) { return IsSpace(static_cast<unsigned char>(b)); });
    if (token) token->append(begin, stop);
    next_ += static_cast<std::size_t>(stop - begin);
    c = Peek();
  } while (c >= 0 && !IsSpace(c));
  return Scan::kOk;
}

int RecordReader::Read(Record& r) {
  int16_t* const numbers[] = {&r.m, &r.y, &r.D, &r.M, &r.Y, &r.H, &r.Mi};
  constexpr char kSeparators[] = "/,//,:,";  // the separator after each number
  int n = 0;
  for (int16_t* field : numbers) {
    const Scan scan = ReadNumber(*field, n == 0);
    if (scan == Scan::kEnd && n == 0) return -1;
    if (scan != Scan::kOk) return n;
    ++n;
    if (!Expect(kSeparators[n - 1])) return n;
  }
  if (ReadToken(&r.surname, false) != Scan::kOk) return n;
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
