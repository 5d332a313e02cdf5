// The grace a stop gives calls still running (an application's code, which may
// never return): a short wait on a condition, shared by every step of one stop,
// after which what such a call can still reach is kept to the end of the process.
// The grace counts from the stop's beginning and again from each piece of its
// work that has returned (a session's end, an event run during the stop), so
// that only what is stuck runs out of it, never work waiting its turn; the
// whole stop stays within OmStopBound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <string>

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

// Marks an application's call while it runs on this thread (a client's line,
// posted work, its start or its stop), so that a call still running as the
// stop ends can be named: its application, session, user and what it runs.
class TOmCallScope {
public:
    TOmCallScope(std::string application, std::string session, std::string user, std::string what);
    ~TOmCallScope();
    TOmCallScope(const TOmCallScope&) = delete;
    TOmCallScope& operator=(const TOmCallScope&) = delete;
};

// Marks a login's wait on something outside the applications (a user manager)
// while it runs on this thread: the waits still running as the stop ends are
// counted, one line for each thing waited on, rather than named one by one.
class TOmWaitScope {
public:
    // `on` says what is waited on ("the user manager user_db.so").
    explicit TOmWaitScope(std::string on);
    ~TOmWaitScope();
    TOmWaitScope(const TOmWaitScope&) = delete;
    TOmWaitScope& operator=(const TOmWaitScope&) = delete;

private:
    const std::string FOn;
};

// What an application's stop call runs, for TOmCallScope.
inline constexpr char OmStopCallText[] = "its stop";

// Logs a WARNING naming each call still running, and one counting the waits
// on each thing still waited on; takes no lock that a running call holds.
void OmLogCallsStillRunning(const char* category);
