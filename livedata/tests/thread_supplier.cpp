// A supplier that delivers from a thread of its own, started in AttachSink and
// joined in Release. Run returns at once. Published values are queued for the
// thread; while "flood" is subscribed it delivers counted values flat out.
#include "supplier_fixture.h"

namespace {

using namespace fixture;

class ThreadSupplier final : public TRtSupplierImpl {
 public:
    ThreadSupplier(Probe* probe, const TRtSupplierId& id) : probe_(probe), id_(id), feed_(probe) {}

    void ItemSubscribed(const TRtItemId& item) override { feed_.Subscribed(item); }
    void ItemUnsubscribed(const TRtItemId& item) override { feed_.Unsubscribed(item); }

    void Release() override {
        feed_.Change([&] { stop_ = true; });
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
        thread_ = std::thread([this] {
            if (probe_) probe_->runThread = ThreadId();
            std::unique_lock<std::mutex> lock(feed_.mutex());
            while (!stop_) feed_.Step(lock, sink_);
        });
    }

    void Reserved() override {}
    TRtSupplierId GetId() override { return id_; }

    void Publish(const TRtItemId& item, TRtDataPtr value) override {
        if (probe_) ++probe_->published;
        feed_.Push(item, std::move(value));
    }

 private:
    Probe* probe_;
    TRtSupplierId id_;
    TRtSupplierSink* sink_ = nullptr;
    Feed feed_;
    std::thread thread_;
    bool stop_ = false;  // guarded by the feed's mutex
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TRtSupplierImpl* RtGetSupplier(char* errorText,
                                                                                 TRtSupplierArgPtr args) {
    if (Refuses(args, errorText)) return nullptr;
    return new ThreadSupplier(ProbeOf(args), IdOf(args));
}
