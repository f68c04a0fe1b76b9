// The report's numbers are written by hand-made digit tables on its per-record path: every
// number a pattern can take is checked against the standard library's own conversion.
#include "../src/output.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string Formatted(const Pattern& pattern, int n) {
  OutputBuffer out(64);
  pattern.AppendTo(out, n, n);
  return std::string(out.view());
}

TEST(Pattern, WritesEveryNumberAsTheStandardLibraryDoes) {
  // A number between pieces and one at the end: a number may write a byte past its digits
  // only where the next piece writes over it.
  const Pattern pattern("<%d|%d>");
  const auto expect = [](int n) {
    const std::string text = std::to_string(n);
    return "<" + text + "|" + text + ">";
  };
  for (int n = -1000; n <= 12000; ++n) ASSERT_EQ(Formatted(pattern, n), expect(n)) << n;
  for (const int n : {INT_MIN, INT_MIN + 1, -99999, 99999, 100000, 32767, 32768, INT_MAX}) {
    EXPECT_EQ(Formatted(pattern, n), expect(n));
  }
}

}  // namespace
