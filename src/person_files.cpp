#include "person_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "critical.h"
#include "output.h"
#include "utf8_char.h"

#ifndef TARVIK_HAVE_UTF8PROC
#define TARVIK_HAVE_UTF8PROC 0
#endif
#if TARVIK_HAVE_UTF8PROC
#include <utf8proc.h>
#endif

namespace {

constexpr std::size_t kLongestBase = 64;  // characters of a name kept in its file's name
constexpr std::string_view kIndex = "index.html";
constexpr std::string_view kNoName = "person";  // for a name of no letter or digit
constexpr std::string_view kHex = "0123456789abcdef";

// The bytes of `text` as utf8proc maps them (composed, or case folded too); as they are
// where it cannot (a build without it: ASCII letters lowered for a fold).
std::string Mapped(std::string_view text, [[maybe_unused]] bool fold) {
#if TARVIK_HAVE_UTF8PROC
  utf8proc_uint8_t* mapped = nullptr;
  const int options = UTF8PROC_STABLE | UTF8PROC_COMPOSE | (fold ? UTF8PROC_CASEFOLD : 0);
  const utf8proc_ssize_t size = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                             static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                                             static_cast<utf8proc_option_t>(options));
  if (size >= 0) {
    std::string result(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(size));
    std::free(mapped);
    return result;
  }
#endif
  std::string result(text);
  if (fold) {
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

// A letter, a mark or a digit of any script (without utf8proc: any character but ASCII's
// punctuation, space and controls).
bool KeptInName(char32_t code) {
#if TARVIK_HAVE_UTF8PROC
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(code))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
#else
  if (code >= 0x80) return !IsNotText(code);
  return (code >= '0' && code <= '9') || ((code | 0x20) >= 'a' && (code | 0x20) <= 'z');
#endif
}

bool IsMark(char32_t code) {
#if TARVIK_HAVE_UTF8PROC
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(code));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC;
#else
  (void)code;
  return false;
#endif
}

std::string Hex(uint64_t n, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, n >>= 4) text[static_cast<std::size_t>(i)] = kHex[n & 15];
  return text;
}

// A plain file name in the folder, as the list of what was made may name one: no folder
// part, no leading dot, nothing that is not text.
bool PlainFileName(std::string_view name) {
  return !name.empty() && name.size() < 256 && name.front() != '.' &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// "2027-01-05 10:00 UTC".
std::string StampText(int64_t seconds) {
  const auto [date, in_day] = UtcTimeOf(seconds);
  char text[IsoDateSize + 16];
  char* end = WriteIsoDate(text, date.year, date.month, date.day);
  const int32_t hour = in_day / 3600, minute = in_day / 60 % 60;
  for (const char c :
       {' ', static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), ':',
        static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10)}) {
    *end++ = c;
  }
  return std::string(text, static_cast<std::size_t>(end - text)) + " UTC";
}

// A file name as a link's address: every byte but unreserved ASCII percent-encoded.
void AppendAddress(OutputBuffer& out, std::string_view file) {
  for (const char c : file) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      out.Append(c);
    } else {
      constexpr std::string_view kUpperHex = "0123456789ABCDEF";
      out.Append('%');
      out.Append(kUpperHex[byte >> 4]);
      out.Append(kUpperHex[byte & 15]);
    }
  }
}

constexpr std::string_view kIndexStyle =
    "body{font-family:sans-serif;margin:1em}h1{font-size:1.3em}"
    "table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:.3em .6em;"
    "text-align:left}th[scope=row]{max-width:20em;overflow-wrap:anywhere}";

// Turns each subscribe link into the webcal: address of the same file, which needs the
// page's own address; without scripts the link is the calendar's plain address.
constexpr std::string_view kWebcalScript =
    "<script>for(const a of document.querySelectorAll(\"a[data-webcal]\"))"
    "a.href=a.href.replace(/^https?:/,\"webcal:\")</script>\n";

}  // namespace

std::string SafeFileBase(std::string_view name) {
  const std::string composed = Mapped(name, false);
  std::string base;
  std::size_t kept = 0;
  bool gap = false;         // a run of characters not kept, since the last kept one
  bool after_kept = false;  // the last character was kept: a mark may follow it
  for (std::size_t i = 0; i < composed.size() && kept < kLongestBase;) {
    const auto [code, size, whole] = DecodeUtf8(composed.data() + i, composed.size() - i);
    const bool keep = whole && KeptInName(code) && (!IsMark(code) || after_kept);
    if (keep) {
      if (gap && !base.empty()) base += '-';
      base.append(composed, i, size);
      ++kept;
      gap = false;
    } else {
      gap = true;
    }
    after_kept = keep;
    i += size;
  }
  return base;
}

