#include "month_groups.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "file_seek.h"

MonthGroups::MonthGroups(std::size_t memory, bool on_thread)
    : on_thread_(on_thread), most_chunks_(std::max<std::size_t>(1, memory / kChunk)) {
  if (on_thread_) {
    for (std::size_t i = 0; i < kBatches; ++i) batches_.emplace_back(kBatchBytes);
  }
}

MonthGroups::~MonthGroups() {
  if (thread_.joinable()) EndThread();
  if (spill_) std::fclose(spill_);
}

void MonthGroups::Add(const Person& person) {
  // Zeroed first, its padding too: the bytes go to a file as they are.
  HeldBlock held{};
  held.month = person.month;
  held.year = person.year;
  held.birth = person.birth;
  held.birthtime = person.birthtime;
  held.surname_size = static_cast<uint32_t>(person.surname.size());
  held.time_known = person.time_known;
  if (!on_thread_) return Place(held, person.surname);
  char* const at = staged_.Reserve(sizeof held + person.surname.size());
  // Field by field into place: the whole block read back from where it was just made
  // would wait for its parts' stores.
  const auto put = [at](std::size_t offset, const auto& field) {
    std::memcpy(at + offset, &field, sizeof field);
  };
  std::memset(at, 0, sizeof held);
  put(offsetof(HeldBlock, month), held.month);
  put(offsetof(HeldBlock, year), held.year);
  put(offsetof(HeldBlock, birth), held.birth);
  put(offsetof(HeldBlock, birthtime), held.birthtime);
  put(offsetof(HeldBlock, surname_size), held.surname_size);
  put(offsetof(HeldBlock, time_known), held.time_known);
  CopyBytes(at + sizeof held, person.surname.data(), person.surname.size());
  staged_.Commit(at + sizeof held + person.surname.size());
  if (staged_.view().size() >= kStagedBytes) MoveStaged();
}

void MonthGroups::MoveStaged() {
  OutputBuffer& batch = batches_[filling_];
  batch.Append(staged_.view());
  staged_.clear();
  if (staged_.capacity() > 2 * kStagedBytes) staged_ = OutputBuffer(2 * kStagedBytes);
  if (batch.view().size() >= kBatchBytes) HandOver();
}

void MonthGroups::HandOver() {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&MonthGroups::GroupingLoop, this);
    } catch (const std::exception&) {
      // No thread (a limit on threads, no memory for its stack): placed here, as without.
      on_thread_ = false;
      PlaceBatch(batches_[filling_].view());
      batches_[filling_].clear();
      return;
    }
  }
  std::unique_lock lock(mutex_);
  ++handed_;
  filling_ = handed_ % kBatches;
  if (thread_waiting_) handed_cv_.notify_one();
  reader_waiting_ = true;
  placed_cv_.wait(lock, [this] { return handed_ - placed_ < kBatches; });
  reader_waiting_ = false;
}

void MonthGroups::GroupingLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    thread_waiting_ = true;
    handed_cv_.wait(lock, [this] { return placed_ < handed_ || stopping_; });
    thread_waiting_ = false;
    if (placed_ == handed_) return;
    OutputBuffer& batch = batches_[placed_ % kBatches];
    const bool placing = !out_of_memory_;
    lock.unlock();
    bool placed = true;
    try {
      if (placing) PlaceBatch(batch.view());
      batch.clear();
      // A batch that grew for a huge surname gives its memory back.
      if (batch.capacity() > 2 * kBatchBytes) batch = OutputBuffer(kBatchBytes);
    } catch (const std::bad_alloc&) {
      placed = false;  // nothing more is placed; Replay tells the reading thread
      batch.clear();
    }
    lock.lock();
    if (!placed) out_of_memory_ = true;
    ++placed_;
    if (reader_waiting_) placed_cv_.notify_one();
  }
}

// The thread places what was handed over, then ends.
void MonthGroups::EndThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  handed_cv_.notify_one();
  thread_.join();
}

void MonthGroups::Finish() {
  MoveStaged();
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      if (!batches_[filling_].view().empty()) ++handed_;
    }
    EndThread();
  } else {
    PlaceBatch(batches_[filling_].view());  // a run too short for the thread
    batches_[filling_].clear();
  }
  on_thread_ = false;
  if (out_of_memory_) throw std::bad_alloc();
}

