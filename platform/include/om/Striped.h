// Counts and locks that many threads take at once without sharing a cache
// line: each thread works on a stripe of its own (threads beyond the stripes
// share them), and whoever needs the whole reads or locks every stripe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

inline constexpr std::size_t OmStripes = 16;

// The calling thread's stripe, below OmStripes, the same for the thread's life.
std::size_t OmThreadStripe() noexcept;

// A count changed on many threads at once and read seldom.
class TOmStripedCount {
public:
    void Add(int64_t delta) noexcept { FStripes[OmThreadStripe()].Value.fetch_add(delta); }
    // The sum of the stripes, each read once.
    int64_t Total() const noexcept
    {
        int64_t total = 0;
        for (const TStripe& stripe : FStripes)
            total += stripe.Value.load();
        return total;
    }

private:
    struct alignas(64) TStripe {
        std::atomic<int64_t> Value{0};
    };
    TStripe FStripes[OmStripes];
};

// A shared mutex for what many threads read at once and few change: a reader
// locks its thread's stripe, a writer every stripe. Not recursive.
class TOmStripedSharedMutex {
public:
    void lock_shared() { FStripes[OmThreadStripe()].Lock.lock(); }
    void unlock_shared() noexcept { FStripes[OmThreadStripe()].Lock.unlock(); }
    void lock()
    {
        for (TStripe& stripe : FStripes)
            stripe.Lock.lock();
    }
    void unlock() noexcept
    {
        for (TStripe& stripe : FStripes)
            stripe.Lock.unlock();
    }

private:
    struct alignas(64) TStripe {
        std::mutex Lock;
    };
    TStripe FStripes[OmStripes];
};
