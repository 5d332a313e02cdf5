// /metrics's text as a Prometheus scraper reads it: each family declared
// once before its samples, labels escaped, histograms cumulative up to
// +Inf, which equals their count.
#include "om/Figures.h"
#include "om/ServerFigures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

// Walks the text as a scraper would, one line at a time: a HELP line opens a family, and every
// line up to the next HELP must belong to it.
TEST(Metrics, EveryFamilyIsDeclaredOnceBeforeItsSamples)
{
    TOmServerFigures figures;
    figures.Applications = {{"Hello", 2, 0}, {"No\"tes\\", 1, 3}};
    figures.QueueDepth = 4;
    figures.UptimeSeconds = 60;
    TOmLatencyHistogram& clicks = OmClickLatency("Hello");
    // The count is read before the three observations, so the checks below expect `before + 3` and
    // hold even if "Hello" was already observed in this process.
    const uint64_t before = clicks.Read().Count;
    clicks.Observe(3ms);
    clicks.Observe(40ms);
    clicks.Observe(30s);
    OmFigure(TOmFigure::LoginsRefusedCredentials).Add();

    const std::string text = OmServerMetricsText(figures);
    std::istringstream lines(text);
    std::set<std::string> declared;
    std::map<std::string, std::string> types;
    std::string family;
    std::string line;
    uint64_t lastBucket = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            // "# HELP " is seven characters long, so the name runs from index 7 to the next space:
            // "# HELP ombrel_uptime_seconds ..." gives "ombrel_uptime_seconds".
            family = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(declared.insert(family).second) << family << " declared twice";
            lastBucket = 0;
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            std::istringstream words(line.substr(7));
            std::string name, type;
            words >> name >> type;
            EXPECT_EQ(name, family);
            types[name] = type;
            continue;
        }
        const std::string name = line.substr(0, line.find_first_of("{ "));
        // A histogram's samples add endings such as _bucket and _count to the family's name, so
        // for them only the prefix check below tells; any other sample must bear the family's
        // exact name.
        const std::string base = types[family] == "histogram" ? family : name;
        EXPECT_EQ(base, family) << line;
        EXPECT_EQ(name.rfind(family, 0), 0u) << line;
        if (types[family] == "counter") {
            EXPECT_EQ(name.substr(name.size() - 6), "_total") << line;
        }
        // Buckets are cumulative within one application's series only, so the comparison keeps to
        // "Hello"; another application's series would start again from a lower count.
        if (name == "ombrel_click_seconds_bucket" && line.find("application=\"Hello\"") != std::string::npos) {
            const uint64_t value = std::stoull(line.substr(line.rfind(' ') + 1));
            EXPECT_GE(value, lastBucket) << line;
            lastBucket = value;
        }
    }
    EXPECT_NE(text.find("ombrel_sessions_open{application=\"No\\\"tes\\\\\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ombrel_sessions_parked{application=\"No\\\"tes\\\\\"} 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ombrel_click_seconds_bucket{application=\"Hello\",le=\"+Inf\"} " +
                        std::to_string(before + 3) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ombrel_click_seconds_count{application=\"Hello\"} " + std::to_string(before + 3) + "\n"),
              std::string::npos)
        << text;
    // Only the sample's presence is checked, not its value.
    EXPECT_NE(text.find("ombrel_logins_refused_total{cause=\"credentials\"} "), std::string::npos) << text;
    EXPECT_NE(text.find("ombrel_event_queue_depth 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ombrel_uptime_seconds 60\n"), std::string::npos) << text;
}

}  // namespace
