// The call guard: the reference it holds, the application lock it makes only
// when asked to lock, and what it gives back when the guarded code throws.
#include "om/ApplicationCallGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

class TApplication final : public TOmApplicationBase {
public:
    explicit TApplication(bool& deleted) : FDeleted(deleted) {}
    ~TApplication() override { FDeleted = true; }

private:
    bool& FDeleted;
};

bool LockIsFree(TOmApplicationBase& application)
{
    bool free = false;
    std::thread other([&] {
        free = application.GetApplicationLock().TryAcquire();
        if (free)
            application.GetApplicationLock().Release();
    });
    other.join();
    return free;
}

TEST(ApplicationCallGuard, WithoutLockingHoldsAReferenceAndNeverMakesTheLock)
{
    bool deleted = false;
    auto* application = new TApplication(deleted);
    EXPECT_THROW(
        {
            TOmApplicationCallGuard guard(application, false);
            EXPECT_EQ(application->ApplicationRefCount(), 2);
            // The guarded call drops the creator's reference: the guard's keeps it alive.
            application->ReleaseApplication();
            EXPECT_FALSE(deleted);
            throw std::runtime_error("guarded code fails");
        },
        std::runtime_error);
    EXPECT_TRUE(deleted);
}

TEST(ApplicationCallGuard, WithLockingMakesTheLockOnFirstUseAndHoldsIt)
{
    bool deleted = false;
    auto* application = new TApplication(deleted);
    {
        TOmApplicationCallGuard plain(application, false);
        EXPECT_FALSE(application->HasApplicationLock());
    }
    EXPECT_THROW(
        {
            TOmApplicationCallGuard guard(application, true);
            EXPECT_TRUE(application->HasApplicationLock());
            EXPECT_FALSE(LockIsFree(*application));
            TOmApplicationCallGuard nested(application, true);  // the same thread may lock again
            EXPECT_EQ(application->ApplicationRefCount(), 3);
            throw std::runtime_error("guarded code fails");
        },
        std::runtime_error);
    EXPECT_TRUE(LockIsFree(*application));
    EXPECT_EQ(application->ApplicationRefCount(), 1);
    application->ReleaseApplication();
    EXPECT_TRUE(deleted);
}

}  // namespace
