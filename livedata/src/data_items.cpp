// Tags, counted data items, the nil item and the tag-keyed item map.
#include <compat/rpc_uuid.h>

#include "check.h"
#include "live_data.h"
#include "locks.h"
#include "tags.h"

namespace {

std::atomic<TRtDataItem*> gNilItem{nullptr};

TRtDataItem* NilItem() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished item and its first reference, without taking the lock.
    if (TRtDataItem* nil = gNilItem.load(std::memory_order_acquire)) return nil;
    TRtLockGuard guard(NilItemLock());
    // Looks again under the lock, since another thread may have created the item after the first
    // load; without this, two nil items could exist.
    TRtDataItem* nil = gNilItem.load(std::memory_order_relaxed);
    if (!nil) {
        nil = new TRtDataItem(TRtTag(kRtNilItemTag));
        nil->AddRef();  // the library's own reference: the nil item lives as long as the process
        gNilItem.store(nil, std::memory_order_release);
    }
    return nil;
}

}  // namespace

// Defined for supplier libraries and programs; the library itself reads none of them.
const TRtTag kRtTag201f5a10("201f5a10-a17c-11d0-9740-0060975e76ef");
const TRtTag kRtTag201f5a11("201f5a11-a17c-11d0-9740-0060975e76ef");
const TRtTag kRtTag201f5a12("201f5a12-a17c-11d0-9740-0060975e76ef");

TRtTag::TRtTag(const char* text) {
    const RPC_STATUS res = UuidFromStringA(reinterpret_cast<const unsigned char*>(text), &uuid_);
    RtCheck(res == RPC_S_OK, "res == RPC_S_OK");
}

uint16_t TRtTag::Hash() const { return UuidHash(&uuid_, nullptr); }

bool operator<(const TRtTag& a, const TRtTag& b) { return UuidCompare(&a.GetUuid(), &b.GetUuid(), nullptr) < 0; }

TRtDataItem::TRtDataItem(const TRtTag& tag) : tag_(tag) {}

TRtDataItem::~TRtDataItem() = default;

void TRtDataItem::AddRef() {
    TRtLockGuard guard(ItemCountLock());
    ++refCount_;
}

void TRtDataItem::Release() {
    // The result is kept in a local so that the delete happens after the guard's scope: the item's
    // destructor then runs without the count lock.
    bool last;
    {
        TRtLockGuard guard(ItemCountLock());
        last = --refCount_ == 0;
    }
    if (last) delete this;
}

int32_t TRtDataItem::GetRefCount() const {
    TRtLockGuard guard(ItemCountLock());
    return refCount_;
}

TRtDataItemPtr::TRtDataItemPtr() : item_(NilItem()) { item_->AddRef(); }

// A null argument becomes the nil item, so item_ is not null and the other methods use it
// unchecked.
TRtDataItemPtr::TRtDataItemPtr(TRtDataItem* item) : item_(item ? item : NilItem()) { item_->AddRef(); }

TRtDataItemPtr::TRtDataItemPtr(const TRtDataItemPtr& other) : item_(other.item_) { item_->AddRef(); }

TRtDataItemPtr& TRtDataItemPtr::operator=(const TRtDataItemPtr& other) {
    // Takes the new reference before dropping the old one. On self-assignment with a count of 1
    // the count goes 1, 2, 1; the other order would reach 0 and delete the item still in use.
    TRtDataItem* old = item_;
    item_ = other.item_;
    item_->AddRef();
    old->Release();
    return *this;
}

TRtDataItemPtr::~TRtDataItemPtr() { item_->Release(); }

// The key is the item's own tag, so a second item with the same tag replaces the first.
void TRtDataItemMap::Set(const TRtDataItemPtr& item) { items_[item->GetTag()] = item; }

// On a miss the caller's pointer keeps what it held.
bool TRtDataItemMap::Get(const TRtTag& tag, TRtDataItemPtr& item) const {
    const auto found = items_.find(tag);
    if (found == items_.end()) return false;
    item = found->second;
    return true;
}

bool TRtDataItemMap::Contains(const TRtTag& tag) const { return items_.count(tag) != 0; }

// An absent tag is reported but not fatal: erase then finds nothing and 0 is returned.
size_t TRtDataItemMap::Remove(const TRtTag& tag) {
    RtCheck(Contains(tag), "Contains(tag)");
    return items_.erase(tag);
}
