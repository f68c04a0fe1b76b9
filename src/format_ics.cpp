// iCalendar (RFC 5545): one calendar holding an all-day event per critical day, with
// CR LF line ends and lines folded at 75 octets between characters.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "format.h"
#include "formats.h"

namespace {

constexpr std::size_t kFoldAt = 75;  // octets in a line, its line end not counted
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // for a control byte in TEXT
constexpr int kLastYear = 9999;                            // a DATE's years are 1..9999

// The bytes a TEXT value cannot hold as they are: escaped, or replaced (control bytes).
constexpr std::array<bool, 256> kSpecial = []() {
  std::array<bool, 256> special{};
  for (int c = 0; c < 0x20; ++c) special[static_cast<std::size_t>(c)] = true;
  for (char c : {'\\', ';', ','}) special[static_cast<unsigned char>(c)] = true;
  special[0x7F] = true;
  return special;
}();

// Writes one content line, folded where it would grow past kFoldAt octets.
class ContentLine {
 public:
  ContentLine(OutputBuffer& out, std::string_view name) : out_(out) {
    Raw(name);
    Raw(":");
  }
  ~ContentLine() { out_.Append(kLineEnd); }

  /// ASCII bytes, as they are.
  void Raw(std::string_view bytes) {
    while (!bytes.empty()) {
      if (length_ == kFoldAt) Fold();
      const std::string_view piece = bytes.substr(0, kFoldAt - length_);
      out_.Append(piece);
      length_ += piece.size();
      bytes.remove_prefix(piece.size());
    }
  }

  /// Bytes of a TEXT value that need no escape (digits, dates), folded as Text folds.
  void Unescaped(std::string_view bytes) { Plain(bytes); }

  /// A TEXT value in UTF-8: backslash, semicolon, comma and line feed escaped, control
  /// bytes (which a TEXT cannot hold) replaced. Taken in runs of plain bytes; a character
  /// is never split by a fold.
  void Text(std::string_view utf8) {
    while (!utf8.empty()) {
      const auto special = std::find_if(
          utf8.begin(), utf8.end(), [](char c) { return kSpecial[static_cast<unsigned char>(c)]; });
      Plain(utf8.substr(0, static_cast<std::size_t>(special - utf8.begin())));
      if (special == utf8.end()) return;
      const char c = *special;
      if (c == '\\' || c == ';' || c == ',') {
        const char escaped[] = {'\\', c};
        Put({escaped, 2});
      } else if (c == '\n') {
        Put("\\n");
      } else {
        Put(kReplacement);
      }
      utf8.remove_prefix(static_cast<std::size_t>(special - utf8.begin()) + 1);
    }
  }

 private:
  void Fold() {
    out_.Append("\r\n ");
    length_ = 1;
  }
  void Put(std::string_view unit) {
    if (length_ + unit.size() > kFoldAt) Fold();
    out_.Append(unit);
    length_ += unit.size();
  }
  // Bytes that need no escape, folded where the line is full, before the character that
  // would not fit whole.
  void Plain(std::string_view bytes) {
    while (length_ + bytes.size() > kFoldAt) {
      std::size_t fits = kFoldAt - length_;
      while (fits > 0 && IsContinuation(bytes[fits])) --fits;
      out_.Append(bytes.substr(0, fits));
      bytes.remove_prefix(fits);
      Fold();
    }
    out_.Append(bytes);
    length_ += bytes.size();
  }
  static bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  OutputBuffer& out_;
  std::size_t length_ = 0;
};

// "19950501", a DATE's basic form: two digits at a time from a table.
std::string_view DateText(std::array<char, 16>& room, int year, int month, int day) {
  const auto pair = [&room](std::size_t at, int n) {
    std::memcpy(room.data() + at, &TwoDigits[static_cast<std::size_t>(2 * n)], 2);
  };
  pair(0, year / 100);
  pair(2, year % 100);
  pair(4, month);
  pair(6, day);
  return {room.data(), 8};
}

// The UTC time `seconds` after 1970 as a DATE-TIME: "20261222T120000Z".
std::string StampText(int64_t seconds) {
  const auto [date, in_day] = UtcTimeOf(seconds);
  std::array<char, 16> room;
  std::string text(DateText(room, date.year, date.month, date.day));
  text += 'T';
  for (int64_t n : {in_day / 3600, in_day / 60 % 60, in_day % 60}) {
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
  }
  return text + 'Z';
}

// A text with one "%s" and one "%d", cut into its three pieces.
struct TwoPlaces {
  explicit TwoPlaces(std::string_view text) {
    const std::size_t s = text.find("%s");
    const std::size_t d = text.find("%d");
    before = text.substr(0, s);
    between = text.substr(s + 2, d - s - 2);
    after = text.substr(d + 2);
  }
  std::string_view before, between, after;
};

// A text with one "%s", cut into its two pieces.
struct OnePlace {
  explicit OnePlace(std::string_view text) {
    const std::size_t s = text.find("%s");
    before = text.substr(0, s);
    after = text.substr(s + 2);
  }
  std::string_view before, after;
};

// The day after `date`, as DTEND has it.
Date NextDay(const Date& date) {
  const bool last_day = date.day == getdaysinmonth(date.year, date.month);
  const int month = last_day ? date.month % 12 + 1 : date.month;
  const int year = last_day && date.month == 12 ? date.year + 1 : date.year;
  return {static_cast<int16_t>(year), static_cast<int8_t>(last_day ? 1 : date.day + 1),
          static_cast<int8_t>(month)};
}

// An event written in the output, as a pattern for the same block's events of its
// strength: where its three dates (UID, DTSTART, DTEND) stand.
struct EventCopy {
  EventCopy() = default;
  /// Where its dates stand, from its first byte.
  struct Dates {
    std::size_t uid, start, end;
  };
  EventCopy(std::size_t offset, std::size_t bytes, std::size_t head_bytes, const Dates& dates)
      : at(offset),
        size(bytes),
        uid(dates.uid),
        start(dates.start),
        end(dates.end),
        head(head_bytes) {}

