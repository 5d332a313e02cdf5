// A COBOL application through the bridge, served by session_harness: the
// client's commands reach the COBOL window and component doubles, which
// record what they get to a file, and their answers reach the client.
#include "e2e_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace e2e {
namespace {

class CobolBridgeE2e : public SessionE2e {
protected:
    void SetUp() override
    {
        FRecord = ::testing::TempDir() + "bridged_" + std::to_string(::getpid()) + ".log";
        std::remove(FRecord.c_str());
        ::setenv("BRIDGE_DOUBLES_LOG", FRecord.c_str(), 1);
        omtest::THarnessOptions options;
        options.Hosts = {"bridged_host.so"};
        StartHarness(options);
    }
    void TearDown() override
    {
        SessionE2e::TearDown();
        std::remove(FRecord.c_str());
    }
    // What the doubles recorded so far.
    TLines Recorded() const
    {
        TLines lines;
        std::ifstream in(FRecord);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int Count(const std::string& call) const
    {
        const TLines lines = Recorded();
        return static_cast<int>(std::count(lines.begin(), lines.end(), call));
    }

private:
    std::string FRecord;
};

TEST_F(CobolBridgeE2e, ClientCommandsReachTheCobolObjectsAndTheirAnswersTheClient)
{
    omtest::TScriptedClient& client = Connect();
    // The COBOL factory's default minimum protocol is 2.0.
    TLines reply = Handshake(client, "Bridged", "22000");
    EXPECT_EQ(TakeSessionId(reply).size(), 28u);
    EXPECT_NE(std::find(reply.begin(), reply.end(), "Protocol:22000"), reply.end());

    const TLines started = Ask(client, {"Start"});
    ASSERT_GE(started.size(), 3u);
    EXPECT_EQ(started.front().rfind("CreateWindowType:E2eWindow", 0), 0u) << started.front();
    EXPECT_NE(std::find_if(started.begin(), started.end(),
                           [](const std::string& l) { return l.rfind("CreateWindow:E2eWindow:MainWindow:", 0) == 0; }),
              started.end());
    EXPECT_EQ(started.back(), "::ENDRESPONSE");

    Ask(client, {"VC|MainWindow|0|\xC3\xBC" "ber"});
    EXPECT_EQ(Count("component:value-changed|\xFC" "ber"), 1);

    const TLines clicked = Ask(client, {"A|MainWindow|0||"});
    EXPECT_NE(std::find(clicked.begin(), clicked.end(), "ServerError:MsgBox:Clicked:0"), clicked.end());
    // The server names an action without a name "Click"; the empty argument stays empty.
    EXPECT_EQ(Count("component:action|Click|"), 1);

    Ask(client, {"A||PollTimer||"});
    EXPECT_EQ(Count("heard:a"), 1);

    ASSERT_TRUE(client.Send({"EXIT"}));
    client.Close();
    EXPECT_TRUE(omtest::WaitFor([&] { return Count("app:invalidate") == 1; }));
    EXPECT_TRUE(omtest::WaitFor([&] { return Count("component:invalidate") == 1; }));
    EXPECT_EQ(Count("window:invalidate|E2eWindo"), 1);
    EXPECT_EQ(Count("app:invalidate"), 1);
}

}  // namespace
}  // namespace e2e
