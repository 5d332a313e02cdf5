// What a client sends together is answered with one response, however its
// lines fall into the server's receives and however fast the workers are.
#include "e2e_support.h"

#include <test_slowdown.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using om_test::kSlowdown;

// A written value: the client's next response must hold it.
TLines Written(const std::string& mark)
{
    return {"ServerError:" + mark, "::END", "PT:700", "::ENDRESPONSE"};
}

// The handshake, in one write and without a group, on fresh connections from
// several threads; the first response must be the handshake reply.
int HandshakesAnsweredOtherwise(uint16_t port, int count, const TLines& before = {})
{
    constexpr int Threads = 8;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < count; i += Threads) {
                omtest::TScriptedClient client;
                if (!client.Connect(port)) {
                    ++wrong;
                    continue;
                }
                TLines request = before;
                const TLines handshake = omtest::DemoHandshake();
                request.insert(request.end(), handshake.begin(), handshake.end());
                TLines reply = client.Request(request);
                TakeSessionId(reply);
                if (reply != SuccessReply() || client.HasInput(0))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return wrong.load();
}

TEST_F(SessionE2e, HandshakeInOneWriteIsAnsweredOnceWithItsReply)
{
    StartHarness();
    EXPECT_EQ(HandshakesAnsweredOtherwise(Harness.Port(), 1000), 0);
}

TEST_F(SessionE2e, HandshakeAfterFourKilobytesOfVariablesIsAnsweredOnce)
{
    StartHarness();
    TLines variables;
    for (int i = 0; i < 60; ++i)
        variables.push_back("CV|Var" + std::to_string(100 + i) + "|" + std::string(60, 'v'));
    EXPECT_EQ(HandshakesAnsweredOtherwise(Harness.Port(), 100, variables), 0);
}

TEST_F(SessionE2e, ClickInOneWriteIsAnsweredOnceWithTheApplicationsOutput)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    ASSERT_NE(StartDemo(client), "");
    for (int round = 0; round < 300; ++round) {
        const std::string mark = "click" + std::to_string(round);
        ASSERT_EQ(client.Request({"VC|W|name|" + mark, "A|W|b|write|" + mark}), Written(mark)) << round;
    }
    EXPECT_FALSE(client.HasInput(100));

    // 10,000 lines in one write: still one response, after the last of them.
    TLines many(10000, "VC|W|a|1");
    many.push_back("A|W|b|write|last");
    EXPECT_EQ(client.Request(many), Written("last"));
    // A line just short of the line bound, and the click behind it.
    // Every byte of it passes the line reader: under ThreadSanitizer at load 60
    // that took longer than ten seconds.
    EXPECT_EQ(client.Request({"VC|W|big|" + std::string(1024 * 1024 - 16, 'b'), "A|W|b|write|big"}, 10000 * kSlowdown),
              Written("big"));
    EXPECT_FALSE(client.HasInput(100));
}

// What the client splits into two writes with a pause between them is two
// requests: the first is answered before the second is sent.
TEST_F(SessionE2e, RequestSplitByAPauseIsAnsweredTwice)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    EXPECT_EQ(client.Request({"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10007", "CV|AppName|Demo"}),
              TLines{"::ENDRESPONSE"});
    TLines reply = client.Request({"FPSHAKE"});
    TakeSessionId(reply);
    EXPECT_EQ(reply, SuccessReply());
}

// A connection that ends right behind its lines: they all run, and the
// session ends once.
TEST_F(SessionE2e, LinesFollowedByTheEndRunAndTheSessionEndsOnce)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    ASSERT_NE(StartDemo(client), "");
    TLines lines;
    for (int i = 0; i < 500; ++i)
        lines.push_back("VC|W|end|" + std::to_string(i));
    ASSERT_TRUE(client.Send(lines));
    client.ShutdownSend();
    ASSERT_TRUE(WaitCall("Demo.Release"));
    EXPECT_EQ(Harness.HostCalls("Demo.ComponentValueChanged(W|end|").size(), 500u);
    EXPECT_EQ(Harness.HostCalls("Demo.Release").size(), 1u);
    ASSERT_TRUE(omtest::WaitFor([&] { return Harness.AccessLines().size() == 2; }));
}

}  // namespace
}  // namespace e2e
