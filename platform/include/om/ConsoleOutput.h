// The console's output (standard output and error) for code that must never
// stall on it: no stdio lock is taken and no write blocks. What a stalled
// reader (a full pipe, a terminal paused with Ctrl-S) cannot take at once is
// dropped, so the console still reads its commands (Quit among them).
#pragma once

#include <cstdarg>
#include <string_view>

// Writes the text to standard output (fd 1) or error (fd 2).
void OmConsoleWrite(std::string_view text, int fd = 1);
// OmConsoleWrite for code that may be unloaded (a plug-in): the same promise,
// but no descriptor is kept once it returns. Costs an open and a close for
// each pipe or terminal write: for rare lines.
void OmConsoleWriteUnkept(std::string_view text, int fd = 1);
// printf-style, to standard output.
void OmConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OmConsoleVPrintf(const char* format, va_list arguments);

// The stop has begun: descriptors 1 and 2 no longer block any writer
// (stdio's included, at the process's exit), be they pipes, terminals or
// sockets. The descriptions the process was given keep their flags: the
// process that started it shares them.
void OmConsoleStopWaiting();

// Flushes stdout and stderr when no other thread holds them, and detaches the
// C++ streams from a stdio stream that another thread holds, so that the
// exit's flushes cannot wait for a thread stuck in a write.
void OmConsoleReleaseForExit();
