// The blocks of the grid and the page, a table a target month: held until the input's
// end, then given back a month at a time, the months in the order they first came and each
// month's blocks in input order. Up to a bound they are held in memory, the rest in a file
// of their own, so that memory stays bounded for any input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "format.h"

class MonthGroups {
 public:
  /// `memory`: the bytes of blocks held in memory before they go to the file.
  explicit MonthGroups(std::size_t memory = std::size_t{16} << 20);
  ~MonthGroups();
  MonthGroups(const MonthGroups&) = delete;
  MonthGroups& operator=(const MonthGroups&) = delete;

  void Add(const Person& person);
  /// Gives every block to `place`, month by month; false, with error() set, where the
  /// file could not be written or read back.
  bool Replay(const std::function<void(const Person&)>& place);
  /// The errno of the file's first failure, or 0.
  int error() const { return error_; }
  /// Bytes of blocks that went to the file.
  uint64_t spilled() const { return spill_end_; }

 private:
  struct Piece {
    uint64_t offset;
    std::size_t size;
  };
  struct Month {
    std::string held;           // its latest blocks, as Add wrote them
    std::vector<Piece> pieces;  // its earlier ones, in the file
  };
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

  void Spill();
  static void ReplayBytes(std::string_view bytes, const std::function<void(const Person&)>& place);

  std::size_t memory_;
  std::vector<Month> months_;  // in the order they first came
  MonthIndex of_;
  int32_t last_key_ = 0;  // the last block's month, and its index
  std::size_t last_ = 0;
  std::size_t held_ = 0;  // bytes held in memory
  std::FILE* spill_ = nullptr;
  uint64_t spill_end_ = 0;
  int error_ = 0;
};
