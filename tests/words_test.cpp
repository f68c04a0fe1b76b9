// The word-at-a-time byte checks against a byte-by-byte look at the same eight bytes.
#include "words.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

TEST(Words, TheChecksSeeWhatEachByteIs) {
  std::mt19937_64 random(1995);
  // Every byte value in every place, and random words weighted to the edges.
  const std::array<unsigned char, 8> edges = {0x00, 0x1F, 0x20, 0x21, 0x7F, 0x80, 0x81, 0xFF};
  for (int n = 0; n < 200000; ++n) {
    std::array<unsigned char, 8> bytes{};
    for (unsigned char& b : bytes) {
      b = n % 2 ? edges[random() % edges.size()] : static_cast<unsigned char>(random());
    }
    if (n < 256 * 8) {
      bytes.fill('a');
      bytes[static_cast<std::size_t>(n % 8)] = static_cast<unsigned char>(n / 8);
    }
    const uint64_t word = words::Load(bytes.data());
    bool high = false;
    for (unsigned char b : bytes) high = high || b >= 0x80;
    EXPECT_EQ(words::HasHighByte(word), high);
    constexpr unsigned char kLimits[] = {1, 9, 32, 48, 127, 128};
    for (const unsigned char limit : kLimits) {
      bool below = false;
      for (unsigned char b : bytes) below = below || b < limit;
      ASSERT_EQ(words::HasByteBelow(word, limit), below)
          << "limit " << int{limit} << ", word " << std::hex << word;
    }
  }
}

}  // namespace
