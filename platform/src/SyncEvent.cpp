/*
 * An event built from a flag, a mutex and a condition variable. Signal sets the flag and stays set
 * until a reset; with auto-reset, the wait that sees it clears it before unlocking, so one signal
 * lets one wait through.
 */
#include "om/SyncEvent.h"

#include <chrono>

void TOmSyncEvent::Signal()
{
    // Notified under the mutex: a waiter that wakes may release the event at once.
    std::lock_guard<std::mutex> lock(FMutex);
    FSignalled = true;
    if (FAutoReset)
        FCondition.notify_one();
    else
        FCondition.notify_all();
}

void TOmSyncEvent::Reset()
{
    std::lock_guard<std::mutex> lock(FMutex);
    FSignalled = false;
}

void TOmSyncEvent::Wait()
{
    std::unique_lock<std::mutex> lock(FMutex);
    FCondition.wait(lock, [this] { return FSignalled; });
    if (FAutoReset)
        FSignalled = false;
}

bool TOmSyncEvent::WaitFor(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(FMutex);
    // The flag is tested before sleeping, so 0 milliseconds just polls it.
    if (!FCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return FSignalled; }))
        return false;
    if (FAutoReset)
        FSignalled = false;
    return true;
}

TOmSyncEventRef OmCreateSyncEvent(bool autoReset)
{
    return TOmSyncEventRef(new TOmSyncEvent(autoReset));
}
