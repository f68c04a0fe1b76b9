#include "output.h"

#include <algorithm>
#include <charconv>

namespace {
constexpr std::size_t kNumberRoom = 11;  // "-2147483648"
}  // namespace

OutputBuffer::OutputBuffer(ByteSink& sink, std::size_t capacity)
    : sink_(&sink), buffer_(new char[capacity]), capacity_(capacity) {}

OutputBuffer::OutputBuffer(std::size_t initial_capacity)
    : sink_(nullptr), buffer_(new char[initial_capacity]), capacity_(initial_capacity) {}

void OutputBuffer::AppendLong(std::string_view bytes) {
  if (sink_ && bytes.size() >= capacity_) {
    Flush();
    WriteOut(bytes);
    return;
  }
  char* const at = Reserve(bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void OutputBuffer::MakeRoom(std::size_t n) {
  if (sink_) {
    Flush();
    return;
  }
  const std::size_t capacity = std::max(2 * capacity_, size_ + n);
  std::unique_ptr<char[]> larger(new char[capacity]);
  std::memcpy(larger.get(), buffer_.get(), size_);
  buffer_ = std::move(larger);
  capacity_ = capacity;
}

bool OutputBuffer::Flush() {
  if (!sink_) return true;
  WriteOut({buffer_.get(), size_});
  size_ = 0;
  return !failed_;
}

void OutputBuffer::WriteOut(std::string_view bytes) {
  if (sink_ && !failed_ && !bytes.empty() && !sink_->Write(bytes)) failed_ = true;
}

char* WriteNumber(char* at, int n) { return std::to_chars(at, at + kNumberRoom, n).ptr; }

Pattern::Pattern(std::string_view text) {
  for (;;) {
    const std::size_t at = text.find('%');
    if (at == std::string_view::npos || at + 1 == text.size() ||
        placeholders_ == kMaxPlaceholders) {
      pieces_[placeholders_] = text;
      literal_size_ += text.size();
      return;
    }
    pieces_[placeholders_++] = text.substr(0, at);
    literal_size_ += at;
    text.remove_prefix(at + 2);
  }
}

void Pattern::AppendTo(OutputBuffer& out, std::initializer_list<FormatArg> args) const {
  std::size_t bound = literal_size_;
  for (const FormatArg& arg : args) bound += arg.is_text ? arg.text.size() : kNumberRoom;
  const FormatArg* arg = args.begin();
  if (out.CanReserve(bound)) {
    // One reservation for the whole text: the usual case, on the per-record path.
    char* at = out.Reserve(bound);
    for (std::size_t i = 0;; ++i, ++arg) {
      at = std::copy(pieces_[i].begin(), pieces_[i].end(), at);
      if (i == placeholders_ || arg == args.end()) break;
      at = arg->is_text ? std::copy(arg->text.begin(), arg->text.end(), at)
                        : WriteNumber(at, arg->number);
    }
    out.Commit(at);
    return;
  }
  // A text longer than the buffer (a huge surname): piece by piece.
  for (std::size_t i = 0;; ++i, ++arg) {
    out.Append(pieces_[i]);
    if (i == placeholders_ || arg == args.end()) break;
    if (arg->is_text) {
      out.Append(arg->text);
    } else {
      char digits[kNumberRoom];
      out.Append(std::string_view(
          digits, static_cast<std::size_t>(WriteNumber(digits, arg->number) - digits)));
    }
  }
}
