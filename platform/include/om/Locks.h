// Lock interfaces, recursive locks, the owner-checked mutex and scope guards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TOmLock {
public:
    virtual ~TOmLock() = default;
    virtual void Acquire() = 0;
    virtual void Release() = 0;
};

class TOmTryLock : public TOmLock {
public:
    // True when the lock was taken without blocking.
    virtual bool TryAcquire() = 0;
};

// A thread may acquire it again while holding it and must release it as often.
class TOmRecursiveLock : public TOmLock {
public:
    void Acquire() override { FMutex.lock(); }
    void Release() override { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};

class TOmRecursiveTryLock : public TOmTryLock {
public:
    void Acquire() override { FMutex.lock(); }
    void Release() override { FMutex.unlock(); }
    bool TryAcquire() override { return FMutex.try_lock(); }

private:
    std::recursive_mutex FMutex;
};

// Recursive mutex that records the thread (gettid) of its last Acquire. Release
// from any other thread throws EExException and leaves the mutex held.
class TOmMutex : public TOmLock {
public:
    TOmMutex();
    ~TOmMutex() override;
    TOmMutex(const TOmMutex&) = delete;
    TOmMutex& operator=(const TOmMutex&) = delete;

    void Acquire() override;
    void Release() override;

private:
    std::unique_ptr<std::recursive_mutex> FMutex;
    std::atomic<int32_t> FHolder{0};
};

class TOmLockGuard {
public:
    explicit TOmLockGuard(TOmLock& lock) : FLock(lock) { FLock.Acquire(); }
    ~TOmLockGuard() { FLock.Release(); }
    TOmLockGuard(const TOmLockGuard&) = delete;
    TOmLockGuard& operator=(const TOmLockGuard&) = delete;

private:
    TOmLock& FLock;
};

// As TOmLockGuard; a null lock is not locked at all.
class TOmOptionalLockGuard {
public:
    explicit TOmOptionalLockGuard(TOmLock* lock) : FLock(lock)
    {
        if (FLock)
            FLock->Acquire();
    }
    ~TOmOptionalLockGuard()
    {
        if (FLock)
            FLock->Release();
    }
    TOmOptionalLockGuard(const TOmOptionalLockGuard&) = delete;
    TOmOptionalLockGuard& operator=(const TOmOptionalLockGuard&) = delete;

private:
    TOmLock* FLock;
};

// Blocking: acquires and is held. Non-blocking: held only when TryAcquire succeeds.
class TOmTryLockGuard {
public:
    TOmTryLockGuard(TOmTryLock& lock, bool blocking) : FLock(lock)
    {
        if (blocking) {
            FLock.Acquire();
            FHeld = true;
        } else {
            FHeld = FLock.TryAcquire();
        }
    }
    ~TOmTryLockGuard()
    {
        if (FHeld)
            FLock.Release();
    }
    TOmTryLockGuard(const TOmTryLockGuard&) = delete;
    TOmTryLockGuard& operator=(const TOmTryLockGuard&) = delete;

    bool IsHeld() const { return FHeld; }

private:
    TOmTryLock& FLock;
    bool FHeld;
};

// Released on the acquiring thread, so the owner check always passes.
class TOmMutexGuard : public TOmLockGuard {
public:
    explicit TOmMutexGuard(TOmMutex& mutex) : TOmLockGuard(mutex) {}
};
