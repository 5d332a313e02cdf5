#include "OmDbOutage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A sequence of reports at times in seconds: "L" a loss found by a use begun
// then, "A" an answer then; `told` lists, for each report, whether it is the
// one that says the database went (a loss) or is back (an answer).
struct Case {
    const char* name;
    std::vector<std::pair<char, int>> reports;
    std::vector<bool> told;
};

TEST(DbOutage, SaysTheLossAndTheComeBackOnceForEachOutage)
{
    const Case cases[] = {
        {"answers without a loss", {{'A', 1}, {'A', 2}}, {false, false}},
        {"one outage seen by many", {{'L', 1}, {'L', 2}, {'L', 3}, {'A', 4}, {'A', 5}}, {true, false, false, true, false}},
        {"two outages", {{'L', 1}, {'A', 2}, {'L', 3}, {'A', 4}}, {true, true, true, true}},
        // A lookup begun before the come-back that fails after it, or a
        // connection idle since before it.
        {"news older than the come-back", {{'L', 1}, {'A', 3}, {'L', 2}, {'A', 4}}, {true, true, false, false}},
        {"a loss found by a use begun as it came back", {{'L', 1}, {'A', 3}, {'L', 3}, {'A', 4}}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOmDbOutage outage;
        const TOmDbOutage::TTime zero{};
        std::vector<bool> told;
        for (const auto& [kind, second] : c.reports) {
            const TOmDbOutage::TTime at = zero + std::chrono::seconds(second);
            told.push_back(kind == 'L' ? outage.Lost(at) : outage.Answered(at));
        }
        EXPECT_EQ(told, c.told);
    }
}

} // namespace
