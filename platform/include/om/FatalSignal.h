// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) in a thread that
// runs an application's call (om/CallScope.h) is named in one line in the
// system log and then on standard error, which is never waited on; the
// process then ends as it would have without the handler: by the same
// signal, with a core dump where enabled. Threads that fall at the same time
// wait for the first one's end: one line, and the first signal ends the
// process. Elsewhere nothing is written and the signal takes the course it had.
#pragma once

#include <cstddef>

// The category of the line in the system log.
inline constexpr char OmFatalSignalCategory[] = "CRASH";

// Installs the handler, keeping what was installed before as what follows
// it. Call it at start, before a Java machine is made in the process: the
// machine keeps it then and calls it for the signals it does not take itself.
// `logName` is the name that the system log writes on each of its lines.
void OmCatchFatalSignals(const char* logName);

// After a library (a Java machine) installed handlers of its own for these
// signals: they run on the thread's signal stack too, so that a call that
// overflowed its stack still reaches them, and through them this handler.
void OmLetFatalHandlersUseSignalStack() noexcept;

// exit() or quick_exit() (`function`) called in an application's call: names
// the call as a fatal signal's line does, with the status; nothing elsewhere.
void OmNameExitInCall(const char* function, int status) noexcept;

// A stack of the calling thread's own for the handler, so that a call that
// overflows its stack is named too; null when the thread has one already or
// none can be made. OmReleaseSignalStack takes it back as the thread ends.
void* OmGiveSignalStack() noexcept;
void OmReleaseSignalStack(void* stack) noexcept;

// Keeps the local time's offset, which the handler's time stamp uses, up to
// date: at most every few minutes unless `now` is set.
void OmKeepSignalClock(bool now) noexcept;
