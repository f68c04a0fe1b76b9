// A whole run in memory on bytes from a fuzzer, with checks of what it must always give.
#pragma once

#include <cstdint>
#include <span>
#include <string>

/// Runs the English build on an input made from `data` and checks the console and report
/// against what the input must give. Returns an empty text, or what went wrong.
///
/// The first byte chooses how the rest is used. Even: the bytes are the input as they
/// stand; the report must then hold one well-formed block for every echo that no error
/// follows, ten to a page, every page closed. Odd: the bytes describe lines that are
/// either valid records or junk without digits, so the number of blocks, echoes and
/// messages, and every heading, is known beforehand; and the calendar's UIDs of its
/// records stay when the input comes twice, or after a newcomer's line.
std::string CheckRun(std::span<const uint8_t> data);
