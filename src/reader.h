// The record reader: "m/y,D/M/Y,H:M,Surname" records from a text file, read as the
// formatted input "%d/%d,%d/%d/%d,%d:%d,%s\n" reads them, with each record on one line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform.h"
#include "record.h"

class RecordReader {
 public:
  explicit RecordReader(ByteSource& source);

  /// Reads the first block of the data, and skips a UTF-8 byte-order mark at its start.
  /// False when that read fails.
  bool Begin();

  /// Reads the next record. Returns the number of fields stored (8 for a whole record), or
  /// -1 when the data ended before the first field.
  int Read(Record& record) {
    // The usual record, read fast where the buffer holds enough after it (and, while lines
    // are watched, where every line end before it is counted).
    const std::size_t from = next_;
    const bool fast = size_ - next_ >= kFastWindow && (!watcher_ || counted_ == next_);
    if (fast && ReadFast(record)) {
      if (watcher_) CountAroundRecord(from);
      if (next_ == size_) [[unlikely]]
        AtBufferEnd();
      return RecordFields;
    }
    return ReadAny(record, !fast);
  }

  /// The next read as a record source gives it: a read that meets the end of the data
  /// before its first field, or a failed read, ends the records.
  ReadResult Next(Record& record) {
    fields_ = Read(record);
    if (fields_ == RecordFields) [[likely]]
      return ReadResult::kRecord;
    return fields_ < 0 || failed_ ? ReadResult::kEnd : ReadResult::kMalformed;
  }
  /// The plain line of a whole record, else empty: the echo is then made of the fields.
  std::string_view echo_text() const {
    return fields_ == RecordFields ? plain_line_ : std::string_view();
  }
  /// After a rejected read: its line asked for where lines are watched, and after a read
  /// that stored no field, the token at which it stopped discarded.
  void Rejected(LineWatcher* log) {
    if (log) KeepReadLine();
    if (fields_ == 0) SkipToken();
  }
  /// At the end of the run: hands over a line still asked for, the data having ended.
  void End() { EndLines(); }

  /// After a read that stored no field: discards the token at which it stopped.
  void SkipToken();

  /// After a whole record: its text when it is exactly its own echo "m/y,D/M/Y,H:M,Surname"
  /// (no signs, zero padding or inner white space), else empty. Valid until the next read.
  std::string_view plain_line() const { return plain_line_; }

  /// The end-of-file indicator: set once a read has met the end of the data.
  bool eof() const { return at_end_; }
  /// True once reading the source has failed; the data then counts as ended.
  bool failed() const { return failed_; }

  /// Counts lines from the next read on, and hands the lines asked for to `watcher`.
  void WatchLines(LineWatcher& watcher) { watcher_ = &watcher; }
  /// Asks for the whole text of the line on which the last read began.
  void KeepReadLine();
  /// At the end of the run: hands over a line still asked for, the data having ended.
  void EndLines();

 private:
  enum class Scan { kOk, kNoMatch, kEnd };

  int Peek();
  void Advance() { ++next_; }
  void FillMore();
  bool Refill();
  void CountLines(std::size_t to);
  /// After a fast read from `from`: the line ends in the white space around the record,
  /// which is short, counted without a search.
  void CountAroundRecord(std::size_t from);
  /// The line being counted ends at the buffer's offset `at`.
  void LineEndsAt(std::size_t at);
  void LineEnded(std::string_view rest);
  /// Before the buffer is used again: the read's ended line copied out of it.
  void KeepReadLineText();
  /// Adds to the line being counted what it has in the buffer, up to MaxTextBytes.
  void AppendLineHead(std::string_view bytes);
  void SkipSpace(bool line_ends);
  bool Expect(char separator);
  Scan ReadNumber(int16_t& value, bool line_ends);
  Scan ReadToken(std::string* token, bool line_ends);
  /// A plain line read to its end, which leaves the white space after it. No call, so that
  /// it keeps its values in the registers a call may change.
  bool ReadFast(Record& record);
  /// After a fast read that ended at the end of the buffer: the rest of the white space.
  void AtBufferEnd();
  /// Any record; `try_fast`: unless the fast path has failed on it already.
  int ReadAny(Record& record, bool try_fast);
  /// Records read on the fast path are looked for within this many bytes.
  static constexpr std::size_t kFastWindow = 512;
  /// Copies the surname a fast read left in the buffer out of it, before the buffer is
  /// used again.
  void KeepSurname();

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t next_ = 0;
  std::size_t size_ = 0;
  int fields_ = 0;  // stored by the last read
  bool at_end_ = false;
  bool data_ended_ = false;  // the source is exhausted or a Ctrl-Z was met
  bool failed_ = false;
  bool token_begun_ = false;  // the last failed number consumed part of its token
  std::string_view plain_line_;
  Record* surname_in_buffer_ = nullptr;  // the record whose surname is in the buffer

  // Lines, counted only while watched (for the rejects file).
  LineWatcher* watcher_ = nullptr;
  int64_t line_ = 1;            // the line at counted_
  std::size_t counted_ = 0;     // the buffer's line ends before this offset are counted
  std::size_t line_start_ = 0;  // where that line's bytes in the buffer begin
  std::string line_head_;       // its bytes from earlier fills of the buffer
  bool line_cut_ = false;       // they have reached MaxTextBytes
  int64_t read_line_ = 0;       // the line on which the last read began
  int64_t kept_line_ = 0;       // the line asked for, not yet handed over; 0: none
  // The read's line, when it ended before it was asked for: in the buffer, or in the store.
  std::string_view read_line_text_;
  std::string read_line_store_;
  bool read_line_ended_ = false;
};
