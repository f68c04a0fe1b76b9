// The production line when a worker runs out of memory: the run is told on its own
// thread, and nothing after the failure is written.
#include "pipeline.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>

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

}  // namespace
