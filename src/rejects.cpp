#include "rejects.h"

#include <charconv>

#include "csv.h"

namespace {
constexpr std::size_t kFileBuffer = 64 * 1024;
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

RejectsLog::RejectsLog(ByteSink& file, const Texts& texts)
    : encoder_(*texts.UpperHalf), message_(texts.ErrorFormat), out_(file, kFileBuffer) {
  out_.Append("line,message,text");
  out_.Append(kLineEnd);
}

void RejectsLog::WholeLine(int64_t number, std::string_view text) {
  for (std::string_view message : pending_) {
    char digits[24];
    const auto digits_end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out_.Append(std::string_view(digits, static_cast<std::size_t>(digits_end - digits)));
    out_.Append(',');
    out_.Append(MessageField(message));
    out_.Append(',');
    Field(out_, InUtf8(text));
    out_.Append(kLineEnd);
  }
  pending_.clear();
}

// The console's message without its line end, as a field: made once for each of the
// texts' few messages.
std::string_view RejectsLog::MessageField(std::string_view message) {
  for (const auto& [text, field] : message_fields_) {
    if (text.data() == message.data()) return field;
  }
  message_text_.clear();
  message_.AppendTo(message_text_, message);
  std::string_view line = message_text_.view();
  if (line.ends_with('\n')) line.remove_suffix(1);
  OutputBuffer field(2 * line.size() + 8);
  Field(field, InUtf8(line));
  return message_fields_.emplace_back(message, std::string(field.view())).second;
}

std::string_view RejectsLog::InUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return bytes;  // as it is
  utf8_.resize(bytes.size() * Utf8Encoder::kMaxBytesPerChar);
  const char* const end = encoder_.EncodeInputText(bytes, utf8_.data());
  return {utf8_.data(), static_cast<std::size_t>(end - utf8_.data())};
}
// A field as RFC 4180 has it: quoted, with its quotes doubled, only when it must be; and
// after an apostrophe where a spreadsheet would run it as a formula.
void RejectsLog::Field(OutputBuffer& out, std::string_view utf8) {
  const bool formula = csv::LooksLikeFormula(utf8);
  if (!formula && !csv::NeedsQuotes(utf8)) {
    out.Append(utf8);
    return;
  }
  out.Append('"');
  if (formula) out.Append('\'');
  for (std::size_t quote = utf8.find('"'); quote != std::string_view::npos;
       quote = utf8.find('"')) {
    out.Append(utf8.substr(0, quote + 1));
    out.Append('"');
    utf8.remove_prefix(quote + 1);
  }
  out.Append(utf8);
  out.Append('"');
}
