// The report's production line: blocks are calculated and formatted in batches on worker
// threads and written by one writer thread, in input order, so the report is the same
// byte for byte as when one thread does it all. Small runs never start a thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "report.h"

class ReportPipeline {
 public:
  /// Blocks made on the calling thread before the workers start, where the run's length
  /// is not known. Threads cost some milliseconds to start and to warm: on 20,000
  /// records to /dev/null, five processors took 7.2 ms with threads from 8,192 blocks on
  /// and 5.6 ms from 65,536; 50,000 records about the same either way.
  static constexpr uint64_t kThreadsAfter = 65536;
  /// Where the input holds as many records as that, or a count of workers was asked for
  /// (to measure or test them): from the first batches on. 100,000 records on five
  /// processors took 12.5 ms so, against 15.5 ms with threads from 65,536.
  static constexpr uint64_t kThreadsSoonAfter = 8192;
  /// When the workers start for an input of `input_bytes`, where known.
  static uint64_t ThreadsAfterFor(std::optional<uint64_t> input_bytes);

  /// `threads`: worker threads to use once `threads_after` blocks have been made; 0 does
  /// everything on the calling thread. `spin`: a worker with nothing to do looks for the
  /// next batch for a moment before it sleeps (see SpinsOn). The format's opening is
  /// queued first.
  ReportPipeline(const BlockFormat& format, ByteSink& report, unsigned threads,
                 uint64_t threads_after = kThreadsAfter, bool spin = false);
  ~ReportPipeline();

  /// Queues the block of a valid record. Inline: the caller's values go straight into the
  /// staged job, not through a copy that this call would read back.
  void Add(BlockPlace place, const Person& person) {
    const std::size_t bound = bounds_.For(place, person.surname.size());
    // A batch takes its first block always.
    if (static_cast<std::ptrdiff_t>(bound) > Filling().room && staged_ > 0) SubmitFull();
    staged_jobs_[staged_++] = {place,
                               person.month,
                               person.year,
                               person.birth,
                               person.birthtime,
                               person.time_known,
                               staged_surnames_.view().size(),
                               person.surname.size()};
    staged_surnames_.AppendShort(person.surname);
    Filling().room -= static_cast<std::ptrdiff_t>(bound);
    ++added_;
    if (staged_ == kBatchRecords) SubmitFull();
  }
  /// Queues held blocks (HeldBlock, each with its surname, one after another): the first
  /// at `first` (a table's opening, or none), the others at none. They are read where
  /// they are made, on the worker threads, so that this thread only copies them.
  void AddHeld(std::string_view held, BlockPlace first);
  /// Queues the end of the open page (five empty lines) after the blocks so far.
  void ClosePage();
  /// Queues the format's closing after everything else.
  void Close();
  /// Writes out everything queued; false once any write has failed. Throws
  /// std::bad_alloc when a worker ran out of memory.
  bool Drain();
  /// True once a write has failed: nothing more is written.
  bool failed() const { return write_failed_.load(std::memory_order_relaxed); }

  /// Worker threads for a run that may use `cpus` processors.
  static unsigned WorkersFor(unsigned cpus);
  /// Whether `workers` on `cpus` processors spin: where each of them and the reading
  /// thread have a processor of their own. A batch then comes to a worker that is awake
  /// rather than one the reading thread must wake, which cost that thread a tenth of its
  /// time on five processors; where they share processors, the spinning takes the
  /// others' time (on two, the report to a file took 15% longer).
  static bool SpinsOn(unsigned cpus, unsigned workers) { return cpus > workers; }

 private:
  enum class State { kFree, kQueued, kFormatted };  // queued: handed over, not yet made
  static constexpr std::size_t kCacheLine = 64;

  static constexpr std::size_t kBatchRecords = 1024;
  // The most bytes a batch's blocks may come to, so that a batch's text never has to grow:
  // this much (a report's block is about 380 bytes, its bound about 390: some 670 blocks;
  // a CSV block's bound, 14 rows that each repeat the surname, about 930), or room for
  // this many blocks at their bound where a format's blocks are larger (a calendar's bound
  // is 8.9 KB): with fewer, each batch is a hand-over, and the handing over costs more
  // than the blocks.
  static constexpr std::size_t kBatchText = 256 * 1024;
  static constexpr std::size_t kBatchBlocks = 256;
  static constexpr std::size_t kSurnameRoom = kBatchRecords * 16;

  // Each batch in cache lines of its own: the reading thread fills one while a worker
  // formats the next one in memory.
  struct alignas(kCacheLine) Batch {
    explicit Batch(std::size_t most) : room(static_cast<std::ptrdiff_t>(most)), text(most) {
      jobs.reserve(kBatchRecords);
    }

    std::vector<BlockJob> jobs;
    OutputBuffer surnames{kSurnameRoom};
    std::ptrdiff_t room;        // what its blocks may still take: below 0 past a huge surname
    bool opening = false;       // the format's opening comes before the jobs
    bool close_page = false;    // the end of a page comes after them
    bool closing = false;       // and then the format's closing
    bool after_blocks = false;  // the run had blocks before the closing
    OutputBuffer held{0};       // held blocks, which come before its jobs
    OutputBuffer text;
    State state = State::kFree;
  };

