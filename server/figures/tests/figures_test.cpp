/*
 * Tests the figures' table, the counters under several threads, and the latency histogram with its
 * quantiles. The registry lives as long as the process, so the tests compare differences or use
 * application names of their own.
 */
#include "om/Figures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Figures, EachCounterHasOneRowAndRowsOfOneNameStandTogether)
{
    const auto& rows = OmFigureRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(TOmFigure::Count));
    // Names whose run of rows has ended; meeting one again means that its family is split.
    std::set<std::string> closed;
    std::set<std::string> leaves;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(rows[i].Figure), i) << rows[i].Name;
        EXPECT_TRUE(leaves.insert(rows[i].SnmpLeaf).second) << rows[i].SnmpLeaf;
        if (i > 0 && std::string(rows[i - 1].Name) != rows[i].Name)
            closed.insert(rows[i - 1].Name);
        EXPECT_EQ(closed.count(rows[i].Name), 0u) << rows[i].Name << " stands apart from its family";
        if (i > 0 && std::string(rows[i - 1].Name) == rows[i].Name) {
            EXPECT_STREQ(rows[i - 1].Help, rows[i].Help);
        }
    }
}

TEST(Figures, CountersCountFromManyThreads)
{
    TOmCounter& counter = OmFigure(TOmFigure::StoreWrites);
    // Other code in the process may have counted already, so only the increase is compared.
    const uint64_t before = counter.Value();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                counter.Add();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter.Value() - before, 4000u);
}

// A value on a bound falls in that bound's bucket, as Prometheus's "le"
// says; one past the last bound counts only in the whole.
TEST(Figures, LatencyBucketsAreCumulativeAndTheirBoundsInclusive)
{
    TOmLatencyHistogram& histogram = OmClickLatency("BucketsTest");
    EXPECT_EQ(&histogram, &OmClickLatency("BucketsTest"));
    histogram.Observe(1ms);
    histogram.Observe(1500us);
    histogram.Observe(100ms);
    histogram.Observe(7s);
    const auto reading = histogram.Read();
    EXPECT_EQ(reading.Count, 4u);
    EXPECT_EQ(reading.AtOrBelow[0], 1u);  // 0.001
    EXPECT_EQ(reading.AtOrBelow[1], 2u);  // 0.0025
    EXPECT_EQ(reading.AtOrBelow[6], 3u);  // 0.1
    EXPECT_EQ(reading.AtOrBelow.back(), 3u);
    // 0.001 + 0.0015 + 0.1 + 7 seconds.
    EXPECT_NEAR(reading.SumSeconds, 7.1025, 1e-9);

    struct Case {
        double Quantile;
        int64_t Ms;
    };
    // Of 4 observations, 0.25 wants 1 and finds it at 1 ms; 0.5 wants 2, at 2.5 ms, rounded to 3;
    // 0.75 wants 3, at 100 ms. 0.99 wants 3.96, but the bounds reach only 3, so the answer is
    // double the last bound.
    for (const Case c : {Case{0.25, 1}, Case{0.5, 3}, Case{0.75, 100}, Case{0.99, 10000}})
        EXPECT_EQ(OmLatencyQuantileMs(reading, c.Quantile), c.Ms) << c.Quantile;
    // The call itself makes this histogram, and without observations its quantile is 0.
    EXPECT_EQ(OmLatencyQuantileMs(OmClickLatency("Untouched").Read(), 0.99), 0);
    bool listed = false;
    // Searches the list instead of comparing it whole, since other names may be in it.
    for (const auto& [name, latency] : OmClickLatencies())
        listed = listed || (name == "BucketsTest" && latency == &histogram);
    EXPECT_TRUE(listed);
}

}  // namespace
