// The seven functions, driven through liblive_data.so with real supplier libraries.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_support.h"

using namespace fixture;

namespace {

// Serves as an id no loaded supplier has, as a marker that a failed load must not overwrite, and
// as an id asked for through the load arguments.
const char* const kOtherId = "6c1f0a00-0000-4000-8000-0000000000bb";

// With refuse set, the arguments carry an item that makes the fixture refuse, and refusal is the
// text it answers with. The expected text is compared whole, except for the text file, where only
// its beginning is.
struct LoadFailure {
    const char* name;
    const char* path;
    bool refuse;
    const char* refusal;
    std::string expected;
};

}  // namespace

// A failed load must give its error text, keep the caller's id and leave the file unmapped. The
// missing file fails in stat, so no loader reason exists and the text is the plain "DLL not
// found".
TEST(LiveDataLoad, FailuresLeaveNothingBehind) {
    const std::string text = ::testing::TempDir() + "/libtext.so";
    std::ofstream(text) << "This is a text file, not a shared library.\n";
    const LoadFailure cases[] = {
        {"missing file", "/nonexistent/libnothing.so", false, "", "DLL not found: /nonexistent/libnothing.so"},
        {"null name", nullptr, false, "", "DLL not found: "},
        {"empty name", "", false, "", "DLL not found: "},
        // A file that is there says why the loader refused it.
        // Whole, however short the file's name.
        {"undefined symbol", UNDEFINED_SUPPLIER, false, "",
         "DLL load failed: undefined symbol: RtFixture_a_helper_that_no_library_loaded_in_this_process_defines_so_the_"
         "loader_refuses_this_supplier_and_its_reason_must_reach_the_caller_whole"},
        {"not a library", text.c_str(), false, "", "DLL load failed: "},
        {"no export", NO_ENTRY_SUPPLIER, false, "",
         std::string("Entry-point RtGetSupplier not found: ") + NO_ENTRY_SUPPLIER},
        {"refused with a text", WORKER_SUPPLIER, true, "not today", "not today"},
        {"refused silently", WORKER_SUPPLIER, true, "",
         std::string("Entry-point RtGetSupplier returned NULL: ") + WORKER_SUPPLIER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = MakeArgs(nullptr);
        if (c.refuse) args->SetItem(new Item(RefuseTag(), 0, c.refusal));
        char error[4096];
        // The buffer starts without a terminator, so the comparison also shows that the load ended
        // its text itself.
        std::memset(error, 'x', sizeof error);
        TRtSupplierId id(kOtherId);
        EXPECT_FALSE(RtLoadSupplierWithArgs(c.path, error, &id, args));
        // The reason for a file that is no library is the checker's.
        EXPECT_EQ(c.expected, std::string(error).substr(0, c.path == text.c_str() ? c.expected.size() : 4096));
        EXPECT_EQ(TRtSupplierId(kOtherId), id);
        // The null and empty names stand for no file, so there is no mapping to look for.
        if (c.path && *c.path) {
            EXPECT_FALSE(IsMapped(c.path));
        }
    }
}

TEST(LiveDataLoad, PassesArgumentsAndReportsTheSuppliersId) {
    Loaded supplier(WORKER_SUPPLIER, kOtherId);
    EXPECT_EQ(TRtSupplierId(kOtherId), supplier.id());
    EXPECT_TRUE(IsMapped(WORKER_SUPPLIER));

    // Loads the same file a second time, without arguments, while the first supplier is still
    // there: the fixture then reports its default id. The unload needs no force, since nothing
    // subscribed to it.
    char error[64] = "";
    TRtSupplierId plain;
    ASSERT_TRUE(RtLoadSupplier(WORKER_SUPPLIER, error, &plain));
    EXPECT_EQ(TRtSupplierId(DefaultSupplierId()), plain);
    EXPECT_TRUE(RtUnloadSupplier(plain, false, error));
}

// With an unknown supplier, each call returns quietly with an empty result; only the unload gives
// a reason.
TEST(LiveDataSubscribe, UnknownSupplierGivesAnEmptyId) {
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("a", TRtSupplierId(kOtherId), recorder.Callback());
    EXPECT_FALSE(id.IsValid());
    EXPECT_TRUE(RtGetCurrentById(id).IsEmpty());
    // Here there is no list at all, whereas a new subscription's value is a list without items.
    EXPECT_EQ(nullptr, RtGetCurrentById(id).Get());
    RtUnSubscribe(id);
    RtPublish("a", TRtSupplierId(kOtherId), MakeValue(1));
    char error[64];
    EXPECT_FALSE(RtUnloadSupplier(TRtSupplierId(kOtherId), true, error));
    EXPECT_STREQ("Supplier not found", error);
}

// Follows one item from its first subscriber, who has to wait for a value, to its last, whose
// removal ends the subscription.
TEST(LiveDataSubscribe, FirstSubscriberWaitsForTheWorkersDelivery) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder first;
    TRtSubscriptionId id = RtSubscribe("item", supplier.id(), first.Callback());
    ASSERT_TRUE(id.IsValid());
    EXPECT_EQ(0u, first.Count());
    EXPECT_EQ(1, supplier.probe.subscribed);
    EXPECT_TRUE(RtGetCurrentById(id).IsEmpty());

    RtPublish("item", supplier.id(), MakeValue(5));  // queued; Run delivers it
    ASSERT_TRUE(first.WaitForCount(1));
    EXPECT_EQ(std::vector<long>{5}, first.Numbers());
    // The queued value comes from the thread inside Run, not from the one that published it.
    EXPECT_EQ(supplier.probe.runThread.load(), first.LastThread());
    EXPECT_NE(ThreadId(), first.LastThread());
    EXPECT_EQ(5, NumberOf(RtGetCurrentById(id)));

    // A second subscriber shares the subscription and gets the current value at once.
    Recorder second;
    TRtSubscriptionId id2 = RtSubscribe("item", supplier.id(), second.Callback());
    // The registry already holds this item and supplier id, so the second callback joins the same
    // subscription and the supplier is not told again: its count stays 1.
    EXPECT_EQ(id.GetSubscription(), id2.GetSubscription());
    EXPECT_EQ(std::vector<long>{5}, second.Numbers());
    // A first call with the current value runs on the subscribing thread, and the first subscriber
    // does not get the value again.
    EXPECT_EQ(ThreadId(), second.LastThread());
    EXPECT_EQ(1u, first.Count());
    EXPECT_EQ(1, supplier.probe.subscribed);

    RtUnSubscribe(id);
    EXPECT_FALSE(id.IsValid());
    RtUnSubscribe(id);  // a second time does nothing
    // The second callback still holds the subscription, so the supplier hears nothing until id2
    // goes.
    EXPECT_EQ(0, supplier.probe.unsubscribed);
    RtUnSubscribe(id2);
    EXPECT_EQ(1, supplier.probe.unsubscribed);
    EXPECT_TRUE(RtGetCurrentById(id2).IsEmpty());
}

