#include "month_groups.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// A block as it is held: its fixed part, then its surname's bytes.
struct Held {
  int16_t month, year;
  Date birth;
  Time birthtime;
  uint32_t surname_size;
  bool time_known;
};

}  // namespace

MonthGroups::MonthGroups(std::size_t memory) : memory_(memory) {}

MonthGroups::~MonthGroups() {
  if (spill_) std::fclose(spill_);
}

void MonthGroups::Add(const Person& person) {
  const int32_t key = person.year * 12 + person.month;
  if (key != last_key_ || months_.empty()) {
    last_ = of_.Find(key, months_.size());
    if (last_ == months_.size()) months_.emplace_back();
    last_key_ = key;
  }
  // Zeroed first, its padding too: the bytes go to a file as they are.
  Held held{};
  held.month = person.month;
  held.year = person.year;
  held.birth = person.birth;
  held.birthtime = person.birthtime;
  held.surname_size = static_cast<uint32_t>(person.surname.size());
  held.time_known = person.time_known;
  std::string& bytes = months_[last_].held;
  bytes.append(reinterpret_cast<const char*>(&held), sizeof held);
  bytes.append(person.surname);
  held_ += sizeof held + person.surname.size();
  if (held_ >= memory_) Spill();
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

// Every month's held blocks go to the end of the file, each a piece of its month.
void MonthGroups::Spill() {
  if (!spill_ && error_ == 0 && !(spill_ = std::tmpfile())) error_ = errno;
  for (Month& month : months_) {
    if (month.held.empty()) continue;
    if (error_ == 0 &&
        std::fwrite(month.held.data(), 1, month.held.size(), spill_) != month.held.size()) {
      error_ = errno != 0 ? errno : EIO;
    }
    month.pieces.push_back({spill_end_, month.held.size()});
    spill_end_ += month.held.size();
    month.held.clear();
    month.held.shrink_to_fit();
  }
  held_ = 0;
}

void MonthGroups::ReplayBytes(std::string_view bytes,
                              const std::function<void(const Person&)>& place) {
  while (bytes.size() >= sizeof(Held)) {
    Held held;
    std::memcpy(&held, bytes.data(), sizeof held);
    bytes.remove_prefix(sizeof held);
    place({held.month, held.year, held.birth, held.birthtime, bytes.substr(0, held.surname_size),
           held.time_known});
    bytes.remove_prefix(held.surname_size);
  }
}

bool MonthGroups::Replay(const std::function<void(const Person&)>& place) {
  if (spill_ && error_ == 0 && std::fflush(spill_) != 0) error_ = errno;
  if (error_ != 0) return false;
  std::string piece;
  for (const Month& month : months_) {
    for (const Piece& at : month.pieces) {
      piece.resize(at.size);
      if (std::fseek(spill_, static_cast<long>(at.offset), SEEK_SET) != 0 ||
          std::fread(piece.data(), 1, at.size, spill_) != at.size) {
        error_ = errno != 0 ? errno : EIO;
        return false;
      }
      ReplayBytes(piece, place);
    }
    ReplayBytes(month.held, place);
  }
  return true;
}
