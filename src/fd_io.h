// Bytes through file descriptors: the input, the report and the console. Each platform's
// source file defines them with the system's own read and write calls.
#pragma once

#include <cstdint>

#include "platform.h"

/// Why a file failed: what its opening said, else the first error of its reads or writes.
inline FileError FailureOf(FileError opening, int stream_error) {
  if (!opening.failed()) {
    opening.system = stream_error;
  }
  return opening;
}

/// Bytes read from a file descriptor.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::ptrdiff_t Read(std::span<char> buffer) override;
  /// Back to where the first call found the file (a file on standard input may start
  /// part way): the first call, before any read, only finds that place.
  bool Rewind() override;
  std::optional<uint64_t> Size() override;
  /// The errno of the read that failed, or 0.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  int64_t start_ = -1;  // where the data starts in the file, once a rewind looked
};

/// Bytes written to a file descriptor.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override;
  bool WriteGathered(std::span<const std::string_view> pieces) override;

  int fd() const { return fd_; }
  void set_fd(int fd) { fd_ = fd; }
  /// The errno of the first write that failed, or 0.
  int error() const { return error_; }

  /// A new regular file that a long run writes: its space is reserved ahead of the writes
  /// where the file system can (POSIX), so that it is laid out in large pieces. Blocks
  /// reserved past the end are given back by Trim.
  void Preallocate() { preallocate_ = true; }
  /// Gives back what was reserved past the bytes written; false when that failed.
  bool Trim();

  /// Writes nothing while the bytes are those of the file `earlier` (open for reading,
  /// then owned) from its start: a report that would be its earlier file byte for byte is
  /// never written. At the first piece that differs, what was the same is copied from
  /// `earlier`, and the writes go on (POSIX).
  void CompareWith(int earlier);
  /// True while every byte so far, and every byte of the earlier file, was the same.
  bool SameAsEarlier() const { return earlier_ >= 0 && compared_ == earlier_size_; }
  /// Copies what was the same where the earlier file holds more; false where that failed.
  bool EndComparing();
  ~FdSink() override;

 private:
  /// True when `bytes` are the earlier file's next; then they are taken as written.
  bool Matches(std::string_view bytes);
  /// Writes what was the same so far from the earlier file, and stops comparing.
  bool Diverge();
  /// Reserves space for the next `bytes` where preallocating.
  void ReserveAhead(std::size_t bytes);

  // Keeps the first failure's errno; false, for the write that failed.
  bool Failed(int error) {
    if (error_ == 0) error_ = error;
    return false;
  }

  int fd_;
  int error_ = 0;
  bool preallocate_ = false;
  uint64_t written_ = 0;    // bytes written so far
  uint64_t allocated_ = 0;  // the end of the space reserved
  int earlier_ = -1;        // the file compared with, while all was the same
  uint64_t compared_ = 0;   // its bytes found the same
  uint64_t earlier_size_ = 0;
  std::string room_;  // for its bytes
};
