// Logins of the real program to an application whose creations block: only a
// few of them run at once, the rest wait in line without a thread each and
// are told that the application is busy once their time is up, while the
// other applications' users log in and click as usual and the server still
// stops at once.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::DemoLabel;
using server_test::Eventually;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::kStopBound;
using server_test::OpenDemo;
using server_test::ThreadCount;
using server_test::TServerProcess;

// How soon another application's login must open meanwhile; sanitizer builds
// run the server many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto LoginBound = std::chrono::seconds(10);
#else
constexpr auto LoginBound = std::chrono::seconds(1);
#endif
constexpr int Turns = 2;
constexpr int WaitSeconds = 10;
const std::string Busy = "FPERR:The application SlowCreate is busy. Please try again later.";

// Two turns and a short wait for the slow application; the example's pool,
// and room for the logins' connections in the listener's queue.
std::string Settings()
{
    return kSettingsRoot + "Network]\n\"Backlog\"=\"1024\"\n\n" + kSettingsRoot +
           "EventQueue]\n\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"16\"\n\n" + kSettingsRoot +
           "Apps\\SlowCreate]\n\"MaxCreations\"=\"" + std::to_string(Turns) + "\"\n\"CreationWaitSeconds\"=\"" +
           std::to_string(WaitSeconds) + "\"\n\n";
}

// Creations the slow application has begun.
int CreationsBegun(const TServerProcess& server)
{
    std::ifstream waiting(server.Dir() + "/slowcreate.waiting");
    int count = 0;
    for (std::string line; std::getline(waiting, line);)
        ++count;
    return count;
}

class SlowLogins : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // What the blocked creations use is left to the process's end on purpose.
        const char* options = std::getenv("ASAN_OPTIONS");
        const server_test::TScopedEnvironment leaks("ASAN_OPTIONS",
                                                    std::string(options ? options : "") + ":detect_leaks=0");
#endif
        // Two descriptors a login, ours and the server's.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        FServer.AddHost(SLOW_CREATE_HOST_PATH);
        FServer.Start();
        FServer.ReadUntil(kPrompt);
    }
    // A server a test has not stopped quits, clean.
    void TearDown() override
    {
        if (FServer.Pid() > 0) {
            FServer.Send("quit\n");
            EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
        }
    }
    // Connects `count` more clients, from several threads, that each send
    // the slow application's handshake; the most threads the server had meanwhile.
    int Login(int count)
    {
        constexpr int Connecting = 8;
        const size_t first = FWaiting.size();
        FWaiting.resize(first + static_cast<size_t>(count));
        std::atomic<int> next{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Connecting; ++t)
            threads.emplace_back([&] {
                for (int i = next++; i < count; i = next++) {
                    auto client = std::make_unique<TScriptedClient>();
                    if (!client->Connect(static_cast<uint16_t>(FServer.Port())) ||
                        !client->SendGroup(omtest::DemoHandshake("SlowCreate")))
                        ++failed;
                    FWaiting[first + static_cast<size_t>(i)] = std::move(client);
                }
            });
        int most = 0;
        while (next.load() < count) {
            most = std::max(most, ThreadCount(FServer.Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failed.load(), 0);
        return std::max(most, ThreadCount(FServer.Pid()));
    }
    int Answered() const
    {
        int answered = 0;
        for (const auto& client : FWaiting)
            answered += client->HasInput(0) ? 1 : 0;
        return answered;
    }

    TServerProcess FServer{Settings()};
    std::vector<std::unique_ptr<TScriptedClient>> FWaiting;
};

TEST_F(SlowLogins, FourThousandWaitWithoutAThreadEachAndAreToldTheApplicationIsBusy)
{
    constexpr int Logins = 4000;
    constexpr int ThreadBound = 300;
    TScriptedClient hello;
    OpenDemo(hello, FServer.Port(), "Hello");

    const Clock::time_point first = Clock::now();
    int most = Login(Logins);
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(FServer) >= Turns; }));
    for (int i = 0; i < 10; ++i)
        most = std::max(most, ThreadCount(FServer.Pid()));
    EXPECT_LT(most, ThreadBound);
    EXPECT_EQ(CreationsBegun(FServer), Turns);

    // Another application's user logs in and clicks meanwhile.
    const Clock::time_point login = Clock::now();
    TScriptedClient other;
    OpenDemo(other, FServer.Port(), "Hello");
    EXPECT_LT(Clock::now() - login, LoginBound);
    EXPECT_EQ(other.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), DemoLabel("Hello, Ann!"));
    EXPECT_EQ(hello.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Hello, world!"));
    if (Clock::now() < first + std::chrono::seconds(WaitSeconds)) {
        EXPECT_EQ(Answered(), 0);
    }

    // Each waiting one is told that the application is busy, the two being
    // created nothing yet.
    EXPECT_TRUE(Eventually([&] { return Answered() == Logins - Turns; }, std::chrono::seconds(3 * WaitSeconds)))
        << Answered();
    EXPECT_EQ(CreationsBegun(FServer), Turns);
    int busy = 0;
    for (const auto& client : FWaiting) {
        if (!client->HasInput(0))
            continue;
        EXPECT_EQ(client->ReadResponse(), (TLines{Busy, "::END", "::ENDRESPONSE"}));
        ++busy;
        // Asked again on the same connection: in line again as the server stops.
        EXPECT_TRUE(client->SendLine("FPSHAKE"));
    }
    EXPECT_EQ(busy, Logins - Turns);
    EXPECT_LT(ThreadCount(FServer.Pid()), ThreadBound);

    // The server stops at once with them all waiting and two creations blocked.
    FServer.Send("quit\n");
    EXPECT_EQ(FServer.Wait(kStopBound), 0) << FServer.Output() << FServer.Log();
}

// A login that waits in line runs, with the lines sent after it, in order,
// once a turn is let go; its request is answered as a whole.
TEST_F(SlowLogins, AWaitingLoginRunsWithTheLinesAfterItWhenATurnIsFree)
{
    Login(Turns);
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(FServer) == Turns; }));
    TScriptedClient waiting;
    ASSERT_TRUE(waiting.Connect(static_cast<uint16_t>(FServer.Port())));
    TLines request = omtest::DemoHandshake("SlowCreate");
    request.push_back("Start");
    ASSERT_TRUE(waiting.SendGroup(request));
    EXPECT_FALSE(waiting.HasInput(200));
    EXPECT_EQ(CreationsBegun(FServer), Turns);

    std::ofstream{FServer.Dir() + "/slowcreate.release"};
    for (const auto& client : FWaiting)
        EXPECT_NE(omtest::FindValue(client->ReadResponse(), "SessionId"), "");
    const TLines reply = waiting.ReadResponse();
    EXPECT_EQ(omtest::FindValue(reply, "Compat"), "ok");
    EXPECT_NE(omtest::FindValue(reply, "SessionId"), "");
    EXPECT_EQ(CreationsBegun(FServer), Turns + 1);
    // Started: its window answers.
    EXPECT_EQ(waiting.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Waited 1"));
}

// A signal stops the server at once with logins waiting in line.
class SlowLoginsSignal : public SlowLogins, public ::testing::WithParamInterface<int> {};

TEST_P(SlowLoginsSignal, StopsTheServerWithLoginsWaiting)
{
    Login(500);
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(FServer) >= Turns; }));
    FServer.Signal(GetParam());
    EXPECT_EQ(FServer.Wait(kStopBound), 0) << FServer.Output() << FServer.Log();
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, SlowLoginsSignal, ::testing::Values(SIGTERM, SIGINT));

}  // namespace
