#include "queue_platform.h"

#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/StopGrace.h"
#include "om/SyncEvent.h"
#include "om/Thread.h"
#include "om/WallClock.h"

#include <compat/com.h>
#include <compat/registry.h>
#include <test_sandbox.h>
#include <test_slowdown.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using queue_platform::WaitUntil;

// --- A management node that keeps its leaves in memory ---------------------

class TFakeIntegerLeaf : public IOmMibIntegerLeaf {
public:
    explicit TFakeIntegerLeaf(int32_t value) : Value(value) {}
    int32_t AddRef() override { return ++Refs; }
    int32_t Release() override { return --Refs; }  // the node owns the object
    void Set(int32_t value) override
    {
        Value = value;
        ++Sets;
    }
    int32_t Get() override { return Value; }
    void Increment() override { ++Value; }
    void Decrement() override { --Value; }
    std::atomic<int32_t> Value;
    std::atomic<int32_t> Sets{0};
    std::atomic<int32_t> Refs{1};
};

class TFakeTextLeaf : public IOmMibTextLeaf {
public:
    explicit TFakeTextLeaf(const char* text) : Text(text) {}
    int32_t AddRef() override { return ++Refs; }
    int32_t Release() override { return --Refs; }
    void Set(const char* text) override
    {
        std::lock_guard guard(Lock);
        Text = text ? text : "";
    }
    std::string Get() override
    {
        std::lock_guard guard(Lock);
        return Text;
    }
    std::mutex Lock;
    std::string Text;
    std::atomic<int32_t> Refs{1};
};

class TFakeNode : public IOmMibNode {
public:
    IOmMibNode* CreateNode(const char*) override { return nullptr; }
    IOmMibIntegerLeaf* CreateIntegerLeaf(IOmMibIntegerLeaf** leaf, const char* oid, int32_t value,
                                         TOmDelegate) override
    {
        auto& made = Integers[oid];
        made = std::make_unique<TFakeIntegerLeaf>(value);
        if (leaf)
            *leaf = made.get();
        return made.get();
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    IOmMibTextLeaf* CreateTextLeaf(IOmMibTextLeaf** leaf, const char* oid, const char* text, TOmDelegate) override
    {
        auto& made = Texts[oid];
        made = std::make_unique<TFakeTextLeaf>(text);
        if (leaf)
            *leaf = made.get();
        return made.get();
    }
    TFakeIntegerLeaf& Integer(int suffix)
    {
        return *Integers.at(std::string(TOmEventQueueMibGroup::BaseOid) + "." + std::to_string(suffix) + ".0");
    }
    TFakeTextLeaf& ErrorText() { return *Texts.at(std::string(TOmEventQueueMibGroup::BaseOid) + ".6.0"); }
    std::map<std::string, std::unique_ptr<TFakeIntegerLeaf>> Integers;
    std::map<std::string, std::unique_ptr<TFakeTextLeaf>> Texts;
};

// --- The test clock ------------------------------------------------------------

std::atomic<int64_t> GClockUsec{0};
std::atomic<int64_t> GClockStepUsec{0};  // added at every read
std::atomic<uint32_t> GClockThrowsOffThread{0};

ACE_Time_Value TestClock()
{
    if (const uint32_t owner = GClockThrowsOffThread.load(); owner != 0 && owner != OmGetCurrentThreadId())
        throw EExException("clock");
    const int64_t usec = GClockUsec.fetch_add(GClockStepUsec.load()) + GClockStepUsec.load();
    return ACE_Time_Value(usec / 1000000, usec % 1000000);
}

void SetTestClock(int64_t seconds, bool notify = true)
{
    GClockUsec = seconds * 1000000;
    if (notify)
        OmWallClockChanged();
}

// --- A pause where a worker's timed wait meets the system ------------------------

// A timed wait on the queue that has ended empty, on the thread named, lets go
// of the queue's lock and holds there until released: the worker is held up
// after finding nothing to do, before it counts itself out.
std::atomic<pid_t> GHeldWaitThread{0};
TOmSyncEventRef GWaitHeld;
TOmSyncEventRef GWaitReleased;

}  // namespace

