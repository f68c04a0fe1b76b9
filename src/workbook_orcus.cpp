// Workbooks read through liborcus: its document model holds the sheet, and a factory of
// ours notes the cells that the OpenDocument reader gives as dates (the model keeps them
// as bare numbers); an Office Open XML cell's number format says whether it is one.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ixion/address.hpp>
#include <ixion/cell.hpp>
#include <ixion/formula_result.hpp>
#include <ixion/model_context.hpp>
#include <memory>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/sheet.hpp>
#include <orcus/spreadsheet/styles.hpp>
#include <unordered_set>
#include <vector>

#include "date.h"
#include "workbook.h"

namespace {

namespace ss = orcus::spreadsheet;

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

// A sheet of the model, through which the cells pass; those given as dates are noted.
class NotingSheet final : public ss::iface::import_sheet {
 public:
  NotingSheet(ss::iface::import_sheet& sheet, std::unordered_set<uint64_t>& dates,
              std::unordered_set<uint64_t>& formatted)
      : sheet_(sheet), dates_(dates), formatted_(formatted) {}

  static uint64_t Key(ss::row_t row, ss::col_t col) {
    return static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32 | static_cast<uint32_t>(col);
  }

  ss::iface::import_sheet_view* get_sheet_view() override { return sheet_.get_sheet_view(); }
  ss::iface::import_sheet_properties* get_sheet_properties() override {
    return sheet_.get_sheet_properties();
  }
  ss::iface::import_data_table* get_data_table() override { return sheet_.get_data_table(); }
  ss::iface::import_auto_filter* get_auto_filter() override { return sheet_.get_auto_filter(); }
  ss::iface::import_table* get_table() override { return sheet_.get_table(); }
  ss::iface::import_conditional_format* get_conditional_format() override {
    return sheet_.get_conditional_format();
  }
  ss::iface::import_named_expression* get_named_expression() override {
    return sheet_.get_named_expression();
  }
  ss::iface::import_array_formula* get_array_formula() override {
    return sheet_.get_array_formula();
  }
  ss::iface::import_formula* get_formula() override { return sheet_.get_formula(); }
  void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
    sheet_.set_auto(row, col, s);
  }
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override {
    sheet_.set_string(row, col, id);
  }
  void set_value(ss::row_t row, ss::col_t col, double value) override {
    sheet_.set_value(row, col, value);
  }
  void set_bool(ss::row_t row, ss::col_t col, bool value) override {
    sheet_.set_bool(row, col, value);
  }
  void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                     int minute, double second) override {
    dates_.insert(Key(row, col));
    sheet_.set_date_time(row, col, year, month, day, hour, minute, second);
  }
  void set_format(ss::row_t row, ss::col_t col, std::size_t xf) override {
    formatted_.insert(Key(row, col));
    sheet_.set_format(row, col, xf);
  }
  void set_format(ss::row_t row_start, ss::col_t col_start, ss::row_t row_end, ss::col_t col_end,
                  std::size_t xf) override {
    sheet_.set_format(row_start, col_start, row_end, col_end, xf);
  }
  void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t size) override {
    sheet_.fill_down_cells(row, col, size);
  }
  ss::range_size_t get_sheet_size() const override { return sheet_.get_sheet_size(); }

 private:
  ss::iface::import_sheet& sheet_;
  std::unordered_set<uint64_t>& dates_;
  std::unordered_set<uint64_t>& formatted_;
};

// The model's factory, its sheets passed through NotingSheet.
class NotingFactory final : public ss::import_factory {
 public:
  explicit NotingFactory(ss::document& doc) : ss::import_factory(doc) {}

  ss::iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override {
    return Noting(ss::import_factory::append_sheet(index, name));
  }
  ss::iface::import_sheet* get_sheet(std::string_view name) override {
    return Noting(ss::import_factory::get_sheet(name));
  }
  ss::iface::import_sheet* get_sheet(ss::sheet_t index) override {
    return Noting(ss::import_factory::get_sheet(index));
  }
  bool IsDate(ss::row_t row, ss::col_t col) const {
    return dates_.contains(NotingSheet::Key(row, col));
  }
  bool IsFormatted(ss::row_t row, ss::col_t col) const {
    return formatted_.contains(NotingSheet::Key(row, col));
  }

 private:
  ss::iface::import_sheet* Noting(ss::iface::import_sheet* sheet) {
    if (!sheet) return nullptr;
    for (const auto& noting : sheets_) {
      if (noting.first == sheet) return noting.second.get();
    }
    sheets_.emplace_back(sheet, std::make_unique<NotingSheet>(*sheet, dates_, formatted_));
    return sheets_.back().second.get();
  }

  std::vector<std::pair<ss::iface::import_sheet*, std::unique_ptr<NotingSheet>>> sheets_;
  std::unordered_set<uint64_t> dates_;
  std::unordered_set<uint64_t> formatted_;
};

// The sheet's text, row by row.
class SheetText {
 public:
  SheetText(const ss::document& doc, const ss::sheet& sheet, const NotingFactory& factory,
            WorkbookKind kind)
      : doc_(doc), sheet_(sheet), factory_(factory), kind_(kind) {
    const orcus::date_time_t origin = doc.get_origin_date();
    origin_ = {static_cast<int16_t>(origin.year), static_cast<int8_t>(origin.day),
               static_cast<int8_t>(origin.month)};
  }

  /// True once a cell whose value liborcus did not give was met.
  bool dropped() const { return dropped_; }

