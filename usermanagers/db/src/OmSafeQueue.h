// A first-in, first-out ring of pointers that grows when full. One thread may
// put while another takes; growing and shrinking take both locks.
#pragma once

#include <om/Locks.h>

#include <atomic>
#include <cstddef>
#include <memory>

class TOmSafeQueue {
public:
    // A capacity of 0 counts as 1.
    explicit TOmSafeQueue(std::size_t capacity);
    TOmSafeQueue(const TOmSafeQueue&) = delete;
    TOmSafeQueue& operator=(const TOmSafeQueue&) = delete;

    // Always true: a full ring doubles its slots.
    bool Put(void* item);
    // False when empty; a ring that grew is then reset to its first capacity.
    bool Take(void*& item);

    std::size_t Capacity();

private:
    void Grow();
    bool TakeOldest(void*& item);

    TOmRecursiveLock FPutLock;
    TOmRecursiveLock FTakeLock;
    const std::size_t FInitialCapacity;
    std::size_t FCapacity;
    std::unique_ptr<void*[]> FSlots;
    std::atomic<std::size_t> FWrite{0};
    std::atomic<std::size_t> FRead{0};
};
