#include "subscription.h"

#include <algorithm>

#include "check.h"
#include "registry.h"
#include "supplier.h"

namespace {

std::atomic<uint64_t> gNextSerial{1};

}  // namespace

TRtSubscription::TRtSubscription(TRtSupplier* supplier, const TRtItemId& item, const TRtSupplierId& supplierId,
                                 TRtSubscriptionRegistry* registry, const TRtCallback& callback)
    : supplier_(supplier),
      supplierId_(supplierId),
      item_(item),
      registry_(registry),
      serial_(gNextSerial.fetch_add(1, std::memory_order_relaxed)) {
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
        subscription->Detach();  // the supplier has taken its table entry out again
        throw;
    }
    return subscription;
}

bool TRtSubscription::AddCallback(const TRtCallback& callback) {
    const uint64_t order = nextOrder_++;
    callbacks_.push_back({order, callback});
    ++changes_;
    if (!current_.IsEmpty()) {
        try {
            callback(item_, supplierId_, current_);
        } catch (...) {
            // The subscriber never got an id for it, so nobody could remove it later.
            const auto entry = std::find_if(callbacks_.begin(), callbacks_.end(),
                                            [order](const Entry& e) { return e.order == order; });
            if (entry != callbacks_.end()) RemoveEntry(entry);
            throw;
        }
    }
    return true;
}

void TRtSubscription::RemoveCallback(const TRtCallback& callback) {
    const auto entry = std::find_if(callbacks_.begin(), callbacks_.end(),
                                    [&callback](const Entry& e) { return e.callback == callback; });
    if (entry != callbacks_.end()) RemoveEntry(entry);
}

void TRtSubscription::RemoveEntry(std::vector<Entry>::iterator entry) {
    callbacks_.erase(entry);
    ++changes_;
    if (callbacks_.empty()) Destroy();
}

void TRtSubscription::Deliver(TRtDataPtr value) {
    current_ = std::move(value);
    const uint64_t end = nextOrder_;  // callbacks added from now on are not called
    uint64_t seen = changes_;
    for (size_t i = 0; i < callbacks_.size() && callbacks_[i].order < end;) {
        const uint64_t order = callbacks_[i].order;
        const TRtCallback callback = callbacks_[i].callback;  // the entry may go away during the call
        if (!callback.IsEmpty()) callback(item_, supplierId_, current_);
        if (changes_ == seen) {
            ++i;
            continue;
        }
        seen = changes_;
        i = std::upper_bound(callbacks_.begin(), callbacks_.end(), order,
                             [](uint64_t o, const Entry& e) { return o < e.order; }) -
            callbacks_.begin();
    }
}

void TRtSubscription::Destroy() {
    if (detached_) return;
    RtCheck(supplier_ != nullptr, "GetSupplier() != 0");
    RtCheck(registry_ != nullptr, "GetSubRegistry() != 0");
    TRtSupplier* supplier = Detach();
    if (supplier) supplier->RemoveSubscription(this);  // the implementation hears ItemUnsubscribed
}

TRtSupplier* TRtSubscription::Detach() {
    detached_ = true;
    callbacks_.clear();
    ++changes_;
    if (registry_) registry_->Remove(this);
    registry_ = nullptr;
    LibraryLock().Dispose(this);
    return std::exchange(supplier_, nullptr);
}
