// A whole run in memory on bytes from a fuzzer, with checks of what it must always give.
#pragma once

#include <cstdint>
#include <span>
#include <string>

/// Runs the English build on an input made from `data` and checks the console and report
/// against what the input must give. Returns an empty text, or what went wrong.
///
/// The first byte chooses how the rest is used, by its value modulo 4. 0 and 2: the bytes
/// are the input as they stand; the report must then hold one well-formed block for every echo that
/// no error follows, ten to a page, every page closed. 1: the bytes describe lines that are either
/// valid records or junk without digits, so the number of blocks, echoes and messages, and every
/// heading, is known beforehand; and the calendar's UIDs of its records stay when the input comes
/// twice, or after a newcomer's line. 3: a roster (CSV with a header) of people in each of its date
/// forms gives the report that the same people's record lines give; or any bytes after a roster's
/// header are read alike whether they come at once or in pieces.
std::string CheckRun(std::span<const uint8_t> data);
