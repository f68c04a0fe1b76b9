#include "workbook.h"

bool LooksLikeWorkbook(std::string_view head, WorkbookKind& kind) {
  if (!head.starts_with("PK\x03\x04")) return false;
  // An OpenDocument package's first entry is its mimetype, stored as it is: the name at
  // byte 30, the type right after it.
  constexpr std::string_view kOdsType = "mimetypeapplication/vnd.oasis.opendocument.spreadsheet";
  kind = head.substr(30).starts_with(kOdsType) ? WorkbookKind::kOds : WorkbookKind::kXlsx;
  return true;
}
