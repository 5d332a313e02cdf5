/*
 * Keeps the registered suppliers in a set that the first Add creates and the Remove that empties
 * it deletes. Find and Remove look at instance_ before locking, to return early when there is no
 * manager, and load it again under the lock because the manager can go in between.
 */
#include "supplier_manager.h"

#include "check.h"
#include "locks.h"
#include "supplier.h"

std::atomic<TRtSupplierManager*> TRtSupplierManager::instance_{nullptr};

bool TRtSupplierManager::Find(TRtSupplier** supplier, const TRtSupplierId& id) {
    if (!instance_.load(std::memory_order_acquire)) return false;
    TRtLockGuard guard(SupplierManagerLock());
    // Relaxed is enough under the lock, as both stores to instance_ are made while holding it.
    TRtSupplierManager* manager = instance_.load(std::memory_order_relaxed);
    if (!manager) return false;
    for (TRtSupplier* candidate : manager->suppliers_) {
        if (candidate->GetId() == id) {
            // With a null supplier the call only tells whether the id is registered.
            if (supplier) *supplier = candidate;
            return true;
        }
    }
    return false;
}

void TRtSupplierManager::Add(TRtSupplier* supplier) {
    if (!RtCheck(supplier != nullptr, "supplier != 0")) return;
    TRtLockGuard guard(SupplierManagerLock());
    TRtSupplierManager* manager = instance_.load(std::memory_order_relaxed);
    if (!manager) {
        manager = new TRtSupplierManager;
        instance_.store(manager, std::memory_order_release);
    }
    manager->suppliers_.insert(supplier);
}

void TRtSupplierManager::Remove(TRtSupplier* supplier) {
    RtCheck(supplier != nullptr, "supplier != 0");
    if (!instance_.load(std::memory_order_acquire)) return;
    TRtLockGuard guard(SupplierManagerLock());
    TRtSupplierManager* manager = instance_.load(std::memory_order_relaxed);
    if (!manager) return;
    manager->suppliers_.erase(supplier);
    if (manager->suppliers_.empty()) {
        // Cleared under the same hold of the lock as the delete, so the next holder sees null and
        // Add makes a new manager.
        instance_.store(nullptr, std::memory_order_release);
        delete manager;
    }
}

size_t TRtSupplierManager::Count() {
    TRtLockGuard guard(SupplierManagerLock());
    TRtSupplierManager* manager = instance_.load(std::memory_order_relaxed);
    return manager ? manager->suppliers_.size() : 0;
}
