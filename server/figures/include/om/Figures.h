// The figures a monitor reads, in one registry: each component counts into
// the counters declared here, where the thing happens, and one place reads
// them all (server/startup's ServerFigures) for the web port's /metrics in
// Prometheus's text format, the SNMP agent, the console's Stats and the
// system log's figures line. What other components already hold (the
// sessions open and parked, the event queue, the log) is read there too.
//
// A new counter is one name in TOmFigure and one row of the table in
// Figures.cpp (its metric's name, its label, its help text and its SNMP
// leaf); counting is then `OmFigure(TOmFigure::X).Add()`, lock-free.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TOmCounter {
public:
    void Add(uint64_t count = 1) noexcept { FValue.fetch_add(count, std::memory_order_relaxed); }
    uint64_t Value() const noexcept { return FValue.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> FValue{0};
};

enum class TOmFigure : std::size_t {
    // Logins refused, by cause: each one is also a "Login refused …" line.
    LoginsRefusedCredentials,  // a user or password the user manager does not know
    LoginsRefusedUserManager,  // the user manager unavailable, failing or out of time
    LoginsRefusedOther,        // anything else (a client that breaks off, a server that stops)
    // The session store: parked sessions written, claimed (taken back by a
    // server to resume them), writes and claims that failed, and parked
    // sessions expired.
    StoreWrites,
    StoreClaims,
    StoreFailures,
    StoreExpiries,
    // Clients told that the server drains and their sessions were parked.
    SessionsParkedAtDrain,
    // Control connections refused: garbage, a flood, one held open too long.
    ControlRefused,
    Count
};

struct TOmFigureRow {
    TOmFigure Figure;
    // Prometheus's metric name (a counter's ends in _total) and, for a
    // family, the label and this row's value of it.
    const char* Name;
    const char* LabelName;
    const char* LabelValue;
    const char* Help;
    // Under the server's figures OID (om/ServerFigures.h), such as ".9.1.0".
    const char* SnmpLeaf;
};

TOmCounter& OmFigure(TOmFigure figure) noexcept;
// Every row, in the order of TOmFigure; rows of one name stand together.
const std::vector<TOmFigureRow>& OmFigureRows();

// An application's click latency: from a client's line reaching the server
// to its answer being complete, in seconds, in fixed buckets.
class TOmLatencyHistogram {
public:
    static constexpr std::array<double, 12> Bounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   5};
    void Observe(std::chrono::nanoseconds latency) noexcept;

    struct TReading {
        // Observations at or below each bound (cumulative, as Prometheus
        // has them), then all of them.
        std::array<uint64_t, Bounds.size()> AtOrBelow{};
        uint64_t Count = 0;
        double SumSeconds = 0;
    };
    TReading Read() const noexcept;

private:
    std::array<std::atomic<uint64_t>, Bounds.size() + 1> FBuckets{};
    std::atomic<uint64_t> FSumNanoseconds{0};
};

// The histogram of an application's clicks, made at the first call for that
// name; the same object for the process's life at every later call.
TOmLatencyHistogram& OmClickLatency(const std::string& application);
// Every application's, in the order they were first made.
std::vector<std::pair<std::string, const TOmLatencyHistogram*>> OmClickLatencies();
// The smallest bound below which at least `quantile` of the observations
// lie, in milliseconds; 0 without observations, and the last bound's double
// when they lie above every bound.
int64_t OmLatencyQuantileMs(const TOmLatencyHistogram::TReading& reading, double quantile);

// The web port's /metrics answer: the server's start sets what makes it.
void OmSetMetricsText(std::function<std::string()> make);
// Empty before the start has set it.
std::string OmMetricsText();
