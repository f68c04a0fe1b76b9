// The converter of POSIX systems: iconv.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "recode.h"

namespace {

constexpr std::string_view kReplacement =
    "\xEF\xBF\xBD";  // U+FFFD, for a byte that is no character

class IconvRecoder final : public Recoder {
 public:
  explicit IconvRecoder(iconv_t cd) : cd_(cd) {}
  ~IconvRecoder() override { iconv_close(cd_); }
  IconvRecoder(const IconvRecoder&) = delete;
  IconvRecoder& operator=(const IconvRecoder&) = delete;

  void Convert(std::string_view& in, std::span<char>& out, bool at_end) override {
    while (!in.empty()) {
      char* from = const_cast<char*>(in.data());  // iconv's type; it only reads
      std::size_t from_left = in.size();
      char* to = out.data();
      std::size_t to_left = out.size();
      const std::size_t done = iconv(cd_, &from, &from_left, &to, &to_left);
      const int error = errno;
      in = std::string_view(from, from_left);
      out = out.subspan(out.size() - to_left);
      if (done != static_cast<std::size_t>(-1) || error == E2BIG) return;
      // A byte that is no character, or a character cut by the data's end.
      if (error == EINVAL && !at_end) return;
      if (out.size() < kReplacement.size()) return;
      std::memcpy(out.data(), kReplacement.data(), kReplacement.size());
      out = out.subspan(kReplacement.size());
      in.remove_prefix(1);
    }
  }

  void Reset() override { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

}  // namespace

std::unique_ptr<Recoder> OpenRecoder(const char* name) {
  const iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::make_unique<IconvRecoder>(cd);
}