extern "C" int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* until)
{
    using TReal = int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
    static const auto real = reinterpret_cast<TReal>(dlsym(RTLD_NEXT, "pthread_cond_timedwait"));
    const int result = real(condition, mutex, until);
    pid_t held = gettid();
    if (result == ETIMEDOUT && GHeldWaitThread.compare_exchange_strong(held, 0)) {
        pthread_mutex_unlock(mutex);
        GWaitHeld->Signal();
        GWaitReleased->Wait();
        pthread_mutex_lock(mutex);
    }
    return result;
}

namespace {

// --- The fixture: a private registry and log, the platform with the queue -------

class TQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GClockUsec = int64_t(1700000000) * 1000000;
        GClockStepUsec = 0;
        GClockThrowsOffThread = 0;
        OmSetWallClock(&TestClock);
    }
    void TearDown() override
    {
        if (FStarted)
            OmPlatformStop();
        OmSetWallClock(nullptr);
    }

    // Writes the registry with the EventQueue values and starts the platform.
    void StartPlatform(const std::string& eventQueueValues = "")
    {
        queue_platform::WriteRegistry(FSandbox.RegFile(), FSandbox.Dir(),
                                      queue_platform::Section("EventQueue", eventQueueValues));
        compat::registry::UseFile(FSandbox.RegFile());
        queue_platform::Start(1);
        FStarted = true;
        FQueue = TOmEventQueue::Instance();
        ASSERT_NE(FQueue, nullptr);
    }

    void RunQueue(IOmMibNode* node = nullptr)
    {
        OmStartEventQueue(node, OmMakeDelegate(this, &TQueueTest::WorkerStarted),
                          OmMakeDelegate(this, &TQueueTest::WorkerEnded));
    }

    void WorkerStarted()
    {
        std::lock_guard guard(FHookLock);
        FStartThreads.push_back(OmGetCurrentThreadId());
        FStartComCounts.push_back(compat::com::InitializeCount());
    }
    void WorkerEnded()
    {
        std::lock_guard guard(FHookLock);
        FEndThreads.push_back(OmGetCurrentThreadId());
        FEndComCounts.push_back(compat::com::InitializeCount());
    }
    size_t Started()
    {
        std::lock_guard guard(FHookLock);
        return FStartThreads.size();
    }
    size_t Ended()
    {
        std::lock_guard guard(FHookLock);
        return FEndThreads.size();
    }

    // Stops the queue through the platform's destroy step.
    void StopPlatform()
    {
        OmPlatformStop();
        FStarted = false;
        FQueue = nullptr;
    }

    std::string Log() const { return FSandbox.LogText(); }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Outlives the queue, whose group releases its leaves.
    TFakeNode FNode;
    om_test::TRegistrySandbox FSandbox{"", "queue-test"};
    bool FStarted = false;
    TOmEventQueue* FQueue = nullptr;
    std::mutex FHookLock;
    std::vector<uint32_t> FStartThreads;
    std::vector<int> FStartComCounts;
    std::vector<uint32_t> FEndThreads;
    std::vector<int> FEndComCounts;
};

TOmServerEventHandlerRef DefaultHandler()
{
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    return handler;
}

// An event that runs a function.
class TCallEvent : public TOmServerEvent {
public:
    explicit TCallEvent(std::function<void()> call) : TOmServerEvent(DefaultHandler()), FCall(std::move(call)) {}
    void Fire() override { FCall(); }

private:
    std::function<void()> FCall;
};

// Posts an event that runs `call`; the poster's reference is released at once.
void Post(std::function<void()> call)
{
    TOmServerEventRef event(new TCallEvent(std::move(call)));
    OmPostServerEvent(event.Get());
}

// Events that block on one gate and count how many have begun.
class TGate {
public:
    TGate() : FGate(OmCreateSyncEvent(false)) {}
    std::function<void()> Blocker()
    {
        return [this] {
            ++Entered;
            FGate->Wait();
            ++Left;
        };
    }
    void Open() { FGate->Signal(); }
    std::atomic<int> Entered{0};
    std::atomic<int> Left{0};

private:
    TOmSyncEventRef FGate;
};

// What events noted, in order, from whatever threads ran them.
class TNotes {
public:
    void Note(const std::string& what)
    {
        std::lock_guard guard(FLock);
        FNotes.push_back(what);
    }
    std::vector<std::string> Get()
    {
        std::lock_guard guard(FLock);
        return FNotes;
    }

private:
    std::mutex FLock;
    std::vector<std::string> FNotes;
};

}  // namespace

