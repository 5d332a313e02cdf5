/*
 * Holds every live subscription by raw pointer in a set and searches it linearly by item and
 * supplier id. A subscription enters through Add when it is created and takes itself out through
 * Remove when it detaches, so each Destroy changes the set under the loop that called it. No lock
 * is taken here; the caller's hold of the library lock protects the set.
 */
#include "registry.h"

#include "check.h"
#include "subscription.h"
#include "supplier.h"

// Destroy reaches Remove, so the set shrinks at each step; an iterator kept across the call would
// be invalid.
TRtSubscriptionRegistry::~TRtSubscriptionRegistry() {
    while (!subscriptions_.empty()) (*subscriptions_.begin())->Destroy();
}

void TRtSubscriptionRegistry::Add(TRtSubscription* subscription) {
    if (RtCheck(subscription != nullptr, "subscription != 0")) subscriptions_.insert(subscription);
}

void TRtSubscriptionRegistry::Remove(TRtSubscription* subscription) {
    RtCheck(subscription != nullptr, "subscription != 0");
    // Erasing a pointer that is not in the set does nothing.
    subscriptions_.erase(subscription);
}

bool TRtSubscriptionRegistry::Find(TRtSubscription** subscription, const TRtItemId& item,
                                   const TRtSupplierId& supplierId) const {
    for (TRtSubscription* candidate : subscriptions_) {
        if (!RtCheck(candidate != nullptr, "*iter != 0")) continue;
        if (candidate->GetItem() == item && candidate->GetSupplierId() == supplierId) {
            *subscription = candidate;
            return true;
        }
    }
    return false;
}

TRtSubscription* TRtSubscriptionRegistry::FirstFor(const TRtSupplierId& supplierId) const {
    for (TRtSubscription* candidate : subscriptions_) {
        if (!RtCheck(candidate != nullptr, "*iter != 0")) continue;
        if (candidate->GetSupplierId() == supplierId) return candidate;
    }
    return nullptr;
}

bool TRtSubscriptionRegistry::HasSubscriptionsFor(const TRtSupplierId& supplierId) const {
    return FirstFor(supplierId) != nullptr;
}

void TRtSubscriptionRegistry::RemoveAllFor(TRtSupplier* supplier) {
    // Each destruction changes the set, so every step scans afresh.
    while (TRtSubscription* subscription = FirstFor(supplier->GetId())) subscription->Destroy();
}
