// Figures of liblive_data.so with a real supplier library: the floors of this
// machine, fan-out on the publishing thread with its allocations per delivery,
// many items, and delivery across threads.
#include <benchmark/benchmark.h>
#include <live_data.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts for the whole process and is never reset, so a benchmark reads it before and after its
// loop and uses the difference.
std::atomic<long> gAllocations{0};

}  // namespace

// Counts every allocation; the pair below is malloc and free underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++gAllocations;
    // malloc(0) may return null, which would be taken here for exhausted memory, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced too, because blocks come from malloc whichever form of delete the
// compiler picks.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

// Lets the receiving thread fall asleep before the next hand-off, so that each
// sample measures a real wake-up. Not timed.
void Pause(benchmark::State& state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    state.ResumeTiming();
}

double Nanoseconds(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// Median and 99th percentile of the samples, in microseconds.
void ReportLatency(benchmark::State& state, std::vector<double>& ns, const std::string& name) {
    // Without samples the indexing below would read past the end; the counters are then simply not
    // set.
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    // Both indexes stay below size() for any non-empty vector. 3000 samples give index 1500, the
    // upper of the two middle ones, and index 2970; a single sample serves as both figures.
    state.counters[name + "_median_us"] = ns[ns.size() / 2] / 1000;
    state.counters[name + "_p99_us"] = ns[ns.size() * 99 / 100] / 1000;
}

TRtDataPtr MakeValue() {
    auto* list = new TRtDataItemList;
    list->SetItem(new TRtDataItem(TRtTag("b3c4a000-0000-4000-8000-000000000001")));
    TRtDataPtr value(list);
    // Drops the creator's reference only once value holds the list; the other order could destroy
    // the list before it is handed over.
    list->Release();
    return value;
}

// Callbacks that count; the last one of a delivery marks its end.
struct Counter {
    // Plain, like first and last, because one thread at a time delivers to a counter. Another
    // thread may read the stamps only after it has seen delivered grow.
    long calls = 0;
    std::atomic<long> delivered{0};
    long expected = 1;
    Clock::time_point first, last;

    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr value) {
        benchmark::DoNotOptimize(value.Get());
        // With expected = 3, call 1 stamps first, call 3 stamps last, sets calls back to 0 for the
        // next publish and adds one to delivered. With expected = 1 the same call sets both
        // stamps.
        if (++calls == 1) first = Clock::now();
        if (calls == expected) {
            last = Clock::now();
            calls = 0;
            // Comes after both stamps: the release pairs with the acquire load in BM_AcrossThreads
            // and makes them visible there.
            delivered.fetch_add(1, std::memory_order_release);
        }
    }
};

class Supplier {
 public:
    Supplier() {
        char error[4096];
        if (!RtLoadSupplier(BENCH_SUPPLIER, error, &id_)) {
            std::fprintf(stderr, "%s\n", error);
            std::exit(1);
        }
    }
    ~Supplier() {
        // Subscriptions go first, while the supplier they were made with is still loaded.
        for (auto& s : subscriptions_) RtUnSubscribe(s);
        char error[64];
        RtUnloadSupplier(id_, true, error);
    }
    // n subscribers of the item, all counting into one counter.
    void Subscribe(const char* item, std::vector<std::unique_ptr<Counter>>& counters, long n) {
        // Held by pointer because the functors refer to the counter itself; its address must not
        // change when the vector grows, as it does for each item of BM_ManyItems.
        counters.push_back(std::make_unique<Counter>());
        Counter& counter = *counters.back();
        counter.expected = n;
        for (long i = 0; i < n; ++i)
            subscriptions_.push_back(RtSubscribe(item, id_, makeFunctor(counter, &Counter::OnValue)));
    }
    const TRtSupplierId& id() const { return id_; }

 private:
    TRtSupplierId id_;
    std::vector<TRtSubscriptionId> subscriptions_;
};

// --- Floors ---------------------------------------------------------------

void Nothing(int* x) { benchmark::DoNotOptimize(x); }

void BM_Floor_IndirectCall(benchmark::State& state) {
    // The volatile pointer is read again for every call, which keeps the compiler from inlining
    // the target.
    void (*volatile call)(int*) = &Nothing;
    int x = 0;
    for (auto _ : state) call(&x);
}
BENCHMARK(BM_Floor_IndirectCall);

void BM_Floor_AtomicIncrementDecrement(benchmark::State& state) {
    // Starts at 1, so each round goes 1, 2, 1 and never reaches zero, like a shared reference
    // copied and dropped.
    std::atomic<int> count{1};
    for (auto _ : state) {
        count.fetch_add(1, std::memory_order_relaxed);
        benchmark::DoNotOptimize(count.fetch_sub(1, std::memory_order_acq_rel));
    }
}
BENCHMARK(BM_Floor_AtomicIncrementDecrement);

