// Workbooks read through liborcus's filters, whose cells arrive at an import factory of
// ours: each cell kept as it comes (its text, number, date or saved formula value), the
// texts a workbook shares and its cells' number formats kept beside them; the sheet then
// written out as CSV, row by row. No document model is built.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <orcus/exception.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <string>
#include <vector>

#include "date.h"
#include "workbook.h"
#include "workbook_helper.h"

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

// What a number's format shows of it.
enum class Shown { kNumber, kDate, kTime, kDateTime };

// What a number format code shows: a year or a day makes it a date, an hour or a second a
// time. Quoted text, escaped characters and bracketed parts ([Red], [$-409], [h]) are set
// aside; a bracketed hour or minute is a duration, not a time of day.
Shown ShownByCode(std::string_view code) {
  if (code == "General" || code == "@") return Shown::kNumber;
  bool date = false, time = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = static_cast<char>(code[i] | 0x20);
    if (code[i] == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (code[i] == '\\' || code[i] == '_' || code[i] == '*') {
      ++i;
    } else if (code[i] == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const char first = static_cast<char>(code[i + 1] | 0x20);
      if (first == 'h' || first == 'm' || first == 's') return Shown::kNumber;
      i = close;
    } else if (c == 'y' || c == 'd') {
      date = true;
    } else if (c == 'h' || c == 's') {
      time = true;
    } else if (code[i] == ';') {
      break;  // the first section tells
    }
  }
  return date && time ? Shown::kDateTime
         : date       ? Shown::kDate
         : time       ? Shown::kTime
                      : Shown::kNumber;
}

// Office Open XML's built-in formats, which a workbook names by number only.
Shown ShownByBuiltIn(std::size_t id) {
  if (id >= 14 && id <= 17) return Shown::kDate;
  if (id >= 18 && id <= 21) return Shown::kTime;
  return id == 22 ? Shown::kDateTime : Shown::kNumber;
}

// A cell as it arrived.
struct Cell {
  enum class Kind : uint8_t { kText, kNumber, kBool, kDate, kFormatOnly };
  ss::row_t row;
  ss::col_t col;
  Kind kind;
  std::size_t text;  // of kText: its index in the shared texts
  double number;     // of kNumber, kDate (a day count from the origin), kBool
  std::size_t xf;    // its format, where given
  bool operator<(const Cell& other) const {
    return row != other.row ? row < other.row : col < other.col;
  }
};

// The texts a workbook shares, a cell naming one by its index.
class Texts final : public iface::import_shared_strings {
 public:
  std::size_t append(std::string_view s) override {
    texts_.emplace_back(s);
    return texts_.size() - 1;
  }
  std::size_t add(std::string_view s) override {
    const auto [at, made] = known_.try_emplace(std::string(s), texts_.size());
    if (made) texts_.emplace_back(s);
    return at->second;
  }
  void set_segment_font(std::size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                              ss::color_elem_t) override {}
  void append_segment(std::string_view s) override { segments_ += s; }
  std::size_t commit_segments() override {
    texts_.push_back(std::move(segments_));
    segments_.clear();
    return texts_.size() - 1;
  }

  std::string_view operator[](std::size_t index) const {
    return index < texts_.size() ? std::string_view(texts_[index]) : std::string_view();
  }

 private:
  std::vector<std::string> texts_;
  std::map<std::string, std::size_t, std::less<>> known_;
  std::string segments_;
};

// Of a workbook's styles, what a cell's format shows: its number format's code, or the
// built-in format it names. Every other part of a style is passed over.
class Styles final : public iface::import_styles {
 public:
  Shown ShownByFormat(std::size_t xf) const {
    if (xf >= xf_formats_.size()) return Shown::kNumber;
    const std::size_t id = xf_formats_[xf];
    const auto code = codes_.find(id);
    return code != codes_.end() ? ShownByCode(code->second) : ShownByBuiltIn(id);
  }

  void set_number_format_count(std::size_t) override {}
  void set_number_format_identifier(std::size_t id) override { format_id_ = id; }
  void set_number_format_code(std::string_view s) override { format_code_ = s; }
  std::size_t commit_number_format() override {
    codes_[format_id_] = format_code_;
    format_code_.clear();
    return numbers_++;
  }
  void set_xf_number_format(std::size_t id) override { xf_format_ = id; }
  std::size_t commit_cell_xf() override {
    xf_formats_.push_back(xf_format_);
    xf_format_ = 0;
    return xf_formats_.size() - 1;
  }

