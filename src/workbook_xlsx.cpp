#include "workbook_xlsx.h"

#include <xlsxwriter.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format.h"
#include "utf8_char.h"
#include "workbook_feed.h"

namespace {

// One block of the feed. Its texts are reused from one block to the next.
struct FeedBlock {
  int year = 0, month = 0;
  lxw_datetime birth{};
  std::string_view strengths;  // a digit a day
  std::string_view name;       // followed by a NUL
};

// The feed's texts line and then its blocks, a line at a time.
class FeedReader {
 public:
  explicit FeedReader(std::FILE* file) : file_(file) {}
  ~FeedReader() { std::free(line_); }
  FeedReader(const FeedReader&) = delete;
  FeedReader& operator=(const FeedReader&) = delete;

  // The texts, from the feed's start; false where it is no feed.
  bool ReadTexts(int64_t& stamp, std::array<std::string, feed::kTexts>& texts) {
    if (std::fseek(file_, 0, SEEK_SET) != 0 || !NextLine()) return false;
    std::string_view rest = text_;
    const auto field = [&rest]() {
      const std::size_t tab = rest.find('\t');
      const std::string_view text = rest.substr(0, tab);
      rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
      return text;
    };
    if (field() != feed::kMagic) return false;
    const std::string_view stamp_text = field();
    if (std::from_chars(stamp_text.begin(), stamp_text.end(), stamp).ec != std::errc()) {
      return false;
    }
    for (std::string& text : texts) text = field();
    return rest.empty() && !texts.back().empty();
  }

  // The next block; false at the feed's end, or where a line is not a block (failed()).
  bool Next(FeedBlock& block) {
    if (!NextLine()) return false;
    std::string_view rest = text_;
    std::array<int, 7> numbers{};
    for (int& number : numbers) {
      const auto [end, error] = std::from_chars(rest.begin(), rest.end(), number);
      if (error != std::errc() || end == rest.end() || *end != ' ') return Malformed();
      rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()) + 1);
    }
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return Malformed();
    block.year = numbers[0];
    block.month = numbers[1];
    block.birth = {numbers[2], numbers[3], numbers[4], numbers[5], numbers[6], 0};
    block.strengths = rest.substr(0, space);
    block.name = rest.substr(space + 1);
    const bool strengths_ok = block.strengths.find_first_not_of("0123") == std::string_view::npos;
    if (block.month < 1 || block.month > 12 || block.strengths.size() < 28 ||
        block.strengths.size() > 31 || !strengths_ok) {
      return Malformed();
    }
    return true;
  }

  bool failed() const { return failed_ || std::ferror(file_); }

 private:
  bool NextLine() {
    const ssize_t size = getline(&line_, &capacity_, file_);
    if (size <= 0 || line_[size - 1] != '\n') {
      if (size > 0) failed_ = true;  // a line cut short: the feed did not end whole
      return false;
    }
    // The line end becomes the name's terminating NUL, as the library takes C strings.
    line_[size - 1] = '\0';
    text_ = std::string_view(line_, static_cast<std::size_t>(size - 1));
    return true;
  }
  bool Malformed() {
    failed_ = true;
    return false;
  }

  std::FILE* file_;
  char* line_ = nullptr;
  std::size_t capacity_ = 0;
  std::string_view text_;
  bool failed_ = false;
};

// The feed's texts by name.
struct FeedTexts {
  std::array<std::string, feed::kTexts> all;
  const std::string& days() const { return all[0]; }
  const std::string& column(std::size_t k) const { return all[1 + k]; }
  const std::string& month(int m) const { return all[6 + static_cast<std::size_t>(m)]; }
  // The weekday's initial, Monday 0.
  std::string_view initial(int weekday) const {
    std::string_view initials = all[18];
    for (int k = 0; k < weekday && !initials.empty(); ++k) {
      initials.remove_prefix(DecodeUtf8(initials.data(), initials.size()).size);
    }
    return initials.substr(
        0, initials.empty() ? 0 : DecodeUtf8(initials.data(), initials.size()).size);
  }
};

// A target month's grid: its people, and the sheets they fill in turn.
struct MonthGrid {
  MonthGrid(int year_of, int month_of) : year(year_of), month(month_of) {}

  int year, month;
  uint32_t people = 0;
  std::vector<lxw_worksheet*> sheets;
  std::size_t sheet = 0;  // the one being filled
  uint32_t row = 0;       // its next row
};

// Sheets of a kind filled one after another: rows go into the first until it is full.
struct SheetRun {
  std::vector<lxw_worksheet*> sheets;
  std::size_t sheet = 0;
  uint32_t row = 0;
};