struct TSettingsCase {
    const char* Values;
    int ProcessingThreads;
    int MaximumThreads;
    int QueueThreshold;
};

class TQueueSettingsTest : public TQueueTest, public ::testing::WithParamInterface<TSettingsCase> {};

TEST_P(TQueueSettingsTest, ValuesBelowOneFallBack)
{
    StartPlatform(GetParam().Values);
    EXPECT_EQ(FQueue->ProcessingThreads(), GetParam().ProcessingThreads);
    EXPECT_EQ(FQueue->MaximumThreads(), GetParam().MaximumThreads);
    EXPECT_EQ(FQueue->QueueThreshold(), GetParam().QueueThreshold);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TQueueSettingsTest,
    ::testing::Values(TSettingsCase{"", 1, 1, -1},
                      TSettingsCase{"\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"4\"\n\"QueueThreshold\"=\"10\"", 2, 4, 10},
                      TSettingsCase{"\"ProcessingThreads\"=\"0\"\n\"QueueThreshold\"=\"0\"", 1, 1, -1},
                      TSettingsCase{"\"ProcessingThreads\"=\"abc\"\n\"MaximumThreads\"=\"-2\"", 1, 1, -1},
                      TSettingsCase{"\"ProcessingThreads\"=\"-3\"\n\"QueueThreshold\"=\"-7\"", 1, 1, -1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Workers blocked in events; rounds of ten more posts; workers after each round.
struct TGrowthCase {
    const char* Values;
    int Initial;
    std::vector<int> AfterRounds;
    int LeaveAfterDrain;
};

class TQueueGrowthTest : public TQueueTest, public ::testing::WithParamInterface<TGrowthCase> {};

TEST_P(TQueueGrowthTest, WorkersAddedUnderLoadAndLeavingAgain)
{
    const TGrowthCase& test = GetParam();
    // Only the count of posts adds workers here.
    TOmEventQueue::SetStallBound(std::chrono::hours(1));
    StartPlatform(test.Values);
    TFakeNode& node = FNode;
    RunQueue(&node);
    ASSERT_TRUE(WaitUntil([&] { return FQueue->RunningWorkers() == test.Initial; }));
    TGate gate;
    for (int i = 0; i < test.Initial; ++i)
        Post(gate.Blocker());
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == test.Initial; }));

    int workers = test.Initial;
    for (size_t round = 0; round < test.AfterRounds.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 10; ++i)
            Post(gate.Blocker());
        // The thread starts inside the post: the count of workers' threads shows it.
        EXPECT_EQ(static_cast<int>(FQueue->WorkerThreads()), test.AfterRounds[round]);
        if (test.AfterRounds[round] > workers) {
            workers = test.AfterRounds[round];
            ASSERT_TRUE(WaitUntil([&] { return gate.Entered == workers; }));
            EXPECT_EQ(node.Integer(1).Value, workers);  // the new worker's ordinal
        }
    }
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return Ended() == size_t(test.LeaveAfterDrain) && node.Integer(4).Value == 0; }));
    EXPECT_EQ(FQueue->RunningWorkers(), workers - test.LeaveAfterDrain);
    EXPECT_EQ(Started(), size_t(workers));

    StopPlatform();
    EXPECT_EQ(Ended(), size_t(workers));
    TOmEventQueue::SetStallBound({});
}

// Workers stuck in their events: the pool grows by one each time all of them
// are, up to the maximum, and shrinks back once they are free, whatever the
// queue threshold.
TEST_F(TQueueTest, StuckWorkersAreJoinedByMoreUpToTheMaximum)
{
    StartPlatform("\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"6\"");
    TFakeNode& node = FNode;
    RunQueue(&node);
    TGate gate;
    for (int i = 0; i < 4; ++i)
        Post(gate.Blocker());
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 4; }));
    std::atomic<int> fast{0};
    Post([&] { ++fast; });
    ASSERT_TRUE(WaitUntil([&] { return fast == 1; }));
    EXPECT_EQ(gate.Entered, 4);
    // Two more stuck: the sixth worker is the last.
    Post(gate.Blocker());
    Post(gate.Blocker());
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 6; }));
    Post([&] { ++fast; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fast, 1);
    EXPECT_EQ(FQueue->RunningWorkers(), 6);
    EXPECT_EQ(node.Integer(1).Value, 6);

    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return fast == 2 && FQueue->RunningWorkers() == 3; }));
    ASSERT_TRUE(WaitUntil([&] { return node.Integer(4).Value == 0 && node.Integer(1).Value == 3; }));
    EXPECT_EQ(node.Integer(2).Value, 8);
    EXPECT_EQ(node.Integer(3).Value, 8);
    // The fifth may have left after the first fast event and come again.
    EXPECT_EQ(Ended(), Started() - 3);
    StopPlatform();
    EXPECT_EQ(Ended(), Started());
}

