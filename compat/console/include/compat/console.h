// Console control stand-in. SIGINT, SIGTERM, SIGQUIT and SIGHUP play the console's
// control events: one thread takes them with sigwait and calls the installed
// control handlers, and the console read can be woken so that a program's
// console loop notices what the handlers did. The same thread takes SIGUSR1
// and SIGUSR2, which stop nothing.
#pragma once

#include <cstdint>
#include <string>

namespace compat::console {

using DWORD = uint32_t;
using BOOL = int;

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;

using HandlerRoutine = BOOL (*)(DWORD controlType);

// Adds one registration of `handler` (add true) or removes the most recent one
// (add false); false for a null handler or one that is not registered.
//
// The first addition blocks SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1 and
// SIGUSR2 in the calling thread, so threads it starts later inherit the mask,
// and starts the thread that takes them: SIGINT arrives as CTRL_C_EVENT, the others as
// CTRL_BREAK_EVENT (a hang-up stops a program as SIGTERM does).
// Handlers run on that thread, the most recently added first, until one answers
// TRUE; when none does, the signal takes its default action. After the
// handlers, a pending ReadLine (or the next one) returns as woken.
bool SetCtrlHandler(HandlerRoutine handler, bool add);

// Called on the signal thread with SIGUSR1 or SIGUSR2 once it runs; without
// one they are dropped. Never a control event: they end nothing.
using SignalNotice = void (*)(int signo);
void SetSignalNotice(SignalNotice notice);

// The signal that the control handlers running on this thread were called
// for; 0 on any other thread or outside them.
int CurrentSignal();

// "SIGTERM" and the like; "signal <n>" for a number without a name.
std::string SignalName(int signo);

// Reads from standard input as fgets does: at most size - 1 characters, up to
// and including a line end, then a NUL. Answers buffer, or null when nothing
// was read: end of input, a read error, a null buffer or a size below 1, or a
// control event. Characters read but not yet handed out are kept for the next
// call. Standard input is read through its descriptor, never through stdio.
char* ReadLine(char* buffer, int size);

// True once ReadLine has met the end of standard input (or a read error) and
// handed out all it had read: no later call will read anything.
bool InputEnded();

}  // namespace compat::console
