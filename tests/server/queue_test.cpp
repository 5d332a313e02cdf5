// Sessions of a host with worker-thread hooks in the real program: their lines
// run on the event queue's workers, and a call that blocks holds up only its
// own session.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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

TLines Written(const std::string& text)
{
    return {"ServerError:" + text, "::END", "PT:700", "::ENDRESPONSE"};
}

class ServerQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host records its calls there; the program inherits the variable.
        ::setenv("OMBREL_HOST_RECORD", (FServer.Dir() + "/record").c_str(), 1);
        FServer.AddHost(E2E_QUEUED_HOST_PATH);
    }
    void Start()
    {
        FServer.Start();
        FServer.ReadUntil(kPrompt);
    }
    void TearDown() override
    {
        std::ofstream(Gate()).flush();
        if (FServer.Pid() > 0) {
            FServer.Send("quit\n");
            EXPECT_EQ(FServer.Wait(Limit), 0) << FServer.Output() << FServer.Log();
        }
        ::unsetenv("OMBREL_HOST_RECORD");
    }

    void Open(TScriptedClient& client)
    {
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer.Port())));
        EXPECT_EQ(omtest::FindValue(client.RequestGroup(omtest::DemoHandshake()), "Compat"), "ok");
        client.Request({"Start"});
    }
    // The blocking action, until the gate file exists.
    std::string Block() const { return "A|W|b|block|" + Gate(); }
    std::string Gate() const { return FServer.Dir() + "/gate"; }
    // Host calls of the record that block.
    long Blocked() const
    {
        std::ifstream record(FServer.Dir() + "/record");
        const std::string call = "Demo.ComponentAction(W|b|block|" + Gate() + ")";
        std::string line;
        long count = 0;
        while (std::getline(record, line))
            count += line == call;
        return count;
    }
    int Value(const std::string& oid) const { return std::atoi(SnmpGet(FServer.SnmpPort(), oid).c_str()); }

    TServerProcess FServer{kSettingsRoot + "EventQueue]\n\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"6\"\n\n"};
};

TEST_F(ServerQueue, BlockedSessionsHoldUpOnlyThemselves)
{
    std::array<TScriptedClient, 4> slow;
    TScriptedClient fast;
    Start();
    for (TScriptedClient& client : slow)
        Open(client);
    Open(fast);
    // Two requests each: the second waits behind the first in its session.
    for (size_t i = 0; i < slow.size(); ++i)
        ASSERT_TRUE(slow[i].Send({Block(), "A|W|b|write|after" + std::to_string(i)}));
    // Two workers, and one more each time all of them are stuck.
    ASSERT_TRUE(Eventually([&] { return Blocked() == 4; }, Limit)) << Blocked();

    EXPECT_EQ(fast.Request({"A|W|b|write|fast"}, ResponseMs), Written("fast"));
    EXPECT_EQ(fast.Request({"A|W|b|write|again"}, ResponseMs), Written("again"));
    // The one added for it may have ended already.
    EXPECT_LE(Value(Threads), 6);
    for (TScriptedClient& client : slow)
        EXPECT_FALSE(client.HasInput(0)) << client.Pending();

    std::ofstream(Gate()).flush();
    // Each session's own lines in their order, in one response or two.
    for (size_t i = 0; i < slow.size(); ++i) {
        const std::string after = "ServerError:after" + std::to_string(i);
        TLines lines;
        ASSERT_TRUE(slow[i].ReadUntil(after, lines, ResponseMs)) << testing::PrintToString(lines);
        TLines written;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(written),
                     [](const std::string& line) { return line.rfind("ServerError:", 0) == 0; });
        EXPECT_EQ(written, (TLines{"ServerError:unblocked", after}));
    }
    // The added workers end once idle, down to the initial two and one more.
    EXPECT_TRUE(Eventually([&] { return Value(Threads) == 3; }, Limit)) << Value(Threads);
    EXPECT_TRUE(Eventually([&] { return Value(Outstanding) == 0; }, Limit)) << Value(Outstanding);
    EXPECT_EQ(Value(Posted), Value(Processed));
    EXPECT_EQ(Value(Failed), 0);
}

// A call that never returns: the other sessions go on being served and the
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
    ASSERT_TRUE(stuck.Send({Block()}));
    ASSERT_TRUE(Eventually([&] { return Blocked() == 1; }, Limit));
    EXPECT_EQ(other.Request({"A|W|b|write|still"}, ResponseMs), Written("still"));

    FServer.Send("quit\n");
    EXPECT_EQ(FServer.Wait(Limit), 0) << FServer.Output() << FServer.Log();
    const std::string log = FServer.Log();
    EXPECT_NE(log.find("Goodbye"), std::string::npos) << log;
    EXPECT_NE(log.find("\tEventQueue\tWARNING\tStopped with 1 workers still in an event; they are left to the end "
                       "of the process.\n"),
              std::string::npos)
        << log;
}

}  // namespace