std::string FoldedName(std::string_view file_name) { return Mapped(file_name, true); }

bool NamesKnowUnicode() { return TARVIK_HAVE_UTF8PROC != 0; }

std::size_t PeopleList::Hash::operator()(std::string_view key) const {
  return std::hash<std::string_view>()(key);
}

void PeopleList::Add(const Person& person, uint64_t repeat) {
  key_.assign(person.surname);
  const int16_t birth[] = {person.birth.year,     person.birth.month,      person.birth.day,
                           person.birthtime.hour, person.birthtime.minute, person.time_known};
  constexpr std::size_t kDateBytes = 3 * sizeof birth[0];
  key_.push_back('\0');
  key_.append(reinterpret_cast<const char*>(birth), sizeof birth);
  auto found = index_.find(std::string_view(key_));
  if (found == index_.end()) {
    entries_.push_back(
        {names_.size(),
         person.surname.size(),
         person.birth,
         person.birthtime,
         person.time_known,
         Fnv1a(key_),
         Fnv1a(std::string_view(key_).substr(0, key_.size() - sizeof birth + kDateBytes)),
         {}});
    names_.append(person.surname);
    found = index_.emplace(key_, entries_.size() - 1).first;
  }
  entries_[found->second].months.push_back({person.month, person.year, repeat});
}

PersonFolder::PersonFolder(OutputFolder& folder, const Texts& texts, std::string_view extension,
                           int64_t stamp, std::function<std::unique_ptr<BlockFormat>(int64_t)> make)
    : folder_(folder),
      texts_(texts),
      extension_(extension),
      stamp_(stamp),
      make_(std::move(make)),
      team_("team." + extension_) {}

PersonFolder::~PersonFolder() = default;

// The list: a line of comment, then a line a file: its name, its stamp, its person's
// fingerprints (0 for the team's file and the index), separated by tabs.
FolderProblem PersonFolder::Begin() {
  std::string bytes;
  const int read = folder_.Read(ManifestName, bytes);
  if (read == 0) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const std::size_t tab = line.find('\t');
      const std::size_t tab2 = line.find('\t', tab + 1);
      if (line.starts_with('#') || tab2 == std::string_view::npos) continue;
      Made made{std::string(line.substr(0, tab)), 0, 0, 0};
      const char* const end_of_line = line.data() + line.size();
      std::from_chars(line.data() + tab + 1, line.data() + tab2, made.stamp);
      const char* const key_end =
          std::from_chars(line.data() + tab2 + 1, end_of_line, made.key, 16).ptr;
      if (key_end < end_of_line) std::from_chars(key_end + 1, end_of_line, made.date_key, 16);
      if (PlainFileName(made.file)) earlier_.push_back(std::move(made));
    }
    for (std::size_t i = 0; i < earlier_.size(); ++i) {
      earlier_files_.emplace(earlier_[i].file, i);
      if (earlier_[i].key != 0) earlier_keys_.emplace(earlier_[i].key, i);
      if (earlier_[i].date_key != 0) earlier_dates_.emplace(earlier_[i].date_key, i);
    }
  } else if (read != ENOENT) {
    return Failed(ManifestName, read);
  }
  for (const std::string_view fixed : {std::string_view(team_), kIndex}) {
    if (!MadeHere(fixed) && folder_.Read(fixed, bytes) != ENOENT) {
      problem_file_ = fixed;
      return FolderProblem::kNotMadeHere;
    }
  }
  return FolderProblem::kNone;
}

bool PersonFolder::MadeHere(std::string_view file) const { return earlier_files_.contains(file); }

const PersonFolder::Made* PersonFolder::EarlierOf(uint64_t key) const {
  const auto found = earlier_keys_.find(key);
  return found == earlier_keys_.end() ? nullptr : &earlier_[found->second];
}

const PersonFolder::Made* PersonFolder::EarlierOfDate(uint64_t date_key) const {
  const auto found = earlier_dates_.find(date_key);
  return found == earlier_dates_.end() ? nullptr : &earlier_[found->second];
}

bool PersonFolder::Claim(std::string name) { return taken_.insert(FoldedName(name)).second; }

