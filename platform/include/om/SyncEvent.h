// Reference-counted synchronisation events with waits bounded in milliseconds.
#pragma once

#include "om/Holders.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TOmSyncEvent : public TOmCountedHandle<TOmSyncEvent> {
public:
    // Auto-reset: wakes one waiter, or stays signalled until one wait consumes it.
    // Manual-reset: wakes every waiter and stays signalled until Reset.
    void Signal();
    void Reset();
    void Wait();
    // True when the event was signalled before the time ran out.
    bool WaitFor(uint32_t milliseconds);

private:
    friend TOmRefHolder<TOmSyncEvent> OmCreateSyncEvent(bool autoReset);
    friend class TOmCountedHandle<TOmSyncEvent>;
    explicit TOmSyncEvent(bool autoReset) noexcept : FAutoReset(autoReset) {}
    ~TOmSyncEvent() = default;

    const bool FAutoReset;
    bool FSignalled = false;
    std::mutex FMutex;
    std::condition_variable FCondition;
};

using TOmSyncEventRef = TOmRefHolder<TOmSyncEvent>;

// A new unsignalled event.
TOmSyncEventRef OmCreateSyncEvent(bool autoReset);
