// Supplier for the live-data benchmark. Publish delivers at once on the
// publishing thread, except for the item "thread", whose values are handed to
// the supplier's own thread, which delivers them. Each load is a supplier of
// its own id: ...be4c, then ...be4d and so on.
#include <live_data.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

std::atomic<unsigned> gLoads{0};

class BenchSupplier final : public TRtSupplierImpl {
 public:
    BenchSupplier() {
        char id[40];
        std::snprintf(id, sizeof id, "b3c4a000-0000-4000-8000-0000%08x", 0xbe4cu + gLoads.fetch_add(1));
        id_ = TRtSupplierId(id);
    }
    void ItemSubscribed(const TRtItemId&) override {}
    void ItemUnsubscribed(const TRtItemId&) override {}
    void Release() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
        delete this;
    }
    uint32_t Run() override { return 0; }
    void AttachSink(TRtSupplierSink* sink) override {
        sink_ = sink;
        thread_ = std::thread([this] { Loop(); });
    }
    void Reserved() override {}
    TRtSupplierId GetId() override { return id_; }
    void Publish(const TRtItemId& item, TRtDataPtr value) override {
        if (item.GetText() != "thread") {
            sink_->Deliver(item, std::move(value));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back(item, std::move(value));
        }
        wake_.notify_one();
    }

 private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto [item, value] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            sink_->Deliver(item, std::move(value));
            lock.lock();
        }
    }

    TRtSupplierId id_;
    TRtSupplierSink* sink_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::deque<std::pair<TRtItemId, TRtDataPtr>> queue_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TRtSupplierImpl* RtGetSupplier(char*, TRtSupplierArgPtr) {
    return new BenchSupplier;
}
