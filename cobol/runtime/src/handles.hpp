// 32-bit handles with generation counts over shared objects.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace cobrt::detail {

// What a handle stands for, kept in the handle: one kind is never taken for another.
enum class HandleKind : std::uint32_t { thread, semaphore, mutex, file };

template <class T, HandleKind K>
class HandleTable {
 public:
  // 0 when the table is full.
  std::uint32_t add(std::shared_ptr<T> p, std::uint32_t group = 0) {
    std::lock_guard lock(m_);
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.front();
      free_.pop_front();
    } else {
      if (v_.size() > kIndexMask) return 0;
      index = static_cast<std::uint32_t>(v_.size());
      v_.emplace_back();
    }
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
  // handle: generation (12 bits) | kind (2 bits) | index (18 bits); never 0.
  static constexpr std::uint32_t kIndexBits = 18;
  static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr std::uint32_t kTag = static_cast<std::uint32_t>(K) << kIndexBits;
  static constexpr std::uint32_t kGenerationShift = kIndexBits + 2;
  static constexpr std::uint32_t kMaxGeneration = (1u << (32 - kGenerationShift)) - 1;
  struct E {
    std::uint32_t gen = 1;
    std::uint32_t group = 0;
    std::shared_ptr<T> p;
  };
  const E* find(std::uint32_t h) const {
    std::uint32_t index = h & kIndexMask;
    if (((h >> kIndexBits) & 3u) != static_cast<std::uint32_t>(K) || index >= v_.size()) return nullptr;
    const E& e = v_[index];
    return e.p && e.gen == (h >> kGenerationShift) ? &e : nullptr;
  }
  std::shared_ptr<T> retire(std::uint32_t index, E& e) {
    std::shared_ptr<T> p = std::move(e.p);
    e.p.reset();
    if (++e.gen <= kMaxGeneration) free_.push_back(index);
    return p;
  }
  mutable std::mutex m_;
  std::vector<E> v_;
  std::deque<std::uint32_t> free_;
};

}  // namespace cobrt::detail
