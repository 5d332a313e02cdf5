/*
 * Checks that a TOjEnv is counted under its type name from construction to destruction, and that
 * one made without a machine is invalid.
 */
#include "oj/Jvm.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct TCounter : IOmObjectCounter {
    void CountCreate(const char* name) override { ++Live[name]; }
    void CountDestroy(const char* name) override { --Live[name]; }
    std::map<std::string, int> Live;
};

}  // namespace

TEST(JavaEnv, CountedWhileItLivesAndInvalidWithoutAMachine)
{
    TCounter counter;
    OjSetObjectCounter(&counter);
    {
        const TOjEnv env(nullptr, nullptr);
        EXPECT_FALSE(env.IsValid());
        EXPECT_EQ(env.GetEnv(), nullptr);
        EXPECT_EQ(counter.Live["TOjEnv"], 1);
    }
    EXPECT_EQ(counter.Live["TOjEnv"], 0);
    // The counter is a local of this test, so it must be unregistered before it goes out of scope.
    OjSetObjectCounter(nullptr);
    { const TOjEnv uncounted(nullptr, nullptr); }
    EXPECT_EQ(counter.Live["TOjEnv"], 0);
}
