#include "pipeline.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <new>

#include "critical.h"

namespace {

// The writer takes this many formatted batches at a time, and is woken for no fewer
// unless something waits for it: woken for each batch, it took a processor from the
// others as often (on two processors, the report to a file took a seventh longer).
constexpr std::size_t kBatchesPerWrite = 3;
constexpr unsigned kMaxThreads = 4;
constexpr std::size_t kKeptText = 1 << 20;  // a batch that grew past this (huge surnames)
                                            // gives its memory back once written, unless
                                            // its format's batches take more

}  // namespace

ReportPipeline::ReportPipeline(const BlockFormat& format, ByteSink& report, unsigned threads,
                               uint64_t threads_after, bool spin)
    : format_(format),
      bounds_(format),
      batch_text_(std::max(kBatchText, kBatchBlocks * bounds_.For({false, false}, 0))),
      kept_text_(std::max(kKeptText, batch_text_)),
      report_(report),
      threads_(threads),
      threads_after_(threads_after),
      spin_(spin) {
  batches_.push_back(std::make_unique<Batch>(batch_text_));
  filling_ = batches_.front().get();
  held_.reserve(kMostHeld + kBatchesPerWrite);
  spare_.reserve(kMostHeld + kBatchesPerWrite);
  Filling().opening = true;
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

// On one processor workers only cost; from two on, one for each processor but the
// reading thread's, at least two, up to four. On two processors (bench/workers, nine
// rounds in turn) the report to a file took 0.105 s with two workers and 0.128 s with
// one, CSV 0.141 s and 0.181 s; to /dev/null one did better, but a report goes to a file.
unsigned ReportPipeline::WorkersFor(unsigned cpus) {
  return cpus <= 1 ? 0 : std::min(std::max(cpus - 1, 2u), kMaxThreads);
}

uint64_t ReportPipeline::ThreadsAfterFor(std::optional<uint64_t> input_bytes) {
  constexpr uint64_t kRecordBytes = 32;  // a record line's, about
  return input_bytes && *input_bytes / kRecordBytes >= kThreadsAfter ? kThreadsSoonAfter
                                                                     : kThreadsAfter;
}

void ReportPipeline::SubmitFull() {
  if (workers_.empty() && threads_ > 0 && added_ >= threads_after_) StartThreads();
  Submit();
}

namespace {
// Marks the held block at `at` as the opening of its table.
void MarkTableOpening(char* at, bool after_table) {
  HeldBlock block;
  std::memcpy(&block, at, sizeof block);
  block.opens_table = true;
  block.after_table = after_table;
  std::memcpy(at, &block, sizeof block);
}
}  // namespace

void ReportPipeline::AddHeld(std::string_view held, BlockPlace first) {
  if (staged_ > 0) SubmitFull();  // a batch's held blocks come before its jobs
  BlockPlace place = first;
  while (held.size() >= sizeof(HeldBlock)) {
    Batch& batch = Filling();
    const bool opens_table = place.opens_table;  // and the first block is still to come
    const std::size_t taken = FitHeld(batch, held, place);
    char* const to = batch.held.Reserve(taken);
    std::memcpy(to, held.data(), taken);
    if (opens_table && taken > 0) MarkTableOpening(to, first.after_table);
    batch.held.Commit(to + taken);
    held.remove_prefix(taken);
    if (held.size() >= sizeof(HeldBlock)) SubmitFull();
  }
}

std::size_t ReportPipeline::FitHeld(Batch& batch, std::string_view held, BlockPlace& place) {
  std::size_t taken = 0;
  while (held.size() - taken >= sizeof(HeldBlock)) {
    HeldBlock block;
    std::memcpy(&block, held.data() + taken, sizeof block);
    const auto bound = static_cast<std::ptrdiff_t>(bounds_.For(place, block.surname_size));
    if (bound > batch.room && (taken > 0 || !batch.held.view().empty())) break;
    batch.room -= bound;
    // Whole blocks, as Replay gives them: one cut short takes what is left.
    taken += std::min<std::size_t>(sizeof block + block.surname_size, held.size() - taken);
    ++added_;
    place = {false, false};
  }
  return taken;
}

void ReportPipeline::ClosePage() {
  Filling().close_page = true;
  Submit(true);
}

void ReportPipeline::Close() {
  Filling().closing = true;
  Filling().after_blocks = added_ > 0;
  Submit(true);
}

bool ReportPipeline::Drain() {
  Submit(true);
  if (workers_.empty()) {
    Write({}, true);
    return !failed();
  }
  std::unique_lock lock(mutex_);
  flushing_ = true;
  formatted_.notify_all();
  written_.wait(lock, [this] { return writes_ == filled_ && !holding_; });
  flushing_ = false;
  if (out_of_memory_) throw std::bad_alloc();
  return !failed();
}

void ReportPipeline::Submit(bool all) {
  Batch& batch = Filling();
  if (staged_ == 0 && batch.held.view().empty() && !batch.opening && !batch.close_page &&
      !batch.closing) {
    return;
  }
  if (workers_.empty()) {
    // Made on this thread: from the staged jobs, with no copy.
    Format(batch, std::span(staged_jobs_).first(staged_), staged_surnames_.view());
    ClearStaged();
    Batch* const alone[] = {&batch};
    Write(alone, all);
    return;
  }
  TakeStaged(batch);
  bool next_free = false;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (out_of_memory_) throw std::bad_alloc();
    batch.state = State::kQueued;
    ++filled_;
    handed_over_.store(filled_, std::memory_order_release);
    filling_ = &At(filled_);
    next_free = Filling().state == State::kFree;
    // A worker that is formatting takes the batch next, unless one waits already: a wake
    // costs this thread more than a batch's wait for it.
    const auto awake = static_cast<unsigned>(workers_.size()) - idle_workers_;
    wake = idle_workers_ > 0 && (awake == 0 || filled_ - formatting_ > 1);
  }
  // Out of the lock: a worker woken in it would at once wait for it, and on a processor
  // shared with this thread, take its place only to give it back.
  if (wake) queued_.notify_one();
  if (next_free) return;
  std::unique_lock lock(mutex_);
  // With every batch taken, this thread makes the queued ones that no worker has taken
  // yet, rather than wait for the workers to.
  while (Filling().state != State::kFree && formatting_ < filled_) {
    Batch& queued = At(formatting_++);
    lock.unlock();
    FormatQueued(queued);
    lock.lock();
  }
  reader_waiting_ = true;
  if (writer_waiting_ && FormattedInOrder() > 0) formatted_.notify_one();
  written_.wait(lock, [this] { return Filling().state == State::kFree; });
  reader_waiting_ = false;
}

