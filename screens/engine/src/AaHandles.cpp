// One table for every kind of engine object; freed slots come back with the
// next generation, so an old handle never reaches the slot's new object.
#include "adis/AaHandles.h"

#include <deque>
#include <mutex>
#include <vector>

namespace {

// handle: generation (9 bits) | kind (3 bits) | index (20 bits); never 0.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kKindShift = kIndexBits;
constexpr uint32_t kGenerationShift = kIndexBits + 3;
constexpr uint32_t kMaxGeneration = (1u << (32 - kGenerationShift)) - 1;

struct TSlot {
    uint32_t Generation = 0;
    EAaHandleKind Kind{};
    const void* Object = nullptr;
};

struct TTable {
    std::mutex Lock;
    std::vector<TSlot> Slots;
    std::deque<uint32_t> Free;
};

TTable& Table()
{
    static TTable* table = new TTable;  // never destroyed: objects may outlive static destructors
    return *table;
}

} // namespace

uint32_t AaHandleAdd(const void* object, EAaHandleKind kind)
{
    TTable& t = Table();
    std::lock_guard lock(t.Lock);
    uint32_t index;
    if (!t.Free.empty()) {
        index = t.Free.front();
        t.Free.pop_front();
    } else {
        if (t.Slots.size() > kIndexMask)
            return 0;
        index = static_cast<uint32_t>(t.Slots.size());
        t.Slots.emplace_back();
    }
    TSlot& slot = t.Slots[index];
    slot.Kind = kind;
    slot.Object = object;
    return (slot.Generation << kGenerationShift) | (static_cast<uint32_t>(kind) << kKindShift) | index;
}

void AaHandleRelease(uint32_t handle)
{
    TTable& t = Table();
    std::lock_guard lock(t.Lock);
    const uint32_t index = handle & kIndexMask;
    if (handle == 0 || index >= t.Slots.size())
        return;
    TSlot& slot = t.Slots[index];
    if (!slot.Object || slot.Generation != handle >> kGenerationShift)
        return;
    slot.Object = nullptr;
    // A slot whose generations are used up is retired for good.
    if (++slot.Generation <= kMaxGeneration)
        t.Free.push_back(index);
}

const void* AaHandleFind(uint32_t handle, EAaHandleKind kind)
{
    TTable& t = Table();
    std::lock_guard lock(t.Lock);
    const uint32_t index = handle & kIndexMask;
    if (handle == 0 || index >= t.Slots.size() || ((handle >> kKindShift) & 7u) != static_cast<uint32_t>(kind))
        return nullptr;
    const TSlot& slot = t.Slots[index];
    return slot.Object && slot.Kind == kind && slot.Generation == handle >> kGenerationShift ? slot.Object : nullptr;
}
