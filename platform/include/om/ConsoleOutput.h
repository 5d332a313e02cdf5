// The console's output (standard output and error) for code that must never
// stall on it: no stdio lock is taken, and a stalled reader (a full pipe, a
// terminal paused with Ctrl-S) holds up a writer only until the stop begins
// and never a writer that may not wait. What cannot be written is dropped.
#pragma once

#include <cstdarg>
#include <string_view>

enum class TOmConsoleWait {
    // Waits for a stalled reader until the stop begins (the console's own answers).
    UntilStop,
    // Writes what the descriptor takes at once (signals, the stop, logging failures).
    Never,
};

// Writes the text to standard output (fd 1) or error (fd 2).
void OmConsoleWrite(std::string_view text, TOmConsoleWait wait = TOmConsoleWait::Never, int fd = 1);
// printf-style, to standard output.
void OmConsolePrintf(TOmConsoleWait wait, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OmConsoleVPrintf(TOmConsoleWait wait, const char* format, va_list arguments);

// The stop has begun: writers waiting for a stalled reader give up, later
// ones never wait, and descriptors 1 and 2 no longer block any writer (stdio's
// included, at the process's exit).
void OmConsoleStopWaiting();
// Whether OmConsoleStopWaiting has run.
bool OmConsoleStopped();

// Flushes stdout and stderr when no other thread holds them, and detaches the
// C++ streams from a stdio stream that another thread holds, so that the
// exit's flushes cannot wait for a thread stuck in a write.
void OmConsoleReleaseForExit();
