// The blocks of the grid and the page, a table a target month: held until the input's
// end, then given back a month at a time, the months in the order they first came and each
// month's blocks in input order. Up to a bound they are held in memory, the rest in a file
// of their own, so that memory stays bounded for any input. A run on several processors
// has them put in their months on a thread of their own while it reads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "format.h"
#include "output.h"

class MonthGroups {
 public:
  static constexpr std::size_t kMemory = std::size_t{16} << 20;
  /// `memory`: the bytes of blocks held in memory before they go to the file. With
  /// `on_thread`, the blocks are put in their months on a thread of their own while the
  /// input is read, from the first batch of them on.
  explicit MonthGroups(std::size_t memory = kMemory, bool on_thread = false);
  ~MonthGroups();
  MonthGroups(const MonthGroups&) = delete;
  MonthGroups& operator=(const MonthGroups&) = delete;

  void Add(const Person& person);
  using PlaceRuns = std::function<void(std::string_view held, bool month_begins)>;
  /// Gives every block to `place`, month by month, as held blocks (HeldBlock, each with
  /// its surname) in runs of whole blocks, with whether the run begins its month; false,
  /// with error() set, where the file could not be written or read back. Throws
  /// std::bad_alloc where the thread ran out of memory.
  bool Replay(const PlaceRuns& place);
  /// The errno of the file's first failure, or 0.
  int error() const { return error_; }
  /// Bytes of blocks that went to the file (with a thread, known once Replay began).
  uint64_t spilled() const { return spill_end_; }

 private:
  struct Piece {
    uint64_t offset;
    std::size_t size;
  };
  static constexpr uint32_t kNoChunk = UINT32_MAX;
  struct Month {
    uint32_t first = kNoChunk;  // its latest blocks, as Add wrote them, in chunks
    std::vector<Piece> pieces;  // its earlier ones, in the file
  };
  // Where a month's next block goes: its last chunk, and the bytes used there (the chunks
  // before it are full). Apart from the months, in a small array that every block reads.
  struct Tail {
    uint32_t chunk = kNoChunk;
    uint32_t used = 0;
  };
  // The memory held is cut into chunks that the months take as they fill them, each
  // month's linked in order: a block goes to the end of its month's last chunk, and no
  // month's bytes are copied as they grow. A block may run on into the month's next chunk.
  static constexpr std::size_t kChunk = 1024;
  static constexpr std::size_t kSlabChunks = 64;  // chunks allocated at a time
  // The index of each month (year * 12 + month) in months_, in a table of its own: open
  // addressing in a power of two of slots, at most half of them used. A run has a few
  // thousand months at the most, and every block looks its month up.
  class MonthIndex {
   public:
    /// The index of `key`; `next` where it is not there yet, and then it is added.
    std::size_t Find(int32_t key, std::size_t next);

   private:
    static constexpr int32_t kNone = INT32_MIN;  // no month's key
    struct Slot {
      int32_t key = kNone;
      uint32_t index = 0;
    };
    std::size_t SlotOf(int32_t key) const;
    void Grow();

    std::vector<Slot> slots_ = std::vector<Slot>(64);
    int shift_ = 32 - 6;  // 32 less the bits of a slot's place
    std::size_t used_ = 0;
  };

  /// Puts a block in its month.
  void Place(const HeldBlock& held, std::string_view surname);
  /// Puts the blocks of a batch, as Add wrote them, in their months.
  void PlaceBatch(std::string_view bytes);
  char* ChunkAt(uint32_t chunk) const {
    return slabs_[chunk / kSlabChunks].get() + chunk % kSlabChunks * kChunk;
  }
  /// Adds `bytes` to the chunks of the `index`th month; there is room for them.
  void Append(std::size_t index, std::string_view bytes);
  /// Bytes that the month's last chunk and the chunks not taken yet still hold.
  std::size_t Room(const Tail& tail) const;
  uint32_t TakeChunk();
  /// The bytes used in a chunk of the month that ends with `tail`.
  std::size_t Used(uint32_t chunk, const Tail& tail) const {
    return chunk == tail.chunk ? tail.used : kChunk;
  }
  /// Calls f(bytes) for the used bytes of each chunk of the `index`th month, in order.
  template <typename F>
  void ForEachChunk(std::size_t index, F f) const;
  /// A block larger than all the chunks goes to the file, a piece of its month.
  void WriteToFile(Month& month, std::string_view held, std::string_view surname);
  /// Bytes to the end of the file.
  void WriteOut(std::string_view bytes);
  void Spill();

  // The blocks on their way to the thread, in batches as Add writes them, handed over a
  // batch at a time: the reading thread only appends, and the thread does the rest.
  static constexpr std::size_t kBatchBytes = 256 * 1024;
  static constexpr std::size_t kBatches = 3;
  // Add writes to memory of this thread's own, moved to the batch a few KiB at a time:
  // the batch's memory was last read by the thread, and written a block at a time its
  // cache lines would come back one by one.
  static constexpr std::size_t kStagedBytes = 16 * 1024;
  /// Moves the staged blocks to the filling batch, handing it over once it is full.
  void MoveStaged();
  /// Hands over the filling batch, starting the thread the first time (or placing the
  /// batch here where it cannot start), and waits for a free one.
  void HandOver();
  void GroupingLoop();
  void EndThread();
  /// Every block placed: the thread's last batch handed over and the thread ended.
  void Finish();

  // Replay gives each month's blocks, gathered from the file and the chunks, in runs of
  // about this many bytes (a block larger than that takes its run past it): a month of any
  // size takes no more memory there.
  static constexpr std::size_t kRunBytes = 256 * 1024;
  class RunGatherer;
  /// Reads `piece` of the file into the month's runs; false, with error() set, where it
  /// fails.
  bool ReadPiece(const Piece& piece, RunGatherer& gather);

  bool on_thread_;
  std::vector<OutputBuffer> batches_;
  OutputBuffer staged_{2 * kStagedBytes};
  std::size_t filling_ = 0;  // the batch Add fills
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable handed_cv_;  // a batch was handed over, or the end
  std::condition_variable placed_cv_;  // a batch was placed
  uint64_t handed_ = 0;                // batches handed over
  uint64_t placed_ = 0;                // batches placed by the thread
  bool stopping_ = false;
  bool thread_waiting_ = false;
  bool reader_waiting_ = false;
  bool out_of_memory_ = false;

  std::size_t most_chunks_;
  std::vector<Month> months_;  // in the order they first came
  std::vector<Tail> tails_;    // of each month
  MonthIndex of_;
  int32_t last_key_ = 0;  // the last block's month, and its index
  std::size_t last_ = 0;
  std::vector<std::unique_ptr<char[]>> slabs_;
  std::vector<uint32_t> next_;  // of every chunk allocated, the next of its month
  uint32_t taken_ = 0;          // chunks taken by the months since the last spill
  std::FILE* spill_ = nullptr;
  uint64_t spill_end_ = 0;
  int error_ = 0;
};
