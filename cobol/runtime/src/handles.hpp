// 32-bit handles with generation counts: a stale handle reads as null, and slots never run out.
#pragma once

#include "slot_queue.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace cobrt::detail {

#ifndef COBRT_SMALL_TABLES
// Objects: 2^20 alive at once. A stale handle stays null for 4,095 × 65,536 = 268,369,920 frees of
// other objects, as long as fewer than 2^20 - 65,536 = 983,040 objects are alive.
inline constexpr TableLimits kObjectLimits{20, 12, 65536};
// Threads, semaphores, mutexes, files: 2^18 of each kind alive at once. A stale handle stays null
// for 4,095 × 4,096 = 16,773,120 closes of others of its kind, while fewer than 2^18 - 4,096 =
// 258,048 of that kind are open.
inline constexpr TableLimits kResourceLimits{18, 12, 4096};
#else
// A test build: a few thousand handles go round every generation of every slot.
inline constexpr TableLimits kObjectLimits{5, 3, 4};
inline constexpr TableLimits kResourceLimits{3, 3, 4};
#endif

// What a handle stands for, kept in the handle: one kind is never taken for another.
enum class HandleKind : std::uint32_t { thread, semaphore, mutex, file };

template <class T, HandleKind K>
class HandleTable {
 public:
  // 0 when the table is full.
  std::uint32_t add(std::shared_ptr<T> p, std::uint32_t group = 0) {
    std::lock_guard lock(m_);
    std::uint32_t index = slots_.take();
    if (index == slots_.kNone) return 0;
    if (index == v_.size()) v_.emplace_back();
    E& e = v_[index];
    e.p = std::move(p);
    e.group = group;
    return index | kTag | (e.gen << kGenerationShift);
  }
  std::shared_ptr<T> get(std::uint32_t h) const {
    std::lock_guard lock(m_);
    const E* e = find(h);
    return e ? e->p : nullptr;
  }
  std::shared_ptr<T> remove(std::uint32_t h) {
    std::lock_guard lock(m_);
    E* e = const_cast<E*>(find(h));
    return e ? retire(h & kIndexMask, *e) : nullptr;
  }
  std::vector<std::shared_ptr<T>> remove_group(std::uint32_t group) {
    std::vector<std::shared_ptr<T>> out;
    std::lock_guard lock(m_);
    for (std::uint32_t i = 0; i < v_.size(); ++i)
      if (v_[i].p && v_[i].group == group) out.push_back(retire(i, v_[i]));
    return out;
  }
  std::vector<std::shared_ptr<T>> all() const {
    std::vector<std::shared_ptr<T>> out;
    std::lock_guard lock(m_);
    for (const E& e : v_)
      if (e.p) out.push_back(e.p);
    return out;
  }

 private:
  // handle: generation | kind (2 bits) | index
  static constexpr TableLimits L = kResourceLimits;
  static_assert(L.index_bits + 2 + L.generation_bits <= 32);
  static constexpr std::uint32_t kIndexMask = L.slots() - 1;
  static constexpr std::uint32_t kTag = static_cast<std::uint32_t>(K) << L.index_bits;
  static constexpr std::uint32_t kGenerationShift = L.index_bits + 2;
  struct E {
    std::uint32_t gen = 1;
    std::uint32_t group = 0;
    std::shared_ptr<T> p;
  };
  const E* find(std::uint32_t h) const {
    std::uint32_t index = h & kIndexMask;
    if (((h >> L.index_bits) & 3u) != static_cast<std::uint32_t>(K) || index >= v_.size()) return nullptr;
    const E& e = v_[index];
    return e.p && e.gen == (h >> kGenerationShift) ? &e : nullptr;
  }
  std::shared_ptr<T> retire(std::uint32_t index, E& e) {
    std::shared_ptr<T> p = std::move(e.p);
    e.p.reset();
    e.gen = L.next_generation(e.gen);
    slots_.put(index);
    return p;
  }
  mutable std::mutex m_;
  std::vector<E> v_;
  SlotQueue<L> slots_;
};

}  // namespace cobrt::detail