// An added worker finds the queue empty and is held up before it counts itself
// out; an event posted then sees it as free, and the other workers are stuck.
// Once it has left, the stall watch still starts a worker for the event.
TEST_F(TQueueTest, EventPostedAsAnAddedWorkerLeavesRunsBesideStuckWorkers)
{
    StartPlatform("\"ProcessingThreads\"=\"1\"\n\"MaximumThreads\"=\"4\"");
    RunQueue();
    TGate gate;
    Post(gate.Blocker());
    Post(gate.Blocker());
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 2; }));
    // The third worker is one that leaves once it finds nothing to do.
    GWaitHeld = OmCreateSyncEvent(false);
    GWaitReleased = OmCreateSyncEvent(false);
    Post([] { GHeldWaitThread.store(gettid()); });
    ASSERT_TRUE(GWaitHeld->WaitFor(20000));
    EXPECT_EQ(FQueue->RunningWorkers(), 3);
    // The stall watch has seen a free worker and stood down.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<bool> ran{false};
    Post([&] { ran = true; });
    GWaitReleased->Signal();
    EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
    EXPECT_EQ(gate.Entered, 2);
    gate.Open();
    EXPECT_TRUE(WaitUntil([&] { return gate.Left == 2; }));
}

INSTANTIATE_TEST_SUITE_P(
    Growth, TQueueGrowthTest,
    ::testing::Values(TGrowthCase{"", 1, {1, 1, 1, 1}, 0},
                      TGrowthCase{"\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"4\"\n\"QueueThreshold\"=\"10\"",
                                  2,
                                  {3, 4, 4},
                                  1}),
    [](const auto& info) { return info.index == 0 ? std::string("Defaults") : std::string("TwoToFourAtTen"); });

TEST_F(TQueueTest, OneWorkerFiresInPostingOrder)
{
    StartPlatform();
    RunQueue();
    std::vector<int> fired;
    std::atomic<int> done{0};
    for (int i = 0; i < 500; ++i)
        Post([&, i] {
            fired.push_back(i);
            ++done;
        });
    ASSERT_TRUE(WaitUntil([&] { return done == 500; }));
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(fired[i], i);
}

TEST_F(TQueueTest, EventsPostedFromEightThreadsFireOnce)
{
    StartPlatform("\"ProcessingThreads\"=\"3\"\n\"MaximumThreads\"=\"6\"\n\"QueueThreshold\"=\"20\"");
    TFakeNode& node = FNode;
    RunQueue(&node);
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::atomic<int>> fired(kThreads * kEach);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                Post([&, index = t * kEach + i] { ++fired[index]; });
        });
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(WaitUntil(
        [&] { return node.Integer(3).Value == kThreads * kEach && node.Integer(4).Value == 0; }));
    for (const auto& count : fired)
        ASSERT_EQ(count.load(), 1);
    EXPECT_EQ(node.Integer(2).Value, kThreads * kEach);
}

TEST_F(TQueueTest, FailingEventsAreLoggedCountedAndSurvived)
{
    StartPlatform();
    TFakeNode& node = FNode;
    RunQueue(&node);
    std::atomic<bool> after{false};
    Post([] { throw EExNetwork("gone"); });
    Post([] { throw EExException("boom"); });
    Post([] { throw std::runtime_error("standard"); });
    Post([] { throw 42; });
    Post([&] { after = true; });
    ASSERT_TRUE(WaitUntil([&] { return node.Integer(3).Value == 5; }));
    EXPECT_TRUE(after);
    EXPECT_EQ(node.Integer(5).Value, 3);
    EXPECT_EQ(node.ErrorText().Get(), "");
    EXPECT_EQ(FQueue->RunningWorkers(), 1);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "\t<none>\tERROR\tEExException in TOmEventQueue::ProcessEvent (boom)\n"), 1u) << log;
    EXPECT_EQ(Count(log, "\t<none>\tERROR\tUnexpected exception in TOmEventQueue::ProcessEvent\n"), 2u) << log;
    EXPECT_EQ(Count(log, "gone"), 0u);
    EXPECT_EQ(Count(log, "ERROR"), 3u) << log;
}