  void set_font_count(std::size_t) override {}
  void set_font_bold(bool) override {}
  void set_font_italic(bool) override {}
  void set_font_name(std::string_view) override {}
  void set_font_size(double) override {}
  void set_font_underline(ss::underline_t) override {}
  void set_font_underline_width(ss::underline_width_t) override {}
  void set_font_underline_mode(ss::underline_mode_t) override {}
  void set_font_underline_type(ss::underline_type_t) override {}
  void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
  void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                      ss::color_elem_t) override {}
  void set_strikethrough_style(ss::strikethrough_style_t) override {}
  void set_strikethrough_type(ss::strikethrough_type_t) override {}
  void set_strikethrough_width(ss::strikethrough_width_t) override {}
  void set_strikethrough_text(ss::strikethrough_text_t) override {}
  std::size_t commit_font() override { return fonts_++; }
  void set_fill_count(std::size_t) override {}
  void set_fill_pattern_type(ss::fill_pattern_t) override {}
  void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                         ss::color_elem_t) override {}
  void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                         ss::color_elem_t) override {}
  std::size_t commit_fill() override { return fills_++; }
  void set_border_count(std::size_t) override {}
  void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
  void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
                        ss::color_elem_t, ss::color_elem_t) override {}
  void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
  std::size_t commit_border() override { return borders_++; }
  void set_cell_hidden(bool) override {}
  void set_cell_locked(bool) override {}
  void set_cell_print_content(bool) override {}
  void set_cell_formula_hidden(bool) override {}
  std::size_t commit_cell_protection() override { return protections_++; }
  void set_cell_xf_count(std::size_t) override {}
  void set_cell_style_xf_count(std::size_t) override {}
  void set_dxf_count(std::size_t) override {}
  void set_xf_font(std::size_t) override {}
  void set_xf_fill(std::size_t) override {}
  void set_xf_border(std::size_t) override {}
  void set_xf_protection(std::size_t) override {}
  void set_xf_style_xf(std::size_t) override {}
  void set_xf_apply_alignment(bool) override {}
  void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
  void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
  std::size_t commit_cell_style_xf() override {
    xf_format_ = 0;
    return style_xfs_++;
  }
  std::size_t commit_dxf() override {
    xf_format_ = 0;
    return dxfs_++;
  }
  void set_cell_style_count(std::size_t) override {}
  void set_cell_style_name(std::string_view) override {}
  void set_cell_style_xf(std::size_t) override {}
  void set_cell_style_builtin(std::size_t) override {}
  void set_cell_style_parent_name(std::string_view) override {}
  std::size_t commit_cell_style() override { return cell_styles_++; }

 private:
  std::map<std::size_t, std::string> codes_;  // by number format id
  std::vector<std::size_t> xf_formats_;       // by cell format: its number format id
  std::size_t format_id_ = 0, xf_format_ = 0;
  std::string format_code_;
  std::size_t numbers_ = 0, fonts_ = 0, fills_ = 0, borders_ = 0, protections_ = 0, style_xfs_ = 0,
              dxfs_ = 0, cell_styles_ = 0;
};

