// The real program beside a console that stalls: nobody reads its output (a
// full pipe, or a full socket as a journal's), another thread holds stdout's lock, or its output, its errors
// and its log folder all fail. Quit and the control signals still end it
// within the stop's bound, the steps of its exit run to their end, and idle
// it does not wake.
#include "server_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using server_test::kPrompt;
using server_test::kStopBound;
using server_test::TScopedEnvironment;
using server_test::TServerProcess;

namespace fs = std::filesystem;

// The stdout shim preloaded into the servers started while it lives.
class TShim {
public:
    using TSettings = std::vector<std::pair<const char*, std::string>>;
    explicit TShim(const TSettings& settings)
    {
        FSettings.push_back(std::make_unique<TScopedEnvironment>("LD_PRELOAD", STDOUT_SHIM_PATH));
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's run time then no longer comes first.
        const char* options = std::getenv("ASAN_OPTIONS");
        FSettings.push_back(std::make_unique<TScopedEnvironment>(
            "ASAN_OPTIONS", std::string(options ? options : "") + ":verify_asan_link_order=0"));
#endif
        for (const auto& [name, value] : settings)
            FSettings.push_back(std::make_unique<TScopedEnvironment>(name, value));
    }

private:
    std::vector<std::unique_ptr<TScopedEnvironment>> FSettings;
};

enum class TStall { FullPipe, FullSocket, LockHeld, AllFailing };

struct TCase {
    const char* Name;
    TStall Stall;
    int Signal;  // 0: the console's Quit
};

class ServerStall : public ::testing::TestWithParam<TCase> {};

TEST_P(ServerStall, TheStopEndsTheServerInTime)
{
    const TCase& test = GetParam();
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's own exit handler flushes stdout, taking its lock.
    if (test.Stall == TStall::LockHeld)
        GTEST_SKIP() << "the sanitizer's exit waits for stdout's lock";
#endif
    TServerProcess server;
    std::unique_ptr<TShim> shim;
    if (test.Stall == TStall::LockHeld)
        shim = std::make_unique<TShim>(TShim::TSettings{{"OMBREL_SHIM_HOLD_STDOUT", "1"}});
    // Something writes to the stalled output as the process ends.
    if (test.Stall == TStall::FullPipe || test.Stall == TStall::FullSocket)
        shim = std::make_unique<TShim>(TShim::TSettings{{"OMBREL_SHIM_EXIT_PRINT", "last words"}});
    if (test.Stall == TStall::FullSocket)
        server.OutputToSocket();
    if (test.Stall == TStall::AllFailing) {
        server.MergeErrorIntoOutput();
        std::ofstream{server.Dir() + "/logs"};  // a file where the log folder would be
    }
    server.Start();
    const std::string start = server.ReadUntil(kPrompt);
    ASSERT_TRUE(start.ends_with(kPrompt)) << start;
    if (test.Stall != TStall::LockHeld) {
        // Some 600 kB of answers that nobody reads: the pipe or socket fills.
        std::string commands;
        for (int i = 0; i < 2000; ++i)
            commands += "Help\n";
        server.Send(commands);
        // A socket holds less than a pipe (its small writes each cost a
        // buffer): full once what it holds stops growing.
        const size_t full = test.Stall == TStall::FullSocket ? 5000 : 60000;
        ASSERT_TRUE(server_test::Eventually([&] { return server.Unread() >= full; })) << server.Unread();
        size_t held = 0;
        ASSERT_TRUE(server_test::Eventually([&] {
            const size_t before = std::exchange(held, server.Unread());
            return held == before;
        }));
    } else {
        server.Send("Help\n");
        EXPECT_NE(server.ReadUntil(kPrompt).find("Quit: Exits the Ombrel Server"), std::string::npos);
    }

    if (test.Signal == 0)
        server.Send("quit\n");
    else
        server.Signal(test.Signal);
    EXPECT_EQ(server.Wait(kStopBound, false), 0) << server.Log();
    if (test.Stall != TStall::AllFailing) {
        EXPECT_NE(server.Log().find("Goodbye"), std::string::npos) << server.Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, ServerStall,
                         ::testing::Values(TCase{"FullPipeQuit", TStall::FullPipe, 0},
                                           TCase{"FullPipeSigterm", TStall::FullPipe, SIGTERM},
                                           TCase{"FullSocketQuit", TStall::FullSocket, 0},
                                           TCase{"FullSocketSigterm", TStall::FullSocket, SIGTERM},
                                           TCase{"LockHeldQuit", TStall::LockHeld, 0},
                                           TCase{"LockHeldSigterm", TStall::LockHeld, SIGTERM},
                                           TCase{"AllFailingSigint", TStall::AllFailing, SIGINT}),
                         [](const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; });

// A step of the exit that takes 2 s after a stop that has ended: the stop's
// watchdog, disarmed, lets it run to its end.
TEST(ServerExit, ASlowExitStepRunsToItsEnd)
{
    TServerProcess server;
    const std::string done = server.Dir() + "/exit.done";
    const TShim shim({{"OMBREL_SHIM_EXIT_PAUSE_MS", "2000"}, {"OMBREL_SHIM_EXIT_DONE", done}});
    server.Start();
    server.ReadUntil(kPrompt);
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    EXPECT_TRUE(fs::exists(done)) << server.Log();
}

// No client: timers wait for their next due time and no thread polls.
TEST(ServerIdle, TheProcessWakesFewerThanFiftyTimesASecond)
{
    TServerProcess server;
    server.Start();
    server.ReadUntil(kPrompt);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the start-up's last steps
    constexpr int Seconds = 5;
    const server_test::TWakes wakes = server_test::CountWakes(server.Pid(), std::chrono::seconds(Seconds));
    EXPECT_LT(wakes.All / Seconds, 50) << "thread " << wakes.Busiest << " woke " << wakes.Most << " times in "
                                       << Seconds << " s";
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
