// The POSIX platform: file descriptors for the files and the console, and the terminal
// (or standard input, when there is no terminal) for the keys.
#pragma once

#include <sys/stat.h>

#include <memory>

#include "fd_io.h"
#include "platform.h"

/// Keys from the controlling terminal, put in non-canonical mode without echo for each
/// wait and restored after it, also when a signal ends the program during a wait. With no
/// terminal, the bytes of standard input are the keys.
class TerminalKeys final : public KeySource {
 public:
  ~TerminalKeys() override;
  void BeginWait() override;
  int ReadKey() override;
  void EndWait() override;

 private:
  int fd_ = -1;
  bool own_fd_ = false;
};

class PosixPlatform final : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

  ByteSink& Console() override { return console_; }
  bool ConsoleIsTerminal() override;
  KeySource& Keys() override { return keys_; }
  ByteSource* OpenInput(const char* name) override;
  ByteSink* OpenReport(const char* name) override;
  bool CloseReport() override;
  unsigned WorkerThreads() override;

 private:
  FdSink console_{1};
  TerminalKeys keys_;
  int input_fd_ = -1;
  struct stat input_stat_ {};
  std::unique_ptr<FdSource> input_;
  int report_fd_ = -1;
  std::unique_ptr<FdSink> report_;
};
