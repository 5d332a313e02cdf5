// The object table: 32-bit handles with generation counts, pins and lifetime groups.
#include <memory>

#include "handles.hpp"
#include "internal.hpp"

namespace cobrt {
namespace detail {
namespace {

// handle: generation | index
constexpr TableLimits L = kObjectLimits;
static_assert(L.index_bits + L.generation_bits <= 32);
constexpr std::uint32_t kIndexBits = L.index_bits;
constexpr std::uint32_t kIndexMask = L.slots() - 1;
// With 20 index bits there are 256 chunks of 4,096 slots; index 5000 is slot 904 of chunk 1. Small
// test tables fit in a single chunk.
constexpr std::uint32_t kChunkBits = kIndexBits < 12 ? kIndexBits : 12;
constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
constexpr std::uint32_t kChunks = L.slots() / kChunkSize;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// state: generation << 32 | alive << 31 | pins
constexpr std::uint64_t kAlive = 1ULL << 31;
// Room for 2^31 - 1 pins; one more would carry through the alive bit into the generation.
constexpr std::uint64_t kPinMask = kAlive - 1;

std::uint32_t generation_of(std::uint64_t w) { return static_cast<std::uint32_t>(w >> 32); }

// One cache line each: threads calling objects made next to each other do not share a line.
struct alignas(64) Slot {
  std::atomic<std::uint64_t> state{0};
  Object* obj = nullptr;
  // Group membership, under the table's mutex.
  std::uint32_t group = 0;
  std::uint32_t prev = kNone;
  std::uint32_t next = kNone;
};

// Ends of a group's doubly linked list of slot indexes, oldest at the head.
struct GroupList {
  std::uint32_t head = kNone;
  std::uint32_t tail = kNone;
};

// Holds the slots in chunks that are allocated on first use and never moved or freed, so pins can
// reach a slot without the mutex. The mutex covers slot allocation and the group lists; a slot's
// state word alone decides whether its object may be used.
class Table {
 public:
  // Null for an index whose chunk was never allocated, as a made-up handle can have.
  Slot* slot(std::uint32_t index) {
    Slot* chunk = chunks_[index >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
  }

  Ref add(Object* o, Group g) {
    std::lock_guard lock(m_);
    std::uint32_t index = slots_.take();
    if (index == slots_.kNone) return Ref();
    if (!chunks_[index >> kChunkBits].load(std::memory_order_relaxed)) {
      Slot* chunk = new (std::nothrow) Slot[kChunkSize];
      if (!chunk) {
        slots_.put(index);  // taken again once a chunk can be had
        return Ref();
      }
      // Generations start at 1, so the first handle of slot 0 is 2^20 and not 0.
      for (std::uint32_t i = 0; i < kChunkSize; ++i) chunk[i].state.store(1ULL << 32, std::memory_order_relaxed);
      // The release store pairs with the acquire load in slot(): a thread that sees the chunk also
      // sees its initialised states.
      chunks_[index >> kChunkBits].store(chunk, std::memory_order_release);
    }
    // A slot comes round again only after the quarantine, long out of the cache: fetch the next one now.
    if (std::uint32_t next = slots_.upcoming(); next != slots_.kNone) __builtin_prefetch(slot(next), 1);
    Slot& s = *slot(index);
    s.obj = o;
    s.group = g.id;
    if (g.id != 0) link(index, s);
    std::uint32_t gen = generation_of(s.state.load(std::memory_order_relaxed));
    // Must come after obj is set, because a pin may succeed as soon as the alive bit shows.
    s.state.store((std::uint64_t(gen) << 32) | kAlive, std::memory_order_release);
    live_.fetch_add(1, std::memory_order_relaxed);
    return Ref(index | (gen << kIndexBits));
  }

  // Called once the object is dead and unpinned.
  void destroy(std::uint32_t index, Slot& s) {
    Object* o = s.obj;
    s.obj = nullptr;
    // Runs before the mutex is taken: a destructor may kill or create other objects, which locks
    // it again. The slot still has its old generation and is not alive, so its handle cannot be
    // pinned meanwhile.
    delete o;
    std::lock_guard lock(m_);
    if (s.group != 0) unlink(index, s);
    std::uint32_t gen = L.next_generation(generation_of(s.state.load(std::memory_order_relaxed)));
    // The new generation goes in before the index is put back, so the slot's next object gets a
    // different handle.
    s.state.store(std::uint64_t(gen) << 32, std::memory_order_release);
    slots_.put(index);
    live_.fetch_sub(1, std::memory_order_relaxed);
  }

  std::uint32_t live() const { return live_.load(std::memory_order_relaxed); }

  std::vector<Ref> members_newest_first(Group g) {
    std::vector<Ref> out;
    std::lock_guard lock(m_);
    auto it = groups_.find(g.id);
    if (it == groups_.end()) return out;
    for (std::uint32_t i = it->second.tail; i != kNone;) {
      Slot& s = *slot(i);
      std::uint64_t w = s.state.load(std::memory_order_relaxed);
      // Killed objects stay linked while pins remain, so they are skipped here.
      if (w & kAlive) out.push_back(Ref(i | (generation_of(w) << kIndexBits)));
      i = s.prev;
    }
    return out;
  }

 private:
  void link(std::uint32_t index, Slot& s) {
    GroupList& gl = groups_[s.group];
    s.prev = gl.tail;
    s.next = kNone;
    if (gl.tail != kNone) slot(gl.tail)->next = index;
    else gl.head = index;
    gl.tail = index;
  }
  void unlink(std::uint32_t index, Slot& s) {
    GroupList& gl = groups_[s.group];
    if (s.prev != kNone) slot(s.prev)->next = s.next;
    else gl.head = s.next;
    if (s.next != kNone) slot(s.next)->prev = s.prev;
    else gl.tail = s.prev;
    // Empty groups leave the map; gl dangles after this.
    if (gl.head == kNone) groups_.erase(s.group);
    s.prev = s.next = kNone;
    (void)index;
  }

  std::mutex m_;
  std::atomic<Slot*> chunks_[kChunks] = {};
  SlotQueue<L> slots_;
  std::unordered_map<std::uint32_t, GroupList> groups_;
  // Slots holding an object, class objects included; changed under m_.
  std::atomic<std::uint32_t> live_{0};
};

Table& table() {
  static Table* t = new Table;  // lives as long as the image: threads may outlive static destruction
  return *t;
}

// Leaves gen unset for a null handle, so callers test the slot first.
Slot* slot_of(Ref r, std::uint32_t& gen) {
  if (!r) return nullptr;
  gen = r.id >> kIndexBits;
  return table().slot(r.id & kIndexMask);
}

std::atomic<std::uint32_t> g_next_group{1};
thread_local Group t_group;

}  // namespace

Ref table_add(Object* o, Group g) { return table().add(o, g); }

// Checks generation, alive bit and pin count on one word and adds the pin by compare-exchange, so
// a kill cannot slip in between. A failed exchange reloads w and the checks run again. The pin
// keeps obj in place until unpin.
Object* pin_object(Ref r) {
  std::uint32_t gen;
  Slot* s = slot_of(r, gen);
  if (!s) return nullptr;
  std::uint64_t w = s->state.load(std::memory_order_acquire);
  for (;;) {
    if (generation_of(w) != gen || !(w & kAlive) || (w & kPinMask) == kPinMask) return nullptr;
    if (s->state.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return s->obj;
  }
}

// The caller must hold a pin, which is why no generation check is needed. The last unpin after a
// kill destroys the object.
void unpin(std::uint32_t id) {
  std::uint32_t index = id & kIndexMask;
  Slot* s = table().slot(index);
  std::uint64_t w = s->state.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (!(w & kAlive) && (w & kPinMask) == 0) table().destroy(index, *s);
}

bool kill(Ref r) {
  std::uint32_t gen;
  Slot* s = slot_of(r, gen);
  if (!s) return false;
  std::uint64_t w = s->state.load(std::memory_order_acquire);
  for (;;) {
    if (generation_of(w) != gen || !(w & kAlive)) return false;
    // Exactly one caller clears the bit and gets true. From then on no new pin succeeds, so either
    // this call finds no pins and destroys, or the last unpin does.
    if (s->state.compare_exchange_weak(w, w & ~kAlive, std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  if ((w & kPinMask) == 0) table().destroy(r.id & kIndexMask, *s);
  return true;
}

}  // namespace detail

// True only for the moment of the test; another thread may kill the object right after. Hold a pin
// to go on using it.
bool alive(Ref r) {
  Pinned<Object> p = pin(r);
  return static_cast<bool>(p);
}

std::uint32_t live_objects() { return detail::table().live(); }

// Numbers start at 1, as 0 stands for no group.
Group create_group() { return Group{detail::g_next_group.fetch_add(1, std::memory_order_relaxed)}; }

Group current_group() { return detail::t_group; }

// Scopes on one thread must end in reverse order, since each puts back the group it found.
GroupScope::GroupScope(Group g) : previous_(detail::t_group) { detail::t_group = g; }
GroupScope::~GroupScope() { detail::t_group = previous_; }

void release_group(Group g) {
  if (g.id == 0) return;
  // Works on a copied list of handles, because destroying an object takes the table's mutex. One
  // that died in the meantime is just refused by kill.
  for (Ref r : detail::table().members_newest_first(g)) detail::kill(r);
  detail::close_group_sync(g);
}

}  // namespace cobrt
