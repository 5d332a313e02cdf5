// The slots of a handle table: how many, how many generations, and the first-in first-out
// quarantine a freed slot waits in. The run time's tables and the bridge's tokens share it.
#pragma once

#include <cstdint>
#include <deque>

namespace cobrt::detail {

// The shape of a handle table. A slot's generation wraps round, so handles never run out; a freed
// slot is taken again only once `quarantine` others were freed after it, so a stale handle can match
// again only after generations × quarantine frees of other slots.
struct TableLimits {
  std::uint32_t index_bits;
  std::uint32_t generation_bits;
  std::uint32_t quarantine;
  constexpr std::uint32_t slots() const { return 1u << index_bits; }
  // Generation 0 is never used, so no handle is ever 0.
  constexpr std::uint32_t generations() const { return (1u << generation_bits) - 1; }
  constexpr std::uint32_t next_generation(std::uint32_t g) const { return g == generations() ? 1 : g + 1; }
};

// Free slot indices, oldest freed first. The unused part of the table is drawn on while no more
// than the quarantine wait; once the table is used up, any freed slot is taken.
template <TableLimits L>
class SlotQueue {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // kNone when every slot is taken.
  std::uint32_t take() {
    if (!reuse()) return next_ < L.slots() ? next_++ : kNone;
    std::uint32_t index = free_.front();
    free_.pop_front();
    return index;
  }
  // What take() answers next.
  std::uint32_t upcoming() const {
    if (!reuse()) return next_ < L.slots() ? next_ : kNone;
    return free_.front();
  }
  void put(std::uint32_t index) { free_.push_back(index); }

 private:
  bool reuse() const { return free_.size() > L.quarantine || (next_ == L.slots() && !free_.empty()); }
  std::uint32_t next_ = 0;
  std::deque<std::uint32_t> free_;
};

}  // namespace cobrt::detail
