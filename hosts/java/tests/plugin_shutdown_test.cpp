// Finalising the plug-in ends the machine, within a bound.
#include "plugin_fixture.h"

#include <chrono>

using namespace oj_test;

// DestroyJavaVM waits for threads that are not daemons, so the plug-in has to notice the lingering
// one and return without ending the machine.
TEST_F(TPluginTest, FinalisingReturnsWhileAJavaThreadLingers)
{
    Load(WithApps({kFull}));
    // Comes before Env, which answers null until the process has a machine.
    ASSERT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 1);
    CallStatic(Env(), "apps/Lingering", "start", "()V");
    const auto start = std::chrono::steady_clock::now();
    Fn<void()>("OmAppFinalize")();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Catches a return that is merely slow; a call that never came back would not reach this line.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(Counter.Live("TOjAppFactory"), 0);
    const std::vector<om_test::TLogEntry> log = Sandbox.LogEntries();
    // Compares whole messages, where CountLog would accept a longer one with the same beginning.
    const auto has = [&](const std::string& category, const std::string& message) {
        return std::any_of(log.begin(), log.end(), [&](const om_test::TLogEntry& entry) {
            return entry.Category == category && entry.Message == message;
        });
    };
    EXPECT_TRUE(has("JVM", "Destroying JVM"));
    EXPECT_TRUE(has("JVM", "Java threads still running: lingering; the JVM is left running until the process ends."));
}

// A daemon timer never cancelled does not hold the machine, and is named.
TEST_F(TPluginTest, FinalisingNamesADaemonTimerLeftRunning)
{
    Load(WithApps({kFull}));
    ASSERT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 1);
    CallStatic(Env(), "apps/Lingering", "startTimer", "()V");
    Fn<void()>("OmAppFinalize")();
    // The timer is expected to be named once, while the count of 0 after it shows that the machine
    // still stopped in time.
    EXPECT_EQ(CountLog("JVM", "WARNING", "Java threads still running: tick (daemon); the JVM's end stops them."), 1);
    EXPECT_EQ(CountLog("JVM", "WARNING", "The JVM did not stop in time; it is left running until the process ends."),
              0);
}

TEST_F(TPluginTest, FinalisingDestroysTheMachineAndStopsTheLog)
{
    Load(WithApps({kFull}));
    ASSERT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 1);
    Fn<void()>("OmAppFinalize")();
    EXPECT_EQ(CountLog("JVM", "INFO", "Destroying JVM"), 1);
    // The empty prefix counts every JVM warning, so one about lingering threads or a late stop
    // would fail the test.
    EXPECT_EQ(CountLog("JVM", "WARNING", ""), 0);
    EXPECT_EQ(Counter.Live("TOjAppFactory"), 0);
}
