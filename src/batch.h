// The batch run: command line, files, and one pass over the input's records.
#pragma once

#include "platform.h"
#include "texts.h"

/// Exit statuses of a run.
inline constexpr int ExitOk = 0;
inline constexpr int ExitUsageOrFile = 13;    // usage text, a file not opened, a read error
inline constexpr int ExitReportFailed = 255;  // the report could not be written whole
inline constexpr int ExitConsoleLost = 255;   // the console could not be written
inline constexpr int ExitOutOfMemory = 71;    // memory ran out; the earlier report stays
inline constexpr int ExitNoPeople = 65;       // no one read from a roster; the earlier report
                                              // stays
inline constexpr int ExitReaderGone = 141;    // the report's pipe was closed by its reader,
                                              // as a filter ended by SIGPIPE shows it

/// Runs the program with its command line (argv[0] is the program's name) and returns
/// the exit status.
int run(int argc, const char* const* argv, const Texts& texts, Platform& platform);
