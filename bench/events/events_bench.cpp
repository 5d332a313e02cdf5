// Event queue figures, with the management group present as in the server:
// empty events per second posted from four threads (ProcessingThreads 1 and 4)
// and the median post-to-fire latency on an idle queue; each with and without
// a scheduled record, to show the cost of checking the schedule after every event.
#include "queue_platform.h"
#include "snmp_support.h"

#include "om/EventQueue.h"
#include "om/SnmpAgent.h"

#include <compat/registry.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kPosters = 4;
constexpr int kEventsPerPoster = 250000;
constexpr int kLatencySamples = 5000;

// Events fired since the last reset. The scheduled record is a plain TOmServerEvent and does not
// count here.
std::atomic<long> GFired{0};
std::atomic<int64_t> GFiredAt{0};

class TEmptyEvent : public TOmServerEvent {
public:
    explicit TEmptyEvent(const TOmServerEventHandlerRef& handler) : TOmServerEvent(handler) {}
    void Fire() override
    {
        // The time is stored before the count goes up. The release here pairs with the acquire in
        // WaitFired, so a thread that sees the new count also sees this event's time; the other
        // way round, Latency could read the time of the sample before.
        GFiredAt.store(TClock::now().time_since_epoch().count(), std::memory_order_release);
        GFired.fetch_add(1, std::memory_order_release);
    }
};

TOmServerEventHandlerRef Handler()
{
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    return handler;
}

// The count is measured from the last reset of GFired. There is no timeout, so every event waited
// for must really fire.
void WaitFired(long count)
{
    while (GFired.load(std::memory_order_acquire) < count)
        std::this_thread::yield();
}

double Throughput()
{
    // Can be reset without losing an event, because each earlier run waited until all of its own
    // had fired.
    GFired = 0;
    const auto start = TClock::now();
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t)
        posters.emplace_back([] {
            const TOmServerEventHandlerRef handler = Handler();
            for (int i = 0; i < kEventsPerPoster; ++i) {
                TOmServerEventRef event(new TEmptyEvent(handler));
                OmPostServerEvent(event.Get());
            }
        });
    for (auto& poster : posters)
        poster.join();
    // Joining the posters only shows that everything was posted. The clock runs on until all 4 x
    // 250,000 = 1,000,000 events have fired, so the rate includes emptying the queue.
    WaitFired(long(kPosters) * kEventsPerPoster);
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    return kPosters * double(kEventsPerPoster) / seconds;
}

std::pair<double, double> Latency()
{
    std::vector<double> micros;
    const TOmServerEventHandlerRef handler = Handler();
    for (int i = 0; i < kLatencySamples; ++i) {
        // Must come before the post: a reset after it could wipe out the event's own count, and
        // WaitFired would never return.
        GFired = 0;
        TOmServerEventRef event(new TEmptyEvent(handler));
        const auto posted = TClock::now();
        OmPostServerEvent(event.Get());
        event.Reset();
        WaitFired(1);
        // Uses the time the event itself stored, so the delay before this thread notices the new
        // count is not part of the latency.
        const auto fired = TClock::time_point(TClock::duration(GFiredAt.load(std::memory_order_acquire)));
        micros.push_back(std::chrono::duration<double, std::micro>(fired - posted).count());
        // Idle between samples: the worker goes back to waiting.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::sort(micros.begin(), micros.end());
    // With 5,000 sorted samples these are the elements at index 2,500 and 4,950.
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

}  // namespace

int main()
{
    // An array and not a string literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/events-bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    const std::string reg = dir + "/ombrel.reg";

    std::printf("%-20s %-10s %18s %18s %14s\n", "ProcessingThreads", "schedule", "events/s (4 post)",
                "median latency us", "p99 us");
    // The agent is started once, in the first of the four configurations, while the platform is
    // started and stopped in each.
    bool agentStarted = false;
    for (const int threads : {1, 4}) {
        for (const bool scheduled : {false, true}) {
            const std::string count = "\"" + std::to_string(threads) + "\"";
            // Both thread settings get the same number. The file is written and selected before
            // the platform starts, so that each configuration runs on its own settings.
            queue_platform::WriteRegistry(
                reg, dir,
                queue_platform::Section("EventQueue", "\"ProcessingThreads\"=" + count + "\n\"MaximumThreads\"=" + count));
            compat::registry::UseFile(reg);
            queue_platform::Start(1);
            if (!agentStarted) {
                OmSnmpAgentStart(om_test::TestPort());
                agentStarted = true;
            }
            IOmMibNode* node = OmCreateMibLeaf(OmServerBaseNodeOid);
            OmStartEventQueue(node, TOmDelegate{}, TOmDelegate{});
            OmReleaseMibNode(node);
            // Made in both cases but scheduled in only one, so the two runs differ only in what
            // the schedule holds.
            TOmServerEventRef record(new TOmServerEvent(Handler()));
            if (scheduled)
                OmScheduleServerEvent(record.Get(), 3600);

            const double rate = Throughput();
            const auto [median, p99] = Latency();
            std::printf("%-20d %-10s %18.0f %18.1f %14.1f\n", threads, scheduled ? "record" : "none", rate, median,
                        p99);
            std::fflush(stdout);
            // Taken off the schedule before the platform stops, since the record goes out of scope
            // at the end of this pass.
            if (scheduled)
                OmCancelServerEvent(record.Get());
            OmPlatformStop();
        }
    }
    // With an error code passed in, a failed removal doesn't throw and the bench still ends with
    // status 0.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
