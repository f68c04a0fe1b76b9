// The processors a run may use: its affinity mask, as the kernel keeps it, and a cgroup
// CPU quota, from files written as the kernel writes cpu.max.
#include "../src/platform_posix.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs `body` with the calling thread allowed on the first `n` processors it may use now;
// false when it may use fewer.
template <typename Body>
bool WithCpus(int n, Body body) {
  cpu_set_t all;
  if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < n) return false;
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (std::size_t cpu = 0; taken < n; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
  body();
  EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  return true;
}

TEST(UsableCpus, TheAffinityMaskAndTheQuota) {
  const fs::path dir = fs::temp_directory_path() / ("cpu-max-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto quota = [&](const std::string& text) {
    const fs::path file = dir / "cpu.max";
    std::ofstream(file) << text;
    return UsableCpus(file.c_str());
  };
  struct Case {
    const char* cpu_max;
    unsigned expected;  // with two processors allowed
  };
  const Case cases[] = {
      {"max 100000\n", 2},   {"200000 100000\n", 2}, {"150000 100000\n", 2}, {"100000 100000\n", 1},
      {"50000 100000\n", 1}, {"1000 100000\n", 1},   {"900000 100000\n", 2}, {"", 2},
      {"garbage\n", 2},      {"100000 0\n", 2},
  };
  const bool ran = WithCpus(2, [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.cpu_max);
      EXPECT_EQ(quota(c.cpu_max), c.expected);
    }
    EXPECT_EQ(UsableCpus((dir / "none").c_str()), 2u) << "no cgroup file: the mask alone";
  });
  WithCpus(1, [&] { EXPECT_EQ(quota("max 100000\n"), 1u); });
  fs::remove_all(dir);
  if (!ran) GTEST_SKIP() << "fewer than two processors";
}

}  // namespace