void BM_Floor_RecursiveMutex(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_Floor_RecursiveMutex);

// One-way hand-off: the sender stamps the time and notifies; the waiting thread stamps its wake-up.
void BM_Floor_ConditionVariableHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    Clock::time_point sent;
    long posted = 0, seen = 0;
    bool stop = false;
    std::vector<double> samples;
    std::atomic<long> received{0};
    std::thread receiver([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // The condition also covers spurious wake-ups and a notification sent before the wait
            // began: with posted 1 and seen 0 it returns at once.
            wake.wait(lock, [&] { return stop || posted != seen; });
            if (stop) return;
            seen = posted;
            samples.push_back(Nanoseconds(Clock::now() - sent));
            received.store(seen, std::memory_order_release);
        }
    });
    for (auto _ : state) {
        Pause(state);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent = Clock::now();
            ++posted;
        }
        wake.notify_one();
        // Waits until this hand-off is recorded, so sent is not overwritten before the receiver
        // has read it. posted needs no lock here, since this thread alone writes it.
        while (received.load(std::memory_order_acquire) != posted) {
        }
    }
    {
        // Set under the mutex: otherwise the receiver could check the condition, miss the
        // notification and sleep on, and join would never return.
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_one();
    receiver.join();
    ReportLatency(state, samples, "handoff");
}
// The count is fixed because the library would otherwise choose it from timed work alone, while
// the untimed sleeps add at least 0.25 s over 5000 iterations.
BENCHMARK(BM_Floor_ConditionVariableHandOff)->Iterations(5000);

// --- 1. Fan-out on the publishing thread, and allocations per delivery ----

void BM_FanOut(benchmark::State& state) {
    const long n = state.range(0);
    Supplier supplier;
    std::vector<std::unique_ptr<Counter>> counters;
    supplier.Subscribe("fan", counters, n);
    const TRtItemId item("fan");
    const TRtDataPtr value = MakeValue();
    // Read after the setup, so that subscribing and building the value are not counted.
    const long allocations = gAllocations.load();
    for (auto _ : state) RtPublish(item, supplier.id(), value);
    // A delivery here is one publish to all n subscribers, not one callback.
    state.counters["allocations_per_delivery"] =
        static_cast<double>(gAllocations.load() - allocations) / static_cast<double>(state.iterations());
    // Seconds per callback.
    state.counters["per_callback"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The argument is the number of subscribers. If a publish to 100 of them takes 5 us, per_callback
// shows 50 ns.
BENCHMARK(BM_FanOut)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// --- 2. Many items ----------------------------------------------------------

void BM_ManyItems(benchmark::State& state) {
    const long items = state.range(0);
    Supplier supplier;
    std::vector<std::unique_ptr<Counter>> counters;
    std::vector<TRtItemId> ids;
    // Ids are built beforehand, so the timed loop creates no strings.
    for (long i = 0; i < items; ++i) {
        const std::string name = "item-" + std::to_string(i);
        ids.emplace_back(name.c_str());
        supplier.Subscribe(name.c_str(), counters, 1);
    }
    const TRtDataPtr value = MakeValue();
    size_t next = 0;
    for (auto _ : state) {
        RtPublish(ids[next], supplier.id(), value);
        if (++next == ids.size()) next = 0;
    }
}
BENCHMARK(BM_ManyItems)->Arg(1000);

// --- 3. Across threads -------------------------------------------------------

void BM_AcrossThreads(benchmark::State& state) {
    const long n = state.range(0);
    Supplier supplier;
    std::vector<std::unique_ptr<Counter>> counters;
    supplier.Subscribe("thread", counters, n);
    Counter& counter = *counters.back();
    const TRtItemId item("thread");
    const TRtDataPtr value = MakeValue();
    std::vector<double> toFirst, firstToLast;
    for (auto _ : state) {
        Pause(state);
        // Read before publishing: the supplier's thread may finish the delivery before RtPublish
        // returns, and a later read would already include it and leave the loop below waiting
        // forever.
        const long before = counter.delivered.load(std::memory_order_acquire);
        const Clock::time_point sent = Clock::now();
        RtPublish(item, supplier.id(), value);
        while (counter.delivered.load(std::memory_order_acquire) == before) {
        }
        toFirst.push_back(Nanoseconds(counter.first - sent));
        // With one subscriber this is just the gap between two clock readings in the same
        // callback.
        firstToLast.push_back(Nanoseconds(counter.last - counter.first));
    }
    ReportLatency(state, toFirst, "publish_to_first");
    ReportLatency(state, firstToLast, "first_to_last");
}
BENCHMARK(BM_AcrossThreads)->Arg(1)->Arg(1000)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
