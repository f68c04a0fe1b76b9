#include "command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "formats.h"

namespace {

// The value of "--name=value" when `arg` is that option with a value that is not empty.
const char* ValueOf(std::string_view arg, const char* raw, std::string_view name) {
  if (!arg.starts_with(name) || arg.size() <= name.size() + 1 || arg[name.size()] != '=') {
    return nullptr;
  }
  return raw + name.size() + 1;
}

// A value that names one of a few words, in lower case: "CSV" and "Html" are "csv" and
// "html" (a name longer than any word is left as it is, to be refused).
std::string_view Lowered(std::string_view value, std::array<char, 16>& room) {
  if (value.size() > room.size()) return value;
  std::transform(value.begin(), value.end(), room.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return {room.data(), value.size()};
}

// The input format named by --input-format's value; false for a name not known.
bool InputNamed(std::string_view name, InputFormat& input) {
  if (name == "lines") {
    input = InputFormat::kLines;
  } else if (name == "csv") {
    input = InputFormat::kRoster;
  } else if (name == "xlsx") {
    input = InputFormat::kXlsx;
  } else if (name == "ods") {
    input = InputFormat::kOds;
  } else {
    return false;
  }
  return true;
}

constexpr std::pair<std::string_view, DateOrder> kOrders[] = {
    {"dmy", DateOrder::kDayMonthYear},
    {"mdy", DateOrder::kMonthDayYear},
    {"ymd", DateOrder::kYearMonthDay},
};

// The order named by --date-order's value; false for a name not known.
bool OrderNamed(std::string_view name, std::optional<DateOrder>& order) {
  for (const auto& [known, value] : kOrders) {
    if (name == known) {
      order = value;
      return true;
    }
  }
  return false;
}

// A whole number of months in 1..MaxMonths, decimal digits only, with or without zeros
// before it.
bool MonthsIn(std::string_view text, int& months) {
  const std::size_t digits = text.find_first_not_of('0');
  if (digits != std::string_view::npos) text.remove_prefix(digits);
  if (text.empty() || text.size() > 4) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > MaxMonths) return false;
  months = n;
  return true;
}

// Whole decimal digits only, at least one, up to `limit`.
bool NumberIn(std::string_view text, int limit, int& value) {
  if (text.empty() || text.size() > 5) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > limit) return false;
  value = n;
  return true;
}

// "YYYY-MM" (a year of 1 to 32767, a month of 1 to 12) or "now".
bool MonthIn(std::string_view text, MonthChoice& choice) {
  std::array<char, 16> room;
  if (Lowered(text, room) == "now") {
    choice = {true, {}};
    return true;
  }
  const std::size_t dash = text.find('-');
  int year = 0;
  int month = 0;
  if (dash == std::string_view::npos || !NumberIn(text.substr(0, dash), INT16_MAX, year) ||
      !NumberIn(text.substr(dash + 1), 12, month) || year < 1 || month < 1) {
    return false;
  }
  choice = {false, {static_cast<int16_t>(year), static_cast<int16_t>(month)}};
  return true;
}

// An iCalendar duration (RFC 5545): a sign, "P", then weeks, or days and a time of hours,
// minutes and seconds, each part optional but the time's "T" never alone; upper case.
bool DurationIn(std::string_view text, std::string& duration) {
  std::string upper;
  for (char c : text) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  std::string_view rest = upper;
  if (rest.starts_with('+') || rest.starts_with('-')) rest.remove_prefix(1);
  if (!rest.starts_with('P')) return false;
  rest.remove_prefix(1);
  // Each part: up to six digits and its letter, the letters in this order.
  const auto part = [&rest](char letter) {
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits > 6 || digits == std::string_view::npos || rest[digits] != letter) {
      return false;
    }
    rest.remove_prefix(digits + 1);
    return true;
  };
  if (part('W')) {
    if (!rest.empty()) return false;
  } else {
    const bool days = part('D');
    if (rest.starts_with('T')) {
      rest.remove_prefix(1);
      const bool hours = part('H');
      const bool minutes = part('M');
      const bool seconds = part('S');
      if (!hours && !minutes && !seconds) return false;
      // RFC 5545 allows no gap: hours then seconds without minutes is not a duration.
      if (hours && !minutes && seconds) return false;
    } else if (!days) {
      return false;
    }
    if (!rest.empty()) return false;
  }
  duration = upper;
  return true;
}

// The choice named by --color's value; false for a name not known.
bool ColorNamed(std::string_view name, ColorChoice& color) {
  constexpr std::pair<std::string_view, ColorChoice> kChoices[] = {{"auto", ColorChoice::kAuto},
                                                                   {"always", ColorChoice::kAlways},
                                                                   {"never", ColorChoice::kNever}};
  for (const auto& [choice_name, choice] : kChoices) {
    if (name == choice_name) {
      color = choice;
      return true;
    }
  }
  return false;
}

// Takes one option into `line`; false when the option, or its value, is not known.
bool TakeOption(std::string_view arg, const char* raw, CommandLine& line) {
  if (const char* months = ValueOf(arg, raw, "--months")) {
    if (!MonthsIn(months, line.months) && !line.bad_value) line.bad_value = raw;
    return true;
  }
  if (const char* month = ValueOf(arg, raw, "--month")) {
    MonthChoice choice;
    if (MonthIn(month, choice)) {
      line.month = choice;
    } else if (!line.bad_value) {
      line.bad_value = raw;
    }
    return true;
  }
  if (const char* alarm = ValueOf(arg, raw, "--alarm")) {
    if (!DurationIn(alarm, line.alarm) && !line.bad_value) line.bad_value = raw;
    return true;
  }
  std::array<char, 16> room;  // for a value in lower case
  if (arg == "--help") {
    line.help = true;
  } else if (arg == "--version") {
    line.version = true;
  } else if (arg == "--utf8") {
    line.encoding = Encoding::kUtf8;
  } else if (arg == "--codepage") {
    line.encoding = Encoding::kCodePage;
  } else if (arg == "--quiet") {
    line.quiet = true;
  } else if (arg == "--each-person") {
    line.each_person = true;
  } else if (const char* input = ValueOf(arg, raw, "--input-format")) {
    line.input_named = true;
    return InputNamed(Lowered(input, room), line.input);
  } else if (const char* sheet = ValueOf(arg, raw, "--sheet")) {
    line.sheet = sheet;
  } else if (const char* order = ValueOf(arg, raw, "--date-order")) {
    return OrderNamed(Lowered(order, room), line.date_order);
  } else if (const char* color = ValueOf(arg, raw, "--color")) {
    return ColorNamed(Lowered(color, room), line.color);
  } else if (const char* encoding = ValueOf(arg, raw, "--input-encoding")) {
    line.input_encoding = encoding;
  } else if (const char* file = ValueOf(arg, raw, "--rejects")) {
    line.rejects = file;
  } else if (const char* name = ValueOf(arg, raw, "--format")) {
    const FormatEntry* const format = FormatNamed(Lowered(name, room));
    if (format) line.format = format;
    return format != nullptr;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string_view OrderName(DateOrder order) {
  for (const auto& [name, value] : kOrders) {
    if (value == order) return name;
  }
  return {};
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  line.format = &Formats().front();
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options || !arg.starts_with("--")) {
      line.positionals.push_back(argv[i]);
    } else if (arg == "--") {
      options = false;
    } else if (!TakeOption(arg, argv[i], line) && !line.unknown) {
      line.unknown = argv[i];
    }
  }
  return line;
}
