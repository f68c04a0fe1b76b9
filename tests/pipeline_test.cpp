// The production line: the same bytes on any count of threads, whether the workers sleep
// or spin between batches, and from held blocks as from blocks one by one; and when a
// worker runs out of memory, the run is told on its own thread, and nothing after the
// failure is written.
#include "pipeline.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats.h"
#include "report.h"
#include "texts.h"

namespace {

// The report's own format, but a batch formatted on another thread than the test's
// runs out of memory once the run has gone that far.
class StarvedFormat final : public BlockFormat {
 public:
  explicit StarvedFormat(std::thread::id main) : main_(main) {}
  void Opening(OutputBuffer& out) const override { report_.Opening(out); }
  void Render(OutputBuffer& out, const Block& block) const override { report_.Render(out, block); }
  void RenderBlocks(OutputBuffer& out, std::span<const BlockJob> jobs,
                    std::string_view surnames) const override {
    if (std::this_thread::get_id() != main_) throw std::bad_alloc();
    report_.RenderBlocks(out, jobs, surnames);
  }
  std::size_t BlockBound(const Person& person, const BlockPlace& place) const override {
    return report_.BlockBound(person, place);
  }
  void PageEnd(OutputBuffer& out) const override { report_.PageEnd(out); }

 private:
  BlockFormatter report_{EnglishTexts, nullptr};
  std::thread::id main_;
};

class Collected final : public ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    bytes_ += bytes;
    return true;
  }
  std::size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

TEST(ReportPipeline, AWorkerOutOfMemoryStopsTheRunOnItsThread) {
  const StarvedFormat format(std::this_thread::get_id());
  Collected report;
  const Person person{5, 1995, {1960, 12, 3}, {30, 14, 0, 0}, "Smith"};
  bool thrown = false;
  int added = 0;
  try {
    ReportPipeline pipeline(format, report, 2, ReportPipeline::kThreadsSoonAfter);
    for (; added < 100000; ++added) pipeline.Add({added % 10 == 0, added % 10 == 9}, person);
    pipeline.Close();
    pipeline.Drain();
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  EXPECT_LT(added, 100000) << "told while the blocks still came";
  EXPECT_LT(report.size(), std::size_t{20000} * 830) << "nothing after the failure";
}

TEST(ReportPipeline, WritesTheSameBytesOnAnyThreadsSpinningOrNot) {
  const BlockFormatter format(EnglishTexts, nullptr);
  const auto run = [&format](unsigned threads, bool spin) {
    Collected report;
    ReportPipeline pipeline(format, report, threads, ReportPipeline::kThreadsSoonAfter, spin);
    for (int added = 0; added < 50000; ++added) {
      const Person person{
          static_cast<int16_t>(added % 12 + 1),
          static_cast<int16_t>(1990 + added % 40),
          {static_cast<int16_t>(1900 + added % 80), static_cast<int8_t>(added % 28 + 1), 3},
          {static_cast<uint8_t>(added % 60), static_cast<uint8_t>(added % 24), 0, 0},
          "Smith"};
      pipeline.Add({added % 10 == 0, added % 10 == 9}, person);
    }
    pipeline.Close();
    EXPECT_TRUE(pipeline.Drain());
    return report.bytes();
  };
  const std::string alone = run(0, false);
  EXPECT_GT(alone.size(), std::size_t{50000} * 300) << "every block made";
  for (const unsigned threads : {1u, 2u, 4u}) {
    for (const bool spin : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " workers, spin " << spin);
      EXPECT_TRUE(run(threads, spin) == alone);
    }
  }
}

// Runs of a month's held blocks, as the grid's tables give them, make the same bytes as the
// same blocks queued one by one, on any count of threads: months of one block to many
// batches' worth, a month in two runs (the second going on with its table), a surname
// past a batch's room.
TEST(ReportPipeline, HeldBlocksMakeTheSameBytesAsBlocksOneByOne) {
  const auto grid = MakeGridFormat({EnglishTexts, nullptr, "test", 0, false, false, {}});
  struct Run {
    int16_t month;
    int blocks;
    bool month_begins;
    std::string held;
  };
  std::vector<Run> runs = {{1, 1, true, {}}, {2, 700, true, {}},   {3, 3000, true, {}},
                           {4, 2, true, {}}, {5, 20000, true, {}}, {5, 20000, false, {}},
                           {6, 5, true, {}}};
  for (Run& r : runs) {
    for (int i = 0; i < r.blocks; ++i) {
      const std::string surname =
          r.month == 3 && i == 1500 ? std::string(300 * 1024, 'h') : "Smith" + std::to_string(i);
      HeldBlock held{};
      held.month = r.month;
      held.year = 2030;
      held.birth = {static_cast<int16_t>(1900 + i % 80), static_cast<int8_t>(i % 28 + 1), 3};
      held.birthtime = {static_cast<uint8_t>(i % 60), static_cast<uint8_t>(i % 24), 0, 0};
      held.surname_size = static_cast<uint32_t>(surname.size());
      held.time_known = i % 7 != 0;
      r.held.append(reinterpret_cast<const char*>(&held), sizeof held);
      r.held += surname;
    }
  }
  const auto run = [&](unsigned threads, bool held) {
    Collected report;
    ReportPipeline pipeline(*grid, report, threads, ReportPipeline::kThreadsSoonAfter);
    bool tables_begun = false;
    for (const Run& r : runs) {
      BlockPlace first{false, false, r.month_begins, r.month_begins && tables_begun};
      tables_begun = true;
      if (held) {
        pipeline.AddHeld(r.held, first);
        continue;
      }
      ForEachHeldBlock(r.held, [&](const HeldBlock& b, std::string_view surname) {
        pipeline.Add(std::exchange(first, {false, false}),
                     {b.month, b.year, b.birth, b.birthtime, surname, b.time_known});
      });
    }
    pipeline.Close();
    EXPECT_TRUE(pipeline.Drain());
    return report.bytes();
  };
  const std::string one_by_one = run(0, false);
  EXPECT_GT(one_by_one.size(), std::size_t{40000} * 90) << "every block made";
  for (const unsigned threads : {0u, 1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " workers");
    EXPECT_TRUE(run(threads, true) == one_by_one);
  }
}

}  // namespace
