// The blocks held for the grid's and the page's tables: given back a month at a time, the
// months in the order they first came, each month's blocks in input order, whether they
// stayed in memory or went to the file.
#include "month_groups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "file_seek.h"

namespace {

// Replays the blocks one at a time: f(person, begins), `begins` for a month's first.
template <typename F>
bool ReplayBlocks(MonthGroups& groups, F f) {
  return groups.Replay([&f](std::string_view held, bool month_begins) {
    ForEachHeldBlock(held, [&](const HeldBlock& block, std::string_view surname) {
      f(Person{block.month, block.year, block.birth, block.birthtime, surname, block.time_known},
        std::exchange(month_begins, false));
    });
  });
}

TEST(MonthGroups, GiveBackEachMonthsBlocksInInputOrder) {
  // Four people for four months each, as a roster with --months=4 reads them, then a
  // fifth for the second month alone; names of every length up to one longer than what
  // the smallest memory holds.
  std::vector<std::string> names = {"A", "Bb", std::string(300, 'c'), std::string(3000, 'd'), "E"};
  std::vector<std::pair<int, std::string>> input;
  for (std::size_t person = 0; person < 4; ++person) {
    for (int month = 1; month <= 4; ++month) input.emplace_back(month, names[person]);
  }
  input.emplace_back(2, names[4]);
  std::vector<std::pair<int, std::string>> expected;
  for (int month = 1; month <= 4; ++month) {
    for (const auto& block : input) {
      if (block.first == month) expected.push_back(block);
    }
  }
  for (const std::size_t memory : {std::size_t{1} << 20, std::size_t{64}, std::size_t{1}}) {
    for (const bool on_thread : {false, true}) {  // too few blocks for the thread to start
      SCOPED_TRACE(std::to_string(memory) + (on_thread ? ", on a thread" : ""));
      MonthGroups groups(memory, on_thread);
      for (const auto& [month, name] : input) {
        groups.Add({static_cast<int16_t>(month), 2027, {1960, 12, 3}, {30, 14, 0, 0}, name, true});
      }
      std::vector<std::pair<int, std::string>> replayed;
      ASSERT_TRUE(ReplayBlocks(groups, [&replayed](const Person& person, bool begins) {
        EXPECT_EQ(person.year, 2027);
        EXPECT_EQ(person.birth.year, 1960);
        EXPECT_EQ(person.birthtime.hour, 14);
        EXPECT_EQ(begins, replayed.empty() || replayed.back().first != person.month);
        replayed.emplace_back(person.month, std::string(person.surname));
      }));
      EXPECT_EQ(groups.spilled() > 0, memory < 1000) << "held in memory, or in the file";
      EXPECT_EQ(replayed, expected);
      EXPECT_EQ(groups.error(), 0);
    }
  }
}

// Thousands of months, each year's in a shuffled order and years far apart: every month
// keeps its own blocks, and the months come back in the order they first came, whether
// they were put in their months here or on a thread, in memory or in the file.
TEST(MonthGroups, KeepThousandsOfMonthsApart) {
  std::vector<std::pair<int, int>> months;  // year, month
  for (int year = 1; year <= 32767; year += 7) {
    for (int i = 0; i < 12; ++i) months.emplace_back(year, (i * 5) % 12 + 1);
  }
  for (const bool on_thread : {false, true}) {
    SCOPED_TRACE(on_thread ? "on a thread" : "here");
    MonthGroups groups(MonthGroups::kMemory, on_thread);
    for (int round = 0; round < 2; ++round) {
      for (const auto& [year, month] : months) {
        groups.Add({static_cast<int16_t>(month),
                    static_cast<int16_t>(year),
                    {1900, 1, 1},
                    {0, 0, 0, 0},
                    round == 0 ? "first" : "second",
                    true});
      }
    }
    std::vector<std::pair<int, int>> replayed;
    ASSERT_TRUE(ReplayBlocks(groups, [&](const Person& person, bool begins) {
      const std::size_t blocks = replayed.size();
      replayed.emplace_back(person.year, person.month);
      EXPECT_EQ(person.surname, blocks % 2 == 0 ? "first" : "second");
      EXPECT_EQ(begins, blocks % 2 == 0);
    }));
    EXPECT_GT(groups.spilled(), 0u) << "more months than chunks";
    ASSERT_EQ(replayed.size(), 2 * months.size());
    for (std::size_t i = 0; i < months.size(); ++i) {
      EXPECT_EQ(replayed[2 * i], months[i]);
      EXPECT_EQ(replayed[2 * i + 1], months[i]);
    }
  }
}

// A month far larger than the memory Replay gathers it in (a --month run of a whole list),
// in memory or read back from the file: it comes in runs of whole blocks of a few hundred
// KiB (a surname larger than that takes its run past it), every block in input order.
TEST(MonthGroups, GiveALargeMonthInBoundedRuns) {
  constexpr std::size_t kBounded = 512 * 1024;
  constexpr std::size_t kLargest = 700 * 1024;
  std::vector<std::pair<int, std::string>> input;
  for (std::size_t i = 0; i < 60000; ++i) {
    input.emplace_back(i % 1000 == 999 ? 2 : 1,
                       std::string(1 + i % 40, static_cast<char>('a' + i % 26)));
    if (i == 30000) input.emplace_back(1, std::string(kLargest, 'H'));
  }
  std::vector<std::pair<int, std::string>> expected;
  for (const int month : {1, 2}) {
    for (const auto& block : input) {
      if (block.first == month) expected.push_back(block);
    }
  }
  for (const std::size_t memory : {MonthGroups::kMemory, std::size_t{64} << 10}) {
    for (const bool on_thread : {false, true}) {
      SCOPED_TRACE(std::to_string(memory) + (on_thread ? ", on a thread" : ""));
      MonthGroups groups(memory, on_thread);
      for (const auto& [month, name] : input) {
        groups.Add({static_cast<int16_t>(month), 2027, {1960, 12, 3}, {30, 14, 0, 0}, name, true});
      }
      std::vector<std::pair<int, std::string>> replayed;
      std::size_t runs = 0;
      ASSERT_TRUE(groups.Replay([&](std::string_view held, bool month_begins) {
        ++runs;
        bool largest = false;
        ForEachHeldBlock(held, [&](const HeldBlock& block, std::string_view surname) {
          EXPECT_EQ(std::exchange(month_begins, false),
                    replayed.empty() || replayed.back().first != block.month);
          replayed.emplace_back(block.month, std::string(surname));
          largest = largest || surname.size() == kLargest;
        });
        EXPECT_LE(held.size(), kBounded + (largest ? kLargest : 0));
      }));
      EXPECT_EQ(groups.spilled() > 0, memory < MonthGroups::kMemory);
      EXPECT_GT(runs, 6u);
      EXPECT_EQ(replayed, expected);
    }
  }
}

// The file of held blocks is read back from any offset in it: a long run's passes 2 GiB,
// past what a 32-bit long reaches. Sparse, so the file takes no room for the gap.
TEST(MonthGroups, FileIsReadBackPastTwoGiB) {
  std::FILE* const file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  constexpr uint64_t kFar = (uint64_t{3} << 30) + 5;
  char back[4] = {};
  const bool written = SeekFromStart(file, kFar) == 0 && std::fwrite("far", 1, 3, file) == 3 &&
                       std::fflush(file) == 0 && SeekFromStart(file, 0) == 0 &&
                       std::fgetc(file) == 0 && SeekFromStart(file, kFar) == 0 &&
                       std::fread(back, 1, 3, file) == 3;
  std::fclose(file);
  EXPECT_TRUE(written);
  EXPECT_STREQ(back, "far");
}

}  // namespace