void MonthGroups::PlaceBatch(std::string_view bytes) {
  ForEachHeldBlock(
      bytes, [this](const HeldBlock& held, std::string_view surname) { Place(held, surname); });
}

void MonthGroups::Place(const HeldBlock& held, std::string_view surname) {
  const int32_t key = held.year * 12 + held.month;
  if (key != last_key_ || months_.empty()) {
    last_ = of_.Find(key, months_.size());
    if (last_ == months_.size()) {
      months_.emplace_back();
      tails_.emplace_back();
    }
    last_key_ = key;
  }
  const std::size_t size = sizeof held + surname.size();
  Tail& tail = tails_[last_];
  if (tail.chunk != kNoChunk && size <= kChunk - tail.used) {  // the usual block
    char* const at = ChunkAt(tail.chunk) + tail.used;
    std::memcpy(at, &held, sizeof held);
    std::memcpy(at + sizeof held, surname.data(), surname.size());
    tail.used += static_cast<uint32_t>(size);
    // The month's next block goes where this one ends, some thousand blocks from now:
    // asked for now (its end, in this chunk), that memory is here by then, not fetched
    // while the block waits.
    __builtin_prefetch(ChunkAt(tail.chunk) + std::min<std::size_t>(tail.used + size, kChunk - 1),
                       1);
    return;
  }
  const std::string_view fixed(reinterpret_cast<const char*>(&held), sizeof held);
  if (size > Room(tail)) {
    Spill();
    if (size > Room(tail)) return WriteToFile(months_[last_], fixed, surname);
  }
  Append(last_, fixed);
  Append(last_, surname);
}

std::size_t MonthGroups::Room(const Tail& tail) const {
  const std::size_t in_last = tail.chunk == kNoChunk ? 0 : kChunk - tail.used;
  return in_last + (most_chunks_ - taken_) * kChunk;
}

void MonthGroups::Append(std::size_t index, std::string_view bytes) {
  Tail& tail = tails_[index];
  while (!bytes.empty()) {
    if (tail.chunk == kNoChunk || tail.used == kChunk) {
      const uint32_t chunk = TakeChunk();
      (tail.chunk == kNoChunk ? months_[index].first : next_[tail.chunk]) = chunk;
      tail = {chunk, 0};
    }
    const std::size_t n = std::min(bytes.size(), kChunk - tail.used);
    std::memcpy(ChunkAt(tail.chunk) + tail.used, bytes.data(), n);
    tail.used += static_cast<uint32_t>(n);
    bytes.remove_prefix(n);
  }
}

uint32_t MonthGroups::TakeChunk() {
  if (taken_ == next_.size()) {
    slabs_.push_back(std::make_unique_for_overwrite<char[]>(kSlabChunks * kChunk));
    next_.resize(next_.size() + kSlabChunks);
  }
  next_[taken_] = kNoChunk;
  return taken_++;
}

std::size_t MonthGroups::MonthIndex::Find(int32_t key, std::size_t next) {
  Slot& slot = slots_[SlotOf(key)];
  if (slot.key == key) return slot.index;
  slot = {key, static_cast<uint32_t>(next)};
  if (++used_ * 2 > slots_.size()) Grow();
  return next;
}

// The slot that holds `key`, or the free one where it would go.
std::size_t MonthGroups::MonthIndex::SlotOf(int32_t key) const {
  // Fibonacci hashing: the product's top bits, which every bit of the key moves.
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = (static_cast<uint32_t>(key) * 0x9E3779B1u) >> shift_;
  while (slots_[at].key != key && slots_[at].key != kNone) at = (at + 1) & mask;
  return at;
}

void MonthGroups::MonthIndex::Grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
  --shift_;
  for (const Slot& slot : old) {
    if (slot.key != kNone) slots_[SlotOf(slot.key)] = slot;
  }
}

template <typename F>
void MonthGroups::ForEachChunk(std::size_t index, F f) const {
  for (uint32_t chunk = months_[index].first; chunk != kNoChunk; chunk = next_[chunk]) {
    f(std::string_view(ChunkAt(chunk), Used(chunk, tails_[index])));
  }
}

