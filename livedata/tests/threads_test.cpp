// Threaded behaviour of liblive_data.so with real supplier libraries (run under TSan).
#include <spawn.h>
#include <sys/wait.h>

#include "test_support.h"

using namespace fixture;

// Runs subscribing, publishing, unsubscribing, loading and unloading against deliveries on other
// threads, and checks that callbacks stop, values die and libraries are unmapped when they should.
// Most tests load a supplier through Loaded, subscribe a callback object, and then wait on atomics
// set by that callback or by the supplier's Probe. The callback objects are declared after Loaded
// and so are destroyed before it. A test therefore has to end its subscription, or have the
// supplier unloaded, before it leaves its scope.
extern char** environ;

TEST(LiveDataThreads, ValuesAreDestroyedExactlyOnceUnderConcurrentReaders) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("flood", supplier.id(), recorder.Callback());
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            // Each reader uses its own copy of the id, so the threads share no id object.
            TRtSubscriptionId mine = id;
            while (!stop) {
                TRtDataPtr value = RtGetCurrentById(mine);
                // The first reference is dropped before the value is read, so the read depends on
                // the copy alone keeping the value alive while the supplier replaces it.
                TRtDataPtr copy = value;
                value = TRtDataPtr();
                NumberOf(copy);
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return supplier.probe.itemsMade > 2000; }));
    stop = true;
    // A reader may still hold a value, so all of them must finish before the counts are compared.
    for (auto& reader : readers) reader.join();
    RtUnSubscribe(id);
    // Items can still be made until the supplier's Run has ended; only then are both counters
    // final.
    ASSERT_TRUE(WaitUntil([&] { return supplier.probe.runsEnded == 1; }));
    EXPECT_EQ(supplier.probe.itemsMade.load(), supplier.probe.itemsDestroyed.load());
}

TEST(LiveDataThreads, ForcedUnloadWhileTheSuppliersOwnThreadDelivers) {
    Loaded supplier(THREAD_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("flood", supplier.id(), recorder.Callback());
    ASSERT_TRUE(recorder.WaitForCount(100));
    // The supplier's thread stores its id in runThread when it starts, and the recorder notes the
    // thread of each call. Equal ids show that values arrive on the supplier's own thread.
    EXPECT_EQ(supplier.probe.runThread.load(), recorder.LastThread());
    // The subscription is still active here, so the unload has to be forced. Unload returns after
    // Release has joined the delivering thread and the library is unmapped.
    supplier.Unload();
    const size_t count = recorder.Count();
    // The forced unload must report the item as unsubscribed exactly once, although the test has
    // not unsubscribed it yet.
    EXPECT_EQ(1, supplier.probe.unsubscribed);
    EXPECT_EQ(count, recorder.Count());
    // The supplier is gone by now; unsubscribing with the leftover id must still be harmless.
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
        // The exchange lets only the first call unload, even if another call were to come in. The
        // flag is set before the unload starts, so seeing it true does not mean that the unload is
        // finished.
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
        // Must be set before subscribing, because the callback reads it, possibly on another
        // thread, as soon as a value arrives.
        unloader.supplier = supplier.id();
        TRtSubscriptionId id = RtSubscribe(c.item, supplier.id(), makeFunctor(unloader, &SelfUnloader::OnValue));
        if (c.publish) RtPublish(c.item, supplier.id(), MakeValue(1));
        ASSERT_TRUE(WaitUntil([&] { return unloader.unloaded.load(); }));
        // Clears the flag in Loaded so that its destructor does not unload a second time, then
        // waits for the release and the unmapping, which may come after the callback's flag.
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
            // The id stays the same through all loads, so this call may meet a loaded supplier,
            // none at all, or one that is being unloaded. Only valid subscriptions are counted,
            // but publishing and unsubscribing are tried either way.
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
        // In round 50 the supplier stays loaded until some subscription has succeeded. Otherwise
        // the loads could all pass without the subscriber ever meeting one.
        if (i == kLoads / 2) {
            ASSERT_TRUE(WaitUntil([&] { return subscribed > 0; }));
        }
        ASSERT_TRUE(RtUnloadSupplier(loaded, true, error));
    }
    stop = true;
    subscriber.join();
    // All loads share one probe, so 100 loads must add up to exactly 100 releases.
    EXPECT_TRUE(WaitUntil([&] { return probe.released == kLoads && !IsMapped(WORKER_SUPPLIER); }));
}

