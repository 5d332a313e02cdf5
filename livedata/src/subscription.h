// One data item of one supplier, joined to its subscribers' callbacks.
#pragma once

#include <cstdint>
#include <vector>

#include "live_data.h"
#include "locks.h"

class TRtSupplier;
class TRtSubscriptionRegistry;

// Whether this thread runs a subscriber's callback now.
bool RtInCallback();

// The gate of a callback of the subscription with that serial number that an
// unsubscribe or an unload has closed, while a delivery still holds it (null
// after): a later RtUnSubscribe of the same subscriber waits for it as the
// first did. Under the library lock.
TRtGatePtr RtClosedGate(uint64_t serial, const TRtCallback& callback);

// One value on its way to the callbacks that were there when it was
// delivered; made under the library lock, run without it.
struct TRtDelivery {
    struct Target {
        TRtCallback callback;
        TRtGatePtr gate;
    };
    TRtItemId item;
    TRtSupplierId supplierId;
    TRtDataPtr value;
    uint64_t serial = 0;
    bool initial = false;  // a new subscriber's first call
    std::vector<Target> targets;

    // In the callbacks' order; a callback removed meanwhile is left out. A
    // callback that throws is named once on standard error and the others
    // still get the value; only a new subscriber's own first call (`initial`)
    // throws to its caller, RtSubscribe's.
    void Run();
};

class TRtSubscription final : public TRtDisposable {
 public:
    // Enters the new subscription into the registry and hands it to the
    // supplier; when the supplier refuses (throws), it leaves the registry again.
    static TRtSubscription* Create(TRtSupplier* supplier, const TRtItemId& item, TRtSubscriptionRegistry* registry,
                                   const TRtCallback& callback);

    // Appends the callback. Unless the current value is empty, `first` (when
    // given) receives the callback's first call, which the caller runs once it
    // has let go of the library lock; without `first` it runs here.
    bool AddCallback(const TRtCallback& callback, TRtDelivery* first = nullptr);
    // Removes the first equal callback; the subscription is destroyed with its
    // last one. False when there is none.
    bool RemoveCallback(const TRtCallback& callback);
    // Removes the callback behind that gate, if it is still there.
    void RemoveGate(const TRtGatePtr& gate);
    // Makes the value current; the delivery calls each callback present now,
    // in order, unless it is removed before its turn.
    TRtDelivery Prepare(TRtDataPtr value);
    // Prepare and Run at once (the caller's hold of the library lock, if any, stays).
    void Deliver(TRtDataPtr value) { Prepare(std::move(value)).Run(); }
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
        TRtGatePtr gate;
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
    uint64_t valueSerial_ = 0;  // counts the deliveries
    bool detached_ = false;
};
