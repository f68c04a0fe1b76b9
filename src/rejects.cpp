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
  if (pending_.empty()) return;
  const std::string_view field = InUtf8(text);
  for (std::string_view message : pending_) {
    const std::string_view message_field = MessageField(message);
    // "number,message,text" and the line end, in one piece where the buffer holds it.
    const std::size_t bound =
        kNumberRoom + message_field.size() + csv::FieldBound(field.size()) + 4;
    if (!out_.CanReserve(bound)) {
      AppendRowLong(number, message_field, field);
      continue;
    }
    char* at = out_.Reserve(bound);
    const std::string_view digits = LineDigits(number);
    CopyBytes(at, digits.data(), digits.size());
    at += digits.size();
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

// The digits of a line's number: the last row's counted on where this line is the next
// one (as in a run of rejected lines), else written afresh.
std::string_view RejectsLog::LineDigits(int64_t number) {
  const int64_t step = number - last_number_;
  last_number_ = number;
  if (step == 1 && digits_size_ > 0) {
    // The next line's: nines roll over to zeros, as far as they go.
    std::size_t i = digits_size_;
    while (i > 0 && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i > 0) {
      ++digits_[i - 1];
      return {digits_.data(), digits_size_};
    }
  }
  digits_size_ = static_cast<std::size_t>(
      std::to_chars(digits_.data(), digits_.data() + digits_.size(), number).ptr - digits_.data());
  return {digits_.data(), digits_size_};
}

// A row whose text is longer than the buffer, a field at a time.
void RejectsLog::AppendRowLong(int64_t number, std::string_view message_field,
                               std::string_view field) {
  out_.Append(LineDigits(number));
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
  // A run of rejected lines is mostly rejected for one reason.
  if (message.data() == last_message_.data()) return last_field_;
  last_message_ = message;
  last_field_ = FieldOf(message);
  return last_field_;
}

std::string_view RejectsLog::FieldOf(std::string_view message) {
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
