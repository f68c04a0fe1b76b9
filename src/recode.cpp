/*
 * Serves a source's bytes as UTF-8 through two buffers: Read hands out converted bytes and calls
 * Make for more only once they are used up.
 */
#include "recode.h"

#include <algorithm>
#include <cstring>

std::ptrdiff_t RecodedSource::Read(std::span<char> buffer) {
  if (made_at_ == made_size_ && !Make()) return failed_ ? -1 : 0;
  const std::size_t count = std::min(buffer.size(), made_size_ - made_at_);
  std::memcpy(buffer.data(), made_.get() + made_at_, count);
  made_at_ += count;
  return static_cast<std::ptrdiff_t>(count);
}

bool RecodedSource::Make() {
  made_at_ = made_size_ = 0;
  // A read may bring only the start of a character, which converts to nothing, so reading goes on.
  while (made_size_ == 0) {
    // What is left of the bytes read (a character's start) moves to the front.
    std::memmove(raw_.get(), raw_.get() + raw_at_, raw_size_ - raw_at_);
    raw_size_ -= raw_at_;
    raw_at_ = 0;
    if (!ended_) {
      const std::ptrdiff_t got =
          source_.Read(std::span<char>(raw_.get() + raw_size_, kRawSize - raw_size_));
      failed_ = got < 0;
      if (failed_) return false;
      ended_ = got == 0;
      raw_size_ += static_cast<std::size_t>(got);
    }
    if (raw_size_ == 0) return false;
    std::string_view in(raw_.get(), raw_size_);
    std::span<char> out(made_.get(), kMadeSize);
    recoder_.Convert(in, out, ended_);
    // With 100 bytes held and 1 left in `in`, raw_at_ becomes 99.
    raw_at_ = raw_size_ - in.size();
    made_size_ = kMadeSize - out.size();
  }
  return true;
}

bool RecodedSource::Rewind() {
  // The source goes first: if it cannot rewind, the buffers stay as they were.
  if (!source_.Rewind()) return false;
  recoder_.Reset();
  raw_at_ = raw_size_ = made_at_ = made_size_ = 0;
  ended_ = failed_ = false;
  return true;
}