void ReportPipeline::TakeStaged(Batch& batch) {
  batch.jobs.assign(staged_jobs_.begin(),
                    staged_jobs_.begin() + static_cast<std::ptrdiff_t>(staged_));
  batch.surnames.Append(staged_surnames_.view());
  ClearStaged();
}

void ReportPipeline::ClearStaged() {
  staged_ = 0;
  staged_surnames_.clear();
  if (staged_surnames_.capacity() > kKeptText) staged_surnames_ = OutputBuffer(kSurnameRoom);
}

void ReportPipeline::StartThreads() {
  // Without the threads, for whatever reason (no memory for their batches or stacks, a
  // limit on threads), the run goes on as before, on this one.
  try {
    // One for each worker, as many as the writer waits for, the one being filled and one
    // to spare.
    while (batches_.size() < threads_ + kBatchesPerWrite + 2) {
      batches_.push_back(std::make_unique<Batch>(batch_text_));
    }
    holding_ = !held_.empty();  // what this thread held, the writer writes
    writer_ = std::thread(&ReportPipeline::WriterLoop, this);
    for (unsigned i = 0; i < threads_; ++i)
      workers_.emplace_back(&ReportPipeline::WorkerLoop, this);
  } catch (const std::exception&) {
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
  if (workers_.empty()) threads_ = 0;
}

void ReportPipeline::Format(Batch& batch, std::span<const BlockJob> jobs,
                            std::string_view surnames) const {
  if (batch.opening) format_.Opening(batch.text);
  if (!batch.held.view().empty()) format_.RenderHeld(batch.text, batch.held.view());
  format_.RenderBlocks(batch.text, jobs, surnames);
  if (batch.close_page) format_.PageEnd(batch.text);
  if (batch.closing) format_.Closing(batch.text, batch.after_blocks);
}

// Written straight from the texts, in one call: no copy, few system calls. What lies past
// the last whole unit waits for the next call, unless as many texts wait as may.
void ReportPipeline::Write(std::span<Batch* const> batches, bool all) {
  std::array<Batch*, kBatchesPerWrite> waiting{};
  std::size_t waiting_batches = 0;
  for (Batch* batch : batches) {
    if (!Take(std::span(&batch, 1), all)) waiting[waiting_batches++] = batch;
  }
  WriteHeld(all);
  for (Batch* batch : std::span(waiting).first(waiting_batches)) batch->text = SpareText();
}

// A batch whose text is held takes a spare one; at the end of the run or of a page, one
// of the texts about to be written, so that no text is made for nothing.
bool ReportPipeline::Take(std::span<Batch* const> batches, bool all) {
  bool took_all = true;
  for (Batch* batch : batches) {
    if (!batch->text.view().empty()) {
      held_.push_back({std::move(batch->text)});
      if (all && spare_.empty()) {
        took_all = false;
      } else {
        batch->text = SpareText();
      }
    }
    Clear(*batch);
  }
  return took_all;
}

void ReportPipeline::WriteHeld(bool all) {
  std::size_t held_bytes = 0;
  for (const HeldText& held : held_) held_bytes += held.text.view().size() - held.written;
  uint64_t end = report_bytes_ + held_bytes;
  if (!all && held_.size() < kMostHeld) end -= end % kWriteUnit;
  std::size_t left = static_cast<std::size_t>(end - std::min(end, report_bytes_));
  if (write_failed_) left = held_bytes;  // dropped: nothing more is written
  const std::size_t to_write = left;

  std::array<std::string_view, kMostHeld + kBatchesPerWrite> pieces;
  std::size_t n = 0;
  for (const HeldText& held : held_) {
    const std::string_view text = held.text.view().substr(held.written, left);
    if (!text.empty()) pieces[n++] = text;
    left -= text.size();
  }
  if (!write_failed_ && n > 0 && !report_.WriteGathered(std::span(pieces).first(n))) {
    write_failed_ = true;
  }
  report_bytes_ += to_write;

  // The texts written whole become spares; a text that grew for a huge surname gives its
  // memory back.
  std::size_t done = 0;
  for (left = to_write; done < held_.size(); ++done) {
    HeldText& held = held_[done];
    const std::size_t rest = held.text.view().size() - held.written;
    if (rest > left) {
      held.written += left;
      break;
    }
    left -= rest;
    held.text.clear();
    if (held.text.capacity() <= kept_text_) spare_.push_back(std::move(held.text));
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(done));
}

OutputBuffer ReportPipeline::SpareText() {
  if (spare_.empty()) return OutputBuffer(batch_text_);
  OutputBuffer text = std::move(spare_.back());
  spare_.pop_back();
  return text;
}

void ReportPipeline::Clear(Batch& batch) const {
  batch.jobs.clear();
  batch.surnames.clear();
  batch.room = static_cast<std::ptrdiff_t>(batch_text_);
  batch.opening = batch.close_page = batch.closing = batch.after_blocks = false;
  batch.held.clear();
  if (batch.surnames.capacity() > kKeptText) batch.surnames = OutputBuffer(kSurnameRoom);
  if (batch.held.capacity() > kKeptText) batch.held = OutputBuffer(0);
}

void ReportPipeline::WorkerLoop() {
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (spin_ && formatting_ == filled_ && !stopping_) {
        const uint64_t seen = filled_;
        lock.unlock();
        SpinForBatch(seen);
        lock.lock();
      }
      ++idle_workers_;
      queued_.wait(lock, [this] { return stopping_ || formatting_ < filled_; });
      --idle_workers_;
      if (formatting_ == filled_) return;
      batch = &At(formatting_++);
    }
    FormatQueued(*batch);
  }
}

