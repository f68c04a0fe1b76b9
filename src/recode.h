// Text in a named encoding (a Windows code page, Latin-1, KOI8-R...) read as UTF-8: the
// converter is the system's (iconv, or Windows' code pages), the source over it is ours.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform.h"

/// Converts bytes of one encoding into UTF-8, a piece at a time.
class Recoder {
 public:
  virtual ~Recoder() = default;
  /// Converts the front of `in` into the front of `out`, taking both forward, until one
  /// of them is used up or `in` ends within a character (kept for the next call unless
  /// `at_end`: then all of it is taken). A byte that is not a character of the encoding
  /// becomes U+FFFD.
  virtual void Convert(std::string_view& in, std::span<char>& out, bool at_end) = 0;
  /// Forgets any state left by the bytes converted so far.
  virtual void Reset() = 0;
};

/// The converter from the encoding named `name` (any name the system knows, case aside),
/// or null when the system knows none by that name.
std::unique_ptr<Recoder> OpenRecoder(const char* name);

/// A source's bytes converted into UTF-8.
class RecodedSource final : public ByteSource {
 public:
  RecodedSource(ByteSource& source, Recoder& recoder) : source_(source), recoder_(recoder) {}
  std::ptrdiff_t Read(std::span<char> buffer) override;
  /// Starts again from the source's start, which it rewinds.
  bool Rewind() override;

 private:
  static constexpr std::size_t kRawSize = 16 * 1024, kMadeSize = 64 * 1024;

  /// Converts the next bytes of the source; false at its end, or when a read fails.
  bool Make();

  ByteSource& source_;
  Recoder& recoder_;
  std::unique_ptr<char[]> raw_ = std::make_unique<char[]>(kRawSize);
  std::size_t raw_at_ = 0, raw_size_ = 0;  // the bytes read and not yet converted
  std::unique_ptr<char[]> made_ = std::make_unique<char[]>(kMadeSize);
  std::size_t made_at_ = 0, made_size_ = 0;  // the UTF-8 made and not yet given
  bool ended_ = false;
  bool failed_ = false;
};
