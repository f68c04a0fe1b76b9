// What a format says its block may take is never less than what it writes: the production
// line sizes its batches by it, and a batch's text must not have to grow. The line takes
// the bounds from a table made once, which must give the format's own.
#include <gtest/gtest.h>

#include <cstdint>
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
// The number of the last record a run can count, as a repeated month's UID holds it.
constexpr uint64_t kLastRecord = UINT64_MAX;

TEST(BlockBound, HoldsWhatEveryFormatWrites) {
  for (const Texts* texts : {&EnglishTexts, &RussianTexts}) {
    const Utf8Texts utf8(*texts);
    // Every format in UTF-8, and the text formats in the code page too.
    std::vector<std::unique_ptr<BlockFormat>> formats;
    for (const FormatEntry& entry : Formats()) {
      formats.push_back(entry.make({utf8.texts(), &utf8.encoder(), "1.0.0", 0, false, false, {}}));
      if (!entry.data) {
        formats.push_back(entry.make({*texts, nullptr, "1.0.0", 0, false, false, {}}));
      }
    }
    // A calendar of each person's, with the longest alarm a duration can be.
    formats.push_back(FormatNamed("ics")->make({utf8.texts(), &utf8.encoder(), "1.0.0", 0, false,
                                                true, "-P999999DT999999H999999M999999S"}));
    const std::string surnames[] = {"X", "Smith", std::string(300, '"'), std::string(300, '<'),
                                    std::string(100, '\x01') + "\xEF\xBF\xBD"};
    BlockPlace places[] = {{true, true},
                           {false, false},
                           {true, false, true, false, 7},
                           {false, true, true, true},
                           {false, false, false, false, kLastRecord}};
    for (std::size_t f = 0; f < formats.size(); ++f) {
      const BlockBounds bounds(*formats[f]);
      for (const std::string& surname : surnames) {
        for (const BlockPlace& place : places) {
          SCOPED_TRACE(testing::Message() << texts->ProgramName << " format " << f << " surname "
                                          << surname.size() << " bytes");
          const Person person{12, 9999, {1960, 31, 12}, {59, 23, 0, 0}, surname};
          OutputBuffer out(16);
          formats[f]->Render(out, {place, person, kMostDays});
          EXPECT_LE(out.view().size(), formats[f]->BlockBound(person, place));
          EXPECT_EQ(bounds.For(place, surname.size()), formats[f]->BlockBound(person, place));
        }
      }
    }
  }
}

// A repeated person's month keeps its record's number in its UID however many records
// came before (past 2^32 too).
TEST(BlockBound, TheCalendarsUidHoldsAnyRecordNumber) {
  const std::unique_ptr<BlockFormat> calendar =
      FormatNamed("ics")->make({EnglishTexts, nullptr, "1.0.0", 0, false, false, {}});
  const Person person{5, 1995, {1960, 12, 3}, {30, 14, 0, 0}, "Smith"};
  OutputBuffer out(16);
  calendar->Render(out, {{false, false, false, false, 5'000'000'000}, person, kMostDays});
  EXPECT_NE(out.view().find("-5000000000@"), std::string_view::npos) << out.view().substr(0, 300);
}

}  // namespace
