// The token table.
#include "cobol/MfTokens.h"

#include "MfTokenLimits.h"

#include <om/Exceptions.h>

#include <mutex>
#include <vector>

namespace {

// token: generation | index. Generation 0 is never used, so no token is 0.
constexpr cobrt::detail::TableLimits L = kMfTokenLimits;
static_assert(L.index_bits + L.generation_bits <= 32);
constexpr uint32_t kIndexMask = L.slots() - 1;

struct TSlot {
    uint32_t Generation = 1;
    TMfTokenKind Kind{};
    void* Object = nullptr;
};

std::mutex gLock;
std::vector<TSlot> gSlots;
cobrt::detail::SlotQueue<L> gFree;

// Callers must hold gLock and drop the result before releasing it, as Add may grow the vector and
// move its slots.
TSlot* FindSlot(uint32_t token)
{
    const uint32_t index = token & kIndexMask;
    if (index >= gSlots.size())
        return nullptr;
    TSlot& slot = gSlots[index];
    // With 20 index bits, token 0x00300005 is index 5, generation 3; it matches only while slot 5
    // is occupied and still at generation 3.
    return slot.Object && slot.Generation == token >> L.index_bits ? &slot : nullptr;
}

} // namespace

uint32_t TMfTokens::Add(TMfTokenKind kind, void* object)
{
    std::lock_guard guard(gLock);
    const uint32_t index = gFree.take();
    if (index == gFree.kNone)
        throw EExResource("No token is left for a bridged object");
    // A slot is appended just when the index is one past the end, so fresh indices must arrive in
    // ascending order without gaps.
    if (index == gSlots.size())
        gSlots.emplace_back();
    TSlot& slot = gSlots[index];
    slot.Kind = kind;
    slot.Object = object;
    return slot.Generation << L.index_bits | index;
}

void TMfTokens::Remove(uint32_t token)
{
    std::lock_guard guard(gLock);
    if (TSlot* slot = FindSlot(token)) {
        slot->Object = nullptr;
        // The old token must not match whatever object takes this slot next, so the generation
        // moves on before the index is queued.
        slot->Generation = L.next_generation(slot->Generation);
        gFree.put(token & kIndexMask);
    }
}

void* TMfTokens::Find(uint32_t token, TMfTokenKind kind)
{
    std::lock_guard guard(gLock);
    const TSlot* slot = FindSlot(token);
    return slot && slot->Kind == kind ? slot->Object : nullptr;
}

void* TMfTokens::Get(uint32_t token, TMfTokenKind kind)
{
    if (void* object = Find(token, kind))
        return object;
    throw EExLogic("Invalid token");
}
