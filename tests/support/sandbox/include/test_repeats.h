// Steps repeated to show that they leave nothing behind. A test gives the count it runs by
// default; OMBREL_TEST_REPEATS, when set, overrides it (a probe runs the long count this way).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace om_test {

inline unsigned long TestRepeats(unsigned long fallback)
{
    const char* text = std::getenv("OMBREL_TEST_REPEATS");
    const unsigned long n = text ? std::strtoul(text, nullptr, 10) : 0;
    return n > 0 ? n : fallback;
}

// Runs the step once (what it makes for good is made then), then TestRepeats(fallback) times
// more: the count must not move. Both counts go into the test's record ("<name>: before" and
// "<name>: after", see --gtest_output). Tidy runs every 4,096 steps, to empty the recorders.
template <class Count>
void ExpectFlat(std::string_view name, unsigned long fallback, const Count& count, const std::function<void()>& step,
                const std::function<void()>& tidy = {})
{
    step();
    const auto before = count();
    for (unsigned long i = TestRepeats(fallback); i > 0; --i) {
        step();
        if (tidy && i % 4096 == 0)
            tidy();
    }
    const auto after = count();
    ::testing::Test::RecordProperty(std::string(name) + ": before", std::to_string(before));
    ::testing::Test::RecordProperty(std::string(name) + ": after", std::to_string(after));
    EXPECT_EQ(after, before) << name;
}

} // namespace om_test
