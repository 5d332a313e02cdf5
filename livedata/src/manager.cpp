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
// waiting for the library lock, so this never runs while holding it.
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
    TRtLockGuard guard(LibraryLock());
    TRtManager& manager = Ensure();
    TRtSupplier* supplier = nullptr;
    if (!TRtSupplierManager::Find(&supplier, supplierId)) return TRtSubscriptionId();
    TRtSubscription* subscription = nullptr;
    if (manager.registry_.Find(&subscription, item, supplierId))
        subscription->AddCallback(callback);
    else
        subscription = TRtSubscription::Create(supplier, item, &manager.registry_, callback);
    return TRtSubscriptionId(subscription, callback, subscription->GetSerial());
}

void TRtManager::UnSubscribe(TRtSubscriptionId& id) {
    TRtLockGuard guard(LibraryLock());
    TRtSubscription* subscription = Live(id);
    if (!subscription) return;
    subscription->RemoveCallback(id.GetCallback());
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
    TRtLockGuard guard(LibraryLock());
    TRtSupplier* supplier = nullptr;
    if (TRtSupplierManager::Find(&supplier, supplierId)) supplier->Publish(item, std::move(data));
}

bool TRtManager::UnloadSupplier(TRtSupplierId supplierId, bool force, char* errorText) {
    TRtSupplier* supplier = nullptr;
    bool nested;
    {
        TRtLockGuard guard(LibraryLock());
        nested = LibraryLock().Depth() > 1;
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
