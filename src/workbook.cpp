#include "workbook.h"

bool LooksLikeWorkbook(std::string_view head, WorkbookKind& kind) {
  if (!head.starts_with("PK\x03\x04")) return false;
  // An OpenDocument package's first entry is its mimetype, stored as it is: the name at
  // byte 30, the type right after it.
  constexpr std::string_view kOdsType = "mimetypeapplication/vnd.oasis.opendocument.spreadsheet";
  constexpr std::size_t kNameAt = 30;
  const bool ods = head.size() > kNameAt && head.substr(kNameAt).starts_with(kOdsType);
  kind = ods ? WorkbookKind::kOds : WorkbookKind::kXlsx;
  return true;
}
