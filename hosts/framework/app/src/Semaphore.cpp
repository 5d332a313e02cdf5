/*
 * Counting semaphore over ACE_Thread_Semaphore, which stays hidden in TImpl. If construction
 * fails, the object exists without an FImpl: both waits then fail with EINVAL and Release does
 * nothing.
 */
#include "om/Semaphore.h"

#include <ace/OS_NS_sys_time.h>
#include <ace/Thread_Semaphore.h>

#include <cerrno>
#include <cstdio>
#include <new>

struct TOmSemaphore::TImpl {
    explicit TImpl(unsigned int count) : Semaphore(count, nullptr, nullptr, MaximumCount) {}

    // The largest int32_t, so a non-negative count given to the constructor never exceeds it.
    static constexpr int MaximumCount = 2147483647;
    ACE_Thread_Semaphore Semaphore;
};

TOmSemaphore::TOmSemaphore(int32_t count) : FImpl(nullptr)
{
    // A negative count cannot be a semaphore's value: it fails as an allocation would.
    if (count >= 0)
        FImpl = new (std::nothrow) TImpl(static_cast<unsigned int>(count));
    if (FImpl == nullptr)
        std::fprintf(stderr, "ERROR allocating ACE Semaphore (%p)\n", static_cast<void*>(this));
}

TOmSemaphore::~TOmSemaphore()
{
    delete FImpl;
}

bool TOmSemaphore::AcquireWithin(int32_t seconds)
{
    if (FImpl == nullptr) {
        errno = EINVAL;
        return false;
    }
    // ACE waits until an absolute time of day.
    ACE_Time_Value deadline = ACE_OS::gettimeofday();
    // With zero or fewer seconds the deadline stays at the present: an available count is taken,
    // otherwise the call times out without waiting.
    if (seconds > 0)
        deadline += ACE_Time_Value(seconds);
    if (FImpl->Semaphore.acquire(deadline) == 0)
        return true;
    // Callers need to test for one timeout code only, ETIME.
    if (errno == ETIMEDOUT)
        errno = ETIME;
    return false;
}

int TOmSemaphore::Acquire()
{
    if (FImpl == nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    if (FImpl->Semaphore.acquire() == 0)
        return 0;
    return errno;
}

void TOmSemaphore::Release()
{
    if (FImpl != nullptr)
        FImpl->Semaphore.release();
}
