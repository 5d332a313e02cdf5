/*
 * Holds the process's counters, the table that describes them, and one latency histogram per
 * application. Counting and observing use relaxed atomics and take no lock; a mutex guards only
 * the list of histograms and the function that makes the metrics text. Readers turn the separate
 * buckets into cumulative counts, from which quantiles are estimated.
 */
#include "om/Figures.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

// One row per enumerator in the enum's order, as a row's place must equal its figure's value. Rows
// of one metric name stay next to each other and share their help text.
const std::vector<TOmFigureRow> theRows = {
    {TOmFigure::LoginsRefusedCredentials, "ombrel_logins_refused_total", "cause", "credentials",
     "Logins refused, by cause.", ".9.1.0"},
    {TOmFigure::LoginsRefusedUserManager, "ombrel_logins_refused_total", "cause", "user_manager",
     "Logins refused, by cause.", ".9.2.0"},
    {TOmFigure::LoginsRefusedOther, "ombrel_logins_refused_total", "cause", "other", "Logins refused, by cause.",
     ".9.3.0"},
    {TOmFigure::StoreWrites, "ombrel_store_writes_total", nullptr, nullptr,
     "Parked sessions written to the session store.", ".10.1.0"},
    {TOmFigure::StoreClaims, "ombrel_store_claims_total", nullptr, nullptr,
     "Parked sessions claimed from the session store to be resumed.", ".10.2.0"},
    {TOmFigure::StoreFailures, "ombrel_store_failures_total", nullptr, nullptr,
     "Writes and claims of the session store that failed.", ".10.3.0"},
    {TOmFigure::StoreExpiries, "ombrel_store_expiries_total", nullptr, nullptr,
     "Parked sessions removed at their expiry.", ".10.4.0"},
    {TOmFigure::SessionsParkedAtDrain, "ombrel_drain_parked_total", nullptr, nullptr,
     "Open sessions parked at the end of a drain.", ".11.2.0"},
    {TOmFigure::ControlRefused, "ombrel_control_refused_total", nullptr, nullptr,
     "Connections of the control socket refused or cut for garbage, a flood or a held connection.", ".12.1.0"},
};

// Indexed by the enumerator's value; Count comes last and so gives the size.
std::array<TOmCounter, static_cast<std::size_t>(TOmFigure::Count)> theCounters;

struct TLatencies {
    std::mutex Lock;
    // A deque: its elements never move, so the references handed out hold.
    std::deque<std::pair<std::string, TOmLatencyHistogram>> ByApplication;
    std::function<std::string()> MetricsText;
};

// Never destroyed: a thread may count while the process exits.
TLatencies& Latencies()
{
    static auto* latencies = new TLatencies;
    return *latencies;
}

}  // namespace

// The index is not checked, so Count itself must not be passed.
TOmCounter& OmFigure(TOmFigure figure) noexcept
{
    return theCounters[static_cast<std::size_t>(figure)];
}

const std::vector<TOmFigureRow>& OmFigureRows()
{
    return theRows;
}

void TOmLatencyHistogram::Observe(std::chrono::nanoseconds latency) noexcept
{
    const double seconds = std::chrono::duration<double>(latency).count();
    // Finds the first bound not below the value, which makes bounds inclusive: 1 ms gives index 0
    // and 1.5 ms index 1. 7 s is past every bound and gives 12, the extra bucket at the end.
    const auto bucket =
        static_cast<std::size_t>(std::lower_bound(Bounds.begin(), Bounds.end(), seconds) - Bounds.begin());
    FBuckets[bucket].fetch_add(1, std::memory_order_relaxed);
    // A negative latency adds nothing to the sum, where the unsigned cast would make it huge; it
    // still counts in the first bucket.
    FSumNanoseconds.fetch_add(static_cast<uint64_t>(std::max<int64_t>(latency.count(), 0)), std::memory_order_relaxed);
}

// Adds the buckets up as it goes. Observations may arrive meanwhile, so the sum can be slightly
// apart from the count, but Count comes from the same pass and is never below a cumulative value.
TOmLatencyHistogram::TReading TOmLatencyHistogram::Read() const noexcept
{
    TReading reading;
    uint64_t total = 0;
    for (std::size_t i = 0; i < FBuckets.size(); ++i) {
        total += FBuckets[i].load(std::memory_order_relaxed);
        if (i < Bounds.size())
            reading.AtOrBelow[i] = total;
    }
    reading.Count = total;
    reading.SumSeconds = static_cast<double>(FSumNanoseconds.load(std::memory_order_relaxed)) / 1e9;
    return reading;
}

TOmLatencyHistogram& OmClickLatency(const std::string& application)
{
    TLatencies& latencies = Latencies();
    std::lock_guard guard(latencies.Lock);
    for (auto& [name, histogram] : latencies.ByApplication)
        if (name == application)
            return histogram;
    // Built in place, because a histogram holds atomics and can be neither copied nor moved.
    return latencies.ByApplication.emplace_back(std::piecewise_construct, std::forward_as_tuple(application),
                                                std::forward_as_tuple())
        .second;
}

std::vector<std::pair<std::string, const TOmLatencyHistogram*>> OmClickLatencies()
{
    TLatencies& latencies = Latencies();
    std::lock_guard guard(latencies.Lock);
    std::vector<std::pair<std::string, const TOmLatencyHistogram*>> all;
    // Names are copied, histograms are pointed to: the pointers stay good after the lock is
    // dropped, since entries are never removed.
    for (const auto& [name, histogram] : latencies.ByApplication)
        all.emplace_back(name, &histogram);
    return all;
}

int64_t OmLatencyQuantileMs(const TOmLatencyHistogram::TReading& reading, double quantile)
{
    if (reading.Count == 0)
        return 0;
    // The number of observations that must lie at or below the bound. With 4 of them and a
    // quantile of 0.5 that is 2; if the second bound is the first to reach 2, the answer is 2.5
    // ms, rounded to 3.
    const double wanted = quantile * static_cast<double>(reading.Count);
    for (std::size_t i = 0; i < TOmLatencyHistogram::Bounds.size(); ++i)
        if (static_cast<double>(reading.AtOrBelow[i]) >= wanted)
            return static_cast<int64_t>(TOmLatencyHistogram::Bounds[i] * 1000 + 0.5);
    // Twice the last bound in milliseconds: 5 s gives 10000.
    return static_cast<int64_t>(TOmLatencyHistogram::Bounds.back() * 2000);
}

void OmSetMetricsText(std::function<std::string()> make)
{
    TLatencies& latencies = Latencies();
    std::lock_guard guard(latencies.Lock);
    latencies.MetricsText = std::move(make);
}

std::string OmMetricsText()
{
    std::function<std::string()> make;
    {
        TLatencies& latencies = Latencies();
        std::lock_guard guard(latencies.Lock);
        // Copied so that it runs without the lock: a function that lists the click latencies would
        // otherwise wait for the mutex its own thread holds.
        make = latencies.MetricsText;
    }
    return make ? make() : std::string();
}
