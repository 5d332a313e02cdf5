// The part of an application that its operations guard: the reference count
// that keeps it alive for a call and the application lock, made on first use.
#pragma once

#include "om/Locks.h"
#include "om/RefCount.h"

#include <atomic>
#include <cstdint>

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

// Holds a reference on the application for its scope and, when asked to lock,
// the application lock; gives both back on every way out.
class TOmApplicationCallGuard {
public:
    TOmApplicationCallGuard(TOmApplicationBase* application, bool lock);
    ~TOmApplicationCallGuard();
    TOmApplicationCallGuard(const TOmApplicationCallGuard&) = delete;
    TOmApplicationCallGuard& operator=(const TOmApplicationCallGuard&) = delete;

private:
    TOmApplicationBase* FApplication;
    bool FLocked = false;
};
