// The command line: the positional arguments (input, report, "r") and the long options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "date.h"

/// What the console and the report are written in.
enum class Encoding {
  kAuto,      // the code page, but UTF-8 on a console that is a UTF-8 terminal
  kUtf8,      // --utf8: console and report in UTF-8
  kCodePage,  // --codepage: console and report in the code page, wherever they go
};

/// Whether the grid and the report's charts are coloured by strength (--color). Never
/// unless asked for, so that a run without options writes to a terminal what it always did.
enum class ColorChoice {
  kNever,
  kAuto,    // on a terminal, unless NO_COLOR is set
  kAlways,  // wherever they go
};

struct FormatEntry;

/// What the input holds.
enum class InputFormat {
  kLines,   // the record lines "m/y,D/M/Y,H:M,Surname"
  kRoster,  // --input-format=csv: a spreadsheet's list of people, columns found by name
  kXlsx,    // --input-format=xlsx: the same list in an Office Open XML workbook
  kOds,     // --input-format=ods: the same list in an OpenDocument spreadsheet
};

/// Target months a record stands for, at the most (--months=N).
inline constexpr int MaxMonths = 1200;

/// The target month of every record (--month=YYYY-MM, or now).
struct MonthChoice {
  bool now = false;
  TargetMonth month{};  // unless now
};

struct CommandLine {
  std::vector<const char*> positionals;  // in their order, the options taken out
  bool help = false;
  bool version = false;
  Encoding encoding = Encoding::kAuto;      // the last of --utf8 and --codepage
  const char* rejects = nullptr;            // --rejects=FILE
  const FormatEntry* format = nullptr;      // --format: the report unless given
  int months = 1;                           // --months=N, 1..MaxMonths
  InputFormat input = InputFormat::kLines;  // --input-format=lines|csv|xlsx|ods
  bool input_named = false;                 // --input-format given: a workbook is not looked for
  const char* sheet = nullptr;              // --sheet=NAME|N: a workbook's sheet
  std::optional<MonthChoice> month;         // --month=YYYY-MM|now
  std::optional<DateOrder> date_order;      // --date-order=dmy|mdy|ymd
  const char* input_encoding = nullptr;     // --input-encoding=NAME: a roster's
  bool quiet = false;                       // --quiet: no echo, no per-record messages
  ColorChoice color = ColorChoice::kNever;  // --color=auto|always|never
  bool each_person = false;                 // --each-person: a file a person in a folder
  std::string alarm;                        // --alarm=DURATION, upper case; empty without
  const char* unknown = nullptr;            // the first option not known, if any
  const char* bad_value = nullptr;  // the first --months=N, --month=M or --alarm=D not valid
};

/// The name that stands for standard input (as the input) or standard output (as the
/// report). A file of that name is reached as "./-".
inline constexpr std::string_view StandardStream = "-";

/// The value of --date-order that names `order`.
std::string_view OrderName(DateOrder order);

/// Reads argv[1..argc-1]. An argument that starts with "--" is an option, up to a lone
/// "--", after which every argument is positional; one that starts with a single '-' is
/// positional. An option with a value is written "--name=value"; an empty or missing
/// value makes it unknown; --months with a value that is not a number of 1..MaxMonths
/// (leading zeros allowed), --month with one that is not YYYY-MM (a year of 1 to 32767, a
/// month of 1 to 12) or "now", and --alarm with one that is not an iCalendar duration
/// ("-PT9H", "P1D", "-P1W", in any case) are bad values.
CommandLine ParseCommandLine(int argc, const char* const* argv);
