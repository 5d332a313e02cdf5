// Threaded behaviour of liblive_data.so with real supplier libraries (run under TSan).
#include <spawn.h>
#include <sys/wait.h>

#include "test_support.h"

using namespace fixture;

extern char** environ;

TEST(LiveDataThreads, ValuesAreDestroyedExactlyOnceUnderConcurrentReaders) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("flood", supplier.id(), recorder.Callback());
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            TRtSubscriptionId mine = id;
            while (!stop) {
                TRtDataPtr value = RtGetCurrentById(mine);
                TRtDataPtr copy = value;
                value = TRtDataPtr();
                NumberOf(copy);
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return supplier.probe.itemsMade > 2000; }));
    stop = true;
    for (auto& reader : readers) reader.join();
    RtUnSubscribe(id);
    ASSERT_TRUE(WaitUntil([&] { return supplier.probe.runsEnded == 1; }));
    EXPECT_EQ(supplier.probe.itemsMade.load(), supplier.probe.itemsDestroyed.load());
}

TEST(LiveDataThreads, ForcedUnloadWhileTheSuppliersOwnThreadDelivers) {
    Loaded supplier(THREAD_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("flood", supplier.id(), recorder.Callback());
    ASSERT_TRUE(recorder.WaitForCount(100));
    EXPECT_EQ(supplier.probe.runThread.load(), recorder.LastThread());
    supplier.Unload();
    const size_t count = recorder.Count();
    EXPECT_EQ(1, supplier.probe.unsubscribed);
    EXPECT_EQ(count, recorder.Count());
    RtUnSubscribe(id);
}

namespace {

// Unloads the supplier that called it, once.
struct SelfUnloader {
    TRtSupplierId supplier;
    std::atomic<int> calls{0};
    std::atomic<bool> unloaded{false};
    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {
        ++calls;
        char error[64];
        if (!unloaded.exchange(true)) {
            EXPECT_TRUE(RtUnloadSupplier(supplier, true, error));
        }
    }
};

struct SelfUnloadCase {
    const char* name;
    const char* library;
    const char* item;
    bool publish;  // else the supplier floods on its own
};

}  // namespace

TEST(LiveDataThreads, CallbackUnloadsItsOwnSupplier) {
    const SelfUnloadCase cases[] = {
        {"own thread", THREAD_SUPPLIER, "flood", false},
        {"worker thread", WORKER_SUPPLIER, "flood", false},
        {"publishing thread", WORKER_SUPPLIER, "echo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded supplier(c.library);
        SelfUnloader unloader;
        unloader.supplier = supplier.id();
        TRtSubscriptionId id = RtSubscribe(c.item, supplier.id(), makeFunctor(unloader, &SelfUnloader::OnValue));
        if (c.publish) RtPublish(c.item, supplier.id(), MakeValue(1));
        ASSERT_TRUE(WaitUntil([&] { return unloader.unloaded.load(); }));
        supplier.Unloaded();
        EXPECT_EQ(1, unloader.calls);
        EXPECT_EQ(1, supplier.probe.unsubscribed);
        RtUnSubscribe(id);
    }
}

TEST(LiveDataThreads, LoadsAndUnloadsRaceWithSubscriptions) {
    Probe probe;
    const TRtSupplierId id(DefaultSupplierId());
    std::atomic<bool> stop{false};
    std::atomic<int> subscribed{0};
    std::thread subscriber([&] {
        Recorder recorder;
        while (!stop) {
            TRtSubscriptionId sub = RtSubscribe("echo", id, recorder.Callback());
            if (sub.IsValid()) ++subscribed;
            RtPublish("echo", id, MakeValue(1));
            RtUnSubscribe(sub);
        }
    });
    const int kLoads = 100;
    for (int i = 0; i < kLoads; ++i) {
        char error[4096];
        TRtSupplierId loaded;
        ASSERT_TRUE(RtLoadSupplierWithArgs(WORKER_SUPPLIER, error, &loaded, MakeArgs(&probe))) << error;
        if (i == kLoads / 2) {
            ASSERT_TRUE(WaitUntil([&] { return subscribed > 0; }));
        }
        ASSERT_TRUE(RtUnloadSupplier(loaded, true, error));
    }
    stop = true;
    subscriber.join();
    EXPECT_TRUE(WaitUntil([&] { return probe.released == kLoads && !IsMapped(WORKER_SUPPLIER); }));
}

TEST(LiveDataThreads, ProgramExitsWhileAWorkerDelivers) {
    for (int run = 0; run < 10; ++run) {
        char* argv[] = {const_cast<char*>(EXIT_CHILD), const_cast<char*>(WORKER_SUPPLIER), nullptr};
        pid_t child;
        ASSERT_EQ(0, posix_spawn(&child, EXIT_CHILD, nullptr, nullptr, argv, environ));
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " status " << status;
        ASSERT_EQ(0, WEXITSTATUS(status)) << "run " << run;
    }
}