TEST(LiveDataThreads, ProgramExitsWhileAWorkerDelivers) {
    for (int run = 0; run < 10; ++run) {
        char* argv[] = {const_cast<char*>(EXIT_CHILD), const_cast<char*>(WORKER_SUPPLIER), nullptr};
        pid_t child;
        ASSERT_EQ(0, posix_spawn(&child, EXIT_CHILD, nullptr, nullptr, argv, environ));
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        // A child killed by a signal, as in a crash during exit, fails here. Exit codes 2 to 4
        // mean that the child failed before any delivery, and they fail the next check.
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " status " << status;
        ASSERT_EQ(0, WEXITSTATUS(status)) << "run " << run;
    }
}

namespace {

// Differs from the fixture's default id, which the first supplier takes, so that both can be
// loaded together.
const char* const kSecondId = "6c1f0a00-0000-4000-8000-0000000000cc";

// A callback that holds its delivering thread until it is let go.
struct Holder {
    std::atomic<bool> entered{false};
    std::atomic<bool> letGo{false};
    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {
        // Set before the loop, so a test that sees it knows that the delivering thread is being
        // held.
        entered = true;
        while (!letGo) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
};

}  // namespace

// A subscriber that holds its supplier's thread holds up nothing of another
// supplier: its subscribers receive every value in order, and subscribing,
// publishing and unsubscribing there return.
TEST(LiveDataThreads, ASlowSubscriberHoldsUpNoOtherSupplier) {
    Loaded slow(THREAD_SUPPLIER);
    Loaded other(WORKER_SUPPLIER, kSecondId);
    Holder holder;
    TRtSubscriptionId held = RtSubscribe("flood", slow.id(), makeFunctor(holder, &Holder::OnValue));
    ASSERT_TRUE(WaitUntil([&] { return holder.entered.load(); }));

    Recorder first, second;
    std::atomic<bool> done{false};
    std::thread other_user([&] {
        TRtSubscriptionId a = RtSubscribe("echo", other.id(), first.Callback());
        TRtSubscriptionId b = RtSubscribe("echo", other.id(), second.Callback());
        for (long i = 1; i <= 100; ++i) RtPublish("echo", other.id(), MakeValue(i));
        RtUnSubscribe(a);
        RtUnSubscribe(b);
        done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); });
    // This must not be an ASSERT: returning here would destroy a joinable thread, which ends the
    // program. Letting go before the join also allows a blocked thread to finish, so a failure is
    // reported instead of hanging.
    EXPECT_TRUE(finished) << "the other supplier waited for the held callback";
    holder.letGo = true;
    other_user.join();
    std::vector<long> expected(100);
    for (long i = 0; i < 100; ++i) expected[i] = i + 1;
    // Nothing waits for values here: all 100, from 1 to 100 in order, must have arrived before the
    // unsubscribes returned.
    EXPECT_EQ(expected, first.Numbers());
    EXPECT_EQ(expected, second.Numbers());
    RtUnSubscribe(held);
}

