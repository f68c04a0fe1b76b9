// The roster reader: a list of people as a spreadsheet or an address book writes it, CSV
// (RFC 4180) with a header row that names its columns. Each row gives one person's name,
// birth date and, where known, birth time, read into the fields of a record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "date.h"
#include "platform.h"
#include "recode.h"
#include "record.h"
#include "texts.h"
#include "utf8.h"

struct SlashDate;

/// A person's birth time when the roster gives none: the middle of the day keeps the
/// error of an unknown time under half a day.
inline constexpr int16_t UnknownTimeHour = 12;

/// A source whose first bytes can be read again: from the source itself where it can
/// start again (a file), else from a copy held of the first ones read (a pipe), up to
/// kMostHeld bytes, and only while they are asked to be held.
class ReplayableSource final : public ByteSource {
 public:
  static constexpr std::size_t kMostHeld = 32 << 20;

  explicit ReplayableSource(ByteSource& source) : source_(source), seekable_(source.Rewind()) {}
  std::ptrdiff_t Read(std::span<char> buffer) override;
  /// Every byte read so far is read again; false when that cannot be.
  bool Rewind() override;
  /// Nothing more need be read again: what is held goes once it has been.
  void StopHolding() { holding_ = false; }
  /// Bytes that may still be read before a rewind could no longer give them.
  std::size_t RoomLeft() const;

 private:
  ByteSource& source_;
  bool seekable_;
  bool holding_ = true;
  bool overflowed_ = false;
  std::string held_;
  std::size_t replayed_ = 0;  // of held_, already read again
  bool replaying_ = false;
};

/// UTF-16 read as UTF-8: Excel's "Unicode text". The byte-order mark, which says which
/// byte comes first, is skipped; an unpaired surrogate or a last odd byte is U+FFFD.
class Utf16Source final : public ByteSource {
 public:
  Utf16Source(ByteSource& source, bool big_endian) : source_(source), big_endian_(big_endian) {}
  std::ptrdiff_t Read(std::span<char> buffer) override;
  /// Starts again from the source's start, which it rewinds.
  bool Rewind() override;

 private:
  /// The next code unit; -1 at the end (`odd`: a byte was left over).
  int NextUnit(bool& odd);
  void Put(char32_t code);

  ByteSource& source_;
  bool big_endian_;
  bool mark_skipped_ = false;
  std::array<char, 4096> raw_{};
  std::size_t raw_size_ = 0, raw_at_ = 0;
  std::string out_;  // UTF-8 made and not yet given
  std::size_t out_at_ = 0;
  int high_ = -1;  // a high surrogate whose low half is still to come
  bool ended_ = false;
};

class RosterReader {
 public:
  enum class Row {
    kPerson,     // the record's birth, time and surname are set
    kMalformed,  // a field is missing or not in a form the reader knows
    kEnd,        // no rows are left
  };

  /// `code_page`: what a header field that is not UTF-8 is written in.
  RosterReader(ByteSource& source, const CodePageUpperHalf& code_page);

  /// The roster is in another encoding than UTF-8, which `recoder` converts; before Begin.
  void DecodeWith(Recoder& recoder) {
    recoded_.emplace(source_, recoder);
    input_ = &*recoded_;
  }
  /// Reads the header row (after a UTF-8 byte-order mark), and from it the separator
  /// (comma, semicolon or tab) and the columns. False when reading fails.
  bool Begin();
  /// The order of its numeric dates ("3/12/1960") given by the command line; without it,
  /// the birth column's header or the dates themselves tell it (FindDateOrder).
  void SetDateOrder(DateOrder order) { order_ = order; }
  /// The year now: a two-digit year is the latest year ending in its digits not after it.
  void SetThisYear(int year) { this_year_ = year; }
  /// After Begin: reads ahead until a date tells whether the birth column's dates put the
  /// day or the month first (a first number over 12, or a second), then starts the rows
  /// again. False when no date tells it and some read both ways: the run must be told.
  bool FindDateOrder();
  /// True once a name that is not UTF-8 has been read (it is taken in the build's code
  /// page).
  bool ReadNamesNotInUtf8() const { return not_utf8_; }
  /// True once a two-digit year has been read.
  bool ReadTwoDigitYears() const { return two_digit_years_; }
  /// The years that two-digit years stand for: this year and the 99 before it.
  int FirstTwoDigitYear() const { return this_year_ - 99; }
  int LastTwoDigitYear() const { return this_year_; }

