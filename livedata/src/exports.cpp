// The seven exported functions.
#include "live_data.h"
#include "manager.h"
#include "supplier.h"

bool RtLoadSupplier(const char* fileName, char* errorText, TRtSupplierId* supplierId) {
    return RtLoad(fileName, errorText, supplierId, TRtSupplierArgPtr());
}

bool RtLoadSupplierWithArgs(const char* fileName, char* errorText, TRtSupplierId* supplierId,
                            TRtSupplierArgPtr args) {
    return RtLoad(fileName, errorText, supplierId, args);
}

TRtSubscriptionId RtSubscribe(const TRtItemId& item, const TRtSupplierId& supplier, TRtCallback callback) {
    return TRtManager::Subscribe(item, supplier, callback);
}

// An id whose subscription is gone, or whose serial no longer matches, yields an empty pointer.
TRtDataPtr RtGetCurrentById(TRtSubscriptionId& id) { return TRtManager::GetCurrentById(id); }

void RtPublish(const TRtItemId& item, TRtSupplierId supplier, TRtDataPtr value) {
    TRtManager::Publish(item, supplier, std::move(value));
}

// The id is cleared when its callback is removed here; an id already out of date is left as it is.
void RtUnSubscribe(TRtSubscriptionId& id) { TRtManager::UnSubscribe(id); }

// Without force, existing subscriptions make this fail. A non-null errorText needs room for the
// longest message set there, 26 characters plus the terminator.
bool RtUnloadSupplier(TRtSupplierId supplier, bool force, char* errorText) {
    return TRtManager::UnloadSupplier(supplier, force, errorText);
}
