// The Windows build's copy of utf8proc's widths is the library's, character for character.
#include "char_widths.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

// Compares the two widths for all values from 0 to 0x10FFFF, surrogates included, then pins four
// known widths that would catch both sources being wrong alike.
TEST(CharWidths, TheCopyGivesTheLibrarysWidthForEveryCharacter) {
  int differ = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    const int library = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    // The increment comes first, so differ counts all mismatches while only five are printed.
    if (TerminalColumns(c) != library && ++differ <= 5) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c) << ": " << TerminalColumns(c)
                    << " columns, the library " << library
                    << " (make src/char_widths.cpp again with make_char_widths)";
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(TerminalColumns(U'山'), 2);
  EXPECT_EQ(TerminalColumns(U'\u0301'), 0);
  EXPECT_EQ(TerminalColumns(U'\u202E'), 0);
  EXPECT_EQ(TerminalColumns(U'A'), 1);
}