TEST(LiveDataSubscribe, CallbacksRunInOrderAndValuesWithoutSubscribersAreDropped) {
    Loaded supplier(WORKER_SUPPLIER);
    std::vector<char> calls;
    struct Named {
        char name;
        std::vector<char>* calls;
        void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) { calls->push_back(name); }
    } a{'a', &calls}, b{'b', &calls};
    // The fixture delivers the echo items inside RtPublish on the calling thread, so results can
    // be read at once and the vector needs no lock.
    TRtSubscriptionId ida = RtSubscribe("echo", supplier.id(), makeFunctor(a, &Named::OnValue));
    TRtSubscriptionId idb = RtSubscribe("echo", supplier.id(), makeFunctor(b, &Named::OnValue));
    RtPublish("echo", supplier.id(), MakeValue(1));
    EXPECT_EQ((std::vector<char>{'a', 'b'}), calls);

    TRtDataPtr unwanted = MakeValue(2);
    RtPublish("echo-nobody", supplier.id(), unwanted);
    EXPECT_EQ(2u, calls.size());
    // The count of 1 is the test's own reference: with no table entry for the item, Deliver
    // returned and nothing kept the value.
    EXPECT_EQ(1, unwanted->GetRefCount());
    EXPECT_EQ(1, NumberOf(RtGetCurrentById(ida)));
    RtUnSubscribe(ida);
    RtUnSubscribe(idb);
}

