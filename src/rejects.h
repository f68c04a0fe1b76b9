// The rejects file: every rejected read of the input as a row of CSV (RFC 4180, UTF-8,
// CR LF line ends), "line,message,text".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output.h"
#include "record.h"
#include "texts.h"
#include "utf8.h"

class RejectsLog final : public LineWatcher {
 public:
  /// `texts`: the build's own text set, in its code page.
  RejectsLog(ByteSink& file, const Texts& texts);

  /// The last read was rejected with the console's message for `text` (one of the texts'
  /// messages). Its row is written once the whole line on which the read began is known:
  /// the reader hands it over (WholeLine).
  void Add(std::string_view text) { pending_.push_back(text); }
  void WholeLine(int64_t number, std::string_view text) override;

  /// Writes out what is held; false once any write has failed.
  bool Flush() { return out_.Flush(); }
  /// True once a write has failed.
  bool failed() const { return out_.failed(); }

 private:
  void AppendRowLong(int64_t number, std::string_view message_field, std::string_view field);
  std::string_view LineDigits(int64_t number);
  std::string_view MessageField(std::string_view message);
  std::string_view FieldOf(std::string_view message);
  /// `bytes` in UTF-8 as input texts are written there; valid until the next call.
  std::string_view InUtf8(std::string_view bytes);

  static constexpr std::size_t kNumberRoom = 20;  // an int64_t's digits

  Utf8Encoder encoder_;
  Pattern message_;
  OutputBuffer out_;
  OutputBuffer message_text_{256};
  std::string utf8_;
  std::vector<std::string_view> pending_;   // the messages of the line to come
  std::array<char, kNumberRoom> digits_{};  // the last row's line number
  std::size_t digits_size_ = 0;
  int64_t last_number_ = 0;
  // Each message of the texts met so far, and its field.
  std::vector<std::pair<std::string_view, std::string>> message_fields_;
  std::string_view last_message_, last_field_;  // the last row's
};
