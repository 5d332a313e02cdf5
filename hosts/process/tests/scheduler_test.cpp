// The keep-alive scheduler with its period and clock in the test's hands.
#include "KeepAlive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Drives the keep-alive scheduler through a clock that moves only when a test stores a new value
// in GNow. Counting events record each run on the scheduler's side, and the tests poll those
// counters, so expectations depend on clock steps rather than on real elapsed time.
std::atomic<long> GNow{1000};

ACE_Time_Value TestClock() { return ACE_Time_Value(GNow.load()); }

class TCountingEvent : public TOmServerEvent {
public:
    TCountingEvent() : TOmServerEvent(Handler()) {}
    void Fire() override
    {
        // Counted before the throw, so a failing run is visible to WaitRuns too.
        ++Runs;
        if (Throws)
            throw std::runtime_error("run failed");
    }
    std::atomic<int> Runs{0};
    bool Throws = false;

private:
    static TOmServerEventHandlerRef Handler()
    {
        TOmServerEventHandlerRef handler;
        OmDefaultEventHandler()->GetHandler(handler);
        return handler;
    }
};

// Gives up after 5 s and accepts more runs than asked for, so an exact count needs its own check
// afterwards.
bool WaitRuns(const TCountingEvent& event, int runs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (event.Runs.load() < runs && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return event.Runs.load() >= runs;
}

// Each pass waits at most one period (1 s here) before it checks the clock.
TEST(KeepAliveSchedulerTest, RunsEachEntryOncePerPeriodOfItsClockUntilRemoved)
{
    GNow = 1000;
    TOmRefHolder<TCountingEvent> event(new TCountingEvent);
    TOmRefHolder<TCountingEvent> throwing(new TCountingEvent);
    throwing->Throws = true;
    TZtKeepAliveScheduler scheduler(1, &TestClock);
    scheduler.Add(event.Get());
    scheduler.Add(throwing.Get());
    // Longer than one 1 s pass: a check has happened, yet with the clock still at 1000 nothing is
    // due.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(event->Runs.load(), 0);
    GNow += 1;
    EXPECT_TRUE(WaitRuns(*event, 1));
    EXPECT_TRUE(WaitRuns(*throwing, 1));
    GNow += 5;  // however far the clock jumps, one run per check
    EXPECT_TRUE(WaitRuns(*event, 2));
    // Leaves time for another pass at clock 1006; catching up on the missed periods would push the
    // count past 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(event->Runs.load(), 2);
    EXPECT_TRUE(WaitRuns(*throwing, 2));
    scheduler.Remove(event.Get());
    GNow += 1;
    // The third throwing run proves that a pass took place after the removal, so the unchanged
    // count below means something.
    EXPECT_TRUE(WaitRuns(*throwing, 3));
    EXPECT_EQ(event->Runs.load(), 2);
}

TEST(KeepAliveSchedulerTest, StopJoinsTheThreadAtOnceAndReleasesEveryEntry)
{
    TOmRefHolder<TCountingEvent> event(new TCountingEvent);
    {
        TZtKeepAliveScheduler scheduler;
        scheduler.Add(event.Get());
        scheduler.Post(event.Get());
        const auto start = std::chrono::steady_clock::now();
        scheduler.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    // Only the test's own reference is left.
    EXPECT_EQ(event->AddRef(), 2);
    // Gives back the reference taken by the check above, leaving the holder's as the last.
    event->Release();
}

}  // namespace
