// One data item of one supplier, joined to its subscribers' callbacks.
#pragma once

#include <cstdint>
#include <vector>

#include "live_data.h"
#include "locks.h"

class TRtSupplier;
class TRtSubscriptionRegistry;

class TRtSubscription final : public TRtDisposable {
 public:
    // Enters the new subscription into the registry and hands it to the
    // supplier; when the supplier refuses (throws), it leaves the registry again.
    static TRtSubscription* Create(TRtSupplier* supplier, const TRtItemId& item, TRtSubscriptionRegistry* registry,
                                   const TRtCallback& callback);

    // Appends the callback; calls it at once with the current value unless that is empty.
    bool AddCallback(const TRtCallback& callback);
    // Removes the first equal callback; the subscription is destroyed with its last one.
    void RemoveCallback(const TRtCallback& callback);
    // Makes the value current and calls each callback present at the start, in
    // order, unless it was removed before its turn.
    void Deliver(TRtDataPtr value);
    // Leaves the registry and the supplier now; the memory goes when the
    // outermost hold of the library lock ends.
    void Destroy();

    TRtDataPtr GetCurrent() const { return current_; }
    void SetCurrent(TRtDataPtr value) { current_ = std::move(value); }
    TRtSupplier* GetSupplier() const { return supplier_; }
    TRtSubscriptionRegistry* GetSubRegistry() const { return registry_; }
    const TRtItemId& GetItem() const { return item_; }
    const TRtSupplierId& GetSupplierId() const { return supplierId_; }
    uint64_t GetSerial() const { return serial_; }

 private:
    struct Entry {
        uint64_t order;  // increases with every added callback
        TRtCallback callback;
    };

    TRtSubscription(TRtSupplier* supplier, const TRtItemId& item, const TRtSupplierId& supplierId,
                    TRtSubscriptionRegistry* registry, const TRtCallback& callback);
    void RemoveEntry(std::vector<Entry>::iterator entry);
    // Clears the callbacks, leaves the registry and hands the memory to the
    // library lock; returns the supplier, which still has to be told.
    TRtSupplier* Detach();

    TRtDataPtr current_;
    TRtSupplier* supplier_;
    TRtSupplierId supplierId_;
    TRtItemId item_;
    std::vector<Entry> callbacks_;
    TRtSubscriptionRegistry* registry_;
    uint64_t serial_;
    uint64_t nextOrder_ = 0;
    uint64_t changes_ = 0;  // bumped by every change of the callbacks
    bool detached_ = false;
};