  bool HasNameColumn() const { return name_column_ >= 0; }
  bool HasBirthColumn() const { return birth_column_ >= 0; }
  /// The header's fields in UTF-8, each in double quotes, separated by ", "; empty for none.
  std::string ColumnsFound() const;
  /// A column whose name speaks of a time ("Birth hour", a second time column) that is
  /// not read as the birth time, in UTF-8; empty for none.
  std::string_view UnreadTimeColumn() const;

  /// Reads the next row that is not blank into `record`: D, M, Y, H, Mi, the name as its
  /// surname, and whether the time was given. Other fields are left as they were.
  Row Read(Record& record);
  /// Why the last row read was not a person's, and the field that says it (empty for a
  /// missing one); valid until the next read.
  enum class RowProblem { kNoName, kNoBirth, kNotADate, kNotATime, kAgainstOrder };
  RowProblem problem() const { return problem_; }
  /// True when the last row read was a person's whose slash date reads only in the order
  /// the column's dates do not have ("3/13/1960" among day-first dates): its month is over
  /// 12, which the checks refuse; problem() says it, with the order in DateOrderFound.
  bool DateAgainstOrder() const { return against_order_; }
  DateOrder DateOrderFound() const { return order_.value_or(DateOrder::kDayMonthYear); }
  std::string_view problem_field() const { return problem_field_; }

  /// The row's text as read, its line breaks inside quotes included, without its line
  /// end (at most MaxTextBytes); valid until the next read, as is the name.
  std::string_view text() const { return row_; }
  /// The input line on which the row began, from 1.
  int64_t line() const { return row_line_; }

  /// The next row as a record source gives it.
  ReadResult Next(Record& record) {
    const Row row = Read(record);
    return row == Row::kPerson ? ReadResult::kRecord
           : row == Row::kEnd  ? ReadResult::kEnd
                               : ReadResult::kMalformed;
  }
  /// A row's echo is its text (never empty: blank rows are skipped).
  std::string_view echo_text() const { return row_; }
  /// A rejected row's line in the rejects file is its first.
  void Rejected(LineWatcher* log) {
    if (log) log->WholeLine(row_line_, row_);
  }
  /// Rows are counted by their lines always.
  void WatchLines(LineWatcher&) {}
  void End() {}

  /// The line on which a quote opened that nothing closed (at the data's end, or within
  /// a MiB): no row after it was read. 0 for none.
  int64_t OpenQuoteLine() const { return open_quote_line_; }

  /// True once no rows are left.
  bool eof() const { return next_ == size_ && ended_; }
  /// True once reading the source has failed; the data then counts as ended.
  bool failed() const { return failed_; }

 private:
  // Where the scan of a row stands: a field's start, inside a plain field, inside a
  // quoted one, or just after a quote in it (the field's end, or a doubled quote).
  enum class Scan : uint8_t { kFieldStart, kPlain, kQuoted, kQuoteMet };

