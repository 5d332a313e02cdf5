/*
 * Tracks, per thread, the application being called and how deep the calls nest, and keeps that
 * application referenced, and locked if asked, for a guard's lifetime. Guards nest as stack
 * objects, each restoring the application that was current before it. Releases handed over during
 * a call wait in a per-thread list, which the outermost guard runs while it still holds its
 * reference and lock.
 */
#include "om/ApplicationCallGuard.h"

#include "om/AsynchConnection.h"
#include "om/SystemLog.h"

#include <string>
#include <utility>
#include <vector>

namespace {

thread_local int GApplicationLocks = 0;
thread_local int GPinned = 0;
thread_local TOmApplicationBase* GCurrent = nullptr;
thread_local int GDepth = 0;
thread_local std::vector<std::function<void()>>* GAtCallEnd = nullptr;

// Runs what the thread's calls left to their end; a release may leave more.
void RunAtCallEnd() noexcept
{
    while (GAtCallEnd != nullptr && !GAtCallEnd->empty()) {
        std::vector<std::function<void()>> pending;
        // Swapped out first, since a release that adds to the list would invalidate an iteration
        // over it.
        pending.swap(*GAtCallEnd);
        for (std::function<void()>& release : pending) {
            try {
                release();
            } catch (...) {
                OmLogCurrentException("Host framework", "a release at the end of a call");
            }
        }
    }
    delete GAtCallEnd;
    GAtCallEnd = nullptr;
}

}  // namespace

void TOmLockOrder::ApplicationLocked() noexcept
{
    ++GApplicationLocks;
}

void TOmLockOrder::ApplicationUnlocked() noexcept
{
    --GApplicationLocks;
}

int TOmLockOrder::ApplicationLocks() noexcept
{
    return GApplicationLocks;
}

void TOmLockOrder::Pinned() noexcept
{
    ++GPinned;
}

void TOmLockOrder::Unpinned() noexcept
{
    --GPinned;
}

void TOmLockOrder::CheckActivityEnd(const char* where) noexcept
{
    if (GApplicationLocks == 0 || GPinned > 0)
        return;
    try {
        OmLogError("Lock order", std::string("Lock order: a session activity ends under an application's lock in ") +
                                     where);
    } catch (...) {
    }
}

int32_t TOmApplicationBase::ReleaseApplication()
{
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

TOmApplicationBase::~TOmApplicationBase()
{
    delete FLock.load();
}

TOmRecursiveTryLock& TOmApplicationBase::GetApplicationLock()
{
    TOmRecursiveTryLock* lock = FLock.load();
    if (lock != nullptr)
        return *lock;
    auto* made = new TOmRecursiveTryLock;
    // On failure the exchange loads the winner's pointer into lock, so both threads return the
    // same object.
    if (FLock.compare_exchange_strong(lock, made))
        return *made;
    delete made;  // another thread was first
    return *lock;
}

TOmApplicationCallGuard::TOmApplicationCallGuard(TOmApplicationBase* application, bool lock)
    : FApplication(application), FOuter(GCurrent)
{
    // The reference comes before the wait for the lock, so the application cannot be deleted
    // meanwhile.
    FApplication->AddRefApplication();
    GCurrent = application;
    ++GDepth;
    if (lock) {
        FApplication->GetApplicationLock().Acquire();
        TOmLockOrder::ApplicationLocked();
        FLocked = true;
    }
}

TOmApplicationCallGuard::~TOmApplicationCallGuard()
{
    // Still under this guard's reference and lock: a window let go here may
    // reach its application in its destructor.
    if (GDepth == 1)
        RunAtCallEnd();
    // Lowered only now, so a guard made by a release counts as nested and does not run the list
    // again.
    --GDepth;
    GCurrent = FOuter;
    if (FLocked) {
        TOmLockOrder::ApplicationUnlocked();
        // The lock goes before the reference, because the application's destructor deletes it.
        FApplication->GetApplicationLock().Release();
    }
    FApplication->ReleaseApplication();
}

void TOmApplicationCallGuard::ReleaseAtCallEnd(std::function<void()> release)
{
    // Outside a call there is no end to wait for.
    if (GDepth == 0) {
        release();
        return;
    }
    if (GAtCallEnd == nullptr)
        GAtCallEnd = new std::vector<std::function<void()>>;
    GAtCallEnd->push_back(std::move(release));
}

TOmApplicationBase* TOmApplicationCallGuard::Current() noexcept
{
    return GCurrent;
}