constexpr int kFirstDayColumn = 2;
constexpr uint32_t kGridHeadRows = 2;
// The fills of strengths 1 to 3, those of the page.
constexpr std::array<lxw_color_t, 3> kFills = {0xFEE391, 0xFB8C3C, 0xA50F15};

// Monday 0 .. Sunday 6, by the calendar the report counts with.
int WeekdayOf(int year, int month, int day) {
  return Weekday(
      {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)});
}

// Excel's dates run from 1900 to 9999; those before March 1900 a reader may take a day
// off (Excel counts a 29 February 1900), so they too are written as text.
bool ExcelHolds(const lxw_datetime& date) {
  return date.year <= 9999 && (date.year > 1900 || (date.year == 1900 && date.month >= 3));
}

std::string IsoText(const lxw_datetime& t, bool with_time) {
  char text[32];
  int size = 0;
  if (with_time) {
    size = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", t.year, t.month, t.day,
                         t.hour, t.min);
  } else {
    size = std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  }
  return std::string(text, static_cast<std::size_t>(size));
}

class WorkbookMaker {
 public:
  WorkbookMaker(const char* path, const char* tmpdir, int64_t stamp, uint64_t days)
      : tmpdir_(tmpdir) {
    lxw_workbook_options options{};
    options.constant_memory = 1;
    options.tmpdir = tmpdir_.data();
    // A zip's own sizes hold 4 GiB: past some 40 million days, its 64-bit form.
    options.use_zip64 = days > 40'000'000;
    book_ = workbook_new_opt(path, &options);
    if (book_ == nullptr) return;
    lxw_doc_properties properties{};
    properties.created = static_cast<time_t>(stamp);
    workbook_set_properties(book_, &properties);
    MakeFormats();
  }
  ~WorkbookMaker() {
    if (book_ != nullptr) lxw_workbook_free(book_);  // after a failure: nothing is made
  }
  WorkbookMaker(const WorkbookMaker&) = delete;
  WorkbookMaker& operator=(const WorkbookMaker&) = delete;

  bool made() const { return book_ != nullptr; }
  const std::string& why() const { return why_; }

  void AddGrid(MonthGrid& grid, const FeedTexts& texts, uint32_t rows) {
    const uint32_t per_sheet = rows - kGridHeadRows;
    const uint32_t count = (grid.people + per_sheet - 1) / per_sheet;
    char name[32];
    for (uint32_t k = 0; k < count && why_.empty(); ++k) {
      std::snprintf(name, sizeof name, "%04d-%02d", grid.year, grid.month);
      lxw_worksheet* sheet = AddSheet(Continued(name, k));
      if (sheet == nullptr) return;
      grid.sheets.push_back(sheet);
      const uint32_t people = std::min(per_sheet, grid.people - k * per_sheet);
      GridHead(sheet, grid, texts, people);
    }
  }

  void AddDays(SheetRun& days, const FeedTexts& texts, uint64_t count, uint32_t rows) {
    const uint32_t per_sheet = rows - 1;
    const uint64_t sheets = count == 0 ? 1 : (count + per_sheet - 1) / per_sheet;
    for (uint64_t k = 0; k < sheets && why_.empty(); ++k) {
      lxw_worksheet* sheet = AddSheet(Continued(texts.days(), k));
      if (sheet == nullptr) return;
      days.sheets.push_back(sheet);
      const auto left = static_cast<uint32_t>(std::min<uint64_t>(per_sheet, count - k * per_sheet));
      DaysHead(sheet, texts, left);
    }
  }

  // The person's row of the grid.
  void GridRow(MonthGrid& grid, const FeedBlock& block, uint32_t rows) {
    if (grid.row == rows) {
      ++grid.sheet;
      grid.row = kGridHeadRows;
    }
    lxw_worksheet* const sheet = grid.sheets[grid.sheet];
    const lxw_row_t row = grid.row++;
    Check(worksheet_write_string(sheet, row, 0, block.name.data(), nullptr));
    DateTime(sheet, row, 1, block.birth, birth_, true);
    for (std::size_t day = 0; day < block.strengths.size(); ++day) {
      const int strength = block.strengths[day] - '0';
      if (strength == 0) continue;
      Check(worksheet_write_number(sheet, row, DayColumn(static_cast<int>(day) + 1), strength,
                                   fills_[static_cast<std::size_t>(strength - 1)]));
    }
  }

