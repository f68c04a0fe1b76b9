#include "rejects.h"

#include <charconv>

#include "csv.h"

namespace {
constexpr std::size_t kFileBuffer = 64 * 1024;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNumberRoom = 20;  // an int64_t's digits
}  // namespace

RejectsLog::RejectsLog(ByteSink& file, const Texts& texts)
    : encoder_(*texts.UpperHalf), message_(texts.ErrorFormat), out_(file, kFileBuffer) {
  out_.Append("line,message,text");
  out_.Append(kLineEnd);
}

void RejectsLog::WholeLine(int64_t number, std::string_view text) {
  if (pending_.empty()) return;
  const std::string_view field = InUtf8(text);
  for (std::string_view message : pending_) {
    const std::string_view message_field = MessageField(message);
    // "number,message,text" and the line end, in one piece where the buffer holds it.
    const std::size_t bound = kNumberRoom + message_field.size() + csv::FieldBound(field.size()) + 4;
    if (!out_.CanReserve(bound)) {
      AppendRowLong(number, message_field, field);
      continue;
    }
    char* at = out_.Reserve(bound);
    at = std::to_chars(at, at + kNumberRoom, number).ptr;
    *at++ = ',';
    CopyBytes(at, message_field.data(), message_field.size());
    at += message_field.size();
    *at++ = ',';
    at = csv::WriteField(at, field);
    *at++ = '\r';
    *at++ = '\n';
    out_.Commit(at);
  }
  pending_.clear();
}

// A row whose text is longer than the buffer, a field at a time.
void RejectsLog::AppendRowLong(int64_t number, std::string_view message_field,
                               std::string_view field) {
  char digits[kNumberRoom];
  const char* const digits_end = std::to_chars(digits, digits + kNumberRoom, number).ptr;
  out_.Append(std::string_view(digits, static_cast<std::size_t>(digits_end - digits)));
  out_.Append(',');
  out_.Append(message_field);
  out_.Append(',');
  std::string quoted(csv::FieldBound(field.size()), '\0');
  quoted.resize(static_cast<std::size_t>(csv::WriteField(quoted.data(), field) - quoted.data()));
  out_.Append(quoted);
  out_.Append(kLineEnd);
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
  const std::string_view utf8 = InUtf8(line);
  std::string field(csv::FieldBound(utf8.size()), '\0');
  field.resize(static_cast<std::size_t>(csv::WriteField(field.data(), utf8) - field.data()));
  return message_fields_.emplace_back(message, std::move(field)).second;
}

std::string_view RejectsLog::InUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return bytes;  // as it is
  utf8_.resize(bytes.size() * Utf8Encoder::kMaxBytesPerChar);
  const char* const end = encoder_.EncodeInputText(bytes, utf8_.data());
  return {utf8_.data(), static_cast<std::size_t>(end - utf8_.data())};
}
