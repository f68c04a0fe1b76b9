// One person's record as the readers give it to the run, and what bounds its texts.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

/// The fields of one record. They live for the run: a read stores the fields it gets and
/// leaves the others as they were.
struct Record {
  int16_t m = 0, y = 0;         // target month and year
  int16_t D = 0, M = 0, Y = 0;  // birth day, month, year
  int16_t H = 0, Mi = 0;        // birth hour and minute
  /// In the reader's buffer while it holds it, else in surname_store: valid as long as the
  /// reader and the record live.
  std::string_view surname = "";  // never null, as the texts it is copied from
  std::string surname_store;
  bool time_known = true;  // a roster row may give no birth time: then H:Mi is 12:00
};

inline constexpr int RecordFields = 8;

/// A surname, and a line kept for the rejects file, hold at most this many bytes: what
/// follows is dropped, so that memory stays bounded for any input.
inline constexpr std::size_t MaxTextBytes = 1 << 20;

/// Appends `more` to `text` up to MaxTextBytes in all, not in the middle of a UTF-8
/// character; true when something was dropped (then nothing more may be appended).
bool AppendBounded(std::string& text, std::string_view more);

/// Told the whole text of each input line asked for, once its end has been read.
class LineWatcher {
 public:
  virtual ~LineWatcher() = default;
  /// `number` counts from 1; `text` is without its line end and valid during the call.
  virtual void WholeLine(int64_t number, std::string_view text) = 0;
};

/// What a read of a record source gave.
enum class ReadResult {
  kRecord,     // a whole record: every field of it is set
  kMalformed,  // a read that is not a whole record (the fields it got are set)
  kEnd,        // nothing is left, or reading failed
};

/// A source of records: the input's lines, a roster's rows. The run has one loop over any
/// of them, made for each (a template, so that no record pays for a virtual call):
/// - `Next(record)` reads the next record into `record`;
/// - `echo_text()` is the read's own text when that is its echo, else empty (the echo is
///   then made of the fields); valid until the next read;
/// - `Rejected(log)` is told of every rejected read, and hands the line on which it began
///   to `log` (the rejects file) where there is one;
/// - `eof()` is set once a read has met the end of the data, `failed()` once reading has
///   failed;
/// - `WatchLines(log)` before the first read, where the source counts lines only when asked,
///   and `End()` after the last, for a line still to be handed over.
template <class Source>
concept RecordSource = requires(Source s, const Source c, Record& r, LineWatcher& log) {
  { s.Next(r) } -> std::same_as<ReadResult>;
  { c.echo_text() } -> std::same_as<std::string_view>;
  s.Rejected(&log);
  { c.eof() } -> std::same_as<bool>;
  { c.failed() } -> std::same_as<bool>;
  s.WatchLines(log);
  s.End();
};