TEST_F(TQueueTest, StopRefusesPostsAndReleasesQueuedEventsUnfired)
{
    StartPlatform();
    RunQueue();
    TGate gate;
    Post(gate.Blocker());
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 1; }));

    std::atomic<int> fired{0};
    std::atomic<int> deleted{0};
    struct TCounted : TOmServerEvent {
        TCounted(std::atomic<int>* fired, std::atomic<int>* deleted)
            : TOmServerEvent(DefaultHandler()), Fired(fired), Deleted(deleted)
        {
        }
        ~TCounted() override { ++*Deleted; }
        void Fire() override { ++*Fired; }
        std::atomic<int>* Fired;
        std::atomic<int>* Deleted;
    };
    for (int i = 0; i < 3; ++i) {
        TOmServerEventRef event(new TCounted(&fired, &deleted));
        OmPostServerEvent(event.Get());
    }
    EXPECT_EQ(deleted, 0);  // the queue's blocks keep them

    OmStopEventQueue();
    TOmServerEventRef late(new TCounted(&fired, &deleted));
    OmPostServerEvent(late.Get());
    EXPECT_EQ(fired, 1);  // not queued: run on the posting thread
    late.Reset();
    EXPECT_EQ(deleted, 1);

    // A worker stuck in an event: the stop gives up once its grace is over.
    FQueue->Stop();
    EXPECT_FALSE(FQueue->CanDestroy());
    EXPECT_EQ(Count(Log(), "Stopped with 1 workers still in an event"), 1u) << Log();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return FQueue->CanDestroy(); }));
    EXPECT_EQ(FQueue->RunningWorkers(), 0);
    StopPlatform();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(Ended(), 1u);
    EXPECT_EQ(Count(Log(), "Dropped 3 server events still queued at the stop."), 1u) << Log();
}

// An event posted once the queue stops (the end of a session whose event
// returned meanwhile) runs on the posting thread, after the event it was
// posted from, until the stop's deadline; later it is dropped, with a line.
TEST_F(TQueueTest, EventsPostedDuringTheStopRunUntilItsDeadline)
{
    StartPlatform("\"ProcessingThreads\"=\"1\"");
    RunQueue();
    TGate gate;
    TNotes ran;
    Post([&] {
        gate.Blocker()();
        const uint32_t worker = OmGetCurrentThreadId();
        Post([&, worker] {
            ran.Note(OmGetCurrentThreadId() == worker ? "posted, on the worker" : "posted, elsewhere");
        });
        ran.Note("event");
    });
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 1; }));
    OmBeginStopGrace();
    OmStopEventQueue();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return ran.Get().size() == 2; }));
    EXPECT_EQ(ran.Get(), (std::vector<std::string>{"event", "posted, on the worker"}));

    std::this_thread::sleep_until(OmStopGraceDeadline());
    Post([] { ADD_FAILURE() << "ran after the stop's deadline"; });
    EXPECT_EQ(Count(Log(), "Dropped a server event posted after the stop's grace."), 1u) << Log();
    StopPlatform();
}

// A thread of an application's own that posts during the stop runs its event
// in place, holding the queue: the stop waits for it within its grace, as for
// a worker, so that the queue, and the hosts whose code the event runs, can go.
TEST_F(TQueueTest, TheStopWaitsForAnEventRunInPlaceByAnApplicationsThread)
{
    ::setenv("OMBREL_TEST_STOP_GRACE_MS", std::to_string(5000 * om_test::kSlowdown).c_str(), 1);
    StartPlatform("\"ProcessingThreads\"=\"1\"");
    RunQueue();
    OmBeginStopGrace();
    OmStopEventQueue();
    TGate gate;
    std::thread application([&] { Post(gate.Blocker()); });
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 1; }));
    // Opened once the stop below has long found its workers gone.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.Open();
    });
    FQueue->Stop();
    EXPECT_EQ(gate.Left, 1);
    EXPECT_TRUE(FQueue->CanDestroy());
    opener.join();
    application.join();
    StopPlatform();
    ::unsetenv("OMBREL_TEST_STOP_GRACE_MS");
}

