#include "swap_guard.h"

#include <algorithm>
#include <array>
#include <string>

#include "csv.h"
#include "held_bytes.h"
#include "reader.h"
#include "roster.h"
#include "workbook.h"

namespace {

// A roster's header: its first row names a name and a birth date column, and it is not
// the header of the CSV format, which names them too.
bool IsRosterHead(std::string_view head, const CodePageUpperHalf& code_page) {
  if (head.starts_with(CsvHeader)) return false;
  HeldBytes bytes(head);
  RosterReader roster(bytes, code_page);
  return roster.Begin() && roster.HasNameColumn() && roster.HasBirthColumn();
}

constexpr std::size_t kListCheckBytes = 64 * 1024;

}  // namespace

bool HoldsRecords(Files& files, const char* name, const CodePageUpperHalf& code_page) {
  ByteSource* const existing = files.OpenExisting(name);
  if (!existing) return false;
  std::string head(kListCheckBytes, '\0');
  std::size_t held = 0;
  for (std::ptrdiff_t got = 1; got > 0 && held < head.size();
       held += static_cast<std::size_t>(got)) {
    got = existing->Read(std::span(head).subspan(held));
    if (got < 0) return false;
  }
  head.resize(held);
  WorkbookKind kind = WorkbookKind::kXlsx;
  if (LooksLikeWorkbook(head, kind)) {
    std::array<char, WrittenWorkbookMark.size()> tail{};
    const bool written_here = files.ReadExistingTail(tail) == tail.size() &&
                              std::string_view(tail.data(), tail.size()) == WrittenWorkbookMark;
    return !written_here;
  }
  if (IsRosterHead(head, code_page)) return true;
  // A record holds a '/', which the report, the grid and CSV never do.
  if (head.find('/') == std::string::npos) return false;
  HeldBytes bytes(head);
  RecordReader reader(bytes);
  Record record;
  if (!reader.Begin()) return false;
  while (!reader.eof()) {
    const int n = reader.Read(record);
    if (n == RecordFields) return true;
    if (n == 0) reader.SkipToken();
    if (n < 0) break;
  }
  return false;
}
