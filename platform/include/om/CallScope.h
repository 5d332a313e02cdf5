// Which application call runs on each thread (a client's line, posted work,
// its creation, start or stop), so that such a call can be named: when the
// stop leaves it running, when it runs long, and when it ends the process with
// a fatal signal. A call's texts are kept ready on its thread, so a signal
// handler can write them without allocating or locking.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Marks an application's call while it runs on this thread. `window` and
// `component` name where the client's event came from, when it came from one.
class TOmCallScope {
public:
    TOmCallScope(std::string application, std::string session, std::string user, std::string what,
                 std::string window = {}, std::string component = {});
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

// The waits running now, on all things together.
int64_t OmWaitsRunning();

// What an application's stop call runs, for TOmCallScope.
inline constexpr char OmStopCallText[] = "its stop";

// Logs a WARNING naming each call still running, and one counting the waits
// on each thing still waited on; takes no lock that a running call holds.
// Each thing waited on is counted once in the process: at the moment the stop
// leaves it to its waits (OmLogWaitsStillRunning), or else here.
void OmLogCallsStillRunning(const char* category);
// Logs OmLogCallsStillRunning's lines on the waits alone: as the stop leaves
// what they wait on to them, when some may return before its end.
void OmLogWaitsStillRunning(const char* category);

// The category of the lines on long calls.
inline constexpr char OmLongCallCategory[] = "CALLS";

// From now on a call that has run `limit` is logged once at WARNING, and again
// with its duration when it returns. The watcher's thread starts at the first
// use and sleeps without a deadline while no call runs; a later use changes
// the limit.
void OmWatchLongCalls(std::chrono::seconds limit);

// One line for each call that has run past the limit, longest first (empty
// when no limit is set).
std::vector<std::string> OmLongCallsRunning();

// Async-signal-safe: writes into `buffer` the innermost call running on this
// thread ("the application …, in …, session …, user …, thread …"), cut to
// `size` - 1 characters and NUL-ended; 0 when this thread runs no call.
size_t OmDescribeCallForSignal(char* buffer, size_t size) noexcept;
