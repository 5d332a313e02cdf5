// The counting semaphore: time-outs, units, waking a waiter, and the object
// whose semaphore could not be made.
#include "om/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

TEST(Semaphore, TimesOutAtOnceWithEtimeAndTakesEachUnitOnce)
{
    TOmSemaphore semaphore(0);
    errno = 0;
    EXPECT_FALSE(semaphore.AcquireWithin(0));
    EXPECT_EQ(errno, ETIME);
    // One release leaves a single unit, so the count goes 0, 1, 0: the first acquire takes the
    // unit and the second finds nothing.
    semaphore.Release();
    EXPECT_TRUE(semaphore.AcquireWithin(0));
    EXPECT_FALSE(semaphore.AcquireWithin(0));

    // A negative time waits not at all.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.AcquireWithin(-5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    TOmSemaphore two(2);
    EXPECT_EQ(two.Acquire(), 0);
    EXPECT_EQ(two.Acquire(), 0);
    EXPECT_FALSE(two.AcquireWithin(0));
}

TEST(Semaphore, AReleaseFromAnotherThreadWakesAWaiter)
{
    TOmSemaphore semaphore(0);
    TOmSemaphore started(0);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        started.Release();
        taken = semaphore.AcquireWithin(5);
    });
    // Once this returns the waiter is running, though it may not yet be waiting on the other
    // semaphore; a unit released early is kept for it, so both orders pass.
    ASSERT_EQ(started.Acquire(), 0);
    semaphore.Release();
    waiter.join();
    EXPECT_TRUE(taken);

    std::thread releaser([&] { semaphore.Release(); });
    EXPECT_EQ(semaphore.Acquire(), 0);
    releaser.join();
}

TEST(Semaphore, OneThatCannotBeMadeSaysSoAndFailsAtOnce)
{
    // The constructor itself reports the failure on stderr, so the capture has to start before the
    // object is made.
    testing::internal::CaptureStderr();
    TOmSemaphore broken(-1);
    const std::string said = testing::internal::GetCapturedStderr();
    // A reverse search from position 0 can match nowhere but at the start, so this checks a
    // prefix.
    EXPECT_EQ(said.rfind("ERROR allocating ACE Semaphore (", 0), 0u) << said;
    EXPECT_EQ(said.back(), '\n');
    broken.Release();
    EXPECT_FALSE(broken.AcquireWithin(5));
    EXPECT_NE(broken.Acquire(), 0);
}

}  // namespace
