// The limit on an application's identical log lines, on an injected clock.
#include "om/LogLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct TLimitTest : ::testing::Test {
    std::chrono::steady_clock::time_point Now{};
    TOmLogLimit Limit{[this] { return Now; }};

    // The lines written for `count` lines of the text.
    std::vector<std::string> Log(int count, const std::string& text = "exit refused",
                                 const std::string& category = "App")
    {
        std::vector<std::string> written;
        for (int i = 0; i < count; ++i)
            if (auto line = Limit.Admit("ERROR", category, text))
                written.push_back(*line);
        return written;
    }
};

TEST_F(TLimitTest, TenLinesThenOneAMinuteWithTheCount)
{
    const std::vector<std::string> first = Log(25);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first[8], "exit refused");
    EXPECT_EQ(first[9], "exit refused (further identical lines: one a minute, with the count of those held back)");
    Now += 59s;
    EXPECT_TRUE(Log(1).empty());
    Now += 1s;
    EXPECT_EQ(Log(3), std::vector<std::string>{"exit refused (16 identical lines held back since the last one)"});
    Now += 5min;
    EXPECT_EQ(Log(1), std::vector<std::string>{"exit refused (2 identical lines held back since the last one)"});
    Now += 5min;
    EXPECT_EQ(Log(1), std::vector<std::string>{"exit refused"});
}

TEST_F(TLimitTest, OtherTextsAndCategoriesAreCountedApart)
{
    Log(20);
    EXPECT_EQ(Log(1, "exit refused", "Other").size(), 1u);
    EXPECT_EQ(Log(1, "halt refused").size(), 1u);
    EXPECT_EQ(Limit.Admit("WARNING", "App", "exit refused"), "exit refused");
}

}  // namespace
