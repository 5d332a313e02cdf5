#include "OmSafeQueue.h"

TOmSafeQueue::TOmSafeQueue(std::size_t capacity)
    : FInitialCapacity(capacity ? capacity : 1), FCapacity(FInitialCapacity),
      FSlots(new void*[FInitialCapacity])
{
}

bool TOmSafeQueue::Put(void* item)
{
    TOmLockGuard put(FPutLock);
    const std::size_t write = FWrite.load(std::memory_order_relaxed);
    FSlots[write] = item;
    const std::size_t next = write + 1 == FCapacity ? 0 : write + 1;
    if (next != FRead.load(std::memory_order_acquire)) {
        FWrite.store(next, std::memory_order_release);
        return true;
    }
    // Full: the item is in the last free slot, so the ring must grow before
    // the write index may meet the read index.
    TOmLockGuard take(FTakeLock);
    if (next == FRead.load(std::memory_order_relaxed))
        Grow();
    else
        FWrite.store(next, std::memory_order_release);
    return true;
}

// Both locks held; the ring holds FCapacity items, the oldest at the read index.
void TOmSafeQueue::Grow()
{
    const std::size_t read = FRead.load(std::memory_order_relaxed);
    std::unique_ptr<void*[]> slots(new void*[FCapacity * 2]);
    std::size_t n = 0;
    for (std::size_t i = read; i < FCapacity; ++i)
        slots[n++] = FSlots[i];
    for (std::size_t i = 0; i < read; ++i)
        slots[n++] = FSlots[i];
    FSlots = std::move(slots);
    FRead.store(0, std::memory_order_relaxed);
    FWrite.store(FCapacity, std::memory_order_release);
    FCapacity *= 2;
}

// Take lock held.
bool TOmSafeQueue::TakeOldest(void*& item)
{
    const std::size_t read = FRead.load(std::memory_order_relaxed);
    if (read == FWrite.load(std::memory_order_acquire))
        return false;
    item = FSlots[read];
    FRead.store(read + 1 == FCapacity ? 0 : read + 1, std::memory_order_release);
    return true;
}

bool TOmSafeQueue::Take(void*& item)
{
    {
        TOmLockGuard take(FTakeLock);
        if (TakeOldest(item))
            return true;
    }
    // Looks as empty: check again holding both locks, put lock first.
    TOmLockGuard put(FPutLock);
    TOmLockGuard take(FTakeLock);
    if (TakeOldest(item))
        return true;
    if (FCapacity > FInitialCapacity) {
        FSlots.reset(new void*[FInitialCapacity]);
        FCapacity = FInitialCapacity;
    }
    FRead.store(0, std::memory_order_relaxed);
    FWrite.store(0, std::memory_order_relaxed);
    return false;
}

std::size_t TOmSafeQueue::Capacity()
{
    TOmLockGuard put(FPutLock);
    TOmLockGuard take(FTakeLock);
    return FCapacity;
}
