// Which locales are UTF-8, and which bytes are well-formed UTF-8.
#include "utf8.h"

#include <gtest/gtest.h>

namespace {

// The first variable that is neither null nor empty decides alone, even when a later one names
// UTF-8: LC_ALL=C hides LANG=ru_RU.UTF-8.
TEST(Utf8, LocaleFromTheFirstVariableSet) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
    const char* why;
  };
  const Case cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", true, "LANG alone"},
      {nullptr, nullptr, "C.utf8", true, "the other spelling"},
      {nullptr, nullptr, "de_DE.Utf-8@euro", true, "any case, a modifier after it"},
      {nullptr, nullptr, "ru_RU.KOI8-R", false, "another character set"},
      {nullptr, nullptr, "ru_RU", false, "no character set"},
      {nullptr, nullptr, "C", false, "the C locale"},
      {nullptr, nullptr, nullptr, false, "nothing set"},
      {"C", nullptr, "ru_RU.UTF-8", false, "LC_ALL comes first"},
      {nullptr, "ru_RU.CP866", "ru_RU.UTF-8", false, "then LC_CTYPE"},
      {"", "", "en_US.UTF-8", true, "an empty variable counts as not set"},
      {nullptr, nullptr, "ru_RU.UTF-16", false, "UTF-16 is not UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8) << c.why;
  }
}

TEST(Utf8, WellFormedSequences) {
  struct Case {
    std::string_view bytes;
    bool valid;
    const char* why;
  };
  // The bad sequences sit just outside the rules: F4 90 80 80 would decode to 110000 hex, one past
  // the last code point, C0 AF and E0 80 AF both spell the slash 2F in too many bytes, and ED A0
  // 80 would be the surrogate D800.
  const Case cases[] = {
      {"Smith", true, "ASCII"},
      {"\xd0\x98\xd0\xb2", true, "two-byte letters"},
      {"\xe2\x96\x88", true, "three bytes"},
      {"\xf0\x9f\x98\x80", true, "four bytes"},
      {"\xf4\x8f\xbf\xbf", true, "U+10FFFF"},
      {"\xf4\x90\x80\x80", false, "past U+10FFFF"},
      {"\xc0\xaf", false, "an overlong slash"},
      {"\xe0\x80\xaf", false, "an overlong three-byte form"},
      {"\xed\xa0\x80", false, "a surrogate"},
      {"\xd0", false, "cut short"},
      {"\x88\xa2\xa0\xad", false, "code page 866"},
      {"\xd0\x41", false, "a continuation byte missing"},
      {"Abcdefgh\xd0\x98jklmnopqrstuvw", true, "a letter after eight ASCII bytes"},
      {"Abcdefghijklmno\xd0", false, "cut short after fifteen ASCII bytes"},
      {"Abcdefg\xd0\x98", true, "a letter across the first eight bytes"},
      {"Abcdefg\x88\xa2\xa0\xad", false, "code page 866 across the first eight bytes"},
  };
  // The longer samples place a letter around multiples of eight bytes. After the seven characters
  // of "Abcdefg", a two-byte letter has its first byte in the first eight and its second byte in
  // the next, so a check that takes eight bytes at a time must not split it.
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.why;
}

}  // namespace
