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

 private:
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
};
