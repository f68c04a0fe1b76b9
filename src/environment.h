// What a run takes from its environment on every system.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

/// SOURCE_DATE_EPOCH when it is a whole number of seconds (reproducible files), else the
/// time now; in seconds since 1970 UTC.
inline int64_t StampFromEnvironment() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    const std::string_view text = epoch;
    int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return seconds;
  }
  return static_cast<int64_t>(std::time(nullptr));
}
