// Bytes held in memory as a source: a workbook's sheet made text, a file's head looked at.
#pragma once

#include <algorithm>
#include <string_view>

#include "platform.h"

class HeldBytes final : public ByteSource {
 public:
  explicit HeldBytes(std::string_view bytes) : all_(bytes), left_(bytes) {}
  std::ptrdiff_t Read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), left_.size());
    std::copy_n(left_.data(), n, buffer.data());
    left_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
  bool Rewind() override {
    left_ = all_;
    return true;
  }

 private:
  std::string_view all_;
  std::string_view left_;
};
