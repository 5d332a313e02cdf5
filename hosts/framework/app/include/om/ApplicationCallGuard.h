// The part of an application that its operations guard: the reference count
// that keeps it alive for a call and the application lock, made on first use.
#pragma once

#include "om/Locks.h"
#include "om/RefCount.h"

#include <atomic>
#include <cstdint>
#include <functional>

class TOmApplicationBase {
public:
    TOmApplicationBase(const TOmApplicationBase&) = delete;
    TOmApplicationBase& operator=(const TOmApplicationBase&) = delete;

    // The count starts at 1 (the creator's); the release that reaches 0 deletes.
    int32_t AddRefApplication() noexcept { return FRefCount.Increment(); }
    int32_t ReleaseApplication();
    int32_t ApplicationRefCount() const noexcept { return FRefCount.Value(); }

    // Made on the first call, by whichever thread comes first.
    TOmRecursiveTryLock& GetApplicationLock();
    bool HasApplicationLock() const noexcept { return FLock.load() != nullptr; }

protected:
    TOmApplicationBase() = default;
    virtual ~TOmApplicationBase();

private:
    TOmAtomicCounter FRefCount{1};
    std::atomic<TOmRecursiveTryLock*> FLock{nullptr};
};

// The lock order of a host: a session's lock comes before any application's
// lock. The server runs a client's line under the session's lock, and the
// line calls into the application under the application's; it takes the
// session's lock again when the session's last activity ends (a call scope
// that ForwardToHandler filled, a posted event). So no activity may end on a
// thread that holds an application's lock unless the thread also holds an
// activity pinned beneath, which keeps the count above zero: a host pins one
// before it takes the application's lock on a thread of its own, and lets it
// go once the lock is released. Counted per thread; a breach is logged at
// ERROR ("Lock order: ...") for tests to find.
class TOmLockOrder {
public:
    static void ApplicationLocked() noexcept;
    static void ApplicationUnlocked() noexcept;
    static int ApplicationLocks() noexcept;
    static void Pinned() noexcept;
    static void Unpinned() noexcept;
    // Called where an activity may end: logs a breach of the order.
    static void CheckActivityEnd(const char* where) noexcept;
};

// Holds a reference on the application for its scope and, when asked to lock,
// the application lock; gives both back on every way out.
class TOmApplicationCallGuard {
public:
    TOmApplicationCallGuard(TOmApplicationBase* application, bool lock);
    ~TOmApplicationCallGuard();
    TOmApplicationCallGuard(const TOmApplicationCallGuard&) = delete;
    TOmApplicationCallGuard& operator=(const TOmApplicationCallGuard&) = delete;

    // The application whose operation the calling thread runs (the innermost
    // guard's); null outside every guard.
    static TOmApplicationBase* Current() noexcept;
    // Runs `release` once the outermost guard of the calling thread ends (at
    // once outside every guard), so that what a handler's own call let go,
    // such as the window it closed, outlives the handler.
    static void ReleaseAtCallEnd(std::function<void()> release);

private:
    TOmApplicationBase* FApplication;
    TOmApplicationBase* FOuter;
    bool FLocked = false;
};
