// What a format says its block may take is never less than what it writes: the production
// line sizes its batches by it, and a batch's text must not have to grow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../src/format.h"
#include "../src/formats.h"
#include "../src/report.h"
#include "../src/utf8.h"

namespace {

// Fourteen critical days, each of all three cycles: more than any month has.
constexpr DayStrengths kMostDays = 0x0FFFFFFF;

TEST(BlockBound, HoldsWhatEveryFormatWrites) {
  for (const Texts* texts : {&EnglishTexts, &RussianTexts}) {
    const Utf8Texts utf8(*texts);
    const FormatSetting setting{utf8.texts(), "1.0.0", 0};
    std::vector<std::unique_ptr<BlockFormat>> formats;
    formats.push_back(std::make_unique<BlockFormatter>(*texts, nullptr));
    formats.push_back(std::make_unique<BlockFormatter>(utf8.texts(), &utf8.encoder()));
    formats.push_back(MakeGridFormat(*texts, nullptr));
    formats.push_back(MakeGridFormat(utf8.texts(), &utf8.encoder()));
    for (ReportFormat kind : {ReportFormat::kCsv, ReportFormat::kJsonLines, ReportFormat::kCalendar,
                              ReportFormat::kHtml}) {
      formats.push_back(MakeDataFormat(kind, setting));
    }
    const std::string surnames[] = {"X", "Smith", std::string(300, '"'), std::string(300, '<'),
                                    std::string(100, '\x01') + "\xEF\xBF\xBD"};
    BlockPlace places[] = {
        {true, true}, {false, false}, {true, false, 7, true, false}, {false, true, 0, true, true}};
    for (std::size_t f = 0; f < formats.size(); ++f) {
      for (const std::string& surname : surnames) {
        for (const BlockPlace& place : places) {
          SCOPED_TRACE(testing::Message() << texts->ProgramName << " format " << f << " surname "
                                          << surname.size() << " bytes");
          const Person person{12, 9999, {1960, 31, 12}, {59, 23, 0, 0}, surname};
          OutputBuffer out(16);
          formats[f]->Render(out, {place, person, kMostDays});
          EXPECT_LE(out.view().size(), formats[f]->BlockBound(person, place));
        }
      }
    }
  }
}

}  // namespace