  // The report is written a MiB at a time, at offsets that are multiples of it: the file
  // system then lays it out in large pieces. The formatted texts are held until they make
  // up a whole one: a batch gives its text to the writer and takes a spare one, so that
  // it is free again at once.
  static constexpr std::size_t kWriteUnit = 1 << 20;
  static constexpr std::size_t kMostHeld = 32;  // texts, at the most
  struct HeldText {
    OutputBuffer text;
    std::size_t written = 0;  // its bytes already in the report
  };

  Batch& Filling() { return *filling_; }
  /// Hands over the filling batch; on this thread, with `all`, writes out everything held
  /// (the end of the run, a page before its prompt).
  void Submit(bool all = false);
  /// Moves the blocks staged for the filling batch into it.
  void TakeStaged(Batch& batch);
  /// Empties the staged jobs and surnames.
  void ClearStaged();
  /// Hands over the filling batch, which is full: a long run makes blocks on other
  /// threads from then on.
  void SubmitFull();
  void StartThreads();
  Batch& At(uint64_t index) { return *batches_[index % batches_.size()]; }
  /// The bytes of the whole held blocks from the start of `held` that the batch has room
  /// for (its first block always), their room taken; `place`, the first one's, is none
  /// once one is taken.
  std::size_t FitHeld(Batch& batch, std::string_view held, BlockPlace& place);
  /// Makes the batch's text: its opening, the blocks of `jobs`, its page end, its closing.
  void Format(Batch& batch, std::span<const BlockJob> jobs, std::string_view surnames) const;
  /// Takes the batches' texts after those held, and writes what they make up to the last
  /// whole unit; everything with `all`. The batches are cleared, each with a spare text.
  void Write(std::span<Batch* const> batches, bool all);
  /// The first half of Write: the batches' texts held, the batches cleared, each with a
  /// spare text; false where one must wait for a text being written (`all`).
  bool Take(std::span<Batch* const> batches, bool all);
  /// The second half: what is held written, up to the last whole unit (all of it with
  /// `all`).
  void WriteHeld(bool all);
  /// Marks written batches free; `before_write`: their texts are still to be written.
  void Release(std::span<Batch* const> batches, bool before_write);
  /// A text written whole, or a new one.
  OutputBuffer SpareText();
  void Clear(Batch& batch) const;
  void WorkerLoop();
  /// Makes a queued batch taken from the queue, and hands it to the writer.
  void FormatQueued(Batch& batch);
  /// Looks for a batch handed over after the `seen`th, for a moment.
  void SpinForBatch(uint64_t seen) const;
  /// The batches formatted in a row from the next one to write, up to as many as the
  /// writer takes at once. Under the lock.
  std::size_t FormattedInOrder();
  void WriterLoop();

  const BlockFormat& format_;
  const BlockBounds bounds_;
  const std::size_t batch_text_;  // the most bytes a batch's blocks may come to
  const std::size_t kept_text_;   // a text that grew past this gives its memory back
  ByteSink& report_;
  unsigned threads_;  // 0 once they could not start: not tried again
  uint64_t threads_after_;
  bool spin_;
  std::vector<std::unique_ptr<Batch>> batches_;
  std::vector<std::thread> workers_;
  std::thread writer_;

  // What the reading thread changes for every block, in a cache line of its own: the other
  // threads change what follows at every batch, and a line shared with that would go from
  // processor to processor block after block.
  alignas(kCacheLine) Batch* filling_;  // At(filled_), kept by the reading thread
  uint64_t added_ = 0;                  // blocks queued so far
  // The filling batch's jobs and surnames, made in memory of this thread's own and copied
  // into the batch as it is handed over: the batch's memory was last read by the other
  // threads, and written a block at a time its cache lines would come back one by one (a
  // fifth of the reading thread's time on five processors).
  std::size_t staged_ = 0;
  OutputBuffer staged_surnames_{kSurnameRoom};
  std::array<BlockJob, kBatchRecords> staged_jobs_;

  // The writer's (the reading thread's while no thread is started).
  std::vector<HeldText> held_;       // formatted, not yet written whole, in order
  std::vector<OutputBuffer> spare_;  // texts written whole, for the batches to take
  uint64_t report_bytes_ = 0;        // written so far

  alignas(kCacheLine) std::mutex mutex_;
  std::condition_variable queued_;     // a batch to format, or the end
  std::condition_variable formatted_;  // batches to write are formatted, or the end
  std::condition_variable written_;    // a batch was written
  uint64_t filled_ = 0;                // batches handed over; the next one is being filled
  uint64_t formatting_ = 0;            // the next batch a worker takes
  uint64_t writes_ = 0;                // batches written
  bool stopping_ = false;
  // Who sleeps: a thread is woken only when it waits for what comes, not for every batch.
  unsigned idle_workers_ = 0;
  bool writer_waiting_ = false;
  bool reader_waiting_ = false;
  bool flushing_ = false;                   // Drain waits for everything to be written
  bool holding_ = false;                    // the writer holds texts not yet written
  std::atomic<bool> write_failed_ = false;  // set by the writer, read by the reading thread
  bool out_of_memory_ = false;              // a worker's formatting ran out of memory

  // filled_, for the spinning workers, in a line of its own: their looks do not take the
  // lock's line from the threads that take the lock.
  alignas(kCacheLine) std::atomic<uint64_t> handed_over_ = 0;
};
