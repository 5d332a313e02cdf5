/*
 * Exercises the mutexes, scope guards and striped types, mostly with real threads. Checks that a
 * lock is free or held need a second thread, since a recursive lock can be taken again by the
 * thread that holds it. A mutex left held by mistake would therefore show up as a hang, not as a
 * failed comparison.
 */
#include "om/Exceptions.h"
#include "om/Locks.h"
#include "om/Striped.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// Runs fn on a new thread and waits for it.
template <typename Fn>
auto OnOtherThread(Fn fn)
{
    // get() waits for the thread and passes on its result or exception, so the callable may
    // capture the caller's locals by reference.
    return std::async(std::launch::async, fn).get();
}

}  // namespace

TEST(Mutex, NestedAcquireReleasedAsOftenFreesIt)
{
    TOmMutex mutex;
    mutex.Acquire();
    mutex.Acquire();
    mutex.Release();
    mutex.Release();
    OnOtherThread([&] {
        TOmMutexGuard guard(mutex);
        return 0;
    });
}

TEST(Mutex, ReleaseFromForeignThreadThrowsAndKeepsTheHolder)
{
    TOmMutex mutex;
    mutex.Acquire();
    const int holder = gettid();
    std::string message;
    const int foreign = OnOtherThread([&] {
        try {
            // Must throw before it changes the mutex: the message names both threads, holder
            // first, and the holder's own Release() below still has to work.
            mutex.Release();
        } catch (const EExException& e) {
            message = e.Message();
        }
        return static_cast<int>(gettid());
    });
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "Releasing mutex from non-acquiring thread.  ( holding %d != acquiring %d)",
                  holder, foreign);
    EXPECT_EQ(message, expected);

    // The holder is unchanged: this thread's release passes the check.
    mutex.Release();
    OnOtherThread([&] {
        TOmMutexGuard guard(mutex);
        return 0;
    });
}

TEST(Locks, TryLockGuardRespectsAnotherHolder)
{
    TOmRecursiveTryLock lock;
    // `taken` tells that the lock is held; `done` keeps the holder's guard in scope until the
    // failing try is over.
    std::promise<void> taken, done;
    std::thread holder([&] {
        TOmTryLockGuard guard(lock, true);
        EXPECT_TRUE(guard.IsHeld());
        taken.set_value();
        done.get_future().wait();
    });
    taken.get_future().wait();
    {
        TOmTryLockGuard guard(lock, false);
        EXPECT_FALSE(guard.IsHeld());
    }
    done.set_value();
    holder.join();
    // The failed guard released nothing it did not hold; a try now succeeds.
    TOmTryLockGuard guard(lock, false);
    EXPECT_TRUE(guard.IsHeld());
}

TEST(Locks, GuardsPairAcquireAndRelease)
{
    struct CountingLock : TOmLock {
        int acquired = 0, released = 0;
        void Acquire() override { ++acquired; }
        void Release() override { ++released; }
    } lock;
    {
        // The lock only counts, so two guards can take it at once without blocking. The null guard
        // adds nothing, which leaves the count at 2.
        TOmLockGuard guard(lock);
        TOmOptionalLockGuard optional(&lock);
        TOmOptionalLockGuard none(nullptr);
        EXPECT_EQ(lock.acquired, 2);
        EXPECT_EQ(lock.released, 0);
    }
    EXPECT_EQ(lock.released, 2);
}

TEST(Locks, RecursiveLockIsReentrantAndExclusive)
{
    TOmRecursiveLock lock;
    int shared = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            TOmLockGuard outer(lock);
            TOmLockGuard inner(lock);
            // A plain int: without exclusion the threads could lose increments, and the sum would
            // fall short of 2 x 2000.
            ++shared;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(shared, 4000);
}

// Readers on more threads than there are stripes never see a writer's change
// half made, and the count is the sum of every thread's.
TEST(Striped, WritersExcludeReadersOnEveryThreadAndTheCountSumsAllThreads)
{
    TOmStripedSharedMutex mutex;
    TOmStripedCount count;
    int64_t first = 0, second = 0;
    std::atomic<int> torn{0};
    constexpr int64_t Threads = OmStripes + 4;
    std::vector<std::thread> threads;
    for (int64_t t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                count.Add(t % 2 == 0 ? 2 : -1);
                if (t == 0) {
                    const std::lock_guard guard(mutex);
                    // The two values differ only between these two increments, so a reader that
                    // finds them unequal got in during a write.
                    ++first;
                    ++second;
                } else {
                    const std::shared_lock guard(mutex);
                    if (first != second)
                        ++torn;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 2000);
    // Even-numbered threads add 2 and odd ones take 1 away. With 20 threads, for example, there
    // would be 10 of each: 2000 * (20 - 10) = 20000.
    EXPECT_EQ(count.Total(), 2000 * (2 * ((Threads + 1) / 2) - Threads / 2));
}
