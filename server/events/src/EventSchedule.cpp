/*
 * Keeps periodic events in a multimap ordered by due time, each record owning a reference to its
 * event. Check releases the records due since the last check and puts each back one period later.
 * All methods share one lock: Add, Remove, Clear and NextDue wait for it, while Check gives up at
 * once when it is taken.
 */
#include "om/EventSchedule.h"

#include <utility>

void TOmEventSchedule::Add(TOmServerEvent* event, const ACE_Time_Value& now, int period)
{
    if (event == nullptr)
        return;
    period = EffectivePeriod(period);
    TOmServerEventRef reference(event);
    TOmTryLockGuard guard(FLock, true);
    FRecords.emplace(now + ACE_Time_Value(period), TRecord{period, std::move(reference)});
    FCount.store(FRecords.size(), std::memory_order_relaxed);
}

void TOmEventSchedule::Remove(TOmServerEvent* event)
{
    // Declared before the guard, so it is destroyed after the lock is dropped; if this was the
    // last reference, the event's destructor runs unlocked.
    TOmServerEventRef released;
    TOmTryLockGuard guard(FLock, true);
    for (auto record = FRecords.begin(); record != FRecords.end(); ++record) {
        if (record->second.Event.Get() == event) {
            released = std::move(record->second.Event);
            FRecords.erase(record);
            FCount.store(FRecords.size(), std::memory_order_relaxed);
            return;
        }
    }
}

void TOmEventSchedule::Check(const TOmDelegate& poster, const ACE_Time_Value& now)
{
    TOmTryLockGuard guard(FLock, false);
    if (!guard.IsHeld() || now < FLastCheck)
        return;
    auto record = FRecords.lower_bound(FLastCheck);
    if (record == FRecords.end() || now < record->first)
        return;
    // Records re-enter at now + period (at least 1 s), beyond now, so the walk
    // never meets them again.
    while (record != FRecords.end() && !(now < record->first)) {
        // Taken before the extraction, because the node comes back at a later place and could no
        // longer lead to its old neighbour.
        const auto next = std::next(record);
        auto node = FRecords.extract(record);
        // The next due time counts from this check, not from the old due time: period 60, due at
        // 60, checked at 61, gives 121. A late check thus causes no burst of catch-up releases.
        node.key() = now + ACE_Time_Value(node.mapped().Period);
        TOmServerEvent* event = node.mapped().Event.Get();
        FRecords.insert(std::move(node));
        // The poster runs under the lock, so Remove cannot drop the record's reference while the
        // poster uses the bare pointer.
        OmInvokeDelegate<void(TOmServerEvent*)>(poster, event);
        record = next;
    }
    FLastCheck = now;
}

void TOmEventSchedule::Clear()
{
    // Outlives the inner block, so the events are released only after the lock is.
    std::multimap<ACE_Time_Value, TRecord> records;
    {
        TOmTryLockGuard guard(FLock, true);
        records.swap(FRecords);
        FCount.store(0, std::memory_order_relaxed);
    }
}

bool TOmEventSchedule::NextDue(ACE_Time_Value& due)
{
    TOmTryLockGuard guard(FLock, true);
    const auto record = FRecords.lower_bound(FLastCheck);
    if (record == FRecords.end())
        return false;
    // Written only on success; with nothing due the caller's value stays as it was.
    due = record->first;
    return true;
}