// Each person keeps the file they had where it is still made from their name (found by
// their birth, or with a mended time by their birth date); the others
// get their name's file, or where another has it (or its case), the name with a suffix
// from their name and birth date (which a mended birth time keeps).
void PersonFolder::AssignNames(const PeopleList& people) {
  const std::vector<PeopleList::Entry>& entries = people.entries();
  made_.clear();
  for (const PeopleList::Entry& entry : entries) {
    made_.push_back({{}, stamp_, entry.key, entry.date_key});
  }
  for (const std::string_view fixed : {std::string_view(team_), kIndex, ManifestName}) {
    Claim(std::string(fixed));
  }
  const std::string dot_extension = "." + extension_;
  std::vector<std::string> bases(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bases[i] = SafeFileBase(people.NameOf(entries[i]));
    if (bases[i].empty()) bases[i] = kNoName;
    const auto from_name = [&](const Made* earlier) {
      if (!earlier) return false;
      const std::string& file = earlier->file;
      return file == bases[i] + dot_extension ||
             (file.starts_with(bases[i] + "-") && file.ends_with(dot_extension));
    };
    const Made* earlier = EarlierOf(entries[i].key);
    if (!from_name(earlier)) earlier = EarlierOfDate(entries[i].date_key);
    if (from_name(earlier) && Claim(earlier->file)) made_[i].file = earlier->file;
  }
  // The earlier files of those no longer listed are removed: no new name may be one of
  // them, nor differ from one only in case, which would be the same file where case is
  // not told apart.
  for (const Made& made : earlier_) Claim(made.file);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!made_[i].file.empty()) continue;
    const uint64_t key = entries[i].date_key;
    for (std::string name : {bases[i] + dot_extension, bases[i] + "-" + Hex(key, 6) + dot_extension,
                             bases[i] + "-" + Hex(key, 16) + dot_extension}) {
      if (Claim(name)) {
        made_[i].file = std::move(name);
        break;
      }
    }
    for (int n = 2; made_[i].file.empty(); ++n) {
      std::string name = bases[i] + "-" + Hex(key, 16) + "-" + std::to_string(n) + dot_extension;
      if (Claim(name)) made_[i].file = std::move(name);
    }
  }
}

// A name the program did not make before is taken only where no file has it, nor one
// that differs from it only in case: the folder is listed once for all of them.
FolderProblem PersonFolder::CheckNew(const PeopleList& people) {
  absent_.assign(made_.size(), false);
  std::vector<std::string> names;
  if (const int error = folder_.List(names)) return Failed(".", error);
  std::unordered_set<std::string> there;
  for (const std::string& name : names) there.insert(FoldedName(name));
  for (std::size_t i = 0; i < people.entries().size(); ++i) {
    if (MadeHere(made_[i].file)) continue;
    absent_[i] = !there.contains(FoldedName(made_[i].file));
    if (!absent_[i]) {
      problem_file_ = made_[i].file;
      return FolderProblem::kNotMadeHere;
    }
  }
  return FolderProblem::kNone;
}

FolderProblem PersonFolder::Prepare(const PeopleList& people) {
  AssignNames(people);
  return CheckNew(people);
}

FolderProblem PersonFolder::Write(const PeopleList& people, unsigned threads) {
  // The list names the new files before they are made, so that a run that stops
  // halfway leaves no file that a later one would take for another's.
  const bool new_files = std::any_of(made_.begin(), made_.end(),
                                     [this](const Made& made) { return !MadeHere(made.file); });
  if (new_files) {
    if (const int error = Put(std::string(ManifestName), ManifestText(true))) {
      return Failed(ManifestName, error);
    }
  }
  if (const FolderProblem problem = WritePeople(people, threads); problem != FolderProblem::kNone) {
    return problem;
  }
  if (const int error = Put(std::string(kIndex), Index(people))) return Failed(kIndex, error);
  if (const int error = Put(std::string(ManifestName), ManifestText(false))) {
    return Failed(ManifestName, error);
  }
  std::unordered_set<std::string_view> now;
  for (const Made& made : made_) now.insert(made.file);
  for (const Made& made : earlier_) {
    const bool kept = made.file == team_ || made.file == kIndex || now.contains(made.file);
    if (!kept) {
      if (const int error = folder_.Remove(made.file)) return Failed(made.file, error);
    }
  }
  return FolderProblem::kNone;
}

FolderProblem PersonFolder::Failed(std::string_view file, int error) {
  problem_file_ = file;
  error_ = error;
  return FolderProblem::kWriteFailed;
}

// What a thread that writes people's files keeps: room for a file, for the earlier one,
// and the format for each stamp.
struct PersonFolder::Writer {
  OutputBuffer out{1 << 16};
  std::string earlier;
  std::unordered_map<int64_t, std::unique_ptr<BlockFormat>> formats;
};