// What was queued when the stop began runs before the stop ends, within its
// grace, even though the workers left at once: a session's next event, posted
// by the one a worker was in, was dropped unfired, and that session could then
// never end. So does an event whose post began before the stop and reached the
// queue only after the workers had left (a pause forced there).
TEST_F(TQueueTest, WhatWasQueuedWhenTheStopBeganRunsBeforeItEnds)
{
    ::setenv("OMBREL_TEST_QUEUE_PAUSE_MS", std::to_string(1000 * om_test::kSlowdown).c_str(), 1);
    StartPlatform("\"ProcessingThreads\"=\"1\"");
    RunQueue();
    TGate gate;
    TNotes ran;
    // Each post below is held in the queue's pause, before the queue takes it.
    Post(gate.Blocker());
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 1; }));
    Post([&] { ran.Note("queued"); });
    std::atomic<bool> posting{false};
    std::thread late([&] {
        posting = true;
        Post([&] { ran.Note("late"); });
    });
    ASSERT_TRUE(WaitUntil([&] { return posting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * om_test::kSlowdown));
    OmStopEventQueue();
    gate.Open();
    FQueue->Stop();
    late.join();
    EXPECT_TRUE(FQueue->CanDestroy());
    EXPECT_EQ(ran.Get(), (std::vector<std::string>{"queued", "late"}));
    StopPlatform();
    ::unsetenv("OMBREL_TEST_QUEUE_PAUSE_MS");
    EXPECT_EQ(Count(Log(), "Dropped"), 0u) << Log();
}

// The depth (events waiting or running) counts only what was counted as
// posted: events posted before the agent's group existed, and those run
// during the stop, never take it below zero.
TEST_F(TQueueTest, TheDepthNeverGoesBelowZero)
{
    StartPlatform("\"ProcessingThreads\"=\"1\"");
    std::atomic<int> done{0};
    // Queued before the workers and the group exist.
    for (int i = 0; i < 3; ++i)
        Post([&] { ++done; });
    TFakeNode& node = FNode;
    RunQueue(&node);
    ASSERT_TRUE(WaitUntil([&] { return done == 3; }));
    Post([&] { ++done; });
    ASSERT_TRUE(WaitUntil([&] { return done == 4 && node.Integer(3).Value == node.Integer(2).Value; }));
    EXPECT_EQ(node.Integer(4).Value, 0);
    EXPECT_EQ(node.Integer(2).Value, 1);

    OmBeginStopGrace();
    OmStopEventQueue();
    Post([&] { ++done; });
    ASSERT_TRUE(WaitUntil([&] { return done == 5; }));
    EXPECT_EQ(node.Integer(4).Value, 0);
    StopPlatform();
}

// The stop's join of a worker's thread that left just before the stop's
// deadline (and is then held in its end by a seam) ends at the stop's
// deadline, not at the thread's end.
TEST_F(TQueueTest, StopJoinsWorkersUntilTheStopsDeadlineOnly)
{
    // The worker's end is held far beyond the deadline; the join may end a
    // little after the deadline on a busy machine, never near that end.
    const auto held = std::chrono::milliseconds(2500 * om_test::kSlowdown);
    const auto late = std::chrono::milliseconds(500 * om_test::kSlowdown);
    ::setenv("OMBREL_TEST_WORKER_EXIT_PAUSE_MS", std::to_string(held.count()).c_str(), 1);
    StartPlatform("\"ProcessingThreads\"=\"1\"");
    RunQueue();
    ASSERT_TRUE(WaitUntil([&] { return Started() == 1; }));
    ::unsetenv("OMBREL_TEST_WORKER_EXIT_PAUSE_MS");
    TGate gate;
    Post(gate.Blocker());
    ASSERT_TRUE(WaitUntil([&] { return gate.Entered == 1; }));
    OmBeginStopGrace();
    const auto deadline = OmStopGraceDeadline();
    std::thread leave([&] {
        std::this_thread::sleep_until(deadline - std::chrono::milliseconds(150));
        gate.Open();
    });
    FQueue->Stop();
    const auto stopped = std::chrono::steady_clock::now();
    leave.join();
    // The event's return grants the grace again; the join ends at the
    // deadline as it then stands, long before the worker's held end.
    EXPECT_LT(stopped, OmStopGraceDeadline() + late);
    EXPECT_LT(stopped, deadline + OmStopGrace + late);
    StopPlatform();
}

