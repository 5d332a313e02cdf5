// Reference-counted synchronisation events with waits bounded in milliseconds.
#pragma once

#include "om/Holders.h"
#include "om/RefCount.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TOmSyncEvent {
public:
    TOmSyncEvent(const TOmSyncEvent&) = delete;
    TOmSyncEvent& operator=(const TOmSyncEvent&) = delete;

    // Auto-reset: wakes one waiter, or stays signalled until one wait consumes it.
    // Manual-reset: wakes every waiter and stays signalled until Reset.
    void Signal();
    void Reset();
    void Wait();
    // True when the event was signalled before the time ran out.
    bool WaitFor(uint32_t milliseconds);

    int32_t AddRef() noexcept { return ++FRefCount; }
    int32_t Release();

private:
    friend TOmRefHolder<TOmSyncEvent> OmCreateSyncEvent(bool autoReset);
    explicit TOmSyncEvent(bool autoReset) noexcept : FAutoReset(autoReset) {}
    ~TOmSyncEvent() = default;

    const bool FAutoReset;
    bool FSignalled = false;
    std::mutex FMutex;
    std::condition_variable FCondition;
    TOmAtomicCounter FRefCount{0};
};

using TOmSyncEventRef = TOmRefHolder<TOmSyncEvent>;

// A new unsignalled event.
TOmSyncEventRef OmCreateSyncEvent(bool autoReset);
