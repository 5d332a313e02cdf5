// Suppliers as the library sees them, and the loader of supplier libraries.
#pragma once

#include "om/SharedLibrary.h"

#include <atomic>
#include <map>
#include <string>

#include "live_data.h"

class TRtSubscription;

class TRtSupplier {
 public:
    using KeyFunctor = CBFunctor2wRet<const TRtItemId&, const TRtSupplierId&, std::string>;

    // Registration in the supplier manager is the loader's last step, not the constructor's.
    TRtSupplier(const KeyFunctor& key, const TRtSupplierId& id) : key_(key), id_(id) {}
    virtual void AddSubscription(TRtSubscription* subscription) = 0;
    virtual void RemoveSubscription(TRtSubscription* subscription) = 0;
    virtual void Publish(const TRtItemId& item, TRtDataPtr value);
    virtual void Release();
    // Taken under the library lock by a caller that then calls the supplier
    // without it: a release waits for the last Unpin to destroy the supplier.
    virtual void Pin() {}
    virtual void Unpin() {}
    virtual ~TRtSupplier();  // leaves the supplier manager
    TRtSupplier(const TRtSupplier&) = delete;
    TRtSupplier& operator=(const TRtSupplier&) = delete;

    const TRtSupplierId& GetId() const { return id_; }
    size_t TableSize() const { return table_.size(); }

 protected:
    std::string Key(const TRtItemId& item) const { return key_(item, id_); }

    KeyFunctor key_;
    std::map<std::string, TRtSubscription*> table_;  // key -> subscription, not owned

 private:
    TRtSupplierId id_;
};

// A supplier whose worker procedure runs on a thread of its own from the
// first subscription until it returns, and again after the next one.
class TRtThreadedSupplier : public TRtSupplier {
 public:
    using WorkerProcedure = uint32_t (*)(void* supplier);

    TRtThreadedSupplier(const KeyFunctor& key, const TRtSupplierId& id, WorkerProcedure worker)
        : TRtSupplier(key, id), worker_(worker) {}
    void AddSubscription(TRtSubscription* subscription) override;
    void RemoveSubscription(TRtSubscription* subscription) override;
    // Destroys the supplier now, or, while the worker runs or a caller holds
    // a pin, when the last of them ends. Called without the library lock.
    void Release() override;
    void Pin() override { state_.fetch_add(kPin); }
    void Unpin() override;

 protected:
    void PutInTable(TRtSubscription* subscription);
    void TakeOutOfTable(TRtSubscription* subscription);
    void StartWorkerIfIdle();
    // Completes a release.
    virtual void Destroy() { delete this; }

 private:
    void RunWorker();

    // One state, so that exactly one of the worker's end and Release destroys the supplier.
    // The pins count in the bits above the flags.
    enum : uint32_t { kRunning = 1, kNoRestart = 2, kReleaseRequested = 4, kPin = 8 };
    static bool Unused(uint32_t state) { return !(state & kRunning) && state < kPin; }
    std::atomic<uint32_t> state_{0};
    WorkerProcedure worker_;
};

// A supplier from a supplier library: it wraps the library's implementation
// and is the implementation's sink.
class TRtLoadedSupplier final : public TRtThreadedSupplier, public TRtSupplierSink {
 public:
    TRtLoadedSupplier(const TRtSupplierId& id, TRtSupplierImpl* impl, TOmSharedLibraryRef library);
    void AddSubscription(TRtSubscription* subscription) override;
    void RemoveSubscription(TRtSubscription* subscription) override;
    void Publish(const TRtItemId& item, TRtDataPtr value) override;
    void Deliver(const TRtItemId& item, TRtDataPtr value) override;
    TRtSupplierImpl* GetSupplierImpl() const { return impl_; }

 private:
    void Destroy() override;  // the implementation's Release, then the library is freed
    std::string ItemKey(const TRtItemId& item, const TRtSupplierId& supplierId) const;
    static uint32_t Work(void* supplier);

    TOmSharedLibraryRef library_;
    TRtSupplierImpl* impl_;
};

bool RtLoad(const char* fileName, char* errorText, TRtSupplierId* supplierId, TRtSupplierArgPtr args);
