// Recurring timed server events. The schedule has no thread and no clock of its
// own: its user hands it the current time and the function that posts an event.
#pragma once

#include "om/Delegate.h"
#include "om/Locks.h"
#include "om/ServerEvent.h"

#include <ace/Time_Value.h>

#include <atomic>
#include <cstddef>
#include <map>

class TOmEventSchedule {
public:
    TOmEventSchedule() = default;
    TOmEventSchedule(const TOmEventSchedule&) = delete;
    TOmEventSchedule& operator=(const TOmEventSchedule&) = delete;
    ~TOmEventSchedule() { Clear(); }

    // Periods below one second count as one second.
    static int EffectivePeriod(int period) { return period < 1 ? 1 : period; }

    // Adds a record, holding its own reference, due at now + period.
    void Add(TOmServerEvent* event, const ACE_Time_Value& now, int period);
    // Removes the earliest-due record of the event; none: nothing happens.
    void Remove(TOmServerEvent* event);
    // Posts every record due between the last check and now (both included) through
    // poster, a delegate of void(TOmServerEvent*), and makes it due again at
    // now + period. Returns at once when another thread holds the schedule.
    void Check(const TOmDelegate& poster, const ACE_Time_Value& now);
    // Releases every record.
    void Clear();

    // The earliest due time that a later check can still release; false when none.
    bool NextDue(ACE_Time_Value& due);
    // Without the lock: whether any record exists (a hint for skipping clock reads).
    bool HasRecords() const { return FCount.load(std::memory_order_relaxed) != 0; }

private:
    struct TRecord {
        int Period;
        TOmServerEventRef Event;
    };

    TOmRecursiveTryLock FLock;
    ACE_Time_Value FLastCheck = ACE_Time_Value::zero;
    std::multimap<ACE_Time_Value, TRecord> FRecords;
    std::atomic<size_t> FCount{0};
};
