// The event queue's workers in the real program, driven by work that the slow
// host's application posts to the server: posted work that blocks holds up
// only its own session, the pool grows while every worker is stuck (up to its
// maximum) and shrinks back once idle, the queue's counts add up, and quitting
// leaves a posted call that never returns behind with a warning.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::SnmpGet;
using server_test::TServerProcess;

constexpr auto Limit = std::chrono::seconds(60);
constexpr int ResponseMs = 60000;

// The event queue's values under the server's subtree.
const std::string QueueOid = "1.3.6.1.4.1.32473.3.1.1.2.";
const std::string Threads = QueueOid + "1.0";
const std::string Posted = QueueOid + "2.0";
const std::string Processed = QueueOid + "3.0";
const std::string Outstanding = QueueOid + "4.0";
const std::string Failed = QueueOid + "5.0";

const std::string Message = "Y:MainWindow:message:1:";


// The slow host's application; the queue has two workers and at most six.
// Every click below posts its wait ("post:"), so it waits on a worker.
class ServerQueue : public ::testing::Test {
protected:
    void Start()
    {
        FServer.AddHost(SLOW_HOST_PATH);
        FServer.Start();
        FServer.ReadUntil(kPrompt);
    }
    void TearDown() override
    {
        for (const std::string& gate : FGates)
            std::ofstream{gate};
        if (FServer.Pid() > 0) {
            FServer.Send("quit\n");
            EXPECT_EQ(FServer.Wait(Limit), 0) << FServer.Output() << FServer.Log();
        }
    }

    void Open(TScriptedClient& client)
    {
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer.Port())));
        EXPECT_EQ(omtest::FindValue(client.RequestGroup(omtest::DemoHandshake("Slow")), "Compat"), "ok");
        client.Request({"Start"});
    }
    // Sends a click whose posted wait lasts until its gate file exists.
    void ClickWaiting(TScriptedClient& client, const std::string& name)
    {
        FGates.push_back(FServer.Dir() + "/" + name);
        EXPECT_TRUE(client.SendGroup({"VC|MainWindow|name|post:" + FGates.back(), "A|MainWindow|greet||"}));
    }
    // Whether every click sent so far is waiting in the application.
    bool AllWaiting() const
    {
        return std::all_of(FGates.begin(), FGates.end(),
                           [](const std::string& gate) { return std::filesystem::exists(gate + ".waiting"); });
    }
    static TLines Click() { return {"VC|MainWindow|name|post:0", "A|MainWindow|greet||"}; }
    int Value(const std::string& oid) const { return std::atoi(SnmpGet(FServer.SnmpPort(), oid).c_str()); }

    TServerProcess FServer{kSettingsRoot + "EventQueue]\n\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"6\"\n\n"};
    std::vector<std::string> FGates;
};

TEST_F(ServerQueue, BlockedSessionsHoldUpOnlyThemselves)
{
    std::array<TScriptedClient, 4> slow;
    TScriptedClient fast;
    Start();
    for (TScriptedClient& client : slow)
        Open(client);
    Open(fast);
    // Two clicks each. The second one's line waits on the session's link
    // behind the first posted wait, so it posts nothing and holds no worker
    // until that wait ends: four stuck workers. Were it to run and its posted
    // wait then sit on a worker for the session's lock, which the first wait
    // holds, the four sessions could hold eight workers, above the maximum,
    // and the fast session would starve: a fault to catch, not to allow for.
    for (size_t i = 0; i < slow.size(); ++i) {
        ClickWaiting(slow[i], "gate" + std::to_string(i));
        ASSERT_TRUE(slow[i].SendGroup(Click()));
    }
    // Two workers, and one more each time all of them are stuck.
    ASSERT_TRUE(Eventually([&] { return AllWaiting(); }, Limit));

    EXPECT_EQ(fast.RequestGroup(Click(), ResponseMs), server_test::DemoLabel("Waited 1"));
    EXPECT_EQ(fast.RequestGroup(Click(), ResponseMs), server_test::DemoLabel("Waited 2"));
    // The four stuck ones; the one added for the fast session may have ended.
    const int threads = Value(Threads);
    EXPECT_GE(threads, 4);
    EXPECT_LE(threads, 6);
    for (TScriptedClient& client : slow)
        EXPECT_FALSE(client.HasInput(0)) << client.Pending();

    for (const std::string& gate : FGates)
        std::ofstream{gate};
    // Each session's own clicks in their order, in one response or two.
    for (TScriptedClient& client : slow) {
        TLines lines;
        ASSERT_TRUE(client.ReadUntil(Message + "Waited 2", lines, ResponseMs)) << testing::PrintToString(lines);
        TLines labels;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(labels),
                     [](const std::string& line) { return line.rfind(Message, 0) == 0; });
        EXPECT_EQ(labels, (TLines{Message + "Waited 1", Message + "Waited 2"}));
    }
    // The added workers end once idle, down to the initial two and one more.
    EXPECT_TRUE(Eventually([&] { return Value(Threads) == 3; }, Limit)) << Value(Threads);
    EXPECT_TRUE(Eventually([&] { return Value(Outstanding) == 0; }, Limit)) << Value(Outstanding);
    EXPECT_EQ(Value(Posted), Value(Processed));
    EXPECT_EQ(Value(Failed), 0);
}

// A call that does not return: the other sessions go on being served and the
// server still quits, leaving the stuck worker to the end of the process.
TEST_F(ServerQueue, QuitLeavesACallThatNeverReturns)
{
    TScriptedClient stuck;
    TScriptedClient other;
#if defined(__SANITIZE_ADDRESS__)
    // What the stuck worker holds is left to the process's end on purpose.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string saved = options ? options : "";
    ::setenv("ASAN_OPTIONS", (saved + ":detect_leaks=0").c_str(), 1);
    Start();
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
#else
    Start();
#endif
    Open(stuck);
    Open(other);
    ClickWaiting(stuck, "never");
    ASSERT_TRUE(Eventually([&] { return AllWaiting(); }, Limit));
    EXPECT_EQ(other.RequestGroup(Click(), ResponseMs), server_test::DemoLabel("Waited 1"));

    FServer.Send("quit\n");
    EXPECT_EQ(FServer.Wait(Limit), 0) << FServer.Output() << FServer.Log();
    const std::string log = FServer.Log();
    // The stopping thread says goodbye and writes the queue's warning as the
    // grace ends; on a busy machine the stop's watchdog may end the process
    // before it, with a warning of its own.
    if (log.find("\tSHUTDOWN\tWARNING\tThe stop did not end in time") == std::string::npos) {
        EXPECT_NE(log.find("Goodbye"), std::string::npos) << log;
        EXPECT_NE(log.find("\tEventQueue\tWARNING\tStopped with 1 workers still in an event; they are left to the end "
                           "of the process.\n"),
                  std::string::npos)
            << log;
    }
    // Either way the call is named.
    EXPECT_NE(log.find("The application Slow did not return from work it posted in time: it is left to the end of "
                       "the process (session "),
              std::string::npos)
        << log;
}

}  // namespace