void ReportPipeline::FormatQueued(Batch& batch) {
  bool formatted = true;
  try {
    Format(batch, batch.jobs, batch.surnames.view());
  } catch (const std::bad_alloc&) {
    formatted = false;  // the reading thread is told, and nothing more is written
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    batch.state = State::kFormatted;
    if (!formatted) {
      out_of_memory_ = true;
      write_failed_ = true;
    }
    wake = writer_waiting_ &&
           (!formatted || flushing_ || reader_waiting_ || FormattedInOrder() == kBatchesPerWrite);
  }
  if (wake) formatted_.notify_one();
}

// For about as long as the reading thread takes to fill a batch (a report's some 670
// blocks: about 55 us on five processors); the clock is read once every 32 looks.
void ReportPipeline::SpinForBatch(uint64_t seen) const {
  constexpr auto kSpinTime = std::chrono::microseconds(50);
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned looks = 1; handed_over_.load(std::memory_order_acquire) == seen; ++looks) {
    if (looks % 32 == 0 && std::chrono::steady_clock::now() >= until) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
}

std::size_t ReportPipeline::FormattedInOrder() {
  std::size_t n = 0;
  while (n < kBatchesPerWrite && writes_ + n < filled_ &&
         At(writes_ + n).state == State::kFormatted)
    ++n;
  return n;
}

