// The library's locks: re-entrant critical sections taken through scoped guards.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class TRtLock {
 public:
    virtual ~TRtLock() = default;
    virtual void Acquire() = 0;
    virtual void Release() = 0;
};

// Re-entrant: the owning thread may acquire again and releases as often.
class TRtSimpleCriticalSection : public TRtLock {
 public:
    void Acquire() override;
    void Release() override;
    // How often the owning thread holds the lock; meaningful to the owner only.
    int Depth() const { return depth_; }

 private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

class TRtLockGuard {
 public:
    explicit TRtLockGuard(TRtLock& lock) : lock_(&lock) { lock_->Acquire(); }
    ~TRtLockGuard() { lock_->Release(); }
    TRtLockGuard(const TRtLockGuard&) = delete;
    TRtLockGuard& operator=(const TRtLockGuard&) = delete;

 private:
    TRtLock* lock_;
};

// Objects whose memory outlives their removal until the outermost hold of the
// library lock ends (a delivery may still be walking them).
class TRtDisposable {
 public:
    virtual ~TRtDisposable() = default;
};

class TRtLibraryLock final : public TRtSimpleCriticalSection {
 public:
    // The outermost release first deletes what was handed to Dispose.
    void Release() override;
    // The caller holds the lock.
    void Dispose(TRtDisposable* object) { disposals_.push_back(object); }

 private:
    std::vector<TRtDisposable*> disposals_;
};

// Process-wide and never destroyed: detached supplier threads may still use
// them while the process runs its exit handlers.
TRtLibraryLock& LibraryLock();
TRtSimpleCriticalSection& SupplierManagerLock();
TRtSimpleCriticalSection& NilItemLock();
TRtSimpleCriticalSection& ItemCountLock();