  void AppendTo(std::string& csv) {
    const ixion::abs_range_t range = sheet_.get_data_range();
    for (ss::row_t row = 0; range.valid() && row <= range.last.row; ++row) {
      for (ss::col_t col = 0; col <= range.last.column; ++col) {
        if (col > 0) csv += ',';
        AppendCell(row, col, csv);
      }
      csv += '\n';
    }
  }

 private:
  void AppendCell(ss::row_t row, ss::col_t col, std::string& csv) {
    const ixion::model_context& cells = doc_.get_model_context();
    const ixion::abs_address_t at(sheet_.get_index(), row, col);
    switch (cells.get_celltype(at)) {
      case ixion::celltype_t::string:
        AppendQuoted(cells.get_string_value(at), csv);
        break;
      case ixion::celltype_t::numeric:
        AppendNumber(row, col, cells.get_numeric_value(at), csv);
        break;
      case ixion::celltype_t::boolean:
        csv += cells.get_boolean_value(at) ? "TRUE" : "FALSE";
        break;
      case ixion::celltype_t::formula:
        AppendFormulaResult(row, col, at, csv);
        break;
      default:
        // liborcus 0.17 gives an OpenDocument time cell (office:time-value) its style
        // alone: a "?" there is refused as no time, never read as none given.
        if (kind_ == WorkbookKind::kOds && factory_.IsFormatted(row, col)) {
          csv += '?';
          dropped_ = true;
        }
        break;
    }
  }

  // A formula cell's value as the workbook has it cached.
  void AppendFormulaResult(ss::row_t row, ss::col_t col, const ixion::abs_address_t& at,
                           std::string& csv) const {
    const ixion::model_context& cells = doc_.get_model_context();
    try {
      const ixion::formula_result result = cells.get_formula_cell(at)->get_result_cache(
          ixion::formula_result_wait_policy_t::throw_exception);
      // A formula never worked out by the program that saved it has no value.
      if (result.get_type() == ixion::formula_result::result_type::value &&
          std::isfinite(result.get_value())) {
        AppendNumber(row, col, result.get_value(), csv);
      } else if (result.get_type() == ixion::formula_result::result_type::string) {
        AppendQuoted(result.get_string(), csv);
      }
    } catch (const std::exception&) {
      // No cached value: an empty cell.
    }
  }

  Shown ShownAs(ss::row_t row, ss::col_t col, double value) const {
    if (kind_ == WorkbookKind::kOds) {
      if (!factory_.IsDate(row, col)) return Shown::kNumber;
      return value == std::floor(value) ? Shown::kDate : Shown::kDateTime;
    }
    const ss::styles& styles = doc_.get_styles();
    const ss::cell_format_t* format = styles.get_cell_format(sheet_.get_cell_format(row, col));
    if (!format) return Shown::kNumber;
    for (std::size_t i = 0; i < styles.get_number_format_count(); ++i) {
      const ss::number_format_t* number = styles.get_number_format(i);
      if (number && number->identifier == format->number_format) {
        return ShownByCode(number->format_string);
      }
    }
    return ShownByBuiltIn(format->number_format);
  }

  void AppendNumber(ss::row_t row, ss::col_t col, double value, std::string& csv) const {
    const Shown shown = ShownAs(row, col, value);
    if (shown == Shown::kNumber || !std::isfinite(value) || std::fabs(value) > 3e6) {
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
      offsettodate(origin_, static_cast<int32_t>(days), date);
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

  const ss::document& doc_;
  const ss::sheet& sheet_;
  const NotingFactory& factory_;
  WorkbookKind kind_;
  Date origin_{};
  bool dropped_ = false;
};

// The sheet a --sheet value names: its name, else its number from 1.
const ss::sheet* SheetNamed(const ss::document& doc, std::string_view name) {
  if (name.empty()) return doc.get_sheet_count() > 0 ? doc.get_sheet(0) : nullptr;
  if (const ss::sheet* sheet = doc.get_sheet(name)) return sheet;
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || number == 0 ||
      number > doc.get_sheet_count()) {
    return nullptr;
  }
  return doc.get_sheet(static_cast<ss::sheet_t>(number - 1));
}

}  // namespace

WorkbookProblem WorkbookAsCsv(std::string_view bytes, WorkbookKind kind, std::string_view sheet,
                              std::string& csv, bool& unread_cells) {
  // A package of the other kind is not handed to liborcus, which would say so itself.
  WorkbookKind found = WorkbookKind::kXlsx;
  if (!LooksLikeWorkbook(bytes, found) || found != kind) return WorkbookProblem::kUnreadable;
  ss::document doc(ss::range_size_t{1048576, 16384});
  NotingFactory factory(doc);
  try {
    if (kind == WorkbookKind::kOds) {
      orcus::orcus_ods(&factory).read_stream(bytes);
    } else {
      orcus::orcus_xlsx(&factory).read_stream(bytes);
    }
  } catch (const std::exception&) {
    return WorkbookProblem::kUnreadable;
  }
  if (doc.get_sheet_count() == 0) return WorkbookProblem::kUnreadable;
  const ss::sheet* chosen = SheetNamed(doc, sheet);
  if (!chosen) return WorkbookProblem::kNoSuchSheet;
  // A sheet with no cell at all is as good as none (liborcus 0.17 finds no cell where a
  // workbook names its parts from the package's root, as openpyxl writes them).
  if (!chosen->get_data_range().valid()) return WorkbookProblem::kUnreadable;
  SheetText text(doc, *chosen, factory, kind);
  text.AppendTo(csv);
  unread_cells = text.dropped();
  return WorkbookProblem::kNone;
}

std::string_view WorkbookLibrary() { return "liborcus 0.17"; }
