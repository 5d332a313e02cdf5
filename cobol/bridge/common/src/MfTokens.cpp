// The token table.
#include "cobol/MfTokens.h"

#include <om/Exceptions.h>

#include <deque>
#include <mutex>
#include <vector>

namespace {

// token: generation (12 bits) | index (20 bits); index 0 is never handed out,
// so no token is 0.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;

struct TSlot {
    uint32_t Generation = 1;
    TMfTokenKind Kind{};
    void* Object = nullptr;
};

std::mutex gLock;
std::vector<TSlot> gSlots(1);
// Freed slots are reused oldest first, so a token stays stale as long as possible.
std::deque<uint32_t> gFree;

TSlot* FindSlot(uint32_t token)
{
    const uint32_t index = token & kIndexMask;
    if (index == 0 || index >= gSlots.size())
        return nullptr;
    TSlot& slot = gSlots[index];
    return slot.Object && slot.Generation == token >> kIndexBits ? &slot : nullptr;
}

} // namespace

uint32_t TMfTokens::Add(TMfTokenKind kind, void* object)
{
    std::lock_guard guard(gLock);
    uint32_t index;
    if (!gFree.empty()) {
        index = gFree.front();
        gFree.pop_front();
    } else {
        if (gSlots.size() > kIndexMask)
            throw EExResource("No token is left for a bridged object");
        index = static_cast<uint32_t>(gSlots.size());
        gSlots.emplace_back();
    }
    TSlot& slot = gSlots[index];
    slot.Kind = kind;
    slot.Object = object;
    return slot.Generation << kIndexBits | index;
}

void TMfTokens::Remove(uint32_t token)
{
    std::lock_guard guard(gLock);
    if (TSlot* slot = FindSlot(token)) {
        slot->Object = nullptr;
        slot->Generation = slot->Generation == kGenerationMask ? 1 : slot->Generation + 1;
        gFree.push_back(token & kIndexMask);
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
