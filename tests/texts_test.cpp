/*
 * Pins the bytes and the layout of the English and Russian text tables, which share the type
 * Texts. Russian strings are compared as hex, so a change of encoding shows at once. The other
 * tests put both tables through the same length and layout checks, then look at some English
 * wording by itself.
 */
#include "texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cast matters where char is signed: byte AC would be negative, and its shifted value would
// index before the digits.
std::string Hex(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(Texts, RussianIsCodePage866) {
  EXPECT_EQ(Hex(RussianTexts.MonthNames[4]), "AC A0 A9 ") << "май";
  EXPECT_EQ(Hex(RussianTexts.MonthNames[8]), "E1 A5 AD E2 EF A1 E0 EC ") << "сентябрь";
  EXPECT_EQ(Hex(RussianTexts.ErrorFormat), "8E E8 A8 A1 AA A0 20 25 73 0A ") << "Ошибка %s";
  EXPECT_EQ(Hex(RussianTexts.WrongTargetMonth.substr(13, 6)), "E0 A0 E1 E7 F1 E2 ")
      << "расчёт, with ё";
}

TEST(Texts, MonthNamesFitBeforeTheChartMarkers) {
  for (const Texts* texts : {&EnglishTexts, &RussianTexts}) {
    for (std::string_view name : texts->MonthNames) EXPECT_LE(name.size(), 11u) << name;
  }
  EXPECT_EQ(EnglishTexts.MonthNames[8], "september");
}

TEST(Texts, HeaderIsSevenLinesOfSeventyCharacters) {
  const std::string rule(70, '\xC4');
  for (const Texts* texts : {&EnglishTexts, &RussianTexts}) {
    const std::string_view header = texts->Header;
    ASSERT_EQ(header.size(), 7u * 71u);
    for (std::size_t line = 0; line < 7; ++line) EXPECT_EQ(header[line * 71 + 70], '\n');
    // The title fills the gap between the two pieces of rule: 24 + 17 + 29 = 70 characters.
    EXPECT_EQ(header.substr(0, 24), rule.substr(0, 24));
    EXPECT_EQ(header.substr(41, 29), rule.substr(0, 29));
    EXPECT_EQ(header.substr(71, 70), std::string(70, ' '));
    EXPECT_EQ(header.substr(3 * 71, 15), std::string(13, ' ') + "\xDB\xDB");
    EXPECT_EQ(header.substr(4 * 71, 16), std::string(13, ' ') + "\xDB\xDB\xDB");
    EXPECT_EQ(header.substr(6 * 71, 70), rule);
  }
  EXPECT_EQ(EnglishTexts.Header.substr(24, 17), " CRITICAL   DAYS ");
  EXPECT_EQ(EnglishTexts.Header.substr(2 * 71, 35),
            std::string(13, ' ') + "\xDB   - be more carefull");
}

}  // namespace