  // The block's rows of Days, a critical day each.
  void DayRows(SheetRun& days, const FeedBlock& block, uint32_t rows) {
    // The target month as the CSV has it: a text, which sorts and groups as the month.
    char target[16];
    std::snprintf(target, sizeof target, "%04d-%02d", block.year, block.month);
    for (std::size_t day = 0; day < block.strengths.size(); ++day) {
      const int strength = block.strengths[day] - '0';
      if (strength == 0) continue;
      if (days.row == rows) {
        ++days.sheet;
        days.row = 1;
      }
      lxw_worksheet* const sheet = days.sheets[days.sheet];
      const lxw_row_t row = days.row++;
      Check(worksheet_write_string(sheet, row, 0, block.name.data(), nullptr));
      DateTime(sheet, row, 1, block.birth, birth_, true);
      Check(worksheet_write_string(sheet, row, 2, target, nullptr));
      const lxw_datetime date{block.year, block.month, static_cast<int>(day + 1), 0, 0, 0};
      DateTime(sheet, row, 3, date, date_, false);
      Check(worksheet_write_number(sheet, row, 4, strength, nullptr));
    }
  }

  // Closes the workbook: written whole, or why not.
  std::string Close() {
    if (why_.empty()) {
      // The library writes its sheets' files without looking at the writes: a full disk
      // is found here, before the workbook is made of them.
      lxw_worksheet* sheet = nullptr;
      STAILQ_FOREACH(sheet, book_->worksheets, list_pointers) {
        std::FILE* const rows = sheet->optimize_tmpfile;
        if (rows != nullptr && (std::fflush(rows) != 0 || std::ferror(rows))) {
          why_ = std::string(std::strerror(errno)) + " (in " + tmpdir_ + ")";
          break;
        }
      }
    }
    if (!why_.empty()) return why_;
    const lxw_error closed = workbook_close(book_);
    book_ = nullptr;
    if (closed != LXW_NO_ERROR) why_ = lxw_strerror(closed);
    return why_;
  }

  void Check(lxw_error error) {
    if (error != LXW_NO_ERROR && why_.empty()) why_ = lxw_strerror(error);
  }

 private:
  static std::string Continued(std::string_view name, uint64_t k) {
    std::string full(name);
    if (k > 0) full += " (" + std::to_string(k + 1) + ")";
    return full;
  }

  lxw_worksheet* AddSheet(const std::string& name) {
    lxw_worksheet* const sheet = workbook_add_worksheet(book_, name.c_str());
    if (sheet == nullptr && why_.empty()) {
      why_ = "no sheet " + name + " could be added (" + std::strerror(errno) + ")";
    }
    return sheet;
  }

