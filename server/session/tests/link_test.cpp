/*
 * Runs session link halves on the real event queue and checks which event may start, when, and in
 * what order. Linked halves share one turn: an event of either keeps the other's waiting, and a
 * completion offers the turn to the partner first. The fixture's Post counts each event as posted
 * and, in its completion step, as ended, while a trace records the bodies that ran. Most ordering
 * tests first block one event on a gate, queue the rest behind it in a known order, then open the
 * gate and compare the trace.
 */
#include "link_support.h"
#include "session_sandbox.h"

#include "queue_platform.h"

#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/StopGrace.h"

#include <compat/registry.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace session_test;

namespace {

// Waits for what other threads do (never for a clock).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    // Polls every millisecond, so the condition is called many times while other threads work and
    // must only read state that is safe to share. It is tested before the deadline, so one that
    // already holds returns at once. The limit makes a stalled link fail the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A flag that bodies wait on.
class TGate {
public:
    // The gate never closes again, so a body that comes to wait after this passes straight
    // through.
    void Open()
    {
        std::lock_guard guard(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    bool Wait()
    {
        std::unique_lock guard(FLock);
        // The predicate covers an Open that came before the wait as well as spurious wakeups. The
        // time limit frees the worker if a failed test never opens the gate.
        return FChanged.wait_for(guard, std::chrono::seconds(20), [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// The order in which bodies ran.
class TTrace {
public:
    void Add(const std::string& name)
    {
        std::lock_guard guard(FLock);
        FNames.push_back(name);
    }
    // Returns a copy taken under the lock, so a test can compare it while workers still add names.
    std::vector<std::string> Names()
    {
        std::lock_guard guard(FLock);
        return FNames;
    }
    size_t Size() { return Names().size(); }

private:
    std::mutex FLock;
    std::vector<std::string> FNames;
};

// The real event queue with four workers, a private registry and log, and one
// session helper whose idle notifications are counted.
class SessionLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        compat::registry::UseFile(Sandbox.RegistryPath());
        queue_platform::Start(1);
        OmStartEventQueue(nullptr, TOmDelegate{}, TOmDelegate{});
        Helper = OmCreateSessionHelper();
        Helper->IdleEvent()->AddListener(OmMakeSessionDelegate(this, &SessionLinkTest::OnIdle));
    }
    void TearDown() override { OmPlatformStop(); }

    // Under the posting lock, so that no post starts while it looks: a new
    // post may follow the idle before this runs, and is not early.
    void OnIdle()
    {
        std::lock_guard guard(PostLock);
        // A count above zero means a new post has already begun the next batch, so Ended and
        // Posted say nothing about the one that just finished. At zero they must be equal.
        if (Helper->ActivityCount() == 0 && Ended.load() != Posted.load())
            IdleEarly = true;
        // Raised after the check, so a test that sees the idle counted also sees its verdict in
        // IdleEarly.
        ++Idles;
    }

    // Posts a body that is counted as posted (under a handler of the helper,
    // so no idle can come between) and as ended by its completion step.
    void Post(TOmSessionLink& half, std::function<void()> body, std::function<void()> beforeDone = {})
    {
        // Declared outside the locked block on purpose. Releasing it may end the batch and call
        // OnIdle on this thread, which takes PostLock; under the lock that would deadlock, since
        // std::mutex is not recursive.
        TOmServerEventHandlerRef hold;
        {
            std::lock_guard guard(PostLock);
            Helper->GetHandler(hold);
            ++Posted;
        }
        // Ended rises before the half hears that its event is done, so it is up to date before the
        // next event can start. An event released unfired raises Posted but never Ended.
        PostToHalf(*Helper, half, std::move(body), [this, beforeDone = std::move(beforeDone)] {
            if (beforeDone)
                beforeDone();
            ++Ended;
        });
    }
    void Post(TOmSessionLink& half, TTrace& trace, const std::string& name)
    {
        // The trace is held by reference and must outlive the event; the name is copied.
        Post(half, [&trace, name] { trace.Add(name); });
    }

    // Posts an event that records `name`, waits for the gate and records
    // "<name> end"; returns once it runs.
    void PostBlocked(TOmSessionLink& half, TTrace& trace, TGate& gate, const std::string& name)
    {
        // The body adds its name as soon as it runs, so growth past this size shows that it has
        // started. Nothing else may add to the trace meanwhile.
        const size_t before = trace.Size();
        Post(half, [&trace, &gate, name] {
            trace.Add(name);
            gate.Wait();
            trace.Add(name + " end");
        });
        ASSERT_TRUE(WaitUntil([&] { return trace.Size() > before; }));
    }

    // Every event ended and released, and the idle event fired after that.
    bool WaitIdle()
    {
        // Usable only when every posted event runs to its completion step. Tests that drop events,
        // or let one throw, leave Ended behind Posted and wait on the trace and the activity count
        // instead.
        return WaitUntil([this] { return Ended == Posted && Helper->ActivityCount() == 0 && Idles > 0; });
    }

    TSandbox Sandbox{4};
    TOmSessionHelperRef Helper;
    std::atomic<int> Posted{0};
    std::atomic<int> Ended{0};
    std::atomic<int> Idles{0};
    std::atomic<bool> IdleEarly{false};
    std::mutex PostLock;
};

TEST_F(SessionLinkTest, PairedHalvesRunOneAtATimeInPostingOrder)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 1250;  // 5,000 events to each half
    THalf a(*Helper);
    THalf c(*Helper);
    a.Link.Link(c.Link);

    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<bool> ordered{true};
    // Holds the last number seen for each poster and half. It starts at -1 so that the first
    // event, k = 0, finds k - 1 like any other.
    std::array<std::array<std::atomic<int>, 2>, Threads> last{};
    for (auto& halves : last)
        for (auto& k : halves)
            k = -1;

    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&, t] {
            for (int k = 0; k < PerThread; ++k)
                for (int h = 0; h < 2; ++h) {
                    Post(
                        h == 0 ? a.Link : c.Link,
                        [&, t, h, k] {
                            // Raised in the body and lowered in the completion step, so the whole
                            // span of an event is covered. If both halves ran at once, the second
                            // would read 2 here.
                            const int now = ++inFlight;
                            // Raises the maximum without a lock: a failed exchange reloads seen,
                            // and the loop ends once the stored value is at least now.
                            for (int seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
                            }
                            // Only the order within one poster and half is checked, as the posting
                            // threads race with each other.
                            if (last[t][h].exchange(k) != k - 1)
                                ordered = false;
                        },
                        [&] { --inFlight; });
                }
        });
    for (std::thread& poster : posters)
        poster.join();

    ASSERT_TRUE(WaitIdle()) << Ended << " of " << Posted;
    EXPECT_EQ(Ended, 2 * Threads * PerThread);
    EXPECT_EQ(maxInFlight, 1);
    EXPECT_TRUE(ordered);
    EXPECT_FALSE(IdleEarly);
}

TEST_F(SessionLinkTest, PartnerGoesFirstAfterACompletion)
{
    THalf a(*Helper);
    THalf c(*Helper);
    a.Link.Link(c.Link);
    TTrace trace;
    TGate gate;
    // A1 holds the turn while four more events queue up. Each completion then passes the turn
    // across: A1 to C1, C1 to A2, A2 to C2, C2 to A3.
    PostBlocked(a.Link, trace, gate, "A1");
    Post(a.Link, trace, "A2");
    Post(a.Link, trace, "A3");
    Post(c.Link, trace, "C1");
    Post(c.Link, trace, "C2");
    gate.Open();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(trace.Names(), (std::vector<std::string>{"A1", "A1 end", "C1", "A2", "C2", "A3"}));
}

TEST_F(SessionLinkTest, UnlinkedHalvesRunAtTheSameTime)
{
    THalf a(*Helper);
    THalf b(*Helper);
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    const auto meet = [&] {
        ++arrived;
        // Each body waits for the other to arrive. If the halves ran one after the other, the
        // first would give up after five seconds and met would end at 1.
        if (WaitUntil([&] { return arrived == 2; }, std::chrono::seconds(5)))
            ++met;
    };
    Post(a.Link, meet);
    Post(b.Link, meet);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(met, 2);
}

TEST_F(SessionLinkTest, HalfWaitsForItsOwnerToBeReady)
{
    THalf a(*Helper, false);
    TTrace trace;
    for (const char* name : {"1", "2", "3"})
        Post(a.Link, trace, name);
    EXPECT_EQ(a.Owner.Starts, 0);
    a.Owner.Ready = true;  // nothing starts until a post or a completion comes
    EXPECT_EQ(a.Owner.Starts, 0);
    // This post starts the oldest queued event, not its own; the completions then bring on the
    // rest in order.
    Post(a.Link, trace, "4");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(trace.Names(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(SessionLinkTest, UnlinkStartsWhatWaitedForThePartner)
{
    THalf a(*Helper);
    THalf c(*Helper);
    a.Link.Link(c.Link);
    TTrace trace;
    TGate gate;
    PostBlocked(a.Link, trace, gate, "A1");
    Post(a.Link, trace, "A2");
    Post(c.Link, trace, "C1");
    // The owner is asked for a handler once per started event, so zero shows that C1 is still held
    // back by A1.
    EXPECT_EQ(c.Owner.Starts, 0);
    c.Link.Unlink();
    // Already 1 when Unlink returns: the waiting event is started within the call. A2 still waits,
    // because A1 belongs to its own half.
    EXPECT_EQ(c.Owner.Starts, 1);
    // A half without a partner is its own partner, not null.
    EXPECT_EQ(c.Link.Partner(), &c.Link);
    EXPECT_EQ(a.Link.Partner(), &a.Link);
    ASSERT_TRUE(WaitUntil([&] { return trace.Size() == 2; }));
    gate.Open();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(trace.Names(), (std::vector<std::string>{"A1", "C1", "A1 end", "A2"}));
}

TEST_F(SessionLinkTest, ClosedAndDroppedEventsAreReleasedUnfired)
{
    TTrace trace;
    {
        THalf a(*Helper, false);
        Post(a.Link, trace, "queued 1");
        Post(a.Link, trace, "queued 2");
        EXPECT_GT(Helper->ActivityCount(), 0);
        // Releases both queued events before returning, so the count and the idle can be checked
        // without waiting.
        a.Link.Close();
        EXPECT_EQ(Helper->ActivityCount(), 0);
        EXPECT_EQ(Idles, 1);
        a.Owner.Ready = true;
        // Being ready does not help a closed half. The event is released within Post, where the
        // hold makes it end as one batch, so exactly one idle is added.
        Post(a.Link, trace, "closed");
        EXPECT_EQ(Helper->ActivityCount(), 0);
        EXPECT_EQ(Idles, 2);
        EXPECT_EQ(a.Owner.Starts, 0);

        a.Owner.Ready = false;
        a.Link.Open();
        Post(a.Link, trace, "dropped");
        // Unlike Close, this leaves the half open: the event posted after it runs.
        a.Link.DropQueued();
        EXPECT_EQ(Helper->ActivityCount(), 0);
        EXPECT_EQ(Idles, 3);
        a.Owner.Ready = true;
        Post(a.Link, trace, "runs");
        ASSERT_TRUE(WaitUntil([&] { return trace.Size() == 1 && Helper->ActivityCount() == 0; }));
    }
    {
        // Destroying a half releases what it still holds.
        auto a = std::make_unique<THalf>(*Helper, false);
        THalf c(*Helper, false);
        a->Link.Link(c.Link);
        Post(a->Link, trace, "destroyed");
        // Destroying a linked half also unlinks it, so c falls back to being its own partner.
        a.reset();
        EXPECT_EQ(c.Link.Partner(), &c.Link);
        EXPECT_EQ(Helper->ActivityCount(), 0);
    }
    EXPECT_EQ(trace.Names(), (std::vector<std::string>{"runs"}));
}

// An owner that is going gives no handler: what its half takes is released
// unfired, and the partner goes on.
TEST_F(SessionLinkTest, GoingOwnersEventsAreReleasedUnfired)
{
    THalf a(*Helper);
    THalf c(*Helper);
    a.Link.Link(c.Link);
    TTrace trace;
    TGate gate;
    PostBlocked(c.Link, trace, gate, "C1");
    a.Owner.Going = true;
    Post(a.Link, trace, "A1");
    Post(a.Link, trace, "A2");
    Post(c.Link, trace, "C2");
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return trace.Size() == 3 && Helper->ActivityCount() == 0; }));
    // A1 and A2 were each taken and their owner asked, though neither ran. The turn still moved
    // on, or C2 would not be in the trace.
    EXPECT_EQ(a.Owner.Starts, 2);
    Post(a.Link, trace, "A3");
    ASSERT_TRUE(WaitUntil([&] { return Helper->ActivityCount() == 0; }));
    EXPECT_EQ(a.Owner.Starts, 3);

    a.Owner.Going = false;
    // A4 takes the free turn and C3 follows it, so the order of these two is fixed as well.
    Post(a.Link, trace, "A4");
    Post(c.Link, trace, "C3");
    ASSERT_TRUE(WaitUntil([&] { return trace.Size() == 5 && Helper->ActivityCount() == 0; }));
    EXPECT_EQ(trace.Names(), (std::vector<std::string>{"C1", "C1 end", "C2", "A4", "C3"}));
}

TEST_F(SessionLinkTest, ThrowingEventDoesNotStallThePair)
{
    THalf a(*Helper);
    THalf c(*Helper);
    a.Link.Link(c.Link);
    TTrace trace;
    TGate gate;
    PostBlocked(a.Link, trace, gate, "A1");
    // Queued between A1 and A3, it gets its turn after C1 and leaves no name, so the trace goes
    // from C1 to A3.
    Post(a.Link, [] { throw EExException("boom"); });
    Post(a.Link, trace, "A3");
    Post(c.Link, trace, "C1");
    gate.Open();
    // The throwing event's completion step never runs: wait for the others.
    ASSERT_TRUE(WaitUntil([&] { return trace.Size() == 4 && Helper->ActivityCount() == 0; }));
    EXPECT_EQ(trace.Names(), (std::vector<std::string>{"A1", "A1 end", "C1", "A3"}));
    EXPECT_NE(Sandbox.Log().find("\tERROR\tEExException in TOmEventQueue::ProcessEvent (boom)\n"), std::string::npos)
        << Sandbox.Log();
    // The pair still works.
    Post(c.Link, trace, "C2");
    Post(a.Link, trace, "A4");
    ASSERT_TRUE(WaitUntil([&] { return trace.Size() == 6 && Helper->ActivityCount() == 0; }));
}

// Once the queue stops, the link's events run on the posting thread, in
// order, until the stop's deadline; after it they are released unrun.
TEST_F(SessionLinkTest, StoppedQueueRunsTheEventsUntilTheStopsDeadline)
{
    THalf a(*Helper);
    TTrace trace;
    // Comes before the queue stops, so the deadline that the rest of the test relies on is set.
    OmBeginStopGrace();
    OmStopEventQueue();
    Post(a.Link, trace, "first");
    Post(a.Link, trace, "second");
    // Read without waiting, because both bodies have run by the time Post returns.
    EXPECT_EQ(trace.Names(), (std::vector<std::string>{"first", "second"}));
    std::this_thread::sleep_until(OmStopGraceDeadline());
    Post(a.Link, trace, "refused");
    Post(a.Link, trace, "queued");
    // Releases whatever the half may still hold, so the count must be zero right after it.
    a.Link.Close();
    EXPECT_EQ(Helper->ActivityCount(), 0);
    EXPECT_EQ(trace.Size(), 2u);
}

}  // namespace