  bool Refill();
  bool ReadMore();
  /// The next row's bytes into row_; false when no bytes are left.
  bool NextRow();
  void FindHeader();
  void ForgetColumns();
  void ColumnsOfRow();
  bool DateMarkAhead();
  bool Restart();
  /// Ends the rows at a quote that does not close; false, as NextRow gives then.
  bool EndAtOpenQuote();
  /// The offset of the line feed that ends the row in `bytes`, or bytes.size(); `scan`
  /// goes on from where the bytes before left it.
  std::size_t RowEnd(std::string_view bytes, Scan& scan);
  bool IsSeparator(char c) const { return separator_ ? c == separator_ : IsAnySeparator(c); }
  static bool IsAnySeparator(char c) { return c == ',' || c == ';' || c == '\t'; }
  void ChooseSeparator();
  void FindColumns();
  /// The row's fields as far as the last column wanted: kept_ holds those wanted, in the
  /// order name, birth, time.
  void SplitRow();
  /// The usual row, read and split in one pass: one with no quote, whole in the buffer.
  /// False, with nothing taken, for any other.
  bool TakePlainRow();
  void Keep(std::size_t column, const char* from, const char* to) {
    if (column >= slots_.size() || slots_[column] < 0) return;
    Field& field = kept_[static_cast<std::size_t>(slots_[column])];
    field.text = std::string_view(from, static_cast<std::size_t>(to - from));
    field.present = true;
  }
  bool SameAsLastPerson(std::string_view name, std::string_view birth);
  bool NextFilledRow();
  Row Malformed(RowProblem problem, std::string_view field);
  Row TakeBirthTime(std::string_view rest, std::string_view birth_text, Record& record);
  std::string_view JoinedName();
  /// The name field as a surname: spaces around it dropped, a spreadsheet's guard
  /// apostrophe dropped, line breaks and tabs inside it one space each.
  std::string_view Name(std::string_view field);

  /// A date off the front of `text` into `r`, as the run's order and year read it.
  bool TakeDate(std::string_view& text, Record& r);
  bool TakeNumericDate(std::string_view& text, Record& r);
  bool TakeDayAndMonth(const SlashDate& d, bool dotted, Record& r);
  bool TakeNamedDate(std::string_view& text, Record& r);
  /// The year that `year` of `digits` digits stands for.
  int16_t FullYear(int16_t year, std::size_t digits);

  ReplayableSource source_;
  std::optional<Utf16Source> utf16_;      // where the roster is UTF-16
  std::optional<RecodedSource> recoded_;  // where it is in an encoding it was said to be in
  ByteSource* input_ = &source_;          // what the rows are read from
  Utf8Encoder code_page_;
  std::unique_ptr<char[]> buffer_;
  std::size_t next_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool cr_only_ = false;         // lines end in a CR alone, read as a line feed
  int64_t line_ = 1;             // the line at next_
  int64_t quote_line_ = 0;       // where the last quote that opened a field opened
  int64_t open_quote_line_ = 0;  // that quote's, when it did not close

  std::string_view row_;
  int64_t row_line_ = 0;
  std::string long_row_;   // a row that crosses a refill of the buffer
  std::string title_row_;  // the first row, where no row names the columns

  std::optional<DateOrder> order_;  // of the numeric dates, once known
  int this_year_ = 9999;
  bool two_digit_years_ = false;
  bool against_order_ = false;  // of the last row's date
  bool not_utf8_ = false;

  char separator_ = 0;  // 0 while the header is read: any of them
  std::vector<std::string> header_;
  int name_column_ = -1;  // the whole name, or the first name
  int first_name_column_ = -1;
  int last_name_column_ = -1;  // joined to the first name's, where there are both
  int birth_column_ = -1;
  int time_column_ = -1;
  std::vector<int8_t> slots_;  // by column up to the last of them: its field's place, or -1
  // What each byte is to TakePlainRow's scan.
  static constexpr uint8_t kOrdinary = 0, kSeparator = 1, kLineEnd = 2, kQuote = 3;
  std::array<uint8_t, 256> kinds_{};

  // The fields wanted of the row: name, birth, time; absent when the row is short.
  struct Field {
    std::string_view text;
    bool present = false;
    std::string unquoted;  // a quoted field's text
  };
  std::array<Field, 4> kept_;  // the last one: the last name, to be joined to the first
  std::string name_;           // a name whose line breaks were made spaces
  std::string joined_;         // a first and a last name joined
  RowProblem problem_ = RowProblem::kNoName;
  std::string_view problem_field_;
  bool own_csv_ = false;                // the header is --format=csv's
  std::string last_name_, last_birth_;  // its last row's person
};
