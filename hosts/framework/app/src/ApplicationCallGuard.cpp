#include "om/ApplicationCallGuard.h"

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
    : FApplication(application)
{
    FApplication->AddRefApplication();
    if (lock) {
        FApplication->GetApplicationLock().Acquire();
        FLocked = true;
    }
}

TOmApplicationCallGuard::~TOmApplicationCallGuard()
{
    if (FLocked)
        FApplication->GetApplicationLock().Release();
    FApplication->ReleaseApplication();
}