  /// The same layout for an event at `offset` of `bytes`, its head copied from this one.
  EventCopy Moved(std::size_t offset, std::size_t bytes) const {
    EventCopy moved = *this;
    moved.at = offset;
    moved.size = bytes;
    return moved;
  }

  /// The whole event for `date`.
  void WriteFor(OutputBuffer& out, const Date& date) const { Write(out, date, size); }
  /// Its lines up to the texts (SUMMARY on), which another strength has its own of.
  void WriteHeadFor(OutputBuffer& out, const Date& date) const { Write(out, date, head); }

  std::size_t at = 0, size = 0;                       // in the output
  std::size_t uid = 0, start = 0, end = 0, head = 0;  // offsets of the dates, the head's size

 private:
  void Write(OutputBuffer& out, const Date& date, std::size_t bytes) const {
    char* const to = out.Reserve(bytes);
    std::memcpy(to, out.view().data() + at, bytes);
    std::array<char, 16> room;
    const std::string_view day = DateText(room, date.year, date.month, date.day);
    std::memcpy(to + uid, day.data(), day.size());
    std::memcpy(to + start, day.data(), day.size());
    const Date next = NextDay(date);
    const std::string_view next_text = DateText(room, next.year, next.month, next.day);
    std::memcpy(to + end, next_text.data(), next_text.size());
    out.Commit(to + bytes);
  }
};

class CalendarFormat final : public BlockFormat {
 public:
  explicit CalendarFormat(const FormatContext& context)
      : texts_(context.texts),
        stamp_line_("DTSTAMP:" + StampText(context.stamp) + "\r\n"),
        product_("-//tarvik//" + std::string(texts_.ProgramName) + " " +
                 std::string(context.version) + "//" + std::string(texts_.Language)),
        description_(texts_.CalendarDescription),
        person_name_(texts_.PersonCalendarName),
        published_(context.published),
        alarm_(context.alarm) {}

  void Opening(OutputBuffer& out) const override { Open(out, nullptr); }
  void OpeningOf(OutputBuffer& out, std::string_view name) const override { Open(out, &name); }

  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override {
    RenderEach(*this, out, jobs, surnames);
  }

