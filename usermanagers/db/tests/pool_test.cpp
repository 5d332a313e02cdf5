/*
 * Tests a pointer queue that grows and shrinks, and a blocking pool that gets its items from a
 * factory. The queue tests put in rising numbers and expect them back in the same order, while
 * watching the capacity. The pool tests use a fake factory whose Create can be stalled or made to
 * throw, so that a thread can be caught in the middle of making an item. The fixture's live count
 * goes up in Create and down in Destroy, which shows when items really end, even after the pool is
 * gone.
 */
#include "Eventually.h"
#include "OmPool.h"
#include "OmSafeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Makes a pointer out of a plain number; nothing here dereferences it. Numbers start at 1, because
// 0 would give the null pointer that stands for no item.
void* Item(uintptr_t n)
{
    return reinterpret_cast<void*>(n);
}

TEST(SafeQueue, CapacityZeroActsAsOne)
{
    TOmSafeQueue queue(0);
    EXPECT_EQ(queue.Capacity(), 1u);
    void* item = nullptr;
    EXPECT_FALSE(queue.Take(item));
    for (uintptr_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(queue.Put(Item(i)));
    for (uintptr_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(queue.Take(item));
        EXPECT_EQ(item, Item(i));
    }
    EXPECT_FALSE(queue.Take(item));
    EXPECT_EQ(queue.Capacity(), 1u);
}

TEST(SafeQueue, GrowsWhenFullKeepsOrderAndShrinksWhenEmpty)
{
    // Once from a ring that starts at slot 0, once from one that wrapped.
    for (const uintptr_t skipped : {uintptr_t{0}, uintptr_t{700}}) {
        TOmSafeQueue queue(1024);
        void* item = nullptr;
        uintptr_t next = 1, expected = 1;
        // With 700 skipped, as many items pass through first, leaving 324 slots before the ring's
        // end, so the 1023 items put next must wrap.
        for (; next <= skipped; ++next)
            queue.Put(Item(next));
        for (; expected <= skipped; ++expected)
            ASSERT_TRUE(queue.Take(item) && item == Item(expected));
        // A ring of 1024 holds 1023 items without growing; one more doubles it. With the 100 that
        // follow, 1124 items must come out in order across the move to the larger ring.
        for (int i = 0; i < 1023; ++i)
            queue.Put(Item(next++));
        EXPECT_EQ(queue.Capacity(), 1024u);
        queue.Put(Item(next++)); // the 1024th item
        EXPECT_EQ(queue.Capacity(), 2048u);
        for (int i = 0; i < 100; ++i)
            queue.Put(Item(next++));
        for (; expected < next; ++expected) {
            ASSERT_TRUE(queue.Take(item));
            ASSERT_EQ(item, Item(expected));
        }
        EXPECT_FALSE(queue.Take(item));
        EXPECT_EQ(queue.Capacity(), 1024u);
    }
}

TEST(SafeQueue, OnePutterAndOneTakerKeepOrder)
{
    TOmSafeQueue queue(4);
    constexpr uintptr_t Count = 100000;
    std::thread putter([&] {
        for (uintptr_t i = 1; i <= Count; ++i)
            queue.Put(Item(i));
    });
    uintptr_t expected = 1;
    void* item = nullptr;
    // A failed Take only means the putter is behind, so the loop tries again; expected moves on
    // only when an item has arrived.
    while (expected <= Count) {
        if (queue.Take(item)) {
            ASSERT_EQ(item, Item(expected++));
        }
    }
    putter.join();
}

// Items are numbers. Create can be held at its start, and made to fail.
class FakeFactory : public IOmPoolFactory {
public:
    // The count is held by reference because the pool owns the factory, and tests read the count
    // after the pool is destroyed.
    explicit FakeFactory(std::atomic<int>& live) : FLive(live) {}
    void* Create(TOmPoolDeadline deadline) override
    {
        lastDeadline = deadline;
        // Set before the stall, so a test that sees it while hold is set knows that a thread is
        // inside Create.
        entered = true;
        while (hold)
            std::this_thread::yield();
        // fetch_sub returns the old value, so failures = 3 makes three calls throw and the fourth
        // succeed. If two threads race for the last failure, one gets 0 and goes on; the count is
        // then -1, which the first test treats as none left.
        if (failures > 0 && failures.fetch_sub(1) > 0)
            throw std::runtime_error("cannot create");
        ++FLive;
        return Item(static_cast<uintptr_t>(++FNext));
    }
    void Destroy(void* item) override
    {
        EXPECT_NE(item, nullptr);
        --FLive;
    }

    std::atomic<int> failures{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> entered{false};
    TOmPoolDeadline lastDeadline{};

private:
    std::atomic<int>& FLive;
    std::atomic<uintptr_t> FNext{0};
};

struct PoolFixture : ::testing::Test {
    std::atomic<int> live{0};
    // Borrowed from the pool made last: null before MakePool, and not to be used once the pool and
    // its handles are gone.
    FakeFactory* factory = nullptr;

    std::unique_ptr<TOmPool> MakePool(int32_t initial = 1, int32_t maximum = 10)
    {
        auto f = std::make_unique<FakeFactory>(live);
        factory = f.get();
        return std::make_unique<TOmPool>(std::move(f), initial, maximum);
    }
};

TEST_F(PoolFixture, MakesItemsOnDemandAndReusesTheOldestIdleOne)
{
    auto pool = MakePool();
    EXPECT_EQ(pool->Made(), 1);
    EXPECT_EQ(live, 1);
    {
        TOmPoolHandle first, second;
        pool->Acquire(first);
        EXPECT_EQ(pool->Made(), 1);
        pool->Acquire(second);
        EXPECT_EQ(pool->Made(), 2);
        EXPECT_NE(first.Item(), second.Item());

        // Copies share the item; it goes back with the last of them.
        TOmPoolHandle copy = first;
        first.Reset();
        TOmPoolHandle third;
        // Item 1 is still held through copy. Had the Reset returned it, this call would have
        // reused it and Made would have stayed at 2.
        pool->Acquire(third);
        EXPECT_EQ(pool->Made(), 3);
        EXPECT_EQ(copy.Item(), Item(1));
    }
    // Returned in the order 3, 1, 2 (third, copy, second): first in, first out.
    TOmPoolHandle h;
    pool->Acquire(h);
    EXPECT_EQ(h.Item(), Item(3));
    // The handle must let go before the pool is destroyed, or its item would still count as live.
    h.Reset();
    pool.reset();
    EXPECT_EQ(live, 0);
}

TEST_F(PoolFixture, TenReleasesFromOneThreadLetTenWaitersThrough)
{
    auto pool = MakePool();
    // Ten handles take the pool to its maximum of 10, so further callers have to wait.
    std::vector<TOmPoolHandle> out(10);
    for (TOmPoolHandle& h : out)
        pool->Acquire(h);
    ASSERT_EQ(pool->Made(), 10);

    std::mutex mutex;
    std::condition_variable done;
    int through = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 10; ++i)
        waiters.emplace_back([&] {
            TOmPoolHandle h;
            pool->Acquire(h);
            std::lock_guard<std::mutex> lock(mutex);
            ++through;
            done.notify_all();
        });
    // Releasing earlier could let a late thread find an idle item without ever waiting.
    ASSERT_TRUE(Eventually([&] { return pool->Waiting() == 10; }));
    for (TOmPoolHandle& h : out)
        h.Reset();
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return through == 10; }))
            << through << " of 10 got through";
    }
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(pool->Made(), 10);
}

