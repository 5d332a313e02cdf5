// Clients of the real program whose application calls take long: on one
// network thread and one worker, a session waiting in its application holds
// up no other session, whatever host it has.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::kStopBound;
using server_test::DemoLabel;
using server_test::OpenDemo;
using server_test::TServerProcess;

const std::string OneThreadEach = kSettingsRoot + "Network]\n\"NetworkThreads\"=\"1\"\n\n" + kSettingsRoot +
                                  "EventQueue]\n\"ProcessingThreads\"=\"1\"\n\"MaximumThreads\"=\"1\"\n\n";

class SlowCall : public ::testing::Test {
protected:
    // Starts the server with the slow host (and the one with worker hooks).
    void Start(bool withHooksHost)
    {
        FServer.AddHost(SLOW_HOST_PATH);
        if (withHooksHost)
            FServer.AddHost(SLOW_HOOKS_HOST_PATH);
        FServer.Start();
        FServer.ReadUntil(kPrompt);
    }
    // Sends a click that waits in the application until Release(gate).
    std::string ClickWaiting(TScriptedClient& client, const std::string& gate)
    {
        const std::string path = FServer.Dir() + "/" + gate;
        EXPECT_TRUE(client.SendGroup({"VC|MainWindow|name|" + path, "A|MainWindow|greet||"}));
        EXPECT_TRUE(server_test::Eventually([&] { return std::filesystem::exists(path + ".waiting"); }));
        return path;
    }
    static void Release(const std::string& path) { std::ofstream{path}; }
    void Quit()
    {
        FServer.Send("quit\n");
        EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
    }

    TServerProcess FServer{OneThreadEach};
};

// Lines run on the network thread: the other sessions of that thread are
// served while one waits, and the waiting session's next click follows its
// first in order once it returns.
TEST_F(SlowCall, HoldsUpOnlyItsOwnSessionOnTheNetworkThread)
{
    Start(false);
    TScriptedClient hello;
    TScriptedClient slow;
    OpenDemo(hello, FServer.Port(), "Hello");
    OpenDemo(slow, FServer.Port(), "Slow");
    const std::string gate = ClickWaiting(slow, "gate");
    ASSERT_TRUE(slow.SendGroup({"A|MainWindow|greet||"}));
    EXPECT_EQ(hello.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), DemoLabel("Hello, Ann!"));
    TScriptedClient later;
    OpenDemo(later, FServer.Port(), "Hello");
    EXPECT_EQ(later.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Hello, world!"));
    EXPECT_FALSE(slow.HasInput(0));
    Release(gate);
    EXPECT_EQ(slow.ReadResponse(), DemoLabel("Waited 1"));
    EXPECT_EQ(slow.ReadResponse(), DemoLabel("Waited 2"));
    EXPECT_EQ(hello.RequestGroup({"VC|MainWindow|name|Bob", "A|MainWindow|greet||"}), DemoLabel("Hello, Bob!"));
    Quit();
}