// Callbacks are not merged when they are equal. The first value makes two calls; after one removal
// the second value makes one more, three in all, and the supplier hears of the end only with the
// last removal.
TEST(LiveDataSubscribe, TheSameFunctorTwiceIsHeldTwice) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId one = RtSubscribe("echo", supplier.id(), recorder.Callback());
    TRtSubscriptionId two = RtSubscribe("echo", supplier.id(), recorder.Callback());
    RtPublish("echo", supplier.id(), MakeValue(1));
    EXPECT_EQ(2u, recorder.Count());
    RtUnSubscribe(one);
    RtPublish("echo", supplier.id(), MakeValue(2));
    EXPECT_EQ(3u, recorder.Count());
    EXPECT_EQ(0, supplier.probe.unsubscribed);
    RtUnSubscribe(two);
    EXPECT_EQ(1, supplier.probe.unsubscribed);
}

TEST(LiveDataSubscribe, CallbackMayCallTheLibraryOnItsThread) {
    Loaded supplier(WORKER_SUPPLIER);
    struct Reader {
        TRtSubscriptionId id;
        TRtDataPtr seen;
        // The worker's thread writes this and the test's thread polls it. It is set after seen, so
        // once the wait succeeds, seen can be read as well.
        std::atomic<TRtDataItemList*> delivered{nullptr};
        void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr value) {
            seen = RtGetCurrentById(id);
            delivered = value.Get();
        }
    } reader;
    // The id has to be stored before anything is published, because the callback reads it on the
    // worker's thread.
    reader.id = RtSubscribe("from-run", supplier.id(), makeFunctor(reader, &Reader::OnValue));
    TRtDataPtr value = MakeValue(9);
    RtPublish("from-run", supplier.id(), value);
    // The value is current before its delivery reaches the callback: wait for the call.
    ASSERT_TRUE(WaitUntil([&] { return reader.delivered.load() == value.Get(); }));
    RtUnSubscribe(reader.id);
    // The callback must have found the very value being delivered, not an earlier one: Prepare
    // makes it current before Run calls anyone.
    EXPECT_EQ(value.Get(), reader.seen.Get());
}

// The call goes from RtPublish through the implementation to its sink's Deliver and the callback,
// all on one thread.
TEST(LiveDataPublish, ReachesTheSupplierOnTheCallingThread) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("echo", supplier.id(), recorder.Callback());
    RtPublish("echo", supplier.id(), MakeValue(3));
    EXPECT_EQ(1, supplier.probe.published);
    EXPECT_EQ(ThreadId(), supplier.probe.publishThread.load());
    EXPECT_EQ(std::vector<long>{3}, recorder.Numbers());
    EXPECT_EQ(ThreadId(), recorder.LastThread());
    RtUnSubscribe(id);
}

