// Bytes through file descriptors: the input, the report and the console. Each platform's
// source file defines them with the system's own read and write calls.
#pragma once

#include "platform.h"

/// Bytes read from a file descriptor.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::ptrdiff_t Read(std::span<char> buffer) override;

 private:
  int fd_;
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

 private:
  // Keeps the first failure's errno; false, for the write that failed.
  bool Failed(int error) {
    if (error_ == 0) error_ = error;
    return false;
  }

  int fd_;
  int error_ = 0;
};