  void MakeFormats() {
    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);
    head_ = workbook_add_format(book_);
    format_set_bold(head_);
    format_set_align(head_, LXW_ALIGN_CENTER);
    weekend_ = workbook_add_format(book_);
    format_set_bold(weekend_);
    format_set_align(weekend_, LXW_ALIGN_CENTER);
    format_set_bg_color(weekend_, 0xE8E8E8);
    birth_ = workbook_add_format(book_);
    format_set_num_format(birth_, "yyyy-mm-dd hh:mm");
    date_ = workbook_add_format(book_);
    format_set_num_format(date_, "yyyy-mm-dd");
    for (std::size_t k = 0; k < fills_.size(); ++k) {
      fills_[k] = workbook_add_format(book_);
      format_set_bg_color(fills_[k], kFills[k]);
      format_set_align(fills_[k], LXW_ALIGN_CENTER);
      format_set_border(fills_[k], LXW_BORDER_THIN);
      format_set_border_color(fills_[k], 0xBBBBBB);
      if (k == 2) format_set_font_color(fills_[k], LXW_COLOR_WHITE);
    }
  }

  // A date-time as the day's number and its part of a day. The library writes a number
  // with 16 digits, which may end a shade below the minute (23:29 as 23:28:59.99999), and
  // Calc cuts the seconds that an hh:mm does not show: some 86 microseconds are added,
  // which no reader shows and which the 16 digits keep up to the year 9999.
  void DateTime(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const lxw_datetime& at,
                lxw_format* format, bool with_time) {
    constexpr double kPastTheMinute = 1e-9;  // of a day
    if (ExcelHolds(at)) {
      lxw_datetime copy = at;
      const double serial = lxw_datetime_to_excel_datetime(&copy);
      Check(worksheet_write_number(sheet, row, column, with_time ? serial + kPastTheMinute : serial,
                                   format));
    } else {
      Check(worksheet_write_string(sheet, row, column, IsoText(at, with_time).c_str(), nullptr));
    }
  }

  // The grid's two head rows: the month and the weekdays, then the columns' names and the
  // days. Frozen, filtered, and repeated on every printed page, A4 across, a page wide.
  void GridHead(lxw_worksheet* sheet, const MonthGrid& grid, const FeedTexts& texts,
                uint32_t people) {
    const int days = getdaysinmonth(static_cast<int16_t>(grid.year), grid.month);
    const lxw_col_t last = DayColumn(days);
    worksheet_set_column(sheet, 0, 0, 24, nullptr);
    worksheet_set_column(sheet, 1, 1, 16.5, nullptr);
    worksheet_set_column(sheet, kFirstDayColumn, last, 3.6, nullptr);
    const std::string caption = texts.month(grid.month - 1) + " " + std::to_string(grid.year);
    // A row whole before the next: the library has written a row out once one after it
    // is begun.
    Check(worksheet_write_string(sheet, 0, 0, caption.c_str(), bold_));
    for (int day = 1; day <= days; ++day) {
      const int weekday = WeekdayOf(grid.year, grid.month, day);
      Check(worksheet_write_string(sheet, 0, DayColumn(day),
                                   std::string(texts.initial(weekday)).c_str(),
                                   weekday >= 5 ? weekend_ : head_));
    }
    Check(worksheet_write_string(sheet, 1, 0, texts.column(0).c_str(), bold_));
    Check(worksheet_write_string(sheet, 1, 1, texts.column(1).c_str(), bold_));
    for (int day = 1; day <= days; ++day) {
      const bool weekend = WeekdayOf(grid.year, grid.month, day) >= 5;
      Check(worksheet_write_number(sheet, 1, DayColumn(day), day, weekend ? weekend_ : head_));
    }
    worksheet_freeze_panes(sheet, kGridHeadRows, 1);
    Check(worksheet_autofilter(sheet, 1, 0, kGridHeadRows - 1 + people, last));
    Check(worksheet_repeat_rows(sheet, 0, kGridHeadRows - 1));
    PrintA4(sheet, true);
  }

  void DaysHead(lxw_worksheet* sheet, const FeedTexts& texts, uint32_t rows) {
    const std::array<double, 5> widths = {24, 16.5, 9, 11, 9};
    for (lxw_col_t column = 0; column < 5; ++column) {
      worksheet_set_column(sheet, column, column, widths[column], nullptr);
      Check(worksheet_write_string(sheet, 0, column, texts.column(column).c_str(), bold_));
    }
    worksheet_freeze_panes(sheet, 1, 0);
    Check(worksheet_autofilter(sheet, 0, 0, rows, 4));
    Check(worksheet_repeat_rows(sheet, 0, 0));
    PrintA4(sheet, false);
  }

  static lxw_col_t DayColumn(int day) { return static_cast<lxw_col_t>(kFirstDayColumn + day - 1); }

  static void PrintA4(lxw_worksheet* sheet, bool landscape) {
    constexpr uint8_t kA4 = 9;
    worksheet_set_paper(sheet, kA4);
    if (landscape) worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_set_header(sheet, "&C&A");
    worksheet_set_footer(sheet, "&C&P / &N");
  }

  std::string tmpdir_;
  lxw_workbook* book_ = nullptr;
  lxw_format *bold_ = nullptr, *head_ = nullptr, *weekend_ = nullptr;
  lxw_format *birth_ = nullptr, *date_ = nullptr;
  std::array<lxw_format*, 3> fills_{};
  std::string why_;
};

}  // namespace

std::string WriteWorkbook(std::FILE* feed, const char* path, const char* tmpdir,
                          uint32_t sheet_rows) {
  FeedReader reader(feed);
  int64_t stamp = 0;
  FeedTexts texts;
  if (!reader.ReadTexts(stamp, texts.all)) return "the feed does not start as one";
  // First the months and how many people each has, in the order they come.
  std::vector<MonthGrid> grids;
  std::unordered_map<int64_t, std::size_t> grid_of;
  uint64_t days = 0;
  FeedBlock block;
  while (reader.Next(block)) {
    const int64_t key = int64_t{block.year} * 16 + block.month;
    const auto [at, added] = grid_of.try_emplace(key, grids.size());
    if (added) grids.emplace_back(block.year, block.month);
    ++grids[at->second].people;
    for (char strength : block.strengths) days += strength != '0';
  }
  if (reader.failed()) return "the feed is broken";
  WorkbookMaker maker(path, tmpdir, stamp, days);
  if (!maker.made()) return "the workbook could not be started";
  for (MonthGrid& grid : grids) maker.AddGrid(grid, texts, sheet_rows);
  SheetRun day_sheets;
  maker.AddDays(day_sheets, texts, days, sheet_rows);
  if (!maker.why().empty()) return maker.why();
  // Then the rows, the feed read again.
  for (MonthGrid& grid : grids) grid.row = kGridHeadRows;
  day_sheets.row = 1;
  if (!reader.ReadTexts(stamp, texts.all)) return "the feed could not be read again";
  while (maker.why().empty() && reader.Next(block)) {
    MonthGrid& grid = grids[grid_of[int64_t{block.year} * 16 + block.month]];
    maker.GridRow(grid, block, sheet_rows);
    maker.DayRows(day_sheets, block, sheet_rows);
  }
  if (reader.failed()) return "the feed is broken";
  return maker.Close();
}