// A sheet's cells as they come, its hidden rows, and its formulas' saved values.
class Sheet final : public iface::import_sheet,
                    iface::import_sheet_properties,
                    iface::import_formula {
 public:
  explicit Sheet(std::string_view name) : name_(name) {}

  std::string_view name() const { return name_; }
  std::vector<Cell>& cells() { return cells_; }
  const std::vector<ss::row_t>& hidden_rows() const { return hidden_rows_; }

  // The cells.
  void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
    Add(row, col, Cell::Kind::kText).text = texts_->append(s);
  }
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override {
    Add(row, col, Cell::Kind::kText).text = id;
  }
  void set_value(ss::row_t row, ss::col_t col, double value) override {
    Add(row, col, Cell::Kind::kNumber).number = value;
  }
  void set_bool(ss::row_t row, ss::col_t col, bool value) override {
    Add(row, col, Cell::Kind::kBool).number = value ? 1 : 0;
  }
  void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                     int minute, double second) override {
    const Date date{static_cast<int16_t>(year), static_cast<int8_t>(day),
                    static_cast<int8_t>(month)};
    Add(row, col, Cell::Kind::kDate).number =
        dateoffset(*origin_, date) + (hour * 3600 + minute * 60 + second) / 86400;
  }
  void set_format(ss::row_t row, ss::col_t col, std::size_t xf) override {
    Add(row, col, Cell::Kind::kFormatOnly).xf = xf;
  }
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
  void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t size) override {
    // The cell just given is given again in the rows below it.
    const auto from = std::find_if(cells_.rbegin(), cells_.rend(), [&](const Cell& cell) {
      return cell.row == row && cell.col == col && cell.kind != Cell::Kind::kFormatOnly;
    });
    if (from == cells_.rend()) return;
    const Cell copy = *from;
    for (ss::row_t below = 1; below <= size; ++below) {
      cells_.push_back(copy);
      cells_.back().row = row + below;
    }
  }
  ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }
  iface::import_sheet_properties* get_sheet_properties() override { return this; }
  iface::import_formula* get_formula() override { return this; }

  // The rows hidden.
  void set_column_width(ss::col_t, double, orcus::length_unit_t) override {}
  void set_column_hidden(ss::col_t, bool) override {}
  void set_row_height(ss::row_t, double, orcus::length_unit_t) override {}
  void set_row_hidden(ss::row_t row, bool hidden) override {
    if (hidden) hidden_rows_.push_back(row);
  }
  void set_merge_cell_range(const ss::range_t&) override {}

  // A formula: the value the workbook saved for it, as the cell's.
  void set_position(ss::row_t row, ss::col_t col) override {
    formula_row_ = row;
    formula_col_ = col;
  }
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_shared_formula_index(std::size_t) override {}
  void set_result_string(std::string_view value) override {
    Add(formula_row_, formula_col_, Cell::Kind::kText).text = texts_->append(value);
  }
  void set_result_value(double value) override {
    Add(formula_row_, formula_col_, Cell::Kind::kNumber).number = value;
  }
  void set_result_bool(bool value) override {
    Add(formula_row_, formula_col_, Cell::Kind::kBool).number = value ? 1 : 0;
  }
  void set_result_empty() override {}
  void commit() override {}

  void Share(Texts& texts, const Date& origin) {
    texts_ = &texts;
    origin_ = &origin;
  }

 private:
  Cell& Add(ss::row_t row, ss::col_t col, Cell::Kind kind) {
    cells_.push_back(Cell{row, col, kind, 0, 0, SIZE_MAX});
    return cells_.back();
  }

  std::string name_;
  std::vector<Cell> cells_;
  std::vector<ss::row_t> hidden_rows_;
  ss::row_t formula_row_ = 0;
  ss::col_t formula_col_ = 0;
  Texts* texts_ = nullptr;
  const Date* origin_ = nullptr;
};

class Settings final : public iface::import_global_settings {
 public:
  explicit Settings(Date& origin) : origin_(origin) {}
  void set_origin_date(int year, int month, int day) override {
    origin_ = {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
  }
  void set_default_formula_grammar(ss::formula_grammar_t grammar) override { grammar_ = grammar; }
  ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
  void set_character_set(orcus::character_set_t) override {}

 private:
  Date& origin_;
  ss::formula_grammar_t grammar_ = ss::formula_grammar_t::unknown;
};

// A cell's A1 address ("B4", "$B$4", "Team!B4") as its row and column from 0.
class Addresses final : public iface::import_reference_resolver {
 public:
  ss::src_address_t resolve_address(std::string_view address) override {
    if (const std::size_t bang = address.rfind('!'); bang != std::string_view::npos) {
      address.remove_prefix(bang + 1);
    }
    ss::src_address_t at{0, 0, 0};
    std::size_t i = 0;
    int column = 0, row = 0;
    if (i < address.size() && address[i] == '$') ++i;
    for (; i < address.size() && IsLetter(address[i]); ++i) {
      column = column * 26 + ((address[i] | 0x20) - 'a' + 1);
      if (column > 16384) break;
    }
    if (i < address.size() && address[i] == '$') ++i;
    const std::size_t digits = i;
    for (; i < address.size() && address[i] >= '0' && address[i] <= '9' && row <= 1048576; ++i) {
      row = row * 10 + (address[i] - '0');
    }
    if (column == 0 || column > 16384 || row == 0 || row > 1048576 || i == digits ||
        i != address.size()) {
      throw orcus::invalid_arg_error("not a cell's address");
    }
    at.row = row - 1;
    at.column = column - 1;
    return at;
  }
  ss::src_range_t resolve_range(std::string_view range) override {
    const std::size_t colon = range.find(':');
    const ss::src_address_t first = resolve_address(range.substr(0, colon));
    return {first,
            colon == std::string_view::npos ? first : resolve_address(range.substr(colon + 1))};
  }

