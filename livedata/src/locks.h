// The library's locks: re-entrant critical sections taken through scoped guards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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
    bool HeldHere() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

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

// The door to one subscriber's callback. Callbacks run without the library
// lock; the gate makes them safe to remove: once closed, no call starts, and
// the remover waits for a call running on another thread (never for one on
// its own: a callback may remove itself). Calls of one callback run one at a
// time; a call nested in one of the same callback on its thread (a callback
// whose publication its supplier delivers at once) runs within it.
class TRtCallGate {
 public:
    // Runs `call` unless the gate is closed. The first call of a new
    // subscriber (`initial`, with the value current at subscription `serial`)
    // is left out when a delivery reached it first; a delivery of that value
    // or an older one is left out after the first call.
    template <class F>
    void Call(bool initial, uint64_t serial, F&& call) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto self = std::this_thread::get_id();
        const bool nested = busy_ == self;
        if (!nested) idle_.wait(lock, [&] { return closed_ || busy_ == std::thread::id(); });
        if (closed_ || (initial ? delivered_ : serial <= initialSerial_)) return;
        if (initial) initialSerial_ = serial;
        delivered_ = true;
        if (nested) {
            lock.unlock();
            call();
            return;
        }
        busy_ = self;
        lock.unlock();
        struct Done {
            TRtCallGate& gate;
            ~Done() {
                {
                    std::lock_guard<std::mutex> guard(gate.mutex_);
                    gate.busy_ = std::thread::id();
                }
                gate.idle_.notify_all();
            }
        } done{*this};
        call();
    }
    void Close() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            closed_ = true;
        }
        idle_.notify_all();  // a delivery waiting its turn gives up
    }
    // True the first time only: a subscriber that throws is named once.
    bool FirstThrow() {
        std::lock_guard<std::mutex> guard(mutex_);
        return !std::exchange(threw_, true);
    }
    // Returns once no call runs, except one on this thread.
    void WaitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto self = std::this_thread::get_id();
        idle_.wait(lock, [&] { return busy_ == std::thread::id() || busy_ == self; });
    }

 private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::thread::id busy_{};
    bool closed_ = false;
    bool delivered_ = false;
    bool threw_ = false;
    uint64_t initialSerial_ = 0;
};

using TRtGatePtr = std::shared_ptr<TRtCallGate>;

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
    // A gate just closed: the outermost release of the thread that closed it
    // waits, after letting go of the lock, for a call still running there.
    void WaitAfterRelease(TRtGatePtr gate) { closed_.push_back(std::move(gate)); }

 private:
    std::vector<TRtDisposable*> disposals_;
    std::vector<TRtGatePtr> closed_;
};

// Process-wide and never destroyed: detached supplier threads may still use
// them while the process runs its exit handlers.
TRtLibraryLock& LibraryLock();
TRtSimpleCriticalSection& SupplierManagerLock();
TRtSimpleCriticalSection& NilItemLock();
TRtSimpleCriticalSection& ItemCountLock();
