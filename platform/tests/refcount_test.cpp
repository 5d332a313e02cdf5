/*
 * Checks the values an atomic counter returns and the life of a reference-counted object, on one
 * thread and under contention. An object starts with one reference held by its creator, and the
 * Release that reaches zero calls FinalRelease, which a subclass can override to keep the object.
 * Tracked reports its destruction to a counter outside itself, so a test can still look once the
 * object is gone.
 */
#include "om/RefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Tracked : TOmRefCounted {
    explicit Tracked(std::atomic<int>& deletions) : FDeletions(deletions) {}
    ~Tracked() override { ++FDeletions; }
    int payload = 42;
    std::atomic<int>& FDeletions;
};

}  // namespace

TEST(AtomicCounter, PrefixAndPostfixAnswerAsDocumented)
{
    TOmAtomicCounter counter(5);
    EXPECT_EQ(counter++, 5);
    EXPECT_EQ(counter.Value(), 6);
    EXPECT_EQ(++counter, 7);
    EXPECT_EQ(counter--, 7);
    EXPECT_EQ(--counter, 5);
    EXPECT_EQ(counter.Increment(), 6);
    EXPECT_EQ(counter.Decrement(), 5);

    TOmAtomicCounter copy(counter);
    ++copy;
    EXPECT_EQ(counter.Value(), 5);  // counters never share their value
    counter = copy;
    EXPECT_EQ(static_cast<int32_t>(counter), 6);
    counter = -3;
    EXPECT_EQ(counter.Value(), -3);
}

TEST(AtomicCounter, ConcurrentChangesAreNotLost)
{
    TOmAtomicCounter counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                ++counter;
                counter++;
                --counter;
            }
        });
    for (auto& t : threads)
        t.join();
    // A pass adds two and takes one away, so a thread nets 10000 and the eight together 80000; a
    // lost update would change the total.
    EXPECT_EQ(counter.Value(), 80000);
}

TEST(RefCounted, CreatorOwnsTheFirstReference)
{
    std::atomic<int> deletions{0};
    auto* object = new Tracked(deletions);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(deletions, 1);
}

TEST(RefCounted, FinalReleaseCanKeepTheObject)
{
    // The object lives on the stack, so the override must take the place of deletion. The count
    // goes 1, 2, 1, 0 and FinalRelease runs once.
    struct Kept : TOmRefCounted {
        int finalReleases = 0;
        void FinalRelease() override { ++finalReleases; }
    } kept;
    kept.AddRef();
    kept.Release();
    kept.Release();
    EXPECT_EQ(kept.finalReleases, 1);
}

// Many threads hold references and drop them at once: the object is deleted
// exactly once, after every other holder is done with it.
TEST(RefCounted, ConcurrentReleasesDeleteExactlyOnce)
{
    constexpr int kThreads = 16;
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> deletions{0};
        auto* object = new Tracked(deletions);
        // Starts at 1 because creation gave the first reference: 15 more make one for each of the
        // 16 threads.
        for (int t = 1; t < kThreads; ++t)
            object->AddRef();
        std::atomic<bool> go{false};
        std::atomic<int> sum{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                // Must come before this thread's Release, after which the object may be gone.
                sum += object->payload;
                object->Release();
            });
        go = true;
        for (auto& t : threads)
            t.join();
        ASSERT_EQ(deletions, 1);
        EXPECT_EQ(sum, 42 * kThreads);
    }
}