// A refused unload must change nothing, while a forced one ends both subscriptions and makes their
// ids stale.
TEST(LiveDataUnload, RefusedWhileSubscribedUnlessForced) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId a = RtSubscribe("echo-a", supplier.id(), recorder.Callback());
    TRtSubscriptionId b = RtSubscribe("echo-b", supplier.id(), recorder.Callback());
    char error[64];
    EXPECT_FALSE(RtUnloadSupplier(supplier.id(), false, error));
    EXPECT_STREQ("Supplier has subscriptions", error);
    // The supplier still delivers after the refusal.
    RtPublish("echo-a", supplier.id(), MakeValue(1));
    EXPECT_EQ(1u, recorder.Count());

    // A successful unload must not write to the error buffer, and the marker text would show it.
    std::strcpy(error, "untouched");
    EXPECT_TRUE(RtUnloadSupplier(supplier.id(), true, error));
    EXPECT_STREQ("untouched", error);
    // Two items mean two subscriptions, and the implementation hears ItemUnsubscribed for each.
    EXPECT_EQ(2, supplier.probe.unsubscribed);
    supplier.Unloaded();  // the worker ends and completes the release
    EXPECT_EQ(1u, recorder.Count());

    // Ids made stale by the forced unload are quiet.
    EXPECT_TRUE(RtGetCurrentById(a).IsEmpty());
    RtUnSubscribe(a);
    RtUnSubscribe(b);
    // The supplier has left the supplier manager, so even a forced unload no longer finds it.
    EXPECT_FALSE(RtUnloadSupplier(supplier.id(), true, error));
    EXPECT_STREQ("Supplier not found", error);
}

// One worker serves all items of a supplier while it runs; a subscription made after it has ended
// starts another.
TEST(LiveDataWorker, StartsOnceAndAgainAfterRunReturned) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId a = RtSubscribe("a", supplier.id(), recorder.Callback());
    ASSERT_TRUE(WaitUntil([&] { return supplier.probe.runsStarted == 1; }));
    const pid_t firstWorker = supplier.probe.runThread;
    EXPECT_NE(ThreadId(), firstWorker);
    TRtSubscriptionId b = RtSubscribe("b", supplier.id(), recorder.Callback());
    RtPublish("b", supplier.id(), MakeValue(1));
    ASSERT_TRUE(recorder.WaitForCount(1));
    // The value for item b comes from the thread that item a started.
    EXPECT_EQ(firstWorker, recorder.LastThread());
    EXPECT_EQ(1, supplier.probe.runsStarted);

    RtUnSubscribe(a);
    RtUnSubscribe(b);  // no item left: Run returns
    // Waits for the thread to end and not just for Run to return: the running flag is cleared
    // after Run, and a subscription made before that starts no worker.
    ASSERT_TRUE(WaitUntil([&] { return !ThreadExists(firstWorker); }));
    EXPECT_EQ(1, supplier.probe.runsEnded);

    a = RtSubscribe("a", supplier.id(), recorder.Callback());
    ASSERT_TRUE(WaitUntil([&] { return supplier.probe.runsStarted == 2; }));
    EXPECT_NE(firstWorker, supplier.probe.runThread.load());
    RtUnSubscribe(a);
}

// After the throw the state holds only kNoRestart, which is 2, so the next subscription starts no
// worker. At the unload no running bit is set and 2 is below kPin, 8, so nothing delays the
// release unless a pin is held.
TEST(LiveDataWorker, ThrowingRunIsNotRestartedAndReleasedAtUnload) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("throw-in-run", supplier.id(), recorder.Callback());
    ASSERT_TRUE(WaitUntil([&] { return supplier.probe.runsEnded == 1; }));
    // The flags change after Run has thrown, so the test waits for the end of the thread before it
    // subscribes again.
    ASSERT_TRUE(WaitUntil([&] { return !ThreadExists(supplier.probe.runThread); }));
    RtUnSubscribe(id);
    id = RtSubscribe("other", supplier.id(), recorder.Callback());
    char error[64];
    EXPECT_TRUE(RtUnloadSupplier(supplier.id(), true, error));
    EXPECT_EQ(1, supplier.probe.released);  // at once: no worker runs
    EXPECT_EQ(1, supplier.probe.runsStarted);
    supplier.Unloaded();
    RtUnSubscribe(id);
}

