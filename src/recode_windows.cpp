// The converter of Windows: its code pages of one byte a character, named by their number
// ("1251", "cp1251", "windows-1251", "ibm866").
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cctype>
#include <charconv>
#include <string>

#include "recode.h"

namespace {

class CodePageRecoder final : public Recoder {
 public:
  explicit CodePageRecoder(UINT code_page) : code_page_(code_page) {}

  void Convert(std::string_view& in, std::span<char>& out, bool /*at_end*/) override {
    // One byte a character: each converts alone, so a piece can end anywhere.
    while (!in.empty()) {
      wchar_t wide = 0;
      if (MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, in.data(), 1, &wide, 1) != 1) {
        wide = 0xFFFD;
      }
      char utf8[4];
      const int size = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, 4, nullptr, nullptr);
      if (size <= 0 || static_cast<std::size_t>(size) > out.size()) return;
      std::copy(utf8, utf8 + size, out.data());
      out = out.subspan(static_cast<std::size_t>(size));
      in.remove_prefix(1);
    }
  }

  void Reset() override {}

 private:
  UINT code_page_;
};

// The code page a name gives by its number, after a prefix such as "cp" or "windows-".
UINT CodePageNamed(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view digits = lower;
  for (std::string_view prefix : {"windows-", "windows", "cp", "ibm"}) {
    if (digits.starts_with(prefix)) {
      digits.remove_prefix(prefix.size());
      break;
    }
  }
  UINT number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

}  // namespace

std::unique_ptr<Recoder> OpenRecoder(const char* name) {
  const UINT code_page = CodePageNamed(name);
  CPINFO info{};
  if (code_page == 0 || !GetCPInfo(code_page, &info) || info.MaxCharSize != 1) return nullptr;
  return std::make_unique<CodePageRecoder>(code_page);
}