  // The first event of each strength is written whole; the block's other events of that
  // strength are copies of it with their own dates, which are all that differ.
  void Render(OutputBuffer& out, const Block& block) const override {
    const Person& p = block.person;
    out.Reserve(BlockBound(p, block.place));  // so the events copied from stay where they are
    std::array<EventCopy, 4> first{};         // by strength; [0] the first of any
    ForEachCriticalDay(block.strengths, [&](int day, int strength) {
      const Date date{p.year, static_cast<int8_t>(day), static_cast<int8_t>(p.month)};
      EventCopy& copy = first[static_cast<std::size_t>(strength)];
      const bool ends_the_calendar = day == 31 && p.month == 12 && p.year == kLastYear;
      if (copy.size != 0 && !ends_the_calendar) return copy.WriteFor(out, date);
      const std::size_t start = out.view().size();
      const bool head_copied = first[0].size != 0 && !ends_the_calendar;
      EventCopy::Dates dates{};
      if (head_copied) {
        first[0].WriteHeadFor(out, date);
      } else {
        dates = EventHead(out, block, date);
      }
      const std::size_t head = out.view().size() - start;
      EventTexts(out, block, strength);
      if (ends_the_calendar) return;
      const std::size_t size = out.view().size() - start;
      copy = head_copied ? first[0].Moved(start, size) : EventCopy(start, size, head, dates);
      if (first[0].size == 0) first[0] = copy;
    });
  }

  void Closing(OutputBuffer& out, bool) const override { ContentLine(out, "END").Raw("VCALENDAR"); }

  // An event's fixed lines, and its texts escaped (two bytes for one at most) and folded
  // (three more for every 74).
  std::size_t BlockBound(const Person& person, const BlockPlace&) const override {
    constexpr std::size_t kFixedLines = 300;
    const std::size_t texts = person.surname.size() + texts_.Legend[0].size() +
                              texts_.Legend[1].size() + texts_.Legend[2].size() +
                              texts_.CalendarDescription.size() + IsoBirthSize +
                              texts_.ProgramName.size();
    const std::size_t alarm = alarm_.empty()
                                  ? 0
                                  : kFixedLines + alarm_.size() + person.surname.size() +
                                        texts_.Legend[0].size() + texts_.Legend[1].size() +
                                        texts_.Legend[2].size();
    return MaxCriticalDays * (kFixedLines + 3 * (texts + alarm));
  }

 private:
  /// An event's lines up to its texts: BEGIN, UID, DTSTAMP, DTSTART, DTEND.
  /// Returns where its dates stand.
  EventCopy::Dates EventHead(OutputBuffer& out, const Block& block, const Date& day) const;
  /// The rest: SUMMARY, DESCRIPTION, TRANSP, the alarm, END.
  void EventTexts(OutputBuffer& out, const Block& block, int strength) const;
  /// "Tarvik: a day of risk", the event's SUMMARY and its alarm's text.
  void Summary(ContentLine& line, const Person& person, int strength) const {
    line.Text(person.surname);
    line.Unescaped(": ");
    line.Text(texts_.Legend[static_cast<std::size_t>(strength - 1)]);
  }
  /// The calendar's opening: its name, the person's where `person` is given; a calendar
  /// subscribed to says how often to fetch it again.
  void Open(OutputBuffer& out, const std::string_view* person) const;