void MonthGroups::WriteOut(std::string_view bytes) {
  if (!spill_ && error_ == 0 && !(spill_ = std::tmpfile())) error_ = errno;
  if (error_ == 0 && std::fwrite(bytes.data(), 1, bytes.size(), spill_) != bytes.size()) {
    error_ = errno != 0 ? errno : EIO;
  }
  spill_end_ += bytes.size();
}

void MonthGroups::WriteToFile(Month& month, std::string_view held, std::string_view surname) {
  month.pieces.push_back({spill_end_, held.size() + surname.size()});
  WriteOut(held);
  WriteOut(surname);
}

// Every month's held blocks go to the end of the file, each a piece of its month, and
// the chunks are free again.
void MonthGroups::Spill() {
  for (std::size_t i = 0; i < months_.size(); ++i) {
    Month& month = months_[i];
    if (month.first == kNoChunk) continue;
    const uint64_t start = spill_end_;
    ForEachChunk(i, [this](std::string_view bytes) { WriteOut(bytes); });
    month.pieces.push_back({start, static_cast<std::size_t>(spill_end_ - start)});
    month.first = kNoChunk;
    tails_[i] = {};
  }
  taken_ = 0;
}

namespace {
// The end of the whole blocks at the start of `bytes`.
std::size_t WholeBlocksEnd(std::string_view bytes) {
  std::size_t from = 0;
  while (bytes.size() - from >= sizeof(HeldBlock)) {
    uint32_t surname_size = 0;
    std::memcpy(&surname_size, bytes.data() + from + offsetof(HeldBlock, surname_size),
                sizeof surname_size);
    if (surname_size > bytes.size() - from - sizeof(HeldBlock)) break;
    from += sizeof(HeldBlock) + surname_size;
  }
  return from;
}
}  // namespace

// Gathers a month's bytes as they come into a run; once it holds kRunBytes, its whole
// blocks go to `place` and the block cut short begins the next run.
class MonthGroups::RunGatherer {
 public:
  explicit RunGatherer(const PlaceRuns& place) : place_(place) {}

  void BeginMonth() { month_begins_ = true; }
  /// Room for `n` of the month's bytes, put there by the caller, then Added.
  char* Reserve(std::size_t n) { return run_.Reserve(n); }
  void Added(const char* end) {
    run_.Commit(end);
    if (run_.view().size() >= kRunBytes) PlaceWhole();
  }
  void Add(std::string_view bytes) {
    run_.Append(bytes);
    if (run_.view().size() >= kRunBytes) PlaceWhole();
  }
  void EndMonth() {
    if (!run_.view().empty()) place_(run_.view(), month_begins_);
    run_.clear();
    // A run that grew for a huge surname gives its memory back.
    if (run_.capacity() > 4 * kRunBytes) run_ = OutputBuffer(2 * kRunBytes);
  }

 private:
  void PlaceWhole() {
    const std::size_t whole = WholeBlocksEnd(run_.view());
    if (whole == 0) return;  // a block larger than a run: the run grows for it
    place_(run_.view().substr(0, whole), std::exchange(month_begins_, false));
    carry_.clear();
    carry_.Append(run_.view().substr(whole));
    run_.clear();
    run_.Append(carry_.view());
  }

  const PlaceRuns& place_;
  OutputBuffer run_{2 * kRunBytes};
  bool month_begins_ = false;
  OutputBuffer carry_{kChunk};
};

bool MonthGroups::ReadPiece(const Piece& piece, RunGatherer& gather) {
  if (SeekFromStart(spill_, piece.offset) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  for (std::size_t left = piece.size; left > 0;) {
    const std::size_t n = std::min(left, kRunBytes);
    char* const at = gather.Reserve(n);
    if (std::fread(at, 1, n, spill_) != n) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    gather.Added(at + n);
    left -= n;
  }
  return true;
}

bool MonthGroups::Replay(const PlaceRuns& place) {
  if (on_thread_) Finish();
  if (spill_ && error_ == 0 && std::fflush(spill_) != 0) error_ = errno;
  if (error_ != 0) return false;
  RunGatherer gather(place);
  for (std::size_t i = 0; i < months_.size(); ++i) {
    gather.BeginMonth();
    for (const Piece& piece : months_[i].pieces) {
      if (!ReadPiece(piece, gather)) return false;
    }
    ForEachChunk(i, [&gather](std::string_view bytes) { gather.Add(bytes); });
    gather.EndMonth();
  }
  return true;
}
