// The grace a stop gives calls still running (an application's code, which may
// never return): a short wait on a condition, shared by every step of one stop,
// after which what such a call can still reach is kept to the end of the process.
// The grace counts from the stop's beginning and again from each piece of its
// work that has returned (a session's end, an event run during the stop), so
// that only what is stuck runs out of it, never work waiting its turn; the
// whole stop stays within OmStopBound.
#pragma once

#include "om/CallScope.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr std::chrono::milliseconds OmStopGrace{500};
// 100 waits of 100 ms: the longest a stop may take, however busy.
inline constexpr std::chrono::milliseconds OmStopBound{10000};

// Begins the stop's grace; only the first call counts.
void OmBeginStopGrace();
// A piece of the stop's work has returned: the grace counts again from now
// (within OmStopBound). Does nothing before the stop, nor once its grace has
// run out.
void OmStopProgress() noexcept;
// The last progress (or the beginning) + OmStopGrace, at most the beginning +
// OmStopBound; now + OmStopGrace when no stop has begun. It moves on with
// progress: a wait on it looks again once it has passed (OmWaitWithinStop).
std::chrono::steady_clock::time_point OmStopGraceDeadline();
// Whether a stop has begun its grace.
bool OmStopBegun();
// Whether the stop's deadline, as it stands now, has passed.
bool OmStopGraceOver();

// Waits on `changed` until `done` holds (true) or the stop's deadline has
// passed for good (false); outside a stop, for one grace from now.
template <typename Lock, typename Done>
bool OmWaitWithinStop(std::condition_variable& changed, Lock& lock, Done done)
{
    if (!OmStopBegun())
        return changed.wait_until(lock, OmStopGraceDeadline(), done);
    while (!changed.wait_until(lock, OmStopGraceDeadline(), done))
        if (OmStopGraceOver())
            return false;
    return true;
}

// Looks at `done` every `period` until it holds (true) or the stop's deadline
// has passed for good (false); outside a stop, for one grace from now. For
// what nothing signals.
template <typename Done>
bool OmPollWithinStop(std::chrono::milliseconds period, Done done)
{
    const auto outside = OmStopGraceDeadline();
    while (!done()) {
        if (OmStopBegun() ? OmStopGraceOver() : std::chrono::steady_clock::now() >= outside)
            return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

// What a call left running at the stop may still use when it returns: kept,
// and reachable (a leak check at the exit finds it so), to the end of the
// process.
template <typename Object>
void OmKeepToTheEnd(Object* object)
{
    static std::mutex lock;
    static auto* kept = new std::vector<Object*>;
    const std::lock_guard guard(lock);
    kept->push_back(object);
}
