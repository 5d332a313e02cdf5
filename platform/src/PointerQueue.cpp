#include "om/PointerQueue.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

void** AllocateSlots(uint32_t count)
{
    auto* slots = static_cast<void**>(std::malloc(sizeof(void*) * count));
    if (slots == nullptr)
        throw std::bad_alloc();
    return slots;
}

}  // namespace

TOmPointerQueue::TOmPointerQueue(uint32_t capacity)
    : FCapacity(capacity == 0 ? 1 : capacity), FSize(std::min(FCapacity, FirstSlots))
{
    FSlots = AllocateSlots(FSize);
}

TOmPointerQueue::~TOmPointerQueue() { std::free(FSlots); }

bool TOmPointerQueue::Push(void* pointer)
{
    TOmLockGuard push(FPushLock);
    // Head is read here without the pop lock; a stale value can only make the
    // buffer look full, which is checked again below under the pop lock.
    const uint32_t next = FTail + 1 == FSize ? 0 : FTail + 1;
    if (next != __atomic_load_n(&FHead, __ATOMIC_ACQUIRE)) {
        FSlots[FTail] = pointer;
        __atomic_store_n(&FTail, next, __ATOMIC_RELEASE);
        return true;
    }
    TOmLockGuard pop(FPopLock);
    FSlots[FTail] = pointer;
    if (next == FHead) {
        // The last free slot is taken: grow before the full buffer could read as
        // empty. Grow throws before touching anything when memory runs out.
        const uint32_t tail = FTail;
        FTail = next;
        try {
            Grow();
        } catch (...) {
            FTail = tail;
            throw;
        }
    } else {
        FTail = next;
    }
    return true;
}

void TOmPointerQueue::Grow()
{
    // A ring smaller than the capacity only takes more slots; a full capacity doubles.
    const uint32_t size = FSize;
    const uint32_t grown = size < FCapacity ? std::min(size * 2, FCapacity) : size * 2;
    void** slots = AllocateSlots(grown);
    // Entries from head to the old end, then from the start up to tail.
    uint32_t count = 0;
    for (uint32_t i = FHead; i < size; ++i)
        slots[count++] = FSlots[i];
    for (uint32_t i = 0; i < FTail; ++i)
        slots[count++] = FSlots[i];
    std::free(FSlots);
    FSlots = slots;
    FHead = 0;
    FTail = size;
    FSize = grown;
    FCapacity = std::max(FCapacity, grown);
}

bool TOmPointerQueue::Pop(void*& pointer)
{
    FPopLock.Acquire();
    if (FHead == __atomic_load_n(&FTail, __ATOMIC_ACQUIRE)) {
        FPopLock.Release();
        TOmLockGuard push(FPushLock);
        FPopLock.Acquire();
        if (FHead == FTail) {
            if (FCapacity > ShrinkCapacity) {
                void** slots = static_cast<void**>(std::malloc(sizeof(void*) * FirstSlots));
                // Without memory for the smaller array the larger one is kept.
                if (slots != nullptr) {
                    std::free(FSlots);
                    FSlots = slots;
                    FCapacity = ShrinkCapacity;
                    FSize = FirstSlots;
                    FHead = FTail = 0;
                }
            }
            FPopLock.Release();
            return false;
        }
    }
    pointer = FSlots[FHead];
    __atomic_store_n(&FHead, FHead + 1 == FSize ? 0 : FHead + 1, __ATOMIC_RELEASE);
    FPopLock.Release();
    return true;
}

uint32_t TOmPointerQueue::GetCount()
{
    TOmLockGuard push(FPushLock);
    TOmLockGuard pop(FPopLock);
    return FTail >= FHead ? FTail - FHead : FTail + FSize - FHead;
}

uint32_t TOmPointerQueue::GetCapacity()
{
    TOmLockGuard push(FPushLock);
    TOmLockGuard pop(FPopLock);
    return FCapacity;
}