TEST(LiveDataIds, StaleCopyLeavesTheNewSubscriptionAlone) {
    Loaded supplier(WORKER_SUPPLIER);
    Recorder recorder;
    TRtSubscriptionId id = RtSubscribe("echo", supplier.id(), recorder.Callback());
    // Keeps the old serial: RtUnSubscribe empties the id it is given, but not this copy.
    const TRtSubscriptionId copy = id;
    RtUnSubscribe(id);
    // Same item and callback again; the allocator may well hand out the same address.
    TRtSubscriptionId fresh = RtSubscribe("echo", supplier.id(), recorder.Callback());
    TRtSubscriptionId stale = copy;
    // The address may match the new subscription, but the serial does not, so this must neither
    // remove the new callback nor notify the supplier.
    RtUnSubscribe(stale);
    EXPECT_TRUE(RtGetCurrentById(stale).IsEmpty());
    RtPublish("echo", supplier.id(), MakeValue(4));
    EXPECT_EQ(std::vector<long>{4}, recorder.Numbers());
    EXPECT_EQ(4, NumberOf(RtGetCurrentById(fresh)));
    // The 1 is from the first removal; had the stale id hit the new subscription, its only
    // callback would be gone and the count would be 2.
    EXPECT_EQ(1, supplier.probe.unsubscribed);
    RtUnSubscribe(fresh);
    EXPECT_EQ(2, supplier.probe.unsubscribed);
}

namespace {

// A subscriber whose callback logs its name and, on its first call, does one thing.
struct Actor {
    // Each action but kNone changes the subscription, or delivers on it again, while a delivery is
    // under way.
    enum Action { kNone, kRemoveSelf, kRemoveNext, kSubscribeNew, kPublishAgain };
    char name;
    Action action;
    std::string* log;
    TRtSupplierId supplier;
    TRtSubscriptionId id;
    Actor* next = nullptr;     // for kRemoveNext
    Actor* spawned = nullptr;  // for kSubscribeNew
    bool done = false;

    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {
        *log += name;
        if (done) return;
        // Set before the action, because kPublishAgain comes back into this method; set
        // afterwards, each nested call would publish again without end.
        done = true;
        if (action == kRemoveSelf) RtUnSubscribe(id);
        if (action == kRemoveNext) RtUnSubscribe(next->id);
        if (action == kSubscribeNew) spawned->id = RtSubscribe("echo", supplier, makeFunctor(*spawned, &Actor::OnValue));
        if (action == kPublishAgain) RtPublish("echo", supplier, MakeValue(0));  // a nested delivery
    }
};

// The two strings are the callback names in call order during the first and the second publish,
// with nested deliveries and first calls included.
struct ReentryCase {
    const char* name;
    std::vector<Actor::Action> actions;  // one subscriber each, named a, b, c, ...
    const char* firstDelivery;
    const char* secondDelivery;
};

}  // namespace

