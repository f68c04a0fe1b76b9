#include "output.h"

#include <charconv>
#include <cstring>

OutputBuffer::OutputBuffer(ByteSink& sink, std::size_t capacity)
    : sink_(sink), buffer_(new char[capacity]), capacity_(capacity) {}

void OutputBuffer::Append(std::string_view bytes) {
  used_ = true;
  if (bytes.size() > capacity_ - size_) {
    Flush();
    if (bytes.size() >= capacity_) {
      WriteOut(bytes);
      return;
    }
  }
  std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void OutputBuffer::Append(char byte) {
  used_ = true;
  if (size_ == capacity_) Flush();
  buffer_[size_++] = byte;
}

void OutputBuffer::AppendNumber(int number) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

bool OutputBuffer::Flush() {
  WriteOut({buffer_.get(), size_});
  size_ = 0;
  return !failed_;
}

void OutputBuffer::WriteOut(std::string_view bytes) {
  if (!failed_ && !bytes.empty() && !sink_.Write(bytes)) failed_ = true;
}

void AppendFormatted(OutputBuffer& out, std::string_view pattern,
                     std::initializer_list<FormatArg> args) {
  const FormatArg* arg = args.begin();
  for (;;) {
    const std::size_t at = pattern.find('%');
    out.Append(pattern.substr(0, at));
    if (at == std::string_view::npos || at + 1 == pattern.size()) return;
    if (arg != args.end()) {
      if (arg->is_text) {
        out.Append(arg->text);
      } else {
        out.AppendNumber(arg->number);
      }
      ++arg;
    }
    pattern.remove_prefix(at + 2);
  }
}