// The people a few at a time from a shared count, on as many threads as the run has
// workers; the first file that fails stops them all.
FolderProblem PersonFolder::WritePeople(const PeopleList& people, unsigned threads) {
  constexpr std::size_t kPeopleAThread = 64;  // fewer go on one thread: no thread's cost
  constexpr std::size_t kTake = 16;           // taken from the count at a time
  const std::size_t count = people.entries().size();
  threads = static_cast<unsigned>(
      std::clamp<std::size_t>(count / kPeopleAThread, 1, std::max(threads, 1u)));
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> failed = count;  // the first person whose file failed
  std::vector<int> errors(count, 0);
  std::atomic<bool> out_of_memory = false;  // where no person's file was being written
  const auto fail_at = [&failed](std::size_t i) {
    std::size_t expected = failed.load();
    while (i < expected && !failed.compare_exchange_weak(expected, i)) {
    }
  };
  const auto work = [&]() {
    std::size_t at = count;  // the person whose file this thread is writing
    try {
      Writer writer;
      for (std::size_t first; (first = next.fetch_add(kTake)) < count && failed.load() == count;) {
        for (at = first; at < std::min(first + kTake, count); ++at) {
          errors[at] = WritePerson(writer, people, at);
          if (errors[at] != 0) {
            fail_at(at);
            break;
          }
        }
        at = count;
      }
    } catch (const std::bad_alloc&) {
      if (at == count) {
        out_of_memory = true;
        failed = 0;  // stops the others
        return;
      }
      errors[at] = ENOMEM;
      fail_at(at);
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  if (out_of_memory) return Failed(".", ENOMEM);
  if (failed == count) return FolderProblem::kNone;
  return Failed(made_[failed].file, errors[failed]);
}

int PersonFolder::Put(const std::string& file, std::string_view bytes) {
  std::string earlier;
  if (folder_.Read(file, earlier) == 0 && earlier == bytes) return 0;
  return folder_.Write(file, bytes);
}

// A file that holds what it would hold with its earlier stamp is left as it is, its stamp
// too: only a person whose days changed gets the run's.
int PersonFolder::WritePerson(Writer& writer, const PeopleList& people, std::size_t index) {
  const PeopleList::Entry& entry = people.entries()[index];
  const std::string& file = made_[index].file;
  OutputBuffer& out = writer.out;
  const Made* const earlier = EarlierOf(entry.key);
  const bool read = !absent_[index] && folder_.Read(file, writer.earlier) == 0;
  if (read && earlier && earlier->file == file && earlier->stamp != stamp_) {
    out.clear();
    RenderPerson(out, people, entry, FormatFor(writer, earlier->stamp));
    if (writer.earlier == out.view()) {
      made_[index].stamp = earlier->stamp;
      return 0;
    }
  }
  out.clear();
  RenderPerson(out, people, entry, FormatFor(writer, stamp_));
  if (read && writer.earlier == out.view()) return 0;
  return absent_[index] ? folder_.Create(file, out.view()) : folder_.Write(file, out.view());
}

// The person's blocks in the order of their months, as a file of the format of their own.
void PersonFolder::RenderPerson(OutputBuffer& out, const PeopleList& people,
                                const PeopleList::Entry& entry, const BlockFormat& format) const {
  const std::string_view name = people.NameOf(entry);
  std::vector<PeopleList::Month> months = entry.months;
  const auto order = [](const PeopleList::Month& m) { return m.year * 12 + m.month; };
  std::stable_sort(months.begin(), months.end(),
                   [&order](const auto& a, const auto& b) { return order(a) < order(b); });
  format.OpeningOf(out, name);
  int32_t table = 0;
  for (const PeopleList::Month& m : months) {
    const Person person{m.month, m.year, entry.birth, entry.birthtime, name, entry.time_known};
    BlockPlace place{false, false};
    place.opens_table = order(m) != table;
    place.after_table = place.opens_table && table != 0;
    place.repeat = m.repeat;
    table = order(m);
    format.Render(
        out, {place, person, CriticalDayStrengths(m.month, m.year, entry.birth, entry.birthtime)});
  }
  format.Closing(out, !months.empty());
}

const BlockFormat& PersonFolder::FormatFor(Writer& writer, int64_t stamp) const {
  std::unique_ptr<BlockFormat>& format = writer.formats[stamp];
  if (!format) format = make_(stamp);
  return *format;
}

// A row a person, the team's first: the name, the link to the file, the link to subscribe
// to it (a calendar), the months it covers; and when the files were made.
std::string PersonFolder::Index(const PeopleList& people) const {
  OutputBuffer out(1 << 16);
  const bool calendar = extension_ == "ics";
  const auto cell = [&out](std::string_view text) {
    out.Append("<th scope=\"col\">");
    AppendHtmlText(out, text);
    out.Append("</th>");
  };
  const auto month_text = [](int32_t order) {
    char text[IsoMonthSize];
    const int32_t zero_based = order - 1;
    return std::string(text, static_cast<std::size_t>(
                                 WriteIsoMonth(text, zero_based / 12, zero_based % 12 + 1) - text));
  };
  const auto row = [&](std::string_view name, std::string_view file, int32_t first, int32_t last) {
    out.Append("<tr><th scope=\"row\"><bdi>");
    AppendHtmlText(out, name);
    out.Append("</bdi></th><td><a href=\"");
    AppendAddress(out, file);
    out.Append("\">");
    AppendHtmlText(out, file);
    out.Append("</a></td>");
    if (calendar) {
      out.Append("<td><a data-webcal href=\"");
      AppendAddress(out, file);
      out.Append("\">");
      AppendHtmlText(out, texts_.IndexSubscribe);
      out.Append("</a></td>");
    }
    out.Append("<td>");
    out.Append(month_text(first));
    if (last != first) {
      out.Append(" \xE2\x80\x93 ");
      out.Append(month_text(last));
    }
    out.Append("</td></tr>\n");
  };
  std::vector<std::pair<int32_t, int32_t>> spans;
  int32_t first_all = INT32_MAX, last_all = 0;
  for (const PeopleList::Entry& entry : people.entries()) {
    int32_t first = INT32_MAX, last = 0;
    for (const PeopleList::Month& m : entry.months) {
      first = std::min(first, m.year * 12 + m.month);
      last = std::max(last, m.year * 12 + m.month);
    }
    spans.emplace_back(first, last);
    first_all = std::min(first_all, first);
    last_all = std::max(last_all, last);
  }
  std::string language;
  for (char c : texts_.Language) language += static_cast<char>(c | 0x20);
  out.Append("<!DOCTYPE html>\n<html lang=\"" + language +
             "\">\n<head>\n<meta charset=\"utf-8\">\n");
  out.Append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  AppendHtmlText(out, texts_.CalendarName);
  out.Append("</title>\n<style>");
  out.Append(kIndexStyle);
  out.Append("</style>\n</head>\n<body>\n<h1>");
  AppendHtmlText(out, texts_.CalendarName);
  out.Append("</h1>\n<p>");
  const std::string_view made = texts_.IndexMade;
  const std::size_t at = made.find("%s");
  AppendHtmlText(out, made.substr(0, at));
  out.Append(StampText(stamp_));
  AppendHtmlText(out, made.substr(at + 2));
  out.Append("</p>\n<table>\n<thead><tr>");
  cell(texts_.ColumnName);
  cell(texts_.IndexCalendar);
  if (calendar) cell(texts_.IndexSubscribe);
  cell(texts_.IndexMonths);
  out.Append("</tr></thead>\n<tbody>\n");
  if (!people.entries().empty()) row(texts_.CalendarName, team_, first_all, last_all);
  for (std::size_t i = 0; i < people.entries().size(); ++i) {
    row(people.NameOf(people.entries()[i]), made_[i].file, spans[i].first, spans[i].second);
  }
  out.Append("</tbody>\n</table>\n");
  if (calendar) out.Append(kWebcalScript);
  out.Append("</body>\n</html>\n");
  return std::string(out.view());
}

// With `with_earlier`, also what the earlier list named: the list while the files are
// being written.
std::string PersonFolder::ManifestText(bool with_earlier) const {
  std::string text = "# The files that " + std::string(texts_.ProgramName) +
                     " --each-person made in this folder: it removes no other.\n";
  const auto line = [&text](const Made& made) {
    text.append(made.file);
    text += '\t';
    text += std::to_string(made.stamp);
    text += '\t';
    text += Hex(made.key, 16);
    text += '\t';
    text += Hex(made.date_key, 16);
    text += '\n';
  };
  line({team_, stamp_, 0, 0});
  line({std::string(kIndex), stamp_, 0, 0});
  for (const Made& made : made_) line(made);
  if (with_earlier) {
    for (const Made& made : earlier_) line(made);
  }
  return text;
}
