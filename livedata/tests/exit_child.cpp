// Returns from main while a supplier's worker thread is still delivering.
// Usage: live_data_exit_child <supplier library>
#include <live_data.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

std::atomic<long> gDelivered{0};

void Count(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) { ++gDelivered; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char error[4096];
    TRtSupplierId supplier;
    if (!RtLoadSupplier(argv[1], error, &supplier)) {
        std::fprintf(stderr, "%s\n", error);
        return 3;
    }
    TRtSubscriptionId id = RtSubscribe("flood", supplier, makeFunctor(&Count));
    if (!id.IsValid()) return 4;
    while (gDelivered.load() < 100) std::this_thread::yield();
    return 0;
}