  const Texts& texts_;
  std::string stamp_line_;  // the same for every event
  std::string product_;
  TwoPlaces description_;
  OnePlace person_name_;
  bool published_;
  std::string alarm_;  // TRIGGER's duration, or empty
};

void CalendarFormat::Open(OutputBuffer& out, const std::string_view* person) const {
  ContentLine(out, "BEGIN").Raw("VCALENDAR");
  ContentLine(out, "VERSION").Raw("2.0");
  ContentLine(out, "PRODID").Text(product_);
  ContentLine(out, "CALSCALE").Raw("GREGORIAN");
  for (const std::string_view property : {"X-WR-CALNAME", "NAME"}) {
    if (property == "NAME" && !published_) break;
    ContentLine name(out, property);
    if (person) {
      name.Text(person_name_.before);
      name.Text(*person);
      name.Text(person_name_.after);
    } else {
      name.Text(texts_.CalendarName);
    }
  }
  if (published_) {
    ContentLine(out, "REFRESH-INTERVAL;VALUE=DURATION").Raw("P1D");
    ContentLine(out, "X-PUBLISHED-TTL").Raw("P1D");
  }
}

EventCopy::Dates CalendarFormat::EventHead(OutputBuffer& out, const Block& block,
                                           const Date& day) const {
  const Person& p = block.person;
  std::array<char, 16> date_room, birth_room;
  const std::string_view date = DateText(date_room, day.year, day.month, day.day);
  const std::size_t begin = out.view().size();
  const auto here = [&out, begin] { return out.view().size() - begin; };
  EventCopy::Dates dates{};
  out.Append("BEGIN:VEVENT\r\n");
  {
    // The same person, birth and day give the same UID on every run; the record's
    // number tells a repeated person's month apart.
    ContentLine uid(out, "UID");
    dates.uid = here();
    uid.Raw(date);
    uid.Raw("-");
    char digits[24];
    const uint64_t hash = Fnv1a(p.surname);
    char* end = std::to_chars(digits, digits + sizeof digits, hash, 16).ptr;
    uid.Raw({digits, static_cast<std::size_t>(end - digits)});
    uid.Raw("-");
    uid.Raw(DateText(birth_room, p.birth.year, p.birth.month, p.birth.day));
    end = std::to_chars(digits, digits + sizeof digits, p.birthtime.hour * 100 + p.birthtime.minute)
              .ptr;
    uid.Raw(std::string_view("0000").substr(static_cast<std::size_t>(end - digits)));
    uid.Raw({digits, static_cast<std::size_t>(end - digits)});
    if (block.place.repeat != 0) {
      end = std::to_chars(digits, digits + sizeof digits, block.place.repeat).ptr;
      uid.Raw("-");
      uid.Raw({digits, static_cast<std::size_t>(end - digits)});
    }
    uid.Raw("@");
    uid.Raw(texts_.ProgramName);
  }
  out.Append(stamp_line_);
  {
    ContentLine start(out, "DTSTART;VALUE=DATE");
    dates.start = here();
    start.Raw(date);
  }
  if (day.day == 31 && day.month == 12 && day.year == kLastYear) {
    ContentLine(out, "DURATION").Raw("P1D");  // the next day has no DATE
  } else {
    const Date next = NextDay(day);
    ContentLine end(out, "DTEND;VALUE=DATE");
    dates.end = here();
    end.Raw(DateText(date_room, next.year, next.month, next.day));
  }
  return dates;
}

void CalendarFormat::EventTexts(OutputBuffer& out, const Block& block, int strength) const {
  const Person& p = block.person;
  {
    ContentLine summary(out, "SUMMARY");
    Summary(summary, p, strength);
  }
  {
    ContentLine description(out, "DESCRIPTION");
    char birth[IsoBirthSize];
    description.Text(description_.before);
    description.Unescaped(
        {birth, static_cast<std::size_t>(WriteIsoBirth(birth, p.birth, p.birthtime) - birth)});
    description.Text(description_.between);
    const char count = static_cast<char>('0' + strength);
    description.Unescaped({&count, 1});
    description.Text(description_.after);
  }
  out.Append("TRANSP:TRANSPARENT\r\n");
  if (!alarm_.empty()) {
    out.Append("BEGIN:VALARM\r\nACTION:DISPLAY\r\n");
    {
      ContentLine description(out, "DESCRIPTION");
      Summary(description, p, strength);
    }
    ContentLine(out, "TRIGGER").Raw(alarm_);
    out.Append("END:VALARM\r\n");
  }
  out.Append("END:VEVENT\r\n");
}

}  // namespace

std::unique_ptr<BlockFormat> MakeCalendarFormat(const FormatContext& context) {
  return std::make_unique<CalendarFormat>(context);
}

bool CalendarHolds(int16_t year, int16_t month, int months) {
  return year >= 1 && (year - 1) * 12 + (month - 1) + months <= kLastYear * 12;
}

namespace {
constexpr std::size_t kFirstSeenSlots = 1 << 12;
}  // namespace

MonthsSeen::MonthsSeen() : table_(kFirstSeenSlots) {}

bool MonthsSeen::Repeats(const Person& person) {
  const int16_t fields[] = {person.birth.year,     person.birth.month,      person.birth.day,
                            person.birthtime.hour, person.birthtime.minute, person.year,
                            person.month};
  uint64_t key = Fnv1a(person.surname);
  for (int16_t field : fields) {
    key = Fnv1a(std::string_view(reinterpret_cast<const char*>(&field), sizeof field), key);
  }
  return Seen(std::max<uint64_t>(key, 1));
}

bool MonthsSeen::Seen(uint64_t key) {
  const std::size_t mask = table_.size() - 1;  // the size is a power of two
  for (std::size_t slot = key & mask;; slot = (slot + 1) & mask) {
    if (table_[slot] == key) return true;
    if (table_[slot] == 0) {
      table_[slot] = key;
      if (++used_ > table_.size() / 2) Grow();
      return false;
    }
  }
}

// Twice the slots, at most half of them used.
void MonthsSeen::Grow() {
  std::vector<uint64_t> old(table_.size() * 2);
  old.swap(table_);
  used_ = 0;
  for (uint64_t key : old) {
    if (key != 0) Seen(key);
  }
}
