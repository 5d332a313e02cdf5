// The hub behind five of the seven functions; every operation runs under the library lock.
#pragma once

#include "live_data.h"
#include "locks.h"
#include "registry.h"

class TRtManager final : public TRtDisposable {
 public:
    static TRtSubscriptionId Subscribe(const TRtItemId& item, const TRtSupplierId& supplierId, TRtCallback callback);
    static void UnSubscribe(TRtSubscriptionId& id);
    static TRtDataPtr GetCurrentById(TRtSubscriptionId& id);
    static void Publish(const TRtItemId& item, TRtSupplierId supplierId, TRtDataPtr data);
    static bool UnloadSupplier(TRtSupplierId supplierId, bool force, char* errorText);

    // For tests: the manager, if there is one. The caller holds the library lock.
    static TRtManager* Instance() { return instance_; }
    TRtSubscriptionRegistry& Registry() { return registry_; }

 private:
    static TRtManager& Ensure();
    // The id's subscription when it is still the one the id was made for.
    static TRtSubscription* Live(const TRtSubscriptionId& id);

    TRtSubscriptionRegistry registry_;
    static TRtManager* instance_;  // guarded by the library lock
};
