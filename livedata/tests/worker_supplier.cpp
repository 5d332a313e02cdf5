// A supplier that delivers from Run, on the library's worker thread. Run
// returns once no item is subscribed. Item names steer it:
//   "flood"        Run delivers counted values as fast as it can
//   "refuse"       ItemSubscribed throws
//   "throw-in-run" Run throws
//   "echo..."      Publish delivers at once on the publishing thread
//   "throw"        Publish throws
// Any other published value is queued and delivered by Run.
#include <deque>
#include <set>
#include <stdexcept>
#include <utility>

#include "supplier_fixture.h"

namespace {

using namespace fixture;

class WorkerSupplier final : public TRtSupplierImpl {
 public:
    WorkerSupplier(Probe* probe, const TRtSupplierId& id) : probe_(probe), id_(id) {}

    void ItemSubscribed(const TRtItemId& item) override {
        if (item.GetText() == "refuse") throw std::runtime_error("refused");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.insert(item.GetText());
        }
        changed_.notify_all();
        if (probe_) ++probe_->subscribed;
    }

    void ItemUnsubscribed(const TRtItemId& item) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.erase(item.GetText());
        }
        changed_.notify_all();
        if (probe_) ++probe_->unsubscribed;
    }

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
        long counter = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (items_.count("throw-in-run")) {
                lock.unlock();
                if (probe_) ++probe_->runsEnded;
                throw std::runtime_error("run");
            }
            if (items_.empty()) break;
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
        if (text.rfind("echo", 0) == 0) {
            sink_->Deliver(item, std::move(value));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back(item, std::move(value));
        }
        changed_.notify_all();
    }

 private:
    Probe* probe_;
    TRtSupplierId id_;
    TRtSupplierSink* sink_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> items_;
    std::deque<std::pair<TRtItemId, TRtDataPtr>> queue_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TRtSupplierImpl* RtGetSupplier(char* errorText,
                                                                                 TRtSupplierArgPtr args) {
    if (Refuses(args, errorText)) return nullptr;
    return new WorkerSupplier(ProbeOf(args), IdOf(args));
}
