// Threads started by the platform, sleeping and thread identifiers.
#pragma once

#include "om/Holders.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Handle of a thread started by OmCreateThread. Counted: the caller's handle and
// the running thread each hold a reference; the last release deletes.
class TOmThread : public TOmCountedHandle<TOmThread> {
public:
    using TFunction = void (*)(void* argument);

    // True once the thread function has returned (or thrown).
    bool IsFinished() const noexcept { return FFinished.load(std::memory_order_acquire) != 0; }

private:
    friend TOmRefHolder<TOmThread> OmCreateThread(TFunction, void*, const char*);
    friend class TOmCountedHandle<TOmThread>;
    TOmThread(TFunction function, void* argument) noexcept : FFunction(function), FArgument(argument) {}
    ~TOmThread() = default;
    static void* Entry(void* self);

    TFunction FFunction;
    void* FArgument;
    std::atomic<uint8_t> FFinished{0};
};

using TOmThreadRef = TOmRefHolder<TOmThread>;

// Starts a detached thread running function(argument) with the default stack size.
// An exception escaping the function ends it silently. Throws EExException
// "Failed to create thread" when the thread cannot be started, followed by
// its name, the stack size that EventQueue\StackSize set, and the system's
// reason: `Failed to create thread "SNMP agent" with a stack of 1048576 bytes
// (EventQueue\StackSize): Resource temporarily unavailable`.
TOmThreadRef OmCreateThread(TOmThread::TFunction function, void* argument, const char* name = nullptr);

// Stack size in bytes of every later OmCreateThread; 0 is the system's default.
// A size below the system's minimum is raised to it; sizes are rounded up to pages.
void OmSetDefaultStackSize(uint32_t bytes);
uint32_t OmGetDefaultStackSize();

void OmSleep(uint32_t milliseconds);

// The operating system's identifier of the calling thread (gettid).
uint32_t OmGetCurrentThreadId();

// Marks the calling thread as one that the code linking this library
// started: the server's own threads, as against those a plug-in starts (each
// plug-in links its own copy of this library, so its marks are its own). The
// mark lasts until the thread has left the process: a thread on its way out
// as the stop looks is still the server's. Threads started by OmCreateThread
// are marked.
void OmMarkThreadOwn();

// Whether the calling thread is marked, by this copy of the library.
bool OmIsThreadOwn();

// A server thread of its own: named (15 characters at most), marked as the
// server's, and taking no signal, as the console's signal thread has them
// all. Throws std::system_error when the thread cannot be started.
std::thread OmStartServerThread(const char* name, std::function<void()> body);

// Marks every thread that runs now, until the process ends: what runs before
// the plug-ins load is the program's own.
void OmMarkRunningThreadsOwn();

// The process's threads that are neither marked, the calling one nor the
// main one (none before OmMarkRunningThreadsOwn), each as "<name> (thread <id>)", the name being what the thread
// (or the library that started it) gave it, in the order of their ids.
std::vector<std::string> OmOtherThreads();
