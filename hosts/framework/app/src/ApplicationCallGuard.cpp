#include "om/ApplicationCallGuard.h"

#include "om/SystemLog.h"

#include <string>

namespace {

thread_local int GApplicationLocks = 0;
thread_local int GPinned = 0;
thread_local TOmApplicationBase* GCurrent = nullptr;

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
    if (FLock.compare_exchange_strong(lock, made))
        return *made;
    delete made;  // another thread was first
    return *lock;
}

TOmApplicationCallGuard::TOmApplicationCallGuard(TOmApplicationBase* application, bool lock)
    : FApplication(application), FOuter(GCurrent)
{
    FApplication->AddRefApplication();
    GCurrent = application;
    if (lock) {
        FApplication->GetApplicationLock().Acquire();
        TOmLockOrder::ApplicationLocked();
        FLocked = true;
    }
}

TOmApplicationCallGuard::~TOmApplicationCallGuard()
{
    GCurrent = FOuter;
    if (FLocked) {
        TOmLockOrder::ApplicationUnlocked();
        FApplication->GetApplicationLock().Release();
    }
    FApplication->ReleaseApplication();
}

TOmApplicationBase* TOmApplicationCallGuard::Current() noexcept
{
    return GCurrent;
}
