#include "locks.h"

void TRtSimpleCriticalSection::Acquire() {
    const auto self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    mutex_.lock();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

void TRtSimpleCriticalSection::Release() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

void TRtLibraryLock::Release() {
    std::vector<TRtGatePtr> closed;
    if (Depth() == 1) {
        // Deleting may run item destructors that call back into the library;
        // those nest and add to the list, which this loop drains as well.
        while (!disposals_.empty()) {
            TRtDisposable* object = disposals_.back();
            disposals_.pop_back();
            delete object;
        }
        closed.swap(closed_);
    }
    TRtSimpleCriticalSection::Release();
    // No value reaches a removed subscriber once its remover has returned.
    for (const TRtGatePtr& gate : closed) gate->WaitIdle();
}

TRtLibraryLock& LibraryLock() {
    static auto* lock = new TRtLibraryLock;
    return *lock;
}

TRtSimpleCriticalSection& SupplierManagerLock() {
    static auto* lock = new TRtSimpleCriticalSection;
    return *lock;
}

TRtSimpleCriticalSection& NilItemLock() {
    static auto* lock = new TRtSimpleCriticalSection;
    return *lock;
}

TRtSimpleCriticalSection& ItemCountLock() {
    static auto* lock = new TRtSimpleCriticalSection;
    return *lock;
}
