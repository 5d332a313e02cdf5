// A supplier that delivers from a thread of its own, started in AttachSink and
// joined in Release. Run returns at once. Published values are queued for the
// thread; while "flood" is subscribed it delivers counted values flat out.
#include <deque>
#include <set>
#include <utility>

#include "supplier_fixture.h"

namespace {

using namespace fixture;

class ThreadSupplier final : public TRtSupplierImpl {
 public:
    ThreadSupplier(Probe* probe, const TRtSupplierId& id) : probe_(probe), id_(id) {}

    void ItemSubscribed(const TRtItemId& item) override {
        Change([&] { items_.insert(item.GetText()); });
        if (probe_) ++probe_->subscribed;
    }

    void ItemUnsubscribed(const TRtItemId& item) override {
        Change([&] { items_.erase(item.GetText()); });
        if (probe_) ++probe_->unsubscribed;
    }

    void Release() override {
        Change([&] { stop_ = true; });
        thread_.join();
        Probe* probe = probe_;
        delete this;
        if (probe) ++probe->released;
    }

    uint32_t Run() override {
        if (probe_) {
            ++probe_->runsStarted;
            ++probe_->runsEnded;
        }
        return 0;
    }

    void AttachSink(TRtSupplierSink* sink) override {
        sink_ = sink;
        thread_ = std::thread([this] { Loop(); });
    }

    void Reserved() override {}
    TRtSupplierId GetId() override { return id_; }

    void Publish(const TRtItemId& item, TRtDataPtr value) override {
        if (probe_) ++probe_->published;
        Change([&] { queue_.emplace_back(item, std::move(value)); });
    }

 private:
    template <class F>
    void Change(F change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    void Loop() {
        if (probe_) probe_->runThread = ThreadId();
        long counter = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!queue_.empty()) {
                auto [item, value] = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                sink_->Deliver(item, std::move(value));
                lock.lock();
            } else if (items_.count("flood")) {
                lock.unlock();
                sink_->Deliver("flood", MakeValue(++counter, probe_));
                lock.lock();
            } else {
                changed_.wait(lock);
            }
        }
    }

    Probe* probe_;
    TRtSupplierId id_;
    TRtSupplierSink* sink_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::set<std::string> items_;
    std::deque<std::pair<TRtItemId, TRtDataPtr>> queue_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TRtSupplierImpl* RtGetSupplier(char* errorText,
                                                                                 TRtSupplierArgPtr args) {
    if (Refuses(args, errorText)) return nullptr;
    return new ThreadSupplier(ProbeOf(args), IdOf(args));
}
