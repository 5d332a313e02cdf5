// Every live subscription of the process, ordered by address.
#pragma once

#include <set>

#include "live_data.h"

class TRtSubscription;
class TRtSupplier;

class TRtSubscriptionRegistry {
 public:
    TRtSubscriptionRegistry() = default;
    ~TRtSubscriptionRegistry();  // destroys the subscriptions still in it
    TRtSubscriptionRegistry(const TRtSubscriptionRegistry&) = delete;
    TRtSubscriptionRegistry& operator=(const TRtSubscriptionRegistry&) = delete;

    void Add(TRtSubscription* subscription);
    void Remove(TRtSubscription* subscription);
    // The first subscription in address order for the item at the supplier id;
    // *subscription is set only when one is found.
    bool Find(TRtSubscription** subscription, const TRtItemId& item, const TRtSupplierId& supplierId) const;
    bool Contains(TRtSubscription* subscription) const { return subscriptions_.count(subscription) != 0; }
    size_t Count() const { return subscriptions_.size(); }
    bool HasSubscriptionsFor(const TRtSupplierId& supplierId) const;
    // Destroys every subscription whose supplier id is the supplier's.
    void RemoveAllFor(TRtSupplier* supplier);

 private:
    TRtSubscription* FirstFor(const TRtSupplierId& supplierId) const;

    std::set<TRtSubscription*> subscriptions_;
};
