// TOmSemaphore: a counting semaphore for host threads that wait for one
// another. A semaphore that could not be made fails every acquire at once.
#pragma once

#include <cstdint>

class TOmSemaphore {
public:
    // Maximum count 2147483647.
    explicit TOmSemaphore(int32_t count);
    virtual ~TOmSemaphore();
    TOmSemaphore(const TOmSemaphore&) = delete;
    TOmSemaphore& operator=(const TOmSemaphore&) = delete;

    // Waits at most that many seconds from now (a negative number waits not at
    // all). False on time-out with errno ETIME, or on another failure with its
    // errno.
    virtual bool AcquireWithin(int32_t seconds);
    // Waits as long as it takes: 0, or the error number (also left in errno).
    virtual int Acquire();
    // Adds one unit; a failure leaves its error number in errno.
    virtual void Release();

private:
    struct TImpl;
    TImpl* FImpl;
};
