// The renderings of the report's blocks: the paginated report, and CSV, JSON Lines and
// iCalendar for spreadsheets, scripts and calendars. A run chooses one. Whatever depends
// on a block's neighbours comes with the block as its place, decided on the reading
// thread, so that blocks are rendered independently on any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "critical.h"
#include "date.h"
#include "output.h"
#include "texts.h"
#include "utf8.h"

/// One valid record for one target month: the month and the person.
struct Person {
  int16_t month;  // 1..12
  int16_t year;
  Date birth;
  Time birthtime;
  std::string_view surname;
  bool time_known = true;  // else the birth time is 12:00, the middle of the day
};

/// Where a block stands among the others.
struct BlockPlace {
  bool opens_page;           // the report's page header comes first
  bool closes_page;          // the report's five empty lines follow
  bool opens_table = false;  // a grid's table of its month comes first: the month changed
  bool after_table = false;  // and an earlier table ends before it
  uint64_t repeat = 0;       // the record's number where the same person's month repeats
};

/// On a terminal (--color), the escape that colours what shows a strength (1 to 3), in
/// the 256 colours nearest the page's fills, and the one that ends it.
inline constexpr std::array<std::string_view, 4> StrengthColor = {
    "", "\x1b[38;5;221m", "\x1b[38;5;166m", "\x1b[38;5;124m"};
inline constexpr std::string_view ColorEnd = "\x1b[0m";
inline constexpr std::size_t ColorBytes = 11 + 4;  // a colour's and its end's, at the most

/// Critical days a month can have, at the most.
inline constexpr std::size_t MaxCriticalDays = 14;

/// One person's critical days of one target month, as CulcCriticDates gives them.
struct Block {
  BlockPlace place;
  const Person& person;
  DayStrengths strengths;
};

/// A block as the production line queues it: its place, the person, and where the
/// surname stands in its batch's surname bytes.
struct BlockJob {
  BlockPlace place;
  int16_t month, year;
  Date birth;
  Time birthtime;
  bool time_known;
  std::size_t surname_at, surname_size;
};

/// A block held for the grid's and the page's tables, as its bytes are laid out: this
/// fixed part, then its surname's bytes. A month's blocks are held one after another; the
/// first one's place is marked as it is queued for its table.
struct HeldBlock {
  int16_t month, year;
  Date birth;
  Time birthtime;
  uint32_t surname_size;
  bool time_known;
  bool opens_table = false;
  bool after_table = false;
};

/// Calls f(held, surname) for each block of `bytes`, held blocks one after another.
template <typename F>
void ForEachHeldBlock(std::string_view bytes, F f) {
  while (bytes.size() >= sizeof(HeldBlock)) {
    HeldBlock held;
    std::memcpy(&held, bytes.data(), sizeof held);
    bytes.remove_prefix(sizeof held);
    f(held, bytes.substr(0, held.surname_size));
    bytes.remove_prefix(held.surname_size);
  }
}

class BlockFormat {
 public:
  virtual ~BlockFormat() = default;
  /// What stands before the first block: a header row, a calendar's opening.
  virtual void Opening(OutputBuffer& /*out*/) const {}
  /// What stands before the blocks of one person in a file of their own (--each-person):
  /// the opening, named for them. `name` is in UTF-8.
  virtual void OpeningOf(OutputBuffer& out, std::string_view /*name*/) const { Opening(out); }
  /// Writes one block. Keeps nothing, as blocks are rendered on several threads at once.
  virtual void Render(OutputBuffer& out, const Block& block) const = 0;
  /// Calculates and writes a batch's blocks in turn, as Render writes each; `surnames`
  /// holds the bytes the jobs' surnames stand in.
  virtual void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                            std::string_view surnames) const = 0;
  /// Calculates and writes the held blocks of `held` in turn, as Render writes each.
  virtual void RenderHeld(OutputBuffer& out, std::string_view held) const;
  /// The most bytes that Render writes for the person's block at this place, whatever its
  /// days (a month has at most MaxCriticalDays): the production line sizes its batches
  /// by it. Each byte of the surname adds the same, whatever the place.
  virtual std::size_t BlockBound(const Person& person, const BlockPlace& place) const = 0;
  /// Closes a page that its last block left open (the report's pages only).
  virtual void PageEnd(OutputBuffer& /*out*/) const {}
  /// What stands after the last block; `after_blocks` when there was one.
  virtual void Closing(OutputBuffer& /*out*/, bool /*after_blocks*/) const {}
};

/// The person of a job, its surname in the batch's `surnames`.
[[gnu::always_inline]] inline Person PersonOf(const BlockJob& job, std::string_view surnames) {
  return {job.month,
          job.year,
          job.birth,
          job.birthtime,
          {surnames.data() + job.surname_at, job.surname_size},
          job.time_known};
}

/// RenderBlocks of a format, with the Render of its own class: inlined there, it takes
/// no call a block.
template <typename Format>
[[gnu::always_inline]] inline void RenderEach(const Format& format, OutputBuffer& out,
                                              std::span<const BlockJob> jobs,
                                              std::string_view surnames) {
  // Each block's days are worked out before the block ahead of it is written: the chain of
  // divisions that they wait on then runs while the processor writes.
  DayStrengths next = jobs.empty() ? 0 : CriticalDayStrengthsOf(jobs.front());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const BlockJob& job = jobs[i];
    const DayStrengths strengths = next;
    if (i + 1 < jobs.size()) next = CriticalDayStrengthsOf(jobs[i + 1]);
    format.Format::Render(out, {job.place, PersonOf(job, surnames), strengths});
  }
}

