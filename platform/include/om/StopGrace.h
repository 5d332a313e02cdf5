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

// What an application's stop call runs, for TOmCallScope.
inline constexpr char OmStopCallText[] = "its stop";

// Logs a WARNING naming each call still running; takes no lock that a
// running call holds.
void OmLogCallsStillRunning(const char* category);
