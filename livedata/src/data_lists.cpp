// Counted lists of data items; the counted pointers' code is in the header.
#include "check.h"
#include "live_data.h"

template <class Self>
bool TRtCountedList<Self>::GetItem(TRtDataItemPtr* item, const TRtTag& tag) {
    if (!RtCheck(item != nullptr, "item != 0")) return false;
    if (!RtCheck(items_ != nullptr, "GetDataItems()")) return false;
    return items_->Get(tag, *item);
}

template <class Self>
void TRtCountedList<Self>::SetItem(TRtDataItemPtr item) {
    if (RtCheck(items_ != nullptr, "GetDataItems()")) items_->Set(item);
}

// A missing list is reported and counts as empty, which agrees with Contains and GetItem returning
// false for it.
template <class Self>
bool TRtCountedList<Self>::IsEmpty() {
    return !RtCheck(items_ != nullptr, "GetDataItems()") || items_->IsEmpty();
}

template <class Self>
bool TRtCountedList<Self>::Contains(const TRtTag& tag) {
    return RtCheck(items_ != nullptr, "GetDataItems()") && items_->Contains(tag);
}

template <class Self>
void TRtCountedList<Self>::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
    // reference. The acquire-release order makes other threads' earlier writes visible before the
    // deletes.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete items_;
    items_ = nullptr;
    delete static_cast<Self*>(this);
}

template <class Self>
void TRtCountedList<Self>::AddRef() {
    refCount_.fetch_add(1, std::memory_order_relaxed);
}

// The member bodies above are visible in this source alone, so each list type needs its explicit
// instantiation here to link elsewhere.
template class TRtCountedList<TRtDataItemList>;
template class TRtCountedList<TRtSupplierArgList>;
template class TRtCountedPtr<TRtDataItemList>;
template class TRtCountedPtr<TRtSupplierArgList>;