TEST_F(TQueueTest, HooksPairWithComOnEachWorker)
{
    EXPECT_EQ(compat::com::InitializeCount(), 0);
    StartPlatform("\"ProcessingThreads\"=\"3\"");
    EXPECT_EQ(compat::com::InitializeCount(), 1);  // the creating thread
    RunQueue();
    ASSERT_TRUE(WaitUntil([&] { return Started() == 3; }));
    StopPlatform();
    EXPECT_EQ(compat::com::InitializeCount(), 0);  // paired by the stopping thread
    std::lock_guard guard(FHookLock);
    EXPECT_EQ(std::set<uint32_t>(FStartThreads.begin(), FStartThreads.end()).size(), 3u);
    EXPECT_EQ(std::set<uint32_t>(FStartThreads.begin(), FStartThreads.end()),
              std::set<uint32_t>(FEndThreads.begin(), FEndThreads.end()));
    EXPECT_EQ(std::count(FStartThreads.begin(), FStartThreads.end(), OmGetCurrentThreadId()), 0);
    EXPECT_EQ(FStartComCounts, std::vector<int>(3, 1));
    EXPECT_EQ(FEndComCounts, std::vector<int>(3, 1));
}

// A thread that runs the events it posts runs one of a host with worker-thread
// hooks only once it has run the hooks itself, which only a network thread
// can: from any other thread such an event goes to a worker, and no hook runs
// on the posting thread.
TEST_F(TQueueTest, AHookedEventPostedInPlaceOffTheNetworkGoesToAWorker)
{
    StartPlatform("\"ProcessingThreads\"=\"1\"");
    RunQueue();
    ASSERT_TRUE(WaitUntil([&] { return FQueue->RunningWorkers() == 1; }));
    std::atomic<uint32_t> plainThread{0};
    std::atomic<uint32_t> hookedThread{0};
    const std::atomic<bool> plain{false};
    const std::atomic<bool> hooked{true};
    {
        const TOmInPlaceEvents inPlace(&plain);
        Post([&] { plainThread.store(OmGetCurrentThreadId()); });
    }
    {
        const TOmInPlaceEvents inPlace(&hooked);
        Post([&] { hookedThread.store(OmGetCurrentThreadId()); });
    }
    EXPECT_EQ(plainThread.load(), OmGetCurrentThreadId());
    ASSERT_TRUE(WaitUntil([&] { return hookedThread.load() != 0; }));
    std::lock_guard guard(FHookLock);
    EXPECT_EQ(FStartThreads, std::vector<uint32_t>{hookedThread.load()});
}

// A worker's thread still ending (held in its exit by a seam) when the stop
// returns would run on into the process's exit, which destroys the threads'
// bookkeeping under it: the stop returns only once each thread has ended.
TEST_F(TQueueTest, StopReturnsOnceTheWorkersThreadsHaveEnded)
{
    ::setenv("OMBREL_TEST_WORKER_EXIT_PAUSE_MS", "200", 1);
    StartPlatform("\"ProcessingThreads\"=\"2\"");
    RunQueue();
    ASSERT_TRUE(WaitUntil([&] { return Started() == 2; }));
    ::unsetenv("OMBREL_TEST_WORKER_EXIT_PAUSE_MS");
    const auto begun = std::chrono::steady_clock::now();
    StopPlatform();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
    std::lock_guard guard(FHookLock);
    ASSERT_EQ(FStartThreads.size(), 2u);
    for (const uint32_t thread : FStartThreads)
        EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(thread))) << thread;
}

namespace {

// Records the time stamp it carries when fired.
class TStampEvent : public TOmServerEvent {
public:
    TStampEvent(std::vector<ACE_Time_Value>* stamps, int index, std::atomic<int>* done)
        : TOmServerEvent(DefaultHandler()), FStamps(stamps), FIndex(index), FDone(done)
    {
    }
    void Fire() override
    {
        (*FStamps)[FIndex] = GetTimeStamp();
        ++*FDone;
    }

private:
    std::vector<ACE_Time_Value>* FStamps;
    int FIndex;
    std::atomic<int>* FDone;
};

}  // namespace

