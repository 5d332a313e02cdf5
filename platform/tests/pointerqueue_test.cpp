/*
 * Checks a first-in, first-out queue of raw pointers by its reported capacity, its count and the
 * order of what comes out. The pointers are plain numbers made by P and never dereferenced, so a
 * value tells an entry's place. Two rules give the expected capacities: a push that makes the
 * count equal to the capacity doubles it at once, and a Pop that finds nothing returns false and
 * brings a capacity above 1024 back to 1024.
 */
#include "om/PointerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }

}  // namespace

TEST(PointerQueueTest, GrowsAtThePushThatFillsItAndKeepsOrder)
{
    TOmPointerQueue queue(4);
    for (uintptr_t i = 1; i <= 3; ++i)
        queue.Push(P(i));
    EXPECT_EQ(queue.GetCapacity(), 4u);
    queue.Push(P(4));
    EXPECT_EQ(queue.GetCapacity(), 8u);
    for (uintptr_t i = 1; i <= 4; ++i) {
        void* out = nullptr;
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out, P(i));
    }
    // A value that was never pushed shows that a failed Pop leaves its argument as it was.
    void* untouched = P(99);
    EXPECT_FALSE(queue.Pop(untouched));
    EXPECT_EQ(untouched, P(99));
}

TEST(PointerQueueTest, CapacityZeroActsAsOne)
{
    TOmPointerQueue queue(0);
    EXPECT_EQ(queue.GetCapacity(), 1u);
    queue.Push(P(1));
    EXPECT_EQ(queue.GetCapacity(), 2u);
    EXPECT_EQ(queue.GetCount(), 1u);
}

TEST(PointerQueueTest, CountAfterWrappingAndGrowthKeepsOrder)
{
    TOmPointerQueue queue(10);
    void* out = nullptr;
    for (uintptr_t i = 0; i < 7; ++i)
        queue.Push(P(i));
    for (int i = 0; i < 5; ++i)
        queue.Pop(out);
    for (uintptr_t i = 7; i < 14; ++i)
        queue.Push(P(i));  // wraps round the end
    // Seven in and five out leave 5 and 6; seven more make nine, one short of the push that
    // doubles.
    EXPECT_EQ(queue.GetCount(), 9u);
    EXPECT_EQ(queue.GetCapacity(), 10u);
    queue.Push(P(14));  // the tenth entry doubles it
    EXPECT_EQ(queue.GetCapacity(), 20u);
    for (uintptr_t i = 5; i <= 14; ++i) {
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out, P(i));
    }
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(queue.GetCapacity(), 20u);  // not above 1024: kept
}

// The ring takes its slots as it fills: the capacity reads as given until the
// push that fills it, and the entries keep their order through every step.
TEST(PointerQueueTest, TheCapacityHoldsWhileTheRingFills)
{
    TOmPointerQueue queue(1024);
    void* out = nullptr;
    for (uintptr_t round = 0; round < 2; ++round) {
        for (uintptr_t i = 0; i < 1023; ++i) {
            queue.Push(P(i + 1));
            ASSERT_EQ(queue.GetCapacity(), 1024u);
        }
        EXPECT_EQ(queue.GetCount(), 1023u);
        if (round == 1)
            break;
        // Half out and in again, so that the ring wraps.
        for (uintptr_t i = 0; i < 512; ++i) {
            ASSERT_TRUE(queue.Pop(out));
            ASSERT_EQ(out, P(i + 1));
        }
        // Takes the other 511 entries, so the second round starts empty but partway round the
        // ring. No Pop fails here.
        for (uintptr_t i = 512; i < 1023; ++i)
            ASSERT_TRUE(queue.Pop(out));
    }
    queue.Push(P(1024));
    EXPECT_EQ(queue.GetCapacity(), 2048u);
    for (uintptr_t i = 0; i < 1024; ++i) {
        ASSERT_TRUE(queue.Pop(out));
        ASSERT_EQ(out, P(i + 1));
    }
    EXPECT_FALSE(queue.Pop(out));
    // The failed Pop just above brought 2048 back to 1024, so this check must follow it.
    EXPECT_EQ(queue.GetCapacity(), 1024u);
}

TEST(PointerQueueTest, ShrinksTo1024WhenEmptiedAfterGrowing)
{
    TOmPointerQueue queue(16);
    for (uintptr_t i = 0; i < 4000; ++i)
        queue.Push(P(i));
    // 16 doubles eight times to 4096, which 4000 entries do not fill.
    EXPECT_EQ(queue.GetCapacity(), 4096u);
    void* out = nullptr;
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(queue.Pop(out));
    // Taking the last entry does not shrink the ring; the next Pop, which finds it empty, does.
    EXPECT_EQ(queue.GetCapacity(), 4096u);
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(queue.GetCapacity(), 1024u);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(PointerQueueTest, ManyProducersAndConsumersLoseNothing)
{
    constexpr int Producers = 4, Consumers = 4, PerProducer = 50000;
    TOmPointerQueue queue(2);
    std::vector<std::atomic<int>> seen(Producers * PerProducer);
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < Producers; ++p)
        threads.emplace_back([&, p] {
            // Numbers run from 1 to 200000 without overlap: producer 1 starts at 50001. Less one,
            // each is its own index in seen.
            for (int i = 0; i < PerProducer; ++i)
                queue.Push(P(static_cast<uintptr_t>(p * PerProducer + i + 1)));
        });
    for (int c = 0; c < Consumers; ++c)
        threads.emplace_back([&] {
            void* out = nullptr;
            // The shared total ends the loop, since a failed Pop may only mean that the producers
            // are behind.
            while (consumed.load() < Producers * PerProducer) {
                if (queue.Pop(out)) {
                    seen[reinterpret_cast<uintptr_t>(out) - 1]++;
                    consumed++;
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (auto& count : seen)
        ASSERT_EQ(count.load(), 1);
    EXPECT_TRUE(queue.IsEmpty());
}