 private:
  static bool IsLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
};

// The workbook as the filters give it.
class Book final : public iface::import_factory {
 public:
  iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
    return &addresses_;
  }
  iface::import_global_settings* get_global_settings() override { return &settings_; }
  iface::import_shared_strings* get_shared_strings() override { return &texts_; }
  iface::import_styles* get_styles() override { return &styles_; }
  iface::import_sheet* append_sheet(ss::sheet_t, std::string_view name) override {
    sheets_.push_back(std::make_unique<Sheet>(name));
    sheets_.back()->Share(texts_, origin_);
    return sheets_.back().get();
  }
  iface::import_sheet* get_sheet(std::string_view name) override {
    for (const auto& sheet : sheets_) {
      if (sheet->name() == name) return sheet.get();
    }
    return nullptr;
  }
  iface::import_sheet* get_sheet(ss::sheet_t index) override {
    return index >= 0 && static_cast<std::size_t>(index) < sheets_.size()
               ? sheets_[static_cast<std::size_t>(index)].get()
               : nullptr;
  }
  void finalize() override {}

  std::size_t sheet_count() const { return sheets_.size(); }
  Sheet* SheetNamed(std::string_view name);
  const Texts& texts() const { return texts_; }
  const Styles& styles() const { return styles_; }
  const Date& origin() const { return origin_; }

 private:
  Date origin_{1899, 30, 12};
  Settings settings_{origin_};
  Addresses addresses_;
  Texts texts_;
  Styles styles_;
  std::vector<std::unique_ptr<Sheet>> sheets_;
};

// The sheet a --sheet value names: its name, else its number from 1; the first for none.
Sheet* Book::SheetNamed(std::string_view name) {
  if (name.empty()) return sheets_.empty() ? nullptr : sheets_.front().get();
  if (auto* sheet = static_cast<Sheet*>(get_sheet(name))) return sheet;
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || number == 0 ||
      number > sheets_.size()) {
    return nullptr;
  }
  return sheets_[number - 1].get();
}

// The sheet's cells written out as CSV, a line a row from the first.
class SheetText {
 public:
  SheetText(const Book& book, WorkbookKind kind) : book_(book), kind_(kind) {}

  bool dropped() const { return dropped_; }

  void Write(Sheet& sheet, std::string& csv) {
    std::vector<Cell>& cells = sheet.cells();
    std::stable_sort(cells.begin(), cells.end());
    std::vector<ss::row_t> hidden = sheet.hidden_rows();
    std::sort(hidden.begin(), hidden.end());
    ss::row_t row = 0;
    for (std::size_t at = 0; at < cells.size();) {
      for (; row < cells[at].row; ++row) csv += '\n';
      ss::col_t col = 0;
      const bool is_hidden = std::binary_search(hidden.begin(), hidden.end(), row);
      for (; at < cells.size() && cells[at].row == row;) {
        // A cell's entries: its value and its format, in the order they came.
        const Cell* value = nullptr;
        std::size_t xf = SIZE_MAX;
        const ss::col_t this_col = cells[at].col;
        for (; at < cells.size() && cells[at].row == row && cells[at].col == this_col; ++at) {
          if (cells[at].kind == Cell::Kind::kFormatOnly) {
            xf = cells[at].xf;
          } else {
            value = &cells[at];
          }
        }
        for (; col < this_col; ++col) csv += ',';
        AppendCell(value, xf, is_hidden, csv);
      }
      csv += '\n';
      ++row;
    }
  }