TEST_F(TQueueTest, EveryHundredthAcceptedEventIsStamped)
{
    StartPlatform();
    GClockStepUsec = 1000;  // every read moves the clock on by 1 ms
    TFakeNode& node = FNode;
    RunQueue(&node);
    constexpr int kEvents = 250;
    std::vector<ACE_Time_Value> stamps(kEvents);
    std::atomic<int> done{0};
    for (int i = 0; i < kEvents; ++i) {
        TOmServerEventRef event(new TStampEvent(&stamps, i, &done));
        OmPostServerEvent(event.Get());
    }
    ASSERT_TRUE(WaitUntil([&] { return node.Integer(3).Value == kEvents; }));
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(stamps[i] != ACE_Time_Value::zero, i % 100 == 0) << i;
    EXPECT_EQ(node.Integer(7).Sets, 3);
    EXPECT_GT(node.Integer(7).Value, 0);
}

TEST_F(TQueueTest, NothingIsStampedWithoutAGroup)
{
    StartPlatform();
    RunQueue();
    std::vector<ACE_Time_Value> stamps(150);
    std::atomic<int> done{0};
    for (int i = 0; i < 150; ++i) {
        TOmServerEventRef event(new TStampEvent(&stamps, i, &done));
        OmPostServerEvent(event.Get());
    }
    ASSERT_TRUE(WaitUntil([&] { return done == 150; }));
    for (const ACE_Time_Value& stamp : stamps)
        EXPECT_EQ(stamp, ACE_Time_Value::zero);
}

TEST_F(TQueueTest, WorkerFailingOutsideAnEventCountsItselfOut)
{
    StartPlatform();
    TFakeNode& node = FNode;
    RunQueue(&node);
    ASSERT_TRUE(WaitUntil([&] { return Started() == 1; }));
    // A record makes the worker read the clock for its wait, which now fails.
    TOmServerEventRef recurring(new TOmServerEvent(DefaultHandler()));
    OmScheduleServerEvent(recurring.Get(), 60);
    GClockThrowsOffThread = OmGetCurrentThreadId();
    Post([] {});
    ASSERT_TRUE(WaitUntil([&] { return Ended() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return FQueue->WorkerThreads() == 0; }));
    EXPECT_EQ(FQueue->RunningWorkers(), 0);
    EXPECT_EQ(node.Integer(1).Value, 0);
    EXPECT_EQ(Count(Log(), "\t<none>\tERROR\tEExException in TOmEventQueue::svc (clock)\n"), 1u) << Log();
    OmCancelServerEvent(recurring.Get());
    FQueue->Stop();
    EXPECT_TRUE(FQueue->CanDestroy());
}

// A record scheduled while the worker sleeps its longest wait wakes it: the
// record fires when due, not once that wait has ended.
TEST_F(TQueueTest, ARecordScheduledWhileTheWorkerSleepsFiresWhenDue)
{
    StartPlatform();
    RunQueue(&FNode);
    // The worker has run an event and gone back to its wait, with no record to wake it.
    std::atomic<bool> ran{false};
    Post([&] { ran = true; });
    ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
    std::atomic<int> ticks{0};
    TOmServerEventRef tick(new TCallEvent([&] { ++ticks; }));
    OmScheduleServerEvent(tick.Get(), 1);
    SetTestClock(GClockUsec / 1000000 + 1, false);  // due, with no clock notice
    EXPECT_TRUE(WaitUntil([&] { return ticks.load() >= 1; }));
    OmCancelServerEvent(tick.Get());
}

TEST_F(TQueueTest, ScheduledEventsFireWhenDue)
{
    StartPlatform();
    TFakeNode& node = FNode;
    RunQueue(&node);
    std::atomic<int> ticks{0};
    TOmServerEventRef tick(new TCallEvent([&] { ++ticks; }));
    OmScheduleServerEvent(tick.Get(), 60);
    const int64_t start = GClockUsec / 1000000;

    // Idle queue: the due time itself releases it.
    SetTestClock(start + 59);
    SetTestClock(start + 60);
    ASSERT_TRUE(WaitUntil([&] { return ticks == 1; }));

    // Busy queue: the next processed event releases it, with no clock notice.
    SetTestClock(start + 120, false);
    Post([] {});
    ASSERT_TRUE(WaitUntil([&] { return ticks == 2; }));

    // Cancelled: nothing more.
    OmCancelServerEvent(tick.Get());
    SetTestClock(start + 500);
    Post([] {});
    ASSERT_TRUE(WaitUntil([&] { return node.Integer(3).Value == 4; }));
    EXPECT_EQ(ticks, 2);
}