namespace {

// Counts the calls that were still running, or began, once RtUnSubscribe had
// returned; the first call after `unsubscribing` is set lingers, so that the
// removal meets a call in progress every time.
struct LateCounter {
    std::atomic<bool> unsubscribing{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> inCall{false};
    std::atomic<long> calls{0};
    std::atomic<long> late{0};
    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {
        // Checked on entry for a call that began too late, and again at the end for one that was
        // still running when RtUnSubscribe returned.
        if (returned) ++late;
        inCall = true;
        ++calls;
        if (unsubscribing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (returned) ++late;
        inCall = false;
    }
};

// Removes itself from within its own callback, on the supplier's thread.
struct SelfRemover {
    TRtSubscriptionId id;
    std::atomic<bool> hasId{false};  // set once `id` holds what RtSubscribe returned
    std::atomic<long> calls{0};
    std::atomic<bool> removed{false};
    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {
        ++calls;
        // Values can arrive before RtSubscribe's result is stored, so call 200 may find no id yet;
        // a later call then does the removal.
        if (calls >= 200 && hasId && !removed) {
            RtUnSubscribe(id);
            removed = true;
        }
    }
};

}  // namespace

TEST(LiveDataThreads, NoValueReachesASubscriberOnceUnsubscribeReturned) {
    Loaded supplier(THREAD_SUPPLIER);
    LateCounter counter;
    Recorder witness;
    TRtSubscriptionId id = RtSubscribe("flood", supplier.id(), makeFunctor(counter, &LateCounter::OnValue));
    TRtSubscriptionId keep = RtSubscribe("flood", supplier.id(), witness.Callback());
    ASSERT_TRUE(WaitUntil([&] { return counter.calls > 100; }));
    counter.unsubscribing = true;
    // A lingering call lasts 5 ms while the wait polls about every 200 microseconds, so the
    // unsubscribe below starts during a call.
    ASSERT_TRUE(WaitUntil([&] { return counter.inCall.load(); }));
    RtUnSubscribe(id);
    counter.returned = true;
    const size_t seen = witness.Count();
    ASSERT_TRUE(witness.WaitForCount(seen + 1000));  // the supplier went on delivering
    EXPECT_EQ(0, counter.late.load());

    // A subscriber that removes itself on the delivering thread does not wait for itself.
    SelfRemover remover;
    remover.id = RtSubscribe("flood", supplier.id(), makeFunctor(remover, &SelfRemover::OnValue));
    remover.hasId = true;
    EXPECT_TRUE(WaitUntil([&] { return remover.removed.load(); }));
    // The callback counts its call before it sets removed, so this number already includes the
    // removing call and must not grow while the witness receives 1000 more values.
    const long calls = remover.calls;
    ASSERT_TRUE(witness.WaitForCount(witness.Count() + 1000));
    EXPECT_EQ(calls, remover.calls.load());
    RtUnSubscribe(keep);
}

// However many callers unsubscribe one subscriber, from whichever threads,
// none returns while its callback still runs: each may free what it uses.
TEST(LiveDataThreads, EveryUnsubscribeOfASubscriberWaitsForItsRunningCall) {
    Loaded supplier(WORKER_SUPPLIER);
    Holder holder;
    Recorder other;
    const TRtSubscriptionId id = RtSubscribe("echo", supplier.id(), makeFunctor(holder, &Holder::OnValue));
    TRtSubscriptionId keep = RtSubscribe("echo", supplier.id(), other.Callback());
    // Publishing gets its own thread because the call may not return while the holder's callback
    // is held.
    std::thread publisher([&] { RtPublish("echo", supplier.id(), MakeValue(1)); });
    ASSERT_TRUE(WaitUntil([&] { return holder.entered.load(); }));

    constexpr int kCallers = 3;
    std::atomic<int> returned{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // Each caller passes its own copy of the id, so none depends on what another's call does
        // to the id object.
        callers.emplace_back([&, copy = id]() mutable {
            RtUnSubscribe(copy);
            ++returned;
        });
        // Each caller after the first finds the callback taken out already.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Gives the last caller time to return too early, if it would, before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, returned.load());
    holder.letGo = true;
    for (std::thread& caller : callers) caller.join();
    publisher.join();
    EXPECT_EQ(kCallers, returned.load());
    // The other subscriber still gets the value exactly once, although the holder was removed in
    // the middle of its delivery.
    EXPECT_EQ(std::vector<long>{1}, other.Numbers());
    RtUnSubscribe(keep);
}
