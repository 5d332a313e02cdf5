// Two subscribers of one supplier beside a slow subscriber of another: the
// time until both have received every one of N updates, in order, delivered
// by their supplier's own thread. Rounds alternate between the two alone and
// the two beside a subscriber of a second supplier that takes 1 ms per
// update, delivered by that supplier's thread from a queue that a feeder
// keeps from running dry; the medians and their ratio close
// the output (target: beside/alone <= 2.00).
//
//   live_data_slow_subscriber_bench [updates=10000] [rounds=3] [slow ms=1]
//
// To measure another build of the library, run it with LD_LIBRARY_PATH
// naming the folder of that liblive_data.so.
#include <live_data.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<TRtDataPtr> MakeValues(long count) {
    std::vector<TRtDataPtr> values;
    values.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        auto* list = new TRtDataItemList;
        values.emplace_back(list);
        list->Release();
    }
    return values;
}

// Checks that the values arrive as published, one after the other.
struct Receiver {
    const std::vector<TRtDataPtr>* expected = nullptr;
    std::atomic<long> received{0};
    std::atomic<long> outOfOrder{0};
    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr value) {
        const long index = received.load(std::memory_order_relaxed);
        if (index >= static_cast<long>(expected->size()) || (*expected)[index].Get() != value.Get()) ++outOfOrder;
        received.store(index + 1, std::memory_order_release);
    }
};

struct Slow {
    int ms = 1;
    std::atomic<long> calls{0};
    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

TRtSupplierId Load() {
    char error[4096] = "";
    TRtSupplierId id;
    if (!RtLoadSupplier(BENCH_SUPPLIER, error, &id)) {
        std::fprintf(stderr, "cannot load the supplier: %s\n", error);
        std::exit(1);
    }
    return id;
}

void Unload(const TRtSupplierId& id) {
    char error[64];
    RtUnloadSupplier(id, true, error);
}

// Milliseconds until both receivers have every value; -1 when a value came out of order.
double Round(long updates, bool beside, int slowMs) {
    const std::vector<TRtDataPtr> values = MakeValues(updates);
    const TRtSupplierId fast = Load();
    Receiver one, two;
    one.expected = two.expected = &values;
    TRtSubscriptionId a = RtSubscribe("thread", fast, makeFunctor(one, &Receiver::OnValue));
    TRtSubscriptionId b = RtSubscribe("thread", fast, makeFunctor(two, &Receiver::OnValue));

    TRtSupplierId other;
    Slow slow;
    slow.ms = slowMs;
    TRtSubscriptionId s;
    std::atomic<bool> stop{false};
    std::thread feeder;
    if (beside) {
        other = Load();
        s = RtSubscribe("thread", other, makeFunctor(slow, &Slow::OnValue));
        // The other supplier's own thread delivers; this one keeps its queue
        // from running dry, so that its slow subscriber is busy all through
        // the round.
        feeder = std::thread([&] {
            long fed = 0;
            while (!stop) {
                if (fed - slow.calls.load() < 50) {
                    RtPublish("thread", other, values[0]);
                    ++fed;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        });
        while (slow.calls.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    const auto began = Clock::now();
    for (const TRtDataPtr& value : values) RtPublish("thread", fast, value);
    while (one.received.load(std::memory_order_acquire) < updates ||
           two.received.load(std::memory_order_acquire) < updates)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();

    if (beside) {
        stop = true;
        feeder.join();
        RtUnSubscribe(s);
        Unload(other);
    }
    RtUnSubscribe(a);
    RtUnSubscribe(b);
    Unload(fast);
    return one.outOfOrder + two.outOfOrder == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long updates = argc > 1 ? std::max(1L, std::atol(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int slowMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1;
    const char* const kinds[] = {"alone", "beside"};
    std::vector<double> results[2];
    std::printf("%ld updates to two subscribers; beside: a subscriber of another supplier taking %d ms each\n",
                updates, slowMs);
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const double ms = Round(updates, k == 1, slowMs);
            if (ms < 0) {
                std::printf("%-7s values arrived out of order\n", kinds[k]);
                return 1;
            }
            std::printf("%-7s %10.1f ms\n", kinds[k], ms);
            std::fflush(stdout);
            results[k].push_back(ms);
        }
    }
    double median[2];
    for (int k = 0; k < 2; ++k) {
        std::sort(results[k].begin(), results[k].end());
        median[k] = results[k][results[k].size() / 2];
        std::printf("%-7s %10.1f ms  (median of %d)\n", kinds[k], median[k], rounds);
    }
    std::printf("beside/alone: %.2f (target <= 2.00)\n", median[1] / median[0]);
    return 0;
}
