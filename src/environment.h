// What a run takes from its environment on every system.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include "date.h"

/// The seconds since 1970 UTC of a calendar's DATE-TIME, whose years are 1 to 9999.
inline constexpr int64_t FirstStamp = -62135596800;  // 0001-01-01T00:00:00Z
inline constexpr int64_t LastStamp = 253402300799;   // 9999-12-31T23:59:59Z

/// SOURCE_DATE_EPOCH when it is set (reproducible files), else the time now; in seconds
/// since 1970 UTC. Set, it must be a whole number of seconds, as `date +%s` writes it,
/// within what a calendar's DATE-TIME holds: else nothing (the reproducible-builds
/// definition makes a malformed value an error, not a fall-back to the clock).
inline std::optional<int64_t> StampFromEnvironment() {
  const char* const epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch) return static_cast<int64_t>(std::time(nullptr));
  const std::string_view text = epoch;
  int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  if (seconds < FirstStamp || seconds > LastStamp) return {};
  return seconds;
}

/// The month now: of SOURCE_DATE_EPOCH in UTC where it is set, else of the clock in
/// local time; nothing when SOURCE_DATE_EPOCH is malformed. Called once, before any
/// thread starts.
inline std::optional<TargetMonth> MonthNowFromEnvironment() {
  const bool fixed = std::getenv("SOURCE_DATE_EPOCH") != nullptr;
  const std::optional<int64_t> stamp = StampFromEnvironment();
  if (!stamp) return {};
  const auto seconds = static_cast<std::time_t>(*stamp);
  const std::tm* const now = fixed ? std::gmtime(&seconds) : std::localtime(&seconds);
  if (!now) return {};
  return TargetMonth{static_cast<int16_t>(now->tm_year + 1900),
                     static_cast<int16_t>(now->tm_mon + 1)};
}
