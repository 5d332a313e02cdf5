/*
 * Wraps a recursive mutex that notes the thread holding it, so that a release from another thread
 * throws instead of unlocking.
 */
#include "om/Locks.h"

#include "om/Exceptions.h"
#include "om/Thread.h"

#include <cstdio>
#include <new>
#include <unistd.h>

namespace {
int32_t CurrentThreadId() noexcept
{
    return static_cast<int32_t>(OmGetCurrentThreadId());
}
}  // namespace

TOmMutex::TOmMutex() : FMutex(new (std::nothrow) std::recursive_mutex)
{
    // Construction goes on without a mutex; Acquire and Release then throw.
    if (!FMutex)
        std::fprintf(stderr, "ERROR allocating ACE Mutex (%p)\n", static_cast<void*>(this));
}

TOmMutex::~TOmMutex() = default;

void TOmMutex::Acquire()
{
    // A mutex that could not be made must not pass for a held lock.
    if (!FMutex)
        throw EExException("Mutex was not allocated.");
    FMutex->lock();
    // Stored after the lock is taken, so no other thread can overwrite it while this one holds the
    // mutex. A holder calling Release reads the id it stored itself, and relaxed order is enough.
    FHolder.store(CurrentThreadId(), std::memory_order_relaxed);
}

void TOmMutex::Release()
{
    if (!FMutex)
        throw EExException("Mutex was not allocated.");
    const int32_t holder = FHolder.load(std::memory_order_relaxed);
    const int32_t caller = CurrentThreadId();
    if (holder != caller) {
        char text[EExException::MessageSize];
        std::snprintf(text, sizeof text,
                      "Releasing mutex from non-acquiring thread.  ( holding %d != acquiring %d)",
                      holder, caller);
        throw EExException(text);
    }
    FMutex->unlock();
}
