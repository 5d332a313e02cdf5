/*
 * Gives the current time from a replaceable clock, falling back to the system's time when none is
 * set, and tells registered watchers when the clock changes. The clock is an atomic pointer read
 * without a lock; the watcher list has its own mutex.
 */
#include "om/WallClock.h"

#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<TOmWallClockFunction> GClock{nullptr};

struct TWatchers {
    std::mutex Lock;
    std::vector<TOmDelegate> List;
};

TWatchers& Watchers()
{
    static TWatchers watchers;
    return watchers;
}

}  // namespace

ACE_Time_Value OmWallClockNow()
{
    const TOmWallClockFunction clock = GClock.load(std::memory_order_acquire);
    return clock ? clock() : ACE_OS::gettimeofday();
}

void OmSetWallClock(TOmWallClockFunction clock)
{
    GClock.store(clock, std::memory_order_release);
    // Called after the store, so a watcher that asks for the time already gets it from the new
    // clock.
    OmWallClockChanged();
}

void OmWallClockChanged()
{
    TWatchers& watchers = Watchers();
    // Held while the watchers run: a watcher must not add or remove watchers or announce a change
    // itself, since std::mutex is not recursive.
    std::lock_guard guard(watchers.Lock);
    for (const TOmDelegate& watcher : watchers.List)
        OmInvokeDelegate<void()>(watcher);
}

void OmAddWallClockWatcher(const TOmDelegate& watcher)
{
    TWatchers& watchers = Watchers();
    std::lock_guard guard(watchers.Lock);
    watchers.List.push_back(watcher);
}

void OmRemoveWallClockWatcher(const TOmDelegate& watcher)
{
    TWatchers& watchers = Watchers();
    std::lock_guard guard(watchers.Lock);
    // Removes one entry at most: a delegate added twice needs two removals, and an unknown one is
    // ignored.
    const auto found = std::find(watchers.List.begin(), watchers.List.end(), watcher);
    if (found != watchers.List.end())
        watchers.List.erase(found);
}