// A host with worker-thread hooks has its sessions' lines run on the network
// threads too, each of which runs the hooks before its first such line (the
// host answers only there with its plain label): while one of its sessions
// waits in a call, its other session and the other hosts' sessions are served
// although the only worker is free of it.
TEST_F(SlowCall, AHostWithWorkerHooksRunsOnNetworkThreadsThatRanThem)
{
    Start(true);
    TScriptedClient hooked;
    TScriptedClient otherHooked;
    TScriptedClient slow;
    OpenDemo(hooked, FServer.Port(), "SlowHooks");
    OpenDemo(otherHooked, FServer.Port(), "SlowHooks");
    OpenDemo(slow, FServer.Port(), "Slow");
    EXPECT_EQ(otherHooked.RequestGroup({"VC|MainWindow|name|0", "A|MainWindow|greet||"}), DemoLabel("Waited 1"));
    constexpr int HelloSessions = 8;
    constexpr int Clicks = 25;
    std::vector<std::unique_ptr<TScriptedClient>> hello;
    for (int s = 0; s < HelloSessions; ++s) {
        hello.push_back(std::make_unique<TScriptedClient>());
        OpenDemo(*hello.back(), FServer.Port(), "Hello");
    }
    const std::string gate = ClickWaiting(hooked, "gate");
    // Every click of every Hello session, side by side, is answered.
    std::vector<std::thread> threads;
    std::vector<int> greeted(HelloSessions, 0);
    for (int s = 0; s < HelloSessions; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < Clicks; ++i) {
                const std::string name = std::to_string(s) + "." + std::to_string(i);
                if (hello[s]->RequestGroup({"VC|MainWindow|name|" + name, "A|MainWindow|greet||"}) ==
                    DemoLabel("Hello, " + name + "!"))
                    ++greeted[s];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(greeted, std::vector<int>(HelloSessions, Clicks));
    EXPECT_EQ(slow.RequestGroup({"VC|MainWindow|name|0", "A|MainWindow|greet||"}), DemoLabel("Waited 1"));
    EXPECT_EQ(otherHooked.RequestGroup({"VC|MainWindow|name|0", "A|MainWindow|greet||"}), DemoLabel("Waited 2"));
    EXPECT_FALSE(hooked.HasInput(0));
    Release(gate);
    EXPECT_EQ(hooked.ReadResponse(), DemoLabel("Waited 1"));
    Quit();
}

// A call that returns once the stop has begun (the other session's
// connection has closed, the log says the call has a grace) ends its batch
// as usual: its response reaches the client and nothing it looks up has
// gone, even with each lookup during the stop held up between finding a
// singleton and using it.
TEST_F(SlowCall, CallReturningDuringTheStopSendsItsResponse)
{
    // A grace that a busy machine cannot outrun: the call returns within it.
    const server_test::TScopedEnvironment grace("OMBREL_TEST_STOP_GRACE_MS", "20000");
    const server_test::TScopedEnvironment pause("OMBREL_TEST_STOP_LOOKUP_PAUSE_MS", "50");
    Start(false);
    TScriptedClient hello;
    TScriptedClient slow;
    OpenDemo(hello, FServer.Port(), "Hello");
    OpenDemo(slow, FServer.Port(), "Slow");
    const std::string gate = ClickWaiting(slow, "gate");
    FServer.Send("quit\n");
    EXPECT_TRUE(hello.WaitClosed());
    EXPECT_TRUE(server_test::Eventually(
        [&] { return FServer.Log().find("it has a short grace to return") != std::string::npos; }));
    Release(gate);
    EXPECT_EQ(slow.ReadResponse(), DemoLabel("Waited 1"));
    EXPECT_TRUE(slow.WaitClosed());
    EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
    const std::string log = FServer.Log();
    EXPECT_EQ(log.find("already been destroyed"), std::string::npos) << log;
    EXPECT_EQ(log.find("it is left to the end of the process"), std::string::npos) << log;
    EXPECT_NE(log.find("Goodbye"), std::string::npos) << log;
}

// A call that does not return before the server quits: the others are
// served meanwhile, and the server quits promptly, leaving that thread and
// all it may use behind.
TEST_F(SlowCall, ServerQuitsBesideACallThatDoesNotReturn)
{
#if defined(__SANITIZE_ADDRESS__)
    // What the stuck call may use is left to the process's end on purpose.
    const char* options = std::getenv("ASAN_OPTIONS");
    const server_test::TScopedEnvironment leaks("ASAN_OPTIONS",
                                                std::string(options ? options : "") + ":detect_leaks=0");
#endif
    Start(false);
    TScriptedClient hello;
    TScriptedClient stuck;
    OpenDemo(hello, FServer.Port(), "Hello");
    OpenDemo(stuck, FServer.Port(), "Slow");
    ClickWaiting(stuck, "never");
    EXPECT_EQ(hello.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Hello, world!"));
    FServer.Send("quit\n");
    // It ends in time and in order: the stuck call's application session and
    // host stay to the end of the process.
    EXPECT_EQ(FServer.Wait(kStopBound), 0) << FServer.Output() << FServer.Log();
    const std::string log = FServer.Log();
    EXPECT_EQ(log.find("already been destroyed"), std::string::npos) << log;
    EXPECT_NE(log.find("A network thread is still in a call as the server stops"), std::string::npos) << log;
    EXPECT_NE(log.find("The application hosts stay loaded: a thread is still in a call."),
              std::string::npos)
        << log;
}

}  // namespace
