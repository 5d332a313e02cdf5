// First-in first-out queue of untyped pointers for many producers and many
// consumers: a ring buffer with one lock per side. It grows at the push that
// fills it and shrinks back to 1024 slots when it runs empty after growing.
// The queue does not own what its pointers point to. Memory follows use: the
// ring starts with a few slots and doubles towards the capacity as it fills,
// so an idle queue of a large capacity costs little.
#pragma once

#include "om/Locks.h"

#include <cstdint>

class TOmPointerQueue {
public:
    static constexpr uint32_t ShrinkCapacity = 1024;
    // Slots a new ring starts with (fewer when the capacity is smaller).
    static constexpr uint32_t FirstSlots = 16;

    // A capacity of 0 is taken as 1. Throws std::bad_alloc when no slots can be had.
    explicit TOmPointerQueue(uint32_t capacity);
    ~TOmPointerQueue();
    TOmPointerQueue(const TOmPointerQueue&) = delete;
    TOmPointerQueue& operator=(const TOmPointerQueue&) = delete;

    // Always true. When the buffer cannot grow, std::bad_alloc is thrown and the
    // queue is left as it was before the push.
    bool Push(void* pointer);
    // False on an empty queue, leaving the out pointer unchanged.
    bool Pop(void*& pointer);
    uint32_t GetCount();
    bool IsEmpty() { return GetCount() == 0; }
    uint32_t GetCapacity();

private:
    void Grow();

    TOmRecursiveLock FPushLock;
    TOmRecursiveLock FPopLock;
    void** FSlots;
    uint32_t FTail = 0;
    uint32_t FHead = 0;
    uint32_t FCapacity;
    // Slots of the ring, at most FCapacity; indices wrap at this.
    uint32_t FSize;
};
