// Shared by the test programs and the test supplier libraries: the items that
// travel in arguments and values, and the probe through which a supplier
// reports to the test that loaded it.
#pragma once

#include <live_data.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <set>
#include <mutex>
#include <string>
#include <thread>

namespace fixture {

// Functions, not constants: inline variables would keep a supplier library
// from being unmapped by dlclose.
inline TRtTag ProbeTag() { return TRtTag("6c1f0a00-0000-4000-8000-000000000001"); }
inline TRtTag RefuseTag() { return TRtTag("6c1f0a00-0000-4000-8000-000000000002"); }
inline TRtTag IdTag() { return TRtTag("6c1f0a00-0000-4000-8000-000000000003"); }
inline TRtTag NumberTag() { return TRtTag("6c1f0a00-0000-4000-8000-000000000004"); }

inline const char* DefaultSupplierId() { return "6c1f0a00-0000-4000-8000-0000000000aa"; }

struct Probe;

// A number and a text. When it is given a probe, the probe counts its
// construction and destruction.
class Item : public TRtDataItem {
 public:
    Item(const TRtTag& tag, long number, std::string text = "", Probe* probe = nullptr);
    ~Item() override;
    long number;
    std::string text;
    Probe* probe;
};

// Hands the test's probe to the supplier in its arguments.
class ProbeItem : public TRtDataItem {
 public:
    explicit ProbeItem(Probe* p) : TRtDataItem(ProbeTag()), probe(p) {}
    Probe* probe;
};

// What the supplier tells the test. Lives in the test program.
struct Probe {
    std::atomic<int> subscribed{0};
    std::atomic<int> unsubscribed{0};
    std::atomic<int> released{0};
    std::atomic<int> runsStarted{0};
    std::atomic<int> runsEnded{0};
    std::atomic<int> published{0};
    std::atomic<int> itemsMade{0};
    std::atomic<int> itemsDestroyed{0};
    std::atomic<pid_t> runThread{0};
    std::atomic<pid_t> publishThread{0};
};

inline Item::Item(const TRtTag& tag, long n, std::string t, Probe* p)
    : TRtDataItem(tag), number(n), text(std::move(t)), probe(p) {
    if (probe) ++probe->itemsMade;
}

inline Item::~Item() {
    if (probe) ++probe->itemsDestroyed;
}

// The list's item with the tag, or null; the list keeps it alive.
template <class T = Item, class List>
T* Find(TRtCountedPtr<List>& list, const TRtTag& tag) {
    TRtDataItemPtr item;
    if (!list.GetItem(&item, tag)) return nullptr;
    return static_cast<T*>(item.Get());
}

inline Probe* ProbeOf(TRtSupplierArgPtr& args) {
    ProbeItem* item = Find<ProbeItem>(args, ProbeTag());
    return item ? item->probe : nullptr;
}

inline TRtSupplierId IdOf(TRtSupplierArgPtr& args) {
    Item* item = Find(args, IdTag());
    return TRtSupplierId(item ? item->text.c_str() : DefaultSupplierId());
}

// Refuses to start when the arguments say so, with the text they give.
inline bool Refuses(TRtSupplierArgPtr& args, char* errorText) {
    Item* refuse = Find(args, RefuseTag());
    if (!refuse) return false;
    std::strcpy(errorText, refuse->text.c_str());
    return true;
}

// A value with one numbered item.
inline TRtDataPtr MakeValue(long number, Probe* probe = nullptr) {
    auto* list = new TRtDataItemList;
    list->SetItem(new Item(NumberTag(), number, "", probe));
    TRtDataPtr value(list);
    list->Release();  // the pointer holds the only reference now
    return value;
}

inline long NumberOf(TRtDataPtr value) {
    Item* item = Find(value, NumberTag());
    return item ? item->number : -1;
}

inline pid_t ThreadId() { return gettid(); }

// What a test supplier's delivering thread works on: the subscribed items and
// the published values waiting for delivery.
class Feed {
 public:
    explicit Feed(Probe* probe) : probe_(probe) {}

    template <class F>
    void Change(F change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    void Subscribed(const TRtItemId& item) {
        Change([&] { items_.insert(item.GetText()); });
        if (probe_) ++probe_->subscribed;
    }
    void Unsubscribed(const TRtItemId& item) {
        Change([&] { items_.erase(item.GetText()); });
        if (probe_) ++probe_->unsubscribed;
    }
    void Push(const TRtItemId& item, TRtDataPtr value) {
        Change([&] { queue_.emplace_back(item, std::move(value)); });
    }

    // With the lock held: delivers the next queued value or, while "flood" is
    // subscribed, a new counted value; otherwise waits for a change.
    void Step(std::unique_lock<std::mutex>& lock, TRtSupplierSink* sink) {
        if (!queue_.empty()) {
            auto [item, value] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            sink->Deliver(item, std::move(value));
            lock.lock();
        } else if (items_.count("flood")) {
            lock.unlock();
            sink->Deliver("flood", MakeValue(++flooded_, probe_));
            lock.lock();
        } else {
            changed_.wait(lock);
        }
    }

    std::mutex& mutex() { return mutex_; }
    bool Has(const std::string& item) const { return items_.count(item) != 0; }
    bool Idle() const { return items_.empty(); }

 private:
    Probe* probe_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> items_;
    std::deque<std::pair<TRtItemId, TRtDataPtr>> queue_;
    long flooded_ = 0;
};

}  // namespace fixture