/// RenderEach for a format whose blocks are short to write (the report's), too short to
/// hide the chain of divisions that the next block's days wait on: the days of a run of
/// blocks first, two at a time in a loop of their own, where the chains of several blocks
/// run side by side; then the blocks.
template <typename Format>
[[gnu::always_inline]] inline void RenderEachDaysFirst(const Format& format, OutputBuffer& out,
                                                       std::span<const BlockJob> jobs,
                                                       std::string_view surnames) {
  constexpr std::size_t kRun = 64;
  std::array<DayStrengths, kRun> strengths;
  for (std::size_t start = 0; start < jobs.size(); start += kRun) {
    const std::span<const BlockJob> run = jobs.subspan(start, std::min(kRun, jobs.size() - start));
    for (std::size_t i = 0; i + 1 < run.size(); i += 2) {
      const std::array<DayStrengths, 2> two = CriticalDayStrengthsOfTwo(run[i], run[i + 1]);
      strengths[i] = two[0];
      strengths[i + 1] = two[1];
    }
    if (run.size() % 2 != 0) strengths[run.size() - 1] = CriticalDayStrengthsOf(run.back());
    for (std::size_t i = 0; i < run.size(); ++i) {
      format.Format::Render(out, {run[i].place, PersonOf(run[i], surnames), strengths[i]});
    }
  }
}

/// Calls render(block) for each held block of `held`: a format's RenderHeld, with its own
/// Render in `render`. As in RenderEach, each block's days are worked out before the block
/// ahead of it is written.
template <typename F>
[[gnu::always_inline]] inline void ForEachHeldAsBlock(std::string_view held, F render) {
  HeldBlock next;
  if (held.size() < sizeof next) return;
  std::memcpy(&next, held.data(), sizeof next);
  DayStrengths next_strengths = CriticalDayStrengthsOf(next);
  for (bool more = true; more;) {
    const HeldBlock block = next;
    const DayStrengths strengths = next_strengths;
    const std::string_view surname = held.substr(sizeof block, block.surname_size);
    held.remove_prefix(sizeof block + surname.size());
    more = held.size() >= sizeof next;
    if (more) {
      std::memcpy(&next, held.data(), sizeof next);
      next_strengths = CriticalDayStrengthsOf(next);
    }
    const Person person{block.month,     block.year, block.birth,
                        block.birthtime, surname,    block.time_known};
    render(Block{{false, false, block.opens_table, block.after_table}, person, strengths});
  }
}

/// A format's BlockBound taken once for every place, and what a byte of surname adds:
/// the bound of each block then takes no call.
class BlockBounds {
 public:
  explicit BlockBounds(const BlockFormat& format);
  std::size_t For(const BlockPlace& place, std::size_t surname_size) const {
    return fixed_[Index(place)] + per_surname_byte_ * surname_size;
  }

 private:
  // The place's four flags, a byte each, gathered into four bits by one multiplication.
  static std::size_t Index(const BlockPlace& place) {
    static_assert(offsetof(BlockPlace, after_table) == 3 && sizeof(bool) == 1);
    uint32_t flags;
    std::memcpy(&flags, &place, sizeof flags);
    return (flags * 0x08040201u) >> 24 & 15;
  }

  std::array<std::size_t, 16> fixed_{};  // with no surname, by Index
  std::size_t per_surname_byte_ = 0;
};

/// What the formats other than the report take from the run.
struct FormatSetting {
  const Texts& texts;        // in UTF-8
  std::string_view version;  // of the program
  int64_t stamp;             // the calendar's DTSTAMP, in seconds since 1970 UTC
};

/// A time stamp (seconds since 1970 UTC) as its day and its seconds into that day, UTC.
struct UtcTime {
  Date date;
  int32_t seconds;  // 0..86399
};
UtcTime UtcTimeOf(int64_t stamp);

/// The day of the week of a date: 0 for Monday to 6 for Sunday.
int Weekday(const Date& date);

/// True when the `months` target months from `month` of `year` on all lie in the years
/// that a calendar's dates hold (1 to 9999).
bool CalendarHolds(int16_t year, int16_t month, int months);

/// Tells, for the calendar's UIDs, whether a person's target month came before in the
/// run: its table of 64-bit fingerprints grows with the person-months it holds (16 bytes
/// each at the most, 24 while it grows), so that a month counts as a repeat only when it
/// is one.
class MonthsSeen {
 public:
  MonthsSeen();
  bool Repeats(const Person& person);

 private:
  /// True when `key` was there; else it is added.
  bool Seen(uint64_t key);
  void Grow();

  std::vector<uint64_t> table_;  // fingerprints by open addressing; 0 is free
  std::size_t used_ = 0;
};

/// A name (UTF-8) as HTML text: escaped, and each character that text may not hold
/// replaced with U+FFFD.
void AppendHtmlText(OutputBuffer& out, std::string_view utf8);

/// The FNV-1a hash of `bytes`, continuing from `hash`.
uint64_t Fnv1a(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325);

/// ISO 8601 texts, the year with at least four digits; each writes at `at` and returns
/// the end. A date: "1995-05-01".
char* WriteIsoDate(char* at, int year, int month, int day);
/// A month: "1995-05".
char* WriteIsoMonth(char* at, int year, int month);
/// A birth: "1960-03-12T14:30".
char* WriteIsoBirth(char* at, const Date& birth, const Time& birthtime);
/// Their longest texts, for years up to 32767: "32767-12-31", "32767-12",
/// "32767-12-31T23:59".
inline constexpr std::size_t IsoDateSize = 11;
inline constexpr std::size_t IsoMonthSize = 8;
inline constexpr std::size_t IsoBirthSize = 17;
