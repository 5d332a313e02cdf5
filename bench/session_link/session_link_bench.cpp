// Events per second through session links on the real event queue: 64
// unlinked halves with one worker and with four, one linked pair with four.
// Each event is a link event as the sessions make them (a composite with a
// body of about ten microseconds of work and the completion step). The same
// work on plain threads shows how far the machine itself scales.
#include "link_support.h"
#include "session_sandbox.h"

#include "queue_platform.h"

#include "om/EventQueue.h"

#include <compat/registry.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace session_test;

namespace {

constexpr int Posters = 4;

std::atomic<uint64_t> GSink{0};

void Work()
{
    uint64_t x = GSink.load(std::memory_order_relaxed) | 1;
    for (int i = 0; i < 10000; ++i)
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    GSink.fetch_add(x & 1, std::memory_order_relaxed);
}

double Measure(int workers, int halves, bool linked, int events)
{
    const TSandbox sandbox(workers);
    compat::registry::UseFile(sandbox.RegistryPath());
    queue_platform::Start(1);
    OmStartEventQueue(nullptr, TOmDelegate{}, TOmDelegate{});

    double rate = 0;
    {
        // One helper per session, as every client session has its own.
        std::vector<TOmSessionHelperRef> helpers;
        std::vector<std::unique_ptr<THalf>> all;
        for (int h = 0; h < halves; ++h) {
            if (!linked || h % 2 == 0)
                helpers.push_back(OmCreateSessionHelper());
            all.push_back(std::make_unique<THalf>(*helpers.back()));
        }
        if (linked)
            for (int h = 0; h + 1 < halves; h += 2)
                all[h]->Link.Link(all[h + 1]->Link);
        const auto helperOf = [&](int h) -> TOmSessionHelper& { return *helpers[linked ? h / 2 : h]; };

        std::atomic<int> done{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> posters;
        for (int p = 0; p < Posters; ++p)
            posters.emplace_back([&, p] {
                for (int i = p; i < events; i += Posters)
                    PostToHalf(helperOf(i % halves), all[i % halves]->Link, Work, [&done] { ++done; });
            });
        for (std::thread& poster : posters)
            poster.join();
        const auto busy = [&] {
            for (TOmSessionHelperRef& helper : helpers)
                if (helper->ActivityCount() != 0)
                    return true;
            return false;
        };
        while (done.load() < events || busy())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rate = events / took.count();
    }
    OmPlatformStop();
    return rate;
}

// The work alone on `threads` plain threads, per second.
double Baseline(int threads, int events)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([threads, events] {
            for (int i = 0; i < events / threads; ++i)
                Work();
        });
    for (std::thread& worker : workers)
        worker.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return events / took.count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int events = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const double one = Measure(1, 64, false, events);
    const double four = Measure(4, 64, false, events);
    const double pair = Measure(4, 2, true, events);
    const double plainOne = Baseline(1, events);
    const double plainFour = Baseline(4, events);
    std::printf("hardware threads: %u\n", std::thread::hardware_concurrency());
    std::printf("the work alone, 1 thread:      %.0f events/s\n", plainOne);
    std::printf("the work alone, 4 threads:     %.0f events/s (%.2f x one thread)\n", plainFour, plainFour / plainOne);
    std::printf("64 unlinked halves, 1 worker:  %.0f events/s\n", one);
    std::printf("64 unlinked halves, 4 workers: %.0f events/s (%.2f x one worker)\n", four, four / one);
    std::printf("1 linked pair, 4 workers:      %.0f events/s\n", pair);
    return 0;
}
