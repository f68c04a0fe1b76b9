// The fuzzer's checks on its seed corpus and on every input it once failed on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../fuzz/run_check.h"

namespace {

TEST(FuzzInputs, PassTheRunChecks) {
  int files = 0;
  for (const char* folder : {FUZZ_DIR "/corpus", FUZZ_DIR "/regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with(".")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      EXPECT_EQ(CheckRun(bytes), "") << entry.path();
      ++files;
    }
  }
  EXPECT_GT(files, 5);
}

}  // namespace
