#include "manager.h"

#include <cstring>
#include <thread>

#include "subscription.h"
#include "supplier.h"
#include "supplier_manager.h"

TRtManager* TRtManager::instance_ = nullptr;

namespace {

const TRtDataPtr& EmptyDataPtr() {
    static const auto* empty = new TRtDataPtr;
    return *empty;
}

void CopyError(char* errorText, const char* text) {
    if (errorText) std::strcpy(errorText, text);
}

// Releases a supplier that has left the supplier manager. Its threads may be
// waiting for the library lock, or be the one running this callback, so this
// never runs while holding it or from within a callback.
void ReleaseSupplier(TRtSupplier* supplier, bool lockHeldHere) {
    if (!lockHeldHere) {
        supplier->Release();
        return;
    }
    std::thread([supplier] {
        // Waits until the unloading thread has left the library.
        { TRtLockGuard guard(LibraryLock()); }
        try {
            supplier->Release();
        } catch (...) {
        }
    }).detach();
}

}  // namespace

TRtManager& TRtManager::Ensure() {
    if (!instance_) instance_ = new TRtManager;
    return *instance_;
}

TRtSubscription* TRtManager::Live(const TRtSubscriptionId& id) {
    TRtSubscription* subscription = id.GetSubscription();
    if (!instance_ || !subscription) return nullptr;
    // Membership alone is not enough: a new subscription may have the freed address.
    if (!instance_->registry_.Contains(subscription) || subscription->GetSerial() != id.GetSerial()) return nullptr;
    return subscription;
}

TRtSubscriptionId TRtManager::Subscribe(const TRtItemId& item, const TRtSupplierId& supplierId,
                                        TRtCallback callback) {
    TRtSubscriptionId result;
    TRtDelivery first;
    {
        TRtLockGuard guard(LibraryLock());
        TRtManager& manager = Ensure();
        TRtSupplier* supplier = nullptr;
        if (!TRtSupplierManager::Find(&supplier, supplierId)) return TRtSubscriptionId();
        TRtSubscription* subscription = nullptr;
        if (manager.registry_.Find(&subscription, item, supplierId))
            subscription->AddCallback(callback, &first);
        else
            subscription = TRtSubscription::Create(supplier, item, &manager.registry_, callback);
        result = TRtSubscriptionId(subscription, callback, subscription->GetSerial());
    }
    // The current value, without the lock: the subscriber may take its time.
    if (!first.targets.empty()) {
        try {
            first.Run();
        } catch (...) {
            // The subscriber never got the id, so nobody could remove it later.
            TRtLockGuard guard(LibraryLock());
            if (TRtSubscription* subscription = Live(result)) subscription->RemoveGate(first.targets.front().gate);
            if (instance_ && instance_->registry_.Count() == 0)
                LibraryLock().Dispose(std::exchange(instance_, nullptr));
            throw;
        }
    }
    return result;
}

void TRtManager::UnSubscribe(TRtSubscriptionId& id) {
    TRtLockGuard guard(LibraryLock());
    TRtSubscription* subscription = Live(id);
    if (!subscription || !subscription->RemoveCallback(id.GetCallback())) {
        // Taken out already, by another caller or an unload: this caller too
        // returns only once no call of that callback runs.
        if (TRtGatePtr gate = RtClosedGate(id.GetSerial(), id.GetCallback()))
            LibraryLock().WaitAfterRelease(std::move(gate));
        return;
    }
    id.Clear();
    // ItemUnsubscribed may have called back in and emptied the registry already.
    if (instance_ && instance_->registry_.Count() == 0) LibraryLock().Dispose(std::exchange(instance_, nullptr));
}

TRtDataPtr TRtManager::GetCurrentById(TRtSubscriptionId& id) {
    TRtLockGuard guard(LibraryLock());
    TRtSubscription* subscription = Live(id);
    return subscription ? subscription->GetCurrent() : EmptyDataPtr();
}

void TRtManager::Publish(const TRtItemId& item, TRtSupplierId supplierId, TRtDataPtr data) {
    TRtSupplier* supplier = nullptr;
    {
        TRtLockGuard guard(LibraryLock());
        if (!TRtSupplierManager::Find(&supplier, supplierId)) return;
        supplier->Pin();
    }
    // Without the lock: a supplier may deliver at once, and its subscribers
    // hold up no one else. The pin keeps an unloaded supplier until it returns.
    struct Unpin {
        TRtSupplier* supplier;
        ~Unpin() { supplier->Unpin(); }
    } unpin{supplier};
    supplier->Publish(item, std::move(data));
}

bool TRtManager::UnloadSupplier(TRtSupplierId supplierId, bool force, char* errorText) {
    TRtSupplier* supplier = nullptr;
    bool nested;
    {
        TRtLockGuard guard(LibraryLock());
        nested = LibraryLock().Depth() > 1 || RtInCallback();
        TRtManager& manager = Ensure();
        if (!TRtSupplierManager::Find(&supplier, supplierId)) {
            CopyError(errorText, "Supplier not found");
            return false;
        }
        if (manager.registry_.HasSubscriptionsFor(supplierId)) {
            if (!force) {
                CopyError(errorText, "Supplier has subscriptions");
                return false;
            }
            manager.registry_.RemoveAllFor(supplier);
        }
        TRtSupplierManager::Remove(supplier);
    }
    ReleaseSupplier(supplier, nested);
    return true;
}