// Takes the formatted batches in order as they come, and writes them a whole unit at a
// time; everything it holds once nothing more is to come or Drain waits for it. The
// batches are free again before the write, their texts held: the reading thread can fill
// them while the system call goes on.
void ReportPipeline::WriterLoop() {
  std::array<Batch*, kBatchesPerWrite> ready;
  for (;;) {
    std::size_t n = 0;
    bool all = false;
    {
      std::unique_lock lock(mutex_);
      writer_waiting_ = true;
      formatted_.wait(lock, [this] {
        return FormattedInOrder() > 0 ||
               ((stopping_ || flushing_) && writes_ == filled_ && holding_) ||
               (stopping_ && writes_ == filled_);
      });
      writer_waiting_ = false;
      if (stopping_ && writes_ == filled_ && !holding_) return;
      // The next batch and those formatted right after it.
      n = FormattedInOrder();
      for (std::size_t i = 0; i < n; ++i) ready[i] = &At(writes_ + i);
      all = (stopping_ || flushing_) && writes_ + n == filled_;
    }
    const std::span<Batch* const> batches = std::span(ready).first(n);
    if (all) {
      Write(batches, true);
      Release(batches, false);
    } else {
      Take(batches, false);  // each takes a spare text: none waits for the write
      Release(batches, true);
      WriteHeld(false);
    }
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      holding_ = !held_.empty();
      wake = flushing_ || reader_waiting_;
    }
    if (wake) written_.notify_all();
  }
}

// The batches written (or their texts held) are free for the reading thread; while the
// writer still holds texts, Drain waits for them.
void ReportPipeline::Release(std::span<Batch* const> batches, bool before_write) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    for (Batch* batch : batches) batch->state = State::kFree;
    writes_ += batches.size();
    holding_ = before_write || !held_.empty();
    wake = reader_waiting_;
  }
  if (wake) written_.notify_all();
}
