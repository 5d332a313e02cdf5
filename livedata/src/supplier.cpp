#include "supplier.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "check.h"
#include "locks.h"
#include "subscription.h"
#include "supplier_manager.h"

TRtSupplierSink::~TRtSupplierSink() = default;

TRtSupplierImpl::~TRtSupplierImpl() = default;

void TRtSupplierImpl::Publish(const TRtItemId&, TRtDataPtr) {}

void TRtSupplier::Publish(const TRtItemId&, TRtDataPtr) {}

void TRtSupplier::Release() { delete this; }

TRtSupplier::~TRtSupplier() { TRtSupplierManager::Remove(this); }

void TRtThreadedSupplier::PutInTable(TRtSubscription* subscription) {
    TRtLockGuard guard(LibraryLock());
    table_[Key(subscription->GetItem())] = subscription;
}

void TRtThreadedSupplier::TakeOutOfTable(TRtSubscription* subscription) {
    TRtLockGuard guard(LibraryLock());
    const auto entry = table_.find(Key(subscription->GetItem()));
    if (entry != table_.end() && entry->second == subscription) table_.erase(entry);
}

void TRtThreadedSupplier::StartWorkerIfIdle() {
    uint32_t state = state_.load();
    while (!(state & (kRunning | kNoRestart))) {
        if (!state_.compare_exchange_weak(state, state | kRunning)) continue;
        try {
            std::thread([this] { RunWorker(); }).detach();
        } catch (...) {
            state_.fetch_and(~kRunning);
            throw;
        }
        return;
    }
}

void TRtThreadedSupplier::RunWorker() {
    bool threw = false;
    try {
        worker_(this);
    } catch (...) {
        threw = true;  // a worker that threw is not started again
    }
    uint32_t state = state_.load();
    while (!state_.compare_exchange_weak(state, (state & ~kRunning) | (threw ? uint32_t{kNoRestart} : 0u))) {
    }
    state = (state & ~kRunning) | (threw ? uint32_t{kNoRestart} : 0u);
    if ((state & kReleaseRequested) && Unused(state)) Destroy();
}

void TRtThreadedSupplier::Unpin() {
    const uint32_t state = state_.fetch_sub(kPin) - kPin;
    if ((state & kReleaseRequested) && Unused(state)) Destroy();
}

void TRtThreadedSupplier::AddSubscription(TRtSubscription* subscription) {
    PutInTable(subscription);
    try {
        StartWorkerIfIdle();
    } catch (...) {
        TakeOutOfTable(subscription);
        throw;
    }
}

void TRtThreadedSupplier::RemoveSubscription(TRtSubscription* subscription) { TakeOutOfTable(subscription); }

void TRtThreadedSupplier::Release() {
    if (Unused(state_.fetch_or(kReleaseRequested))) Destroy();
}

TRtLoadedSupplier::TRtLoadedSupplier(const TRtSupplierId& id, TRtSupplierImpl* impl, TOmSharedLibraryRef library)
    : TRtThreadedSupplier(KeyFunctor(), id, &Work), library_(std::move(library)), impl_(impl) {
    key_ = makeFunctor(*this, &TRtLoadedSupplier::ItemKey);
}

std::string TRtLoadedSupplier::ItemKey(const TRtItemId& item, const TRtSupplierId&) const { return item.GetText(); }

uint32_t TRtLoadedSupplier::Work(void* arg) {
    if (!RtCheck(arg != nullptr, "arg")) return 0;
    auto* supplier = static_cast<TRtLoadedSupplier*>(static_cast<TRtThreadedSupplier*>(arg));
    if (!RtCheck(supplier->GetSupplierImpl() != nullptr, "supplier->GetSupplierImpl()")) return 0;
    return supplier->GetSupplierImpl()->Run();
}

void TRtLoadedSupplier::AddSubscription(TRtSubscription* subscription) {
    if (!RtCheck(impl_ != nullptr, "GetSupplierImpl()")) return;
    TRtLockGuard guard(LibraryLock());
    PutInTable(subscription);
    try {
        impl_->ItemSubscribed(subscription->GetItem());
        StartWorkerIfIdle();
    } catch (...) {
        TakeOutOfTable(subscription);
        throw;
    }
}

