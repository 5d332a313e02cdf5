/*
 * Joins one item of one supplier to its subscribers' callbacks and carries values to them. Prepare
 * makes a value current and copies the present callbacks with their gates into a delivery; Run
 * then calls them through the gates, which can happen after the library lock is let go. Removing a
 * callback closes its gate, so a delivery prepared earlier leaves it out, and hands the gate to
 * the library lock to be waited for after release. The last removal destroys the subscription,
 * which leaves the registry before the supplier is told.
 */
#include "subscription.h"

#include <algorithm>

#include "check.h"
#include "registry.h"
#include "supplier.h"

namespace {

// Serials are not reused while an address can be, so an id can tell its subscription from a later
// one at the same address.
std::atomic<uint64_t> gNextSerial{1};

// A count and not a flag: a callback that publishes can run another on this thread, and the outer
// one still runs when the inner returns.
thread_local int gCallbackDepth = 0;

struct ClosedGate {
    uint64_t serial;
    TRtCallback callback;
    std::weak_ptr<TRtCallGate> gate;
};

// Under the library lock; never destroyed, as the locks are not.
std::vector<ClosedGate>& ClosedGates() {
    static auto* gates = new std::vector<ClosedGate>;
    return *gates;
}

// Kept only while a delivery holds the gate: once none does, no call can run.
void RememberClosed(uint64_t serial, const TRtCallback& callback, const TRtGatePtr& gate) {
    std::vector<ClosedGate>& gates = ClosedGates();
    std::erase_if(gates, [](const ClosedGate& closed) { return closed.gate.expired(); });
    // The caller's entry still holds this gate, so it has not expired yet; a later call drops it
    // from the list.
    gates.push_back({serial, callback, gate});
}

}  // namespace

bool RtInCallback() { return gCallbackDepth > 0; }

TRtGatePtr RtClosedGate(uint64_t serial, const TRtCallback& callback) {
    // The same callback held twice leaves two entries with equal serial and callback, so the
    // search goes on past one whose gate has expired.
    for (const ClosedGate& closed : ClosedGates())
        if (closed.serial == serial && closed.callback == callback)
            if (TRtGatePtr gate = closed.gate.lock()) return gate;
    return nullptr;
}

TRtSubscription::TRtSubscription(TRtSupplier* supplier, const TRtItemId& item, const TRtSupplierId& supplierId,
                                 TRtSubscriptionRegistry* registry, const TRtCallback& callback)
    : supplier_(supplier),
      supplierId_(supplierId),
      item_(item),
      registry_(registry),
      serial_(gNextSerial.fetch_add(1, std::memory_order_relaxed)) {
    // The value starts as an empty list, so the AddCallback below makes no first call.
    auto* list = new TRtDataItemList;
    current_.Set(list);  // takes over the creation reference
    AddCallback(callback);
    RtCheck(supplier->GetId() == supplierId, "supplier->GetId() == supplierId");
}

TRtSubscription* TRtSubscription::Create(TRtSupplier* supplier, const TRtItemId& item,
                                         TRtSubscriptionRegistry* registry, const TRtCallback& callback) {
    RtCheck(registry != nullptr, "subRegistry != 0");
    if (!RtCheck(supplier != nullptr, "supplier != 0")) return nullptr;
    auto* subscription = new TRtSubscription(supplier, item, supplier->GetId(), registry, callback);
    if (registry) registry->Add(subscription);
    try {
        supplier->AddSubscription(subscription);
    } catch (...) {
        // Destroy would also call RemoveSubscription, for a subscription the supplier never
        // completed.
        subscription->Detach();  // the supplier has taken its table entry out again
        throw;
    }
    return subscription;
}

bool TRtSubscription::AddCallback(const TRtCallback& callback, TRtDelivery* first) {
    auto gate = std::make_shared<TRtCallGate>();
    callbacks_.push_back({nextOrder_++, callback, gate});
    if (current_.IsEmpty()) return true;
    // Only Prepare raises valueSerial_; a first call carries the serial as it stands.
    TRtDelivery delivery{item_, supplierId_, current_, valueSerial_, true, {{callback, gate}}};
    if (first) {
        *first = std::move(delivery);
        return true;
    }
    try {
        delivery.Run();
    } catch (...) {
        // The subscriber never got an id for it, so nobody could remove it later.
        RemoveGate(gate);
        throw;
    }
    return true;
}

bool TRtSubscription::RemoveCallback(const TRtCallback& callback) {
    const auto entry = std::find_if(callbacks_.begin(), callbacks_.end(),
                                    [&callback](const Entry& e) { return e.callback == callback; });
    if (entry == callbacks_.end()) return false;
    RemoveEntry(entry);
    return true;
}

// The gate names one entry exactly; with equal callbacks held twice, a search by callback would
// find the older one.
void TRtSubscription::RemoveGate(const TRtGatePtr& gate) {
    const auto entry =
        std::find_if(callbacks_.begin(), callbacks_.end(), [&gate](const Entry& e) { return e.gate == gate; });
    if (entry != callbacks_.end()) RemoveEntry(entry);
}

void TRtSubscription::RemoveEntry(std::vector<Entry>::iterator entry) {
    entry->gate->Close();
    RememberClosed(serial_, entry->callback, entry->gate);
    LibraryLock().WaitAfterRelease(entry->gate);
    // The steps above read the entry, so it is erased after them; Destroy then finds no callbacks
    // left to close.
    callbacks_.erase(entry);
    if (callbacks_.empty()) Destroy();
}

TRtDelivery TRtSubscription::Prepare(TRtDataPtr value) {
    current_ = std::move(value);
    TRtDelivery delivery{item_, supplierId_, current_, ++valueSerial_, false, {}};
    delivery.targets.reserve(callbacks_.size());
    // The targets are a copy, so a callback subscribed during Run does not join this delivery.
    for (const Entry& entry : callbacks_) delivery.targets.push_back({entry.callback, entry.gate});
    return delivery;
}

void TRtDelivery::Run() {
    for (const Target& target : targets) {
        if (target.callback.IsEmpty()) continue;
        try {
            target.gate->Call(initial, serial, [&] {
                // The destructor restores the depth when the callback throws, too.
                struct Depth {
                    Depth() { ++gCallbackDepth; }
                    ~Depth() { --gCallbackDepth; }
                } depth;
                target.callback(item, supplierId, value);
            });
        } catch (...) {
            if (initial) throw;
            // One subscriber's fault is not the publisher's, nor the next subscriber's.
            if (target.gate->FirstThrow()) RtReportThrowingCallback(item.GetText());
        }
    }
}

void TRtSubscription::Destroy() {
    if (detached_) return;
    RtCheck(supplier_ != nullptr, "GetSupplier() != 0");
    RtCheck(registry_ != nullptr, "GetSubRegistry() != 0");
    TRtSupplier* supplier = Detach();
    // Detach has cleared supplier_, hence the returned pointer. The object outlives this call
    // because its memory is only handed to the lock, and the supplier still reads its item.
    if (supplier) supplier->RemoveSubscription(this);  // the implementation hears ItemUnsubscribed
}

TRtSupplier* TRtSubscription::Detach() {
    detached_ = true;
    for (const Entry& entry : callbacks_) {
        entry.gate->Close();
        RememberClosed(serial_, entry.callback, entry.gate);
        LibraryLock().WaitAfterRelease(entry.gate);
    }
    callbacks_.clear();
    if (registry_) registry_->Remove(this);
    registry_ = nullptr;
    LibraryLock().Dispose(this);
    return std::exchange(supplier_, nullptr);
}