// A delivery works on the callbacks copied when it was prepared: a later removal takes effect at
// once, while a later addition waits for the next value. Each case checks this through the order
// of names in the log.
TEST(LiveDataReentry, ChangesDuringDelivery) {
    // When a subscribes z, the value is already current, so z gets its first call at once and then
    // b follows: "azb". When a publishes again, the log has "a", then the nested "abc", then the
    // outer delivery's remaining "bc": "aabcbc". When c removes itself in the nested delivery, the
    // outer one finds its gate closed: "ab" and "abc" give "ababc".
    const ReentryCase cases[] = {
        {"first removes itself", {Actor::kRemoveSelf, Actor::kNone, Actor::kNone}, "abc", "bc"},
        {"middle removes itself", {Actor::kNone, Actor::kRemoveSelf, Actor::kNone}, "abc", "ac"},
        {"last removes itself", {Actor::kNone, Actor::kNone, Actor::kRemoveSelf}, "abc", "ab"},
        {"sole callback removes itself", {Actor::kRemoveSelf}, "a", ""},
        {"first removes the next", {Actor::kRemoveNext, Actor::kNone, Actor::kNone}, "ac", "ac"},
        {"first subscribes another", {Actor::kSubscribeNew, Actor::kNone}, "azb", "abz"},
        {"first delivers again", {Actor::kPublishAgain, Actor::kNone, Actor::kNone}, "aabcbc", "abc"},
        {"last removes itself in a nested delivery", {Actor::kNone, Actor::kPublishAgain, Actor::kRemoveSelf},
         "ababc", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded supplier(WORKER_SUPPLIER);
        std::string log;
        // One more than the actions, for z. The size must not change afterwards, since the
        // functors and the next and spawned pointers refer to the elements.
        std::vector<Actor> actors(c.actions.size() + 1);
        Actor& spawned = actors.back();
        spawned = Actor{'z', Actor::kNone, &log, supplier.id(), {}};
        for (size_t i = 0; i + 1 < actors.size(); ++i) {
            actors[i] = Actor{static_cast<char>('a' + i), c.actions[i], &log, supplier.id(), {}};
            // For the last named actor this points at z, which matters only for kRemoveNext, and
            // no case gives that to the last one.
            actors[i].next = &actors[i + 1];
            actors[i].spawned = &spawned;
            // Nothing has been published yet, so subscribing makes no first call and the log is
            // still empty.
            actors[i].id = RtSubscribe("echo", supplier.id(), makeFunctor(actors[i], &Actor::OnValue));
        }
        RtPublish("echo", supplier.id(), MakeValue(1));
        EXPECT_EQ(c.firstDelivery, log);
        log.clear();
        RtPublish("echo", supplier.id(), MakeValue(2));
        EXPECT_EQ(c.secondDelivery, log);
        // An empty second log means that the sole callback removed itself, which already ended the
        // subscription.
        const bool gone = std::string(c.secondDelivery).empty();
        EXPECT_EQ(gone ? 1 : 0, supplier.probe.unsubscribed);
        // Some ids are empty by now, either because the actor removed itself or was removed, or
        // because z was never subscribed. Those calls do nothing, so the supplier hears of exactly
        // one end.
        for (auto& actor : actors) RtUnSubscribe(actor.id);
        EXPECT_EQ(1, supplier.probe.unsubscribed);
    }
}

TEST(LiveDataErrors, ExceptionsReachTheCallerAndFreeTheLock) {
    Loaded supplier(WORKER_SUPPLIER);
    // Needs a thread of its own: holds of the library lock nest, so the test's thread could take a
    // lock it had left held. In that case the join would hang instead of the check failing.
    auto otherThreadCanSubscribe = [&] {
        bool valid = false;
        std::thread([&] {
            Recorder r;
            TRtSubscriptionId id = RtSubscribe("probe", supplier.id(), r.Callback());
            valid = id.IsValid();
            RtUnSubscribe(id);
        }).join();
        return valid;
    };
    Recorder recorder;
    EXPECT_THROW(RtSubscribe("refuse", supplier.id(), recorder.Callback()), std::runtime_error);
    EXPECT_TRUE(otherThreadCanSubscribe());
    // The refused subscription left the registry: the supplier is asked again.
    EXPECT_THROW(RtSubscribe("refuse", supplier.id(), recorder.Callback()), std::runtime_error);
    char error[64];
    // Succeeds without force only if neither refused attempt left a subscription in the registry.
    EXPECT_TRUE(RtUnloadSupplier(supplier.id(), false, error)) << error;
    supplier.Unloaded();
}

// An exception from the supplier's own Publish reaches the publisher; one from a subscriber's
// callback is reported and goes no further, except on that subscriber's first call.
TEST(LiveDataErrors, ThrowingPublishAndCallback) {
    Loaded supplier(WORKER_SUPPLIER);
    EXPECT_THROW(RtPublish("throw", supplier.id(), MakeValue(1)), std::runtime_error);

    struct Thrower {
        void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) { throw std::logic_error("callback"); }
    } thrower;
    Recorder after;
    // There is no value yet, so the thrower subscribes without being called. It comes first in the
    // list, so its throw happens before the next subscriber's turn.
    TRtSubscriptionId first = RtSubscribe("echo", supplier.id(), makeFunctor(thrower, &Thrower::OnValue));
    TRtSubscriptionId second = RtSubscribe("echo", supplier.id(), after.Callback());
    // The thrower is named once; the publisher hears nothing of it and the
    // next subscriber gets every value.
    ::testing::internal::CaptureStderr();
    for (long value : {6, 7, 8}) EXPECT_NO_THROW(RtPublish("echo", supplier.id(), MakeValue(value)));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<long>{6, 7, 8}), after.Numbers());
    const std::string line = "live_data: a subscriber's callback threw (callback) on a value of \"echo\"";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // The first and the last occurrence are the same, so three throws produced one line.
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;

    // A subscriber whose immediate call throws is not left behind.
    EXPECT_THROW(RtSubscribe("echo", supplier.id(), makeFunctor(thrower, &Thrower::OnValue)), std::logic_error);
    // Value 8 was current at the refused subscribe above, which is why that thrower was called at
    // once. This removes the earlier, equal one.
    RtUnSubscribe(first);
    RtPublish("echo", supplier.id(), MakeValue(9));
    EXPECT_EQ((std::vector<long>{6, 7, 8, 9}), after.Numbers());
    RtUnSubscribe(second);
    // Reaches 1 only if the failed subscriber's entry was taken out again; left in the list, it
    // would have kept the subscription alive.
    EXPECT_EQ(1, supplier.probe.unsubscribed);
}