TEST_F(PoolFixture, AWaiterGivesUpAtItsDeadlineAndCreateIsGivenIt)
{
    // With no item made up front, the first Acquire has to call Create, which records the
    // deadline; the maximum of 1 makes the second one wait.
    auto pool = MakePool(0, 1);
    const TOmPoolDeadline deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    TOmPoolHandle first;
    EXPECT_TRUE(pool->Acquire(first, deadline));
    EXPECT_EQ(factory->lastDeadline, deadline);
    TOmPoolHandle second;
    EXPECT_FALSE(pool->Acquire(second, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    EXPECT_EQ(second.Item(), nullptr);
    EXPECT_EQ(pool->Waiting(), 0);
    first.Reset();
    EXPECT_TRUE(pool->Acquire(second, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    EXPECT_EQ(pool->Made(), 1);
}

TEST_F(PoolFixture, AFailingCreateDoesNotUseUpAPlace)
{
    // One place is left after the first item. If a failed Create kept it, the next Acquire would
    // wait for first's item instead of throwing.
    auto pool = MakePool(1, 2);
    TOmPoolHandle first;
    pool->Acquire(first);
    factory->failures = 3;
    for (int i = 0; i < 3; ++i) {
        TOmPoolHandle h;
        EXPECT_THROW(pool->Acquire(h), std::runtime_error);
        EXPECT_EQ(pool->Made(), 1);
    }
    TOmPoolHandle second;
    pool->Acquire(second);
    EXPECT_EQ(pool->Made(), 2);
}

TEST_F(PoolFixture, AFailingCreateWakesAWaiterThatMakesTheItemInstead)
{
    auto pool = MakePool(1, 2);
    TOmPoolHandle first;
    pool->Acquire(first);
    factory->failures = 1;
    factory->hold = true;
    // Making the pool's initial item has already set this flag; without the reset, the check below
    // would pass before maker reached Create.
    factory->entered = false;
    std::thread maker([&] {
        TOmPoolHandle h;
        EXPECT_THROW(pool->Acquire(h), std::runtime_error);
    });
    ASSERT_TRUE(Eventually([&] { return factory->entered.load(); }));
    std::atomic<bool> served{false};
    std::thread waiter([&] {
        TOmPoolHandle h;
        pool->Acquire(h);
        served = true;
    });
    // By now first holds one place and the stalled maker the other, so the waiter can neither
    // reuse nor make an item.
    ASSERT_TRUE(Eventually([&] { return pool->Waiting() == 1; }));
    // Create now throws in maker and its place comes free. As first is still held, the waiter can
    // be served only by making an item itself, which brings Made to 2.
    factory->hold = false;
    maker.join();
    EXPECT_TRUE(Eventually([&] { return served.load(); }));
    waiter.join();
    EXPECT_EQ(pool->Made(), 2);
}

TEST_F(PoolFixture, AFailingFirstItemMakesNoPool)
{
    auto f = std::make_unique<FakeFactory>(live);
    // The constructor makes the initial item, so this failure comes out of the constructor itself.
    f->failures = 1;
    EXPECT_THROW(TOmPool(std::move(f), 1, 10), std::runtime_error);
    EXPECT_EQ(live, 0);
}

TEST_F(PoolFixture, ItemsOutliveThePoolWhileHandlesHoldThem)
{
    auto pool = MakePool();
    TOmPoolHandle h;
    pool->Acquire(h);
    // The item survives because h holds it. Its Destroy runs at h.Reset(), so the factory has to
    // outlive the pool object as well.
    pool.reset();
    EXPECT_EQ(live, 1);
    h.Reset();
    EXPECT_EQ(live, 0);
}

TEST_F(PoolFixture, ManyThreadsNeverHoldOneItemTwice)
{
    auto pool = MakePool(1, 4);
    // Indexed by item number: a maximum of 4 gives items 1 to 4, and slot 0 stays unused.
    std::vector<std::atomic<int>> holders(5);
    std::atomic<bool> twice{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                TOmPoolHandle h;
                pool->Acquire(h);
                std::atomic<int>& holder = holders[reinterpret_cast<uintptr_t>(h.Item())];
                // fetch_add returns the holders before this one, so anything but 0 means the item
                // was handed out twice. The count must drop before h goes out of scope, or the
                // next rightful holder would be taken for a second one.
                if (holder.fetch_add(1) != 0)
                    twice = true;
                holder.fetch_sub(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(twice);
    EXPECT_LE(pool->Made(), 4);
}

} // namespace
