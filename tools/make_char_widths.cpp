// Writes src/char_widths.cpp: the terminal columns of every Unicode character as utf8proc
// gives them, as ranges of the characters not one column wide, for a build without the
// library (Windows). Run it again when the library is updated, from the project's root:
//   cmake --build build/release --target make_char_widths
//   build/release/make_char_widths | clang-format --assume-filename=a.cpp >src/char_widths.cpp
#include <utf8proc.h>

#include <cstdio>

int main() {
  std::printf(
      "// The terminal columns of Unicode characters, for a build without utf8proc (Windows):\n"
      "// utf8proc %d.%d.%d's widths, written by tools/make_char_widths. Not to be edited: the\n"
      "// unit tests check it against the library.\n"
      "#include \"char_widths.h\"\n\n"
      "#include <algorithm>\n#include <iterator>\n\n"
      "namespace {\n\n"
      "struct WidthRange {\n  char32_t first, last;\n  int columns;\n};\n\n"
      "// The characters whose width is not one column.\n"
      "constexpr WidthRange kRanges[] = {\n",
      UTF8PROC_VERSION_MAJOR, UTF8PROC_VERSION_MINOR, UTF8PROC_VERSION_PATCH);
  constexpr utf8proc_int32_t kEnd = 0x110000;
  for (utf8proc_int32_t first = 0; first < kEnd;) {
    const int columns = utf8proc_charwidth(first);
    utf8proc_int32_t last = first;
    while (last + 1 < kEnd && utf8proc_charwidth(last + 1) == columns) ++last;
    if (columns != 1) std::printf("    {0x%X, 0x%X, %d},\n", first, last, columns);
    first = last + 1;
  }
  std::printf(
      "};\n\n}  // namespace\n\n"
      "int TerminalColumns(char32_t c) {\n"
      "  const auto* const range = std::upper_bound(\n"
      "      std::begin(kRanges), std::end(kRanges), c,\n"
      "      [](char32_t code, const WidthRange& r) { return code < r.first; });\n"
      "  if (range == std::begin(kRanges)) return 1;\n"
      "  const WidthRange& r = *(range - 1);\n"
      "  return c <= r.last ? r.columns : 1;\n"
      "}\n");
  return 0;
}