 private:
  // A cell as a CSV field: a text quoted, a number, date or time as it is; in a hidden row
  // every value is marked so, which no date or time reads as, and its row is refused.
  void AppendCell(const Cell* cell, std::size_t xf, bool hidden, std::string& csv) {
    field_.clear();
    bool text = false;
    if (!cell) {
      // liborcus 0.17 gives an OpenDocument time cell (office:time-value) its style
      // alone: a "?" there is refused as no time, never read as none given.
      if (kind_ == WorkbookKind::kOds && xf != SIZE_MAX) {
        field_ = '?';
        dropped_ = true;
      }
    } else if (cell->kind == Cell::Kind::kText) {
      field_ = book_.texts()[cell->text];
      text = true;
    } else if (cell->kind == Cell::Kind::kBool) {
      field_ = cell->number != 0 ? "TRUE" : "FALSE";
    } else if (cell->kind == Cell::Kind::kDate) {
      AppendNumber(cell->number,
                   cell->number == std::floor(cell->number) ? Shown::kDate : Shown::kDateTime,
                   field_);
    } else if (cell->kind == Cell::Kind::kNumber) {
      AppendNumber(cell->number,
                   kind_ == WorkbookKind::kXlsx && xf != SIZE_MAX ? book_.styles().ShownByFormat(xf)
                                                                  : Shown::kNumber,
                   field_);
    }
    if (hidden && !field_.empty()) {
      field_.insert(0, "(hidden row) ");
      text = true;
    }
    if (text) {
      AppendQuoted(field_, csv);
    } else {
      csv += field_;
    }
  }

  void AppendNumber(double value, Shown shown, std::string& csv) const {
    if (!std::isfinite(value)) return;  // a formula never worked out: no value
    if (shown == Shown::kNumber || std::fabs(value) > 3e6) {
      char text[32];
      const auto [end, error] = std::to_chars(text, text + sizeof text, value);
      csv.append(text, error == std::errc() ? end : text);
      return;
    }
    // To the second first, as the sheet counts it, then the seconds dropped.
    const auto seconds = static_cast<int64_t>(std::llround(value * 86400));
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t of_day = seconds - days * 86400;
    char text[32];
    int size = 0;
    if (shown != Shown::kTime) {
      Date date{};
      offsettodate(book_.origin(), static_cast<int32_t>(days), date);
      size = std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    }
    if (shown != Shown::kDate) {
      size += std::snprintf(text + size, sizeof text - static_cast<std::size_t>(size),
                            "%s%02d:%02d", shown == Shown::kDateTime ? "T" : "",
                            static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60));
    }
    csv.append(text, static_cast<std::size_t>(size));
  }

  static void AppendQuoted(std::string_view text, std::string& csv) {
    csv += '"';
    for (char c : text) {
      if (c == '"') csv += '"';
      csv += c;
    }
    csv += '"';
  }

  const Book& book_;
  WorkbookKind kind_;
  bool dropped_ = false;
  std::string field_;  // the cell being written
};

}  // namespace

WorkbookProblem ReadWorkbook(std::string_view bytes, WorkbookKind kind, std::string_view sheet,
                             std::string& csv, bool& unread_cells) {
  // A package of the other kind is not handed to liborcus, which would say so itself.
  WorkbookKind found = WorkbookKind::kXlsx;
  if (!LooksLikeWorkbook(bytes, found) || found != kind) return WorkbookProblem::kUnreadable;
  Book book;
  try {
    if (kind == WorkbookKind::kOds) {
      orcus::orcus_ods(&book).read_stream(bytes);
    } else {
      orcus::orcus_xlsx(&book).read_stream(bytes);
    }
  } catch (const std::exception&) {
    return WorkbookProblem::kUnreadable;
  }
  if (book.sheet_count() == 0) return WorkbookProblem::kUnreadable;
  Sheet* const chosen = book.SheetNamed(sheet);
  if (!chosen) return WorkbookProblem::kNoSuchSheet;
  // A sheet with no cell at all is as good as none (liborcus 0.17 finds no cell where a
  // workbook names its parts from the package's root, as openpyxl writes them).
  if (chosen->cells().empty()) return WorkbookProblem::kUnreadable;
  SheetText text(book, kind);
  text.Write(*chosen, csv);
  unread_cells = text.dropped();
  return WorkbookProblem::kNone;
}

// In the tests' and the fuzzer's process: read here.
WorkbookProblem WorkbookAsCsv(std::string_view bytes, WorkbookKind kind, std::string_view sheet,
                              std::string& csv, bool& unread_cells) {
  return ReadWorkbook(bytes, kind, sheet, csv, unread_cells);
}

std::string_view WorkbookLibrary() { return "liborcus 0.17"; }
