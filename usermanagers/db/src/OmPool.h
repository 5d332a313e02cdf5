// A pool of items (database connections) made by a factory: it makes the
// initial items at once and more on demand up to a maximum, hands each caller
// an item of its own through a counted handle, and makes callers wait, first
// come first served, while every item is out.
#pragma once

#include "OmSafeQueue.h"

#include <om/RefCount.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

using TOmPoolDeadline = std::chrono::steady_clock::time_point;

class IOmPoolFactory {
public:
    virtual ~IOmPoolFactory() = default;
    // A new item, made by the deadline; may throw.
    virtual void* Create(TOmPoolDeadline deadline) = 0;
    virtual void Destroy(void* item) = 0;
};

class TOmPoolCore;

// Holds one item of a pool; copies share it. The last copy to go puts the
// item back and wakes one waiting caller.
class TOmPoolHandle {
public:
    TOmPoolHandle() = default;
    TOmPoolHandle(const TOmPoolHandle& other) noexcept;
    TOmPoolHandle& operator=(const TOmPoolHandle& other) noexcept;
    ~TOmPoolHandle() { Reset(); }

    void* Item() const { return FShared ? FShared->item : nullptr; }
    void Reset() noexcept;

private:
    friend class TOmPoolCore;
    struct TShared {
        void* item;
        std::atomic<int32_t> count;
        TOmPoolCore* core;
    };
    TShared* FShared = nullptr;
};

class TOmPool {
public:
    // Makes `initial` items at once; throws what the factory's Create throws,
    // and then no pool exists.
    TOmPool(std::unique_ptr<IOmPoolFactory> factory, int32_t initial, int32_t maximum);
    // Items still out stay valid: the core and the factory live on until the
    // last handle is gone.
    ~TOmPool();
    TOmPool(const TOmPool&) = delete;
    TOmPool& operator=(const TOmPool&) = delete;

    // Fills the handle with an idle item, making one while fewer than the
    // maximum exist, else waiting; false when the deadline passes first. A
    // failing Create reaches the caller and does not count toward the maximum.
    bool Acquire(TOmPoolHandle& handle, TOmPoolDeadline deadline = TOmPoolDeadline::max());

    // Items made so far, and callers now waiting.
    int32_t Made() const;
    int32_t Waiting() const;

private:
    TOmPoolCore* FCore;
};

// Shared by the pool and every handle out; deleted with the last reference.
class TOmPoolCore {
public:
    TOmPoolCore(std::unique_ptr<IOmPoolFactory> factory, int32_t maximum);
    ~TOmPoolCore();

    void AddItem();
    bool Acquire(TOmPoolHandle& handle, TOmPoolDeadline deadline);
    void Return(void* item) noexcept;
    void DropReference() noexcept;

    int32_t Made() const { return FMade.Value(); }
    int32_t Waiting();

private:
    void* CreateItem(TOmPoolDeadline deadline);

    std::unique_ptr<IOmPoolFactory> FFactory;
    TOmSafeQueue FQueue{1024};
    const int32_t FMaximum;
    TOmAtomicCounter FMade{0};
    TOmAtomicCounter FReferences{1};
    // The queue is looked at under this mutex; each return wakes one waiter.
    std::mutex FMutex;
    std::condition_variable FWake;
    int32_t FWaiting = 0;
};
