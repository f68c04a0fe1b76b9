// Bytes eight at a time: a text scanned a machine word at a step, for the checks that
// every input text and every roster field goes through.
#pragma once

#include <cstdint>
#include <cstring>

namespace words {

inline constexpr uint64_t kOnes = 0x0101010101010101;
inline constexpr uint64_t kHighBits = 0x8080808080808080;

/// The eight bytes at `p`, from memory of any alignment.
inline uint64_t Load(const void* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

/// True when a byte of `word` has its high bit set (is not ASCII).
constexpr bool HasHighByte(uint64_t word) { return (word & kHighBits) != 0; }

/// True when a byte of `word` is below `limit` (at most 0x80): a byte below it is the
/// only one whose subtraction borrows into a clear high bit.
constexpr bool HasByteBelow(uint64_t word, unsigned char limit) {
  return ((word - kOnes * limit) & ~word & kHighBits) != 0;
}

}  // namespace words
