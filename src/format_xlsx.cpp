// The workbook's feed: the blocks as tarvik-xlsx reads them (workbook_feed.h), which makes
// the .xlsx of them. The texts go first, in UTF-8; each name is made text a cell holds.
#include <algorithm>
#include <string>

#include "format.h"
#include "formats.h"
#include "utf8_char.h"
#include "workbook_feed.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// A block's line but its name: seven numbers of up to eleven characters with their spaces,
// a digit a day, a space and the line's end.
constexpr std::size_t kLineFixed = 7 * 12 + 31 + 2;

class WorkbookFeedFormat final : public BlockFormat {
 public:
  explicit WorkbookFeedFormat(const FormatSetting& setting)
      : texts_(setting.texts), stamp_(setting.stamp) {}

  void Opening(OutputBuffer& out) const override {
    const Utf8Encoder encoder(*texts_.UpperHalf);
    out.Append(feed::kMagic);
    Field(out, std::to_string(stamp_));
    for (std::string_view text : {texts_.DaysSheet, texts_.ColumnName, texts_.ColumnBirth,
                                  texts_.ColumnTarget, texts_.ColumnDate, texts_.ColumnStrength}) {
      Field(out, text);
    }
    for (std::string_view month : texts_.MonthNames) Field(out, encoder.Encode(month));
    Field(out, encoder.Encode(texts_.WeekdayInitials));
    out.Append('\n');
  }

  // A name's character becomes at most three bytes (U+FFFD for a byte of a control).
  std::size_t BlockBound(const Person& person, const BlockPlace&) const override {
    return kLineFixed + 3 * person.surname.size();
  }

  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override {
    RenderEach(*this, out, jobs, surnames);
  }

  void Render(OutputBuffer& out, const Block& block) const override {
    const Person& p = block.person;
    char* const start = out.Reserve(BlockBound(p, block.place));
    char* at = start;
    for (int number : {int{p.year}, int{p.month}, int{p.birth.year}, int{p.birth.month},
                       int{p.birth.day}, int{p.birthtime.hour}, int{p.birthtime.minute}}) {
      at = WriteNumber(at, number);
      *at++ = ' ';
    }
    const int days = getdaysinmonth(p.year, p.month);
    for (int day = 0; day < days; ++day) {
      *at++ = static_cast<char>('0' + (block.strengths >> (2 * day) & 3));
    }
    *at++ = ' ';
    at = TextOf(p.surname, at);
    *at++ = '\n';
    out.Commit(at);
  }

 private:
  static void Field(OutputBuffer& out, std::string_view text) {
    out.Append('\t');
    out.Append(text);
  }

  // The name as a cell's text at `at`: each character text may not hold as U+FFFD, and
  // cut, with an ellipsis, at the characters a cell holds.
  static char* TextOf(std::string_view utf8, char* at) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++chars) {
      const auto [code, size, whole] = DecodeUtf8(utf8.data() + i, utf8.size() - i);
      if (chars + 1 == feed::kMaxNameChars && i + size < utf8.size()) {
        return std::copy_n("\xE2\x80\xA6", 3, at);
      }
      if (IsNotText(code) || !whole) {
        at = std::copy(kReplacement.begin(), kReplacement.end(), at);
      } else {
        at = std::copy_n(utf8.data() + i, size, at);
      }
      i += size;
    }
    return at;
  }

  const Texts& texts_;
  int64_t stamp_;
};

}  // namespace

std::unique_ptr<BlockFormat> MakeWorkbookFeedFormat(const FormatContext& context) {
  return std::make_unique<WorkbookFeedFormat>(
      FormatSetting{context.texts, context.version, context.stamp});
}
