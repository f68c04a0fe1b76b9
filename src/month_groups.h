// The blocks of the grid and the page, a table a target month: held until the input's
// end, then given back a month at a time, the months in the order they first came and each
// month's blocks in input order. Up to a bound they are held in memory, the rest in a file
// of their own, so that memory stays bounded for any input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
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

  void Spill();
  static void ReplayBytes(std::string_view bytes, const std::function<void(const Person&)>& place);

  std::size_t memory_;
  std::vector<Month> months_;                    // in the order they first came
  std::unordered_map<int32_t, std::size_t> of_;  // year * 12 + month: its index
  int32_t last_key_ = 0;                         // the last block's month, and its index
  std::size_t last_ = 0;
  std::size_t held_ = 0;  // bytes held in memory
  std::FILE* spill_ = nullptr;
  uint64_t spill_end_ = 0;
  int error_ = 0;
};
