#include "pipeline.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "critical.h"

namespace {

constexpr std::size_t kBatchRecords = 512;
constexpr std::size_t kBatchText = 256 * 1024;  // a block is about 380 bytes
// Writes of whole 512 KiB pieces at aligned offsets cost the system least.
constexpr std::size_t kWriteSize = 512 * 1024;
constexpr std::size_t kBatchesPerThread = 2;
constexpr unsigned kMaxThreads = 4;
constexpr std::size_t kKeptText = 1 << 20;  // a batch that grew past this (huge surnames)
                                            // gives its memory back once written

}  // namespace

struct ReportPipeline::Batch {
  Batch() {
    jobs.reserve(kBatchRecords);
    surnames.reserve(kBatchRecords * 16);
  }
  std::vector<Job> jobs;
  std::string surnames;
  bool close_page = false;
  OutputBuffer text{kBatchText};
  State state = State::kFree;
};

ReportPipeline::ReportPipeline(const Texts& texts, const Utf8Encoder* utf8, ByteSink& report,
                               unsigned threads)
    : formatter_(texts, utf8), report_(report, kWriteSize), threads_(threads) {
  batches_.push_back(std::make_unique<Batch>());
}

ReportPipeline::~ReportPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  formatted_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  if (writer_.joinable()) writer_.join();
}

unsigned ReportPipeline::DefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, kMaxThreads);
}

void ReportPipeline::Add(BlockPlace place, const Person& person) {
  Batch& batch = Filling();
  batch.jobs.push_back({place, person.month, person.year, person.birth, person.birthtime,
                        batch.surnames.size(), person.surname.size()});
  batch.surnames.append(person.surname);
  if (batch.jobs.size() < kBatchRecords) return;
  // A long run: from now on the blocks are made on other threads.
  if (workers_.empty() && threads_ > 0) StartThreads();
  Submit();
}

void ReportPipeline::ClosePage() {
  Filling().close_page = true;
  Submit();
}

bool ReportPipeline::Drain() {
  Submit();
  if (!workers_.empty()) {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return writes_ == filled_; });
  }
  // The writer is idle now: what it gathered is written from here.
  return report_.Flush();
}

void ReportPipeline::Submit() {
  Batch& batch = Filling();
  if (batch.jobs.empty() && !batch.close_page) return;
  if (workers_.empty()) {
    Format(batch);
    Write(batch);
    return;
  }
  std::unique_lock lock(mutex_);
  batch.state = State::kQueued;
  ++filled_;
  queued_.notify_one();
  written_.wait(lock, [this] { return Filling().state == State::kFree; });
}

void ReportPipeline::StartThreads() {
  while (batches_.size() < threads_ * kBatchesPerThread + 2) {
    batches_.push_back(std::make_unique<Batch>());
  }
  // Without the threads the run goes on as before, on this one.
  try {
    writer_ = std::thread(&ReportPipeline::WriterLoop, this);
    for (unsigned i = 0; i < threads_; ++i)
      workers_.emplace_back(&ReportPipeline::WorkerLoop, this);
  } catch (const std::system_error&) {
  }
  if (workers_.empty() && writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    formatted_.notify_all();
    writer_.join();
    stopping_ = false;
  }
}

void ReportPipeline::Format(Batch& batch) const {
  const std::string_view surnames = batch.surnames;
  for (const Job& job : batch.jobs) {
    std::array<Date, DatesCapacity> dates;
    std::array<int16_t, DatesCapacity> counts;
    int16_t count = 0;
    CulcCriticDates(job.month, job.year, job.birth, job.birthtime, dates, counts, count);
    const Person person{job.month, job.year, job.birth, job.birthtime,
                        surnames.substr(job.surname_at, job.surname_size)};
    const auto n = static_cast<std::size_t>(count);
    formatter_.OutputCriticDates(batch.text, job.place, person, std::span(dates).first(n),
                                 std::span(counts).first(n));
  }
  if (batch.close_page) batch.text.Append(PageEnd);
}

void ReportPipeline::Write(Batch& batch) {
  report_.Append(batch.text.view());
  batch.jobs.clear();
  batch.surnames.clear();
  batch.close_page = false;
  batch.text.clear();
  if (batch.text.capacity() > kKeptText) batch.text = OutputBuffer(kBatchText);
  if (batch.surnames.capacity() > kKeptText) std::string().swap(batch.surnames);
}

void ReportPipeline::WorkerLoop() {
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || formatting_ < filled_; });
      if (formatting_ == filled_) return;
      batch = batches_[formatting_++ % batches_.size()].get();
    }
    Format(*batch);
    {
      std::lock_guard lock(mutex_);
      batch->state = State::kFormatted;
    }
    formatted_.notify_one();
  }
}

void ReportPipeline::WriterLoop() {
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(mutex_);
      formatted_.wait(lock, [this] {
        return (writes_ < filled_ &&
                batches_[writes_ % batches_.size()]->state == State::kFormatted) ||
               (stopping_ && writes_ == filled_);
      });
      if (writes_ == filled_) return;
      batch = batches_[writes_ % batches_.size()].get();
    }
    Write(*batch);
    {
      std::lock_guard lock(mutex_);
      batch->state = State::kFree;
      ++writes_;
    }
    written_.notify_all();
  }
}