namespace {

// A copy of the worker supplier under a name of its own, for a test that
// truncates or replaces it.
std::string CopyOfWorker(const std::string& name) {
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + name + "." + std::to_string(::getpid()) + ".so";
    std::ifstream in(WORKER_SUPPLIER, std::ios::binary);
    // The unnamed stream closes at the end of the statement, so the copy is complete when the path
    // is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << in.rdbuf();
    return path;
}

// Rewrites the file in place (as cp does) with its first `keep` bytes.
void Truncate(const std::string& path, size_t keep) {
    std::ifstream in(path, std::ios::binary);
    // The bytes are read in full before the file is opened for writing, as that empties it.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The minimum keeps resize from padding a file shorter than `keep` with zero bytes.
    bytes.resize(std::min(bytes.size(), keep));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

TEST(LiveDataLoad, ATruncatedOrReplacedSupplierFileNeverEndsTheProcess) {
    const std::string truncated = CopyOfWorker("live_data_truncated");
    // Its headers are whole; the code they announce is cut off.
    Truncate(truncated, 6000);
    // Room for the longest reason the library passes on, with its 17-character prefix "DLL load
    // failed: " and the terminator.
    char error[RtMaxLoaderReason + 4096] = "";
    TRtSupplierId id;
    EXPECT_FALSE(RtLoadSupplier(truncated.c_str(), error, &id));
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // and leaves the rest of the reason open.
    EXPECT_EQ(std::string(error).rfind("DLL load failed: truncated", 0), 0u) << error;
    EXPECT_FALSE(IsMapped(truncated));
    std::filesystem::remove(truncated);

    // Loaded, then overwritten in place by half of itself: the loaded code
    // is the library's own copy, and runs on to its unload.
    const std::string replaced = CopyOfWorker("live_data_replaced");
    {
        Loaded supplier(replaced.c_str());
        Recorder recorder;
        TRtSubscriptionId subscription = RtSubscribe("echo", supplier.id(), recorder.Callback());
        RtPublish("echo", supplier.id(), MakeValue(1));
        // If the process had mapped this file itself, touching a page past the new end would raise
        // a bus error.
        Truncate(replaced, 4096);
        RtPublish("echo", supplier.id(), MakeValue(2));
        // The 2 was published after the file was cut, so the loaded code was still whole.
        EXPECT_EQ((std::vector<long>{1, 2}), recorder.Numbers());
        RtUnSubscribe(subscription);
    }
    std::filesystem::remove(replaced);
}
