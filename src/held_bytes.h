// Bytes held in memory: as a source (a workbook's sheet made text, a file's head looked
// at), and a source's bytes read whole (a workbook).
#pragma once

#include <algorithm>
#include <string>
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

/// Every byte left in `source`, after those in `bytes`; false when a read failed.
inline bool ReadAllInto(ByteSource& source, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const std::ptrdiff_t got = source.Read(buffer);
    if (got <= 0) return got == 0;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}
