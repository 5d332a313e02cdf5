// The drain's course on probes of the test's own: it ends once no session is
// open and no client has come for the quiet time, or at its deadline, where
// the sessions that can park are parked and their users told.
#include "om/Figures.h"
#include "om/ServerDrain.h"
#include "om/ServerHealth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct TFake {
    std::atomic<int64_t> Open{0};
    std::atomic<uint64_t> Arrived{0};
    std::atomic<int> Parks{0};
    std::string Told;
    std::promise<Clock::time_point> Stopped;

    TOmDrainProbes Probes()
    {
        return {[this] { return Open.load(); }, [this] { return Arrived.load(); },
                [this](const std::string& told) {
                    Told = told;
                    ++Parks;
                    return size_t{3};
                },
                [this] { Stopped.set_value(Clock::now()); }};
    }
};

class Drain : public ::testing::Test {
protected:
    void SetUp() override { OmHealthResetForTests(); }
    void TearDown() override { OmHealthResetForTests(); }
};

TEST_F(Drain, EndsOnceNoSessionIsOpenAndNoClientCameForTheQuietTime)
{
    TFake fake;
    fake.Open = 2;
    TOmDrain drain(fake.Probes());
    const auto begun = Clock::now();
    ASSERT_TRUE(drain.Begin({300ms, 60s}));
    EXPECT_FALSE(drain.Begin({300ms, 60s}));
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:draining\n");
    EXPECT_EQ(drain.State().rfind("Draining for 0 s: 2 sessions open;", 0), 0u) << drain.State();

    auto stopped = fake.Stopped.get_future();
    // Clients still come (the balancer has not seen the drain yet) and the
    // sessions go on: no stop.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(100ms);
        ++fake.Arrived;
    }
    fake.Open = 0;
    const auto lastArrival = Clock::now();
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    const auto at = stopped.get();
    EXPECT_GE(at - lastArrival, 300ms);
    EXPECT_GE(at - begun, 800ms);
    EXPECT_EQ(fake.Parks, 0);
}

TEST_F(Drain, AtTheDeadlineParksWhatCanParkTellsTheUsersAndStops)
{
    TFake fake;
    fake.Open = 1;
    const uint64_t before = OmFigure(TOmFigure::SessionsParkedAtDrain).Value();
    TOmDrain drain(fake.Probes());
    const auto begun = Clock::now();
    ASSERT_TRUE(drain.Begin({100ms, 500ms}));
    auto stopped = fake.Stopped.get_future();
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    EXPECT_GE(stopped.get() - begun, 500ms);
    EXPECT_EQ(fake.Parks, 1);
    EXPECT_EQ(fake.Told, OmDrainParkedMessage);
    EXPECT_EQ(OmFigure(TOmFigure::SessionsParkedAtDrain).Value() - before, 3u);
}

// A drain whose server stops by other means (its destruction here) ends
// without a stop of its own.
TEST_F(Drain, GoesWithoutStoppingWhenTheServerStopsFirst)
{
    TFake fake;
    fake.Open = 1;
    {
        TOmDrain drain(fake.Probes());
        ASSERT_TRUE(drain.Begin({100ms, 60s}));
        EXPECT_TRUE(drain.Draining());
    }
    EXPECT_EQ(fake.Stopped.get_future().wait_for(0s), std::future_status::timeout);
}

}  // namespace
