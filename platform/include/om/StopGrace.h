// The grace a stop gives calls still running (an application's code, which may
// never return): a short wait on a condition, shared by every step of one stop,
// after which what such a call can still reach is kept to the end of the process.
#pragma once

#include <chrono>
#include <string>

inline constexpr std::chrono::milliseconds OmStopGrace{500};

// Fixes the stop's deadline at now + OmStopGrace; only the first call counts.
void OmBeginStopGrace();
// The fixed deadline, or now + OmStopGrace when no stop has begun one.
std::chrono::steady_clock::time_point OmStopGraceDeadline();

// Marks an application's stop code while it runs on this thread, so that a
// stop that outlasts the grace can be named.
class TOmStopCallScope {
public:
    explicit TOmStopCallScope(const std::string& application);
    ~TOmStopCallScope();
    TOmStopCallScope(const TOmStopCallScope&) = delete;
    TOmStopCallScope& operator=(const TOmStopCallScope&) = delete;

private:
    unsigned long FId;
};

// Logs a WARNING naming each application whose stop code is still running.
void OmLogStopCallsStillRunning(const char* category);
