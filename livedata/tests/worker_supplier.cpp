// A supplier that delivers from Run, on the library's worker thread. Run
// returns once no item is subscribed. Item names steer it:
//   "flood"        Run delivers counted values as fast as it can
//   "refuse"       ItemSubscribed throws
//   "throw-in-run" Run throws
//   "echo..."      Publish delivers at once on the publishing thread
//   "throw"        Publish throws
// Any other published value is queued and delivered by Run.
#include <stdexcept>

#include "supplier_fixture.h"

namespace {

using namespace fixture;

class WorkerSupplier final : public TRtSupplierImpl {
 public:
    WorkerSupplier(Probe* probe, const TRtSupplierId& id) : probe_(probe), id_(id), feed_(probe) {}

    void ItemSubscribed(const TRtItemId& item) override {
        if (item.GetText() == "refuse") throw std::runtime_error("refused");
        feed_.Subscribed(item);
    }

    void ItemUnsubscribed(const TRtItemId& item) override { feed_.Unsubscribed(item); }

    void Release() override {
        Probe* probe = probe_;
        delete this;
        if (probe) ++probe->released;
    }

    uint32_t Run() override {
        if (probe_) {
            probe_->runThread = ThreadId();
            ++probe_->runsStarted;
        }
        std::unique_lock<std::mutex> lock(feed_.mutex());
        while (!feed_.Idle()) {
            if (feed_.Has("throw-in-run")) {
                lock.unlock();
                if (probe_) ++probe_->runsEnded;
                throw std::runtime_error("run");
            }
            feed_.Step(lock, sink_);
        }
        lock.unlock();
        if (probe_) ++probe_->runsEnded;
        return 7;
    }

    void AttachSink(TRtSupplierSink* sink) override { sink_ = sink; }
    void Reserved() override {}
    TRtSupplierId GetId() override { return id_; }

    void Publish(const TRtItemId& item, TRtDataPtr value) override {
        if (probe_) {
            probe_->publishThread = ThreadId();
            ++probe_->published;
        }
        const std::string text = item.GetText();
        if (text == "throw") throw std::runtime_error("publish");
        if (text.rfind("echo", 0) == 0)
            sink_->Deliver(item, std::move(value));
        else
            feed_.Push(item, std::move(value));
    }

 private:
    Probe* probe_;
    TRtSupplierId id_;
    TRtSupplierSink* sink_ = nullptr;
    Feed feed_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TRtSupplierImpl* RtGetSupplier(char* errorText,
                                                                                 TRtSupplierArgPtr args) {
    if (Refuses(args, errorText)) return nullptr;
    return new WorkerSupplier(ProbeOf(args), IdOf(args));
}
