/*
 * Collects output bytes in a buffer that either empties into a sink or, without one, grows to hold
 * everything. Digit tables built at startup serve number writing, and Pattern splits a text once
 * at its placeholders so that its pieces can be appended with arguments between them. A failed
 * write is remembered, and Flush reports it.
 */
#include "output.h"

#include <algorithm>
#include <charconv>

OutputBuffer::OutputBuffer(ByteSink& sink, std::size_t capacity)
    : sink_(&sink), buffer_(new char[capacity]), capacity_(capacity) {}

OutputBuffer::OutputBuffer(std::size_t initial_capacity)
    : sink_(nullptr), buffer_(new char[initial_capacity]), capacity_(initial_capacity) {}

void OutputBuffer::AppendLong(std::string_view bytes) {
  if (sink_ && bytes.size() >= capacity_) {
    // What is buffered goes out first, to keep the bytes in order; the long piece then skips the
    // copy.
    Flush();
    WriteOut(bytes);
    return;
  }
  char* const at = Reserve(bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void OutputBuffer::MakeRoom(std::size_t n) {
  // With a sink the capacity stays as it is: flushing makes room for at most that many bytes.
  if (sink_) {
    Flush();
    return;
  }
  // Doubling keeps repeated appends cheap, and the sum covers a large request: capacity 100 with
  // 90 used and 200 wanted gives 290.
  const std::size_t capacity = std::max(2 * capacity_, size_ + n);
  std::unique_ptr<char[]> larger(new char[capacity]);
  std::memcpy(larger.get(), buffer_.get(), size_);
  buffer_ = std::move(larger);
  capacity_ = capacity;
}

bool OutputBuffer::Flush() {
  if (!sink_) return true;
  WriteOut({buffer_.get(), size_});
  size_ = 0;
  return !failed_;
}

void OutputBuffer::WriteOut(std::string_view bytes) {
  // After one failure the sink is not called again, and later bytes are dropped.
  if (sink_ && !failed_ && !bytes.empty() && !sink_->Write(bytes)) failed_ = true;
}

const std::array<char, 200> TwoDigits = []() {
  std::array<char, 200> digits{};
  for (std::size_t n = 0; n < 100; ++n) {
    digits[2 * n] = static_cast<char>('0' + n / 10);
    digits[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return digits;
}();

// Must stay below TwoDigits, which it reads while being initialized. 2024 is at index 1024, made
// of pairs 20 and 24.
const std::array<std::array<char, 4>, 9000> FourDigits = []() {
  std::array<std::array<char, 4>, 9000> numbers{};
  for (std::size_t n = 1000; n < 10000; ++n) {
    const std::size_t high = n / 100, low = n % 100;
    numbers[n - 1000] = {TwoDigits[2 * high], TwoDigits[2 * high + 1], TwoDigits[2 * low],
                         TwoDigits[2 * low + 1]};
  }
  return numbers;
}();

const std::array<SmallNumber, 100> SmallNumbers = []() {
  std::array<SmallNumber, 100> numbers{};
  for (std::size_t n = 0; n < 100; ++n) {
    // Skips the leading zero: 7 takes index 15, the second digit of "07", and is stored as "7 "
    // with size 1.
    const std::size_t first = n < 10 ? 2 * n + 1 : 2 * n;
    numbers[n] = {{TwoDigits[first], n < 10 ? ' ' : TwoDigits[first + 1]},
                  n < 10 ? uint8_t{1} : uint8_t{2}};
  }
  return numbers;
}();

char* WriteAnyNumber(char* at, int n) {
  constexpr std::size_t kRoom = 11;  // "-2147483648"
  return std::to_chars(at, at + kRoom, n).ptr;
}

// "%1 of %2" gives the pieces "", " of " and "" around two placeholders. The character after '%'
// is dropped unread, so arguments go in order of appearance.
Pattern::Pattern(std::string_view text) {
  bool short_pieces = true;  // none is longer than its head
  const auto add_piece = [this, &short_pieces](std::string_view piece) {
    PieceAt& at = pieces_[placeholders_];
    piece.copy(at.head.data(), kChunk);
    at.offset = static_cast<uint32_t>(text_.size());
    at.size = static_cast<uint32_t>(piece.size());
    text_.append(piece);
    literal_size_ += piece.size();
    short_pieces = short_pieces && piece.size() <= kChunk;
  };
  for (;;) {
    const std::size_t at = text.find('%');
    // A '%' at the very end, or past the last placeholder allowed, stays literal text.
    if (at == std::string_view::npos || at + 1 == text.size() ||
        placeholders_ == kMaxPlaceholders) {
      add_piece(text);
      if (short_pieces) short_placeholders_ = placeholders_;
      return;
    }
    add_piece(text.substr(0, at));
    ++placeholders_;
    text.remove_prefix(at + 2);
  }
}

void Pattern::AppendPieceByPiece(OutputBuffer& out, std::initializer_list<FormatArg> args) const {
  const FormatArg* arg = args.begin();
  for (std::size_t i = 0;; ++i, ++arg) {
    out.Append(Piece(i));
    // Ends after the last piece, or early when the arguments run out.
    if (i == placeholders_ || arg == args.end()) break;
    if (arg->is_text) {
      out.Append(arg->text);
    } else {
      out.Commit(WriteNumber(out.Reserve(kNumberRoom), arg->number));
    }
  }
}