void TRtLoadedSupplier::RemoveSubscription(TRtSubscription* subscription) {
    if (!RtCheck(impl_ != nullptr, "GetSupplierImpl()")) return;
    TRtLockGuard guard(LibraryLock());
    TakeOutOfTable(subscription);
    impl_->ItemUnsubscribed(subscription->GetItem());
}

void TRtLoadedSupplier::Publish(const TRtItemId& item, TRtDataPtr value) {
    if (RtCheck(impl_ != nullptr, "GetSupplierImpl()")) impl_->Publish(item, std::move(value));
}

void TRtLoadedSupplier::Deliver(const TRtItemId& item, TRtDataPtr value) {
    TRtDelivery delivery;
    {
        TRtLockGuard guard(LibraryLock());
        const auto entry = table_.find(Key(item));
        if (entry == table_.end()) return;
        delivery = entry->second->Prepare(std::move(value));
    }
    // The callbacks run on this thread without the library lock: a slow one
    // holds up this supplier's deliveries, and nothing else.
    delivery.Run();
}

void TRtLoadedSupplier::Destroy() {
    if (!RtCheck(impl_ != nullptr, "GetSupplierImpl()")) return;
    std::exchange(impl_, nullptr)->Release();
    const TOmSharedLibraryRef library = std::move(library_);
    delete this;
}

namespace {

void CopyError(char* errorText, const char* prefix, const char* fileName) {
    if (!errorText) return;
    const size_t prefixLength = std::strlen(prefix);
    const size_t nameLength = std::strlen(fileName);
    std::memcpy(errorText, prefix, prefixLength);
    std::memcpy(errorText + prefixLength, fileName, nameLength);
    errorText[prefixLength + nameLength] = '\0';
}

// The loader's reason, for a file that is there but cannot be loaded, whole:
// a reason cut short hides the symbol or the library that is missing. Only a
// text past RtMaxLoaderReason (none the loader gives) is bounded.
void CopyLoadFailure(char* errorText, const char* fileName, const std::string& loaderText) {
    if (!errorText) return;
    std::string reason = loaderText;
    const std::string prefix = std::string(fileName) + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    reason.resize(std::min(reason.size(), RtMaxLoaderReason));
    const std::string text = "DLL load failed: " + reason;
    std::memcpy(errorText, text.c_str(), text.size() + 1);
}

}  // namespace

bool RtLoad(const char* fileName, char* errorText, TRtSupplierId* supplierId, TRtSupplierArgPtr args) {
    if (errorText) errorText[0] = '\0';
    const char* name = fileName ? fileName : "";
    // A file named by its path is checked and loaded from a private copy, as
    // the server loads hosts: a truncated file, or a new build copied over
    // the loaded one, is refused or left alone instead of ending the process.
    // A bare name is looked for where the dynamic loader looks.
    std::string reason;
    TOmSharedLibraryRef library;
    struct stat status{};
    if (!*name) {
        // dlopen of an empty name would hand back the program itself.
    } else if (!std::strchr(name, '/')) {
        library = OmLoadSharedLibrary(name, &reason);
    } else if (::stat(name, &status) == 0) {
        library = OmLoadSharedLibraryCopy(name, &reason);
    }
    if (!library) {
        // A file that is not there is not found; one that is has a reason.
        if (!reason.empty() && reason.find("cannot open shared object file: No such file or directory") ==
                                   std::string::npos)
            CopyLoadFailure(errorText, name, reason);
        else
            CopyError(errorText, "DLL not found: ", name);
        return false;
    }
    auto getSupplier = reinterpret_cast<TRtGetSupplierFunction>(library->GetSymbol("RtGetSupplier"));
    if (!getSupplier) {
        CopyError(errorText, "Entry-point RtGetSupplier not found: ", name);
        return false;
    }
    TRtSupplierImpl* impl = getSupplier(errorText, args);
    if (!impl) {
        // The supplier's own text, if it wrote one, says more than ours.
        if (!errorText || errorText[0] == '\0') CopyError(errorText, "Entry-point RtGetSupplier returned NULL: ", name);
        return false;
    }
    const TRtSupplierId id = impl->GetId();
    auto* supplier = new TRtLoadedSupplier(id, impl, std::move(library));
    impl->AttachSink(supplier);
    TRtSupplierManager::Add(supplier);
    if (supplierId) *supplierId = id;
    return true;
}
