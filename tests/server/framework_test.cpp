// Applications on the host framework in the real program: a window closed
// by its own handler, which then flushes and goes on using it, leaves the
// server serving; with the threading-model check on, a write into another
// session's window is refused to the writer, named in the log with both
// sessions, while the other session's client is told nothing; and settings
// under Apps that name no loaded application are said at start.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

// Logs in to the application and starts it; answers the session's id.
std::string Started(TScriptedClient& client, TServerProcess& server, const std::string& application)
{
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
    const TLines reply = client.RequestGroup(omtest::DemoHandshake(application, "10013"));
    EXPECT_EQ(omtest::FindValue(reply, "Compat"), "ok") << server.Log();
    const TLines started = client.Request({"Start"});
    EXPECT_FALSE(started.empty());
    return omtest::FindValue(reply, "SessionId");
}

TEST(FrameworkServer, AWindowClosedByItsOwnHandlerIsUsedUntilTheHandlerReturns)
{
    TServerProcess server;
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);

    TScriptedClient client;
    Started(client, server, "Closer");
    const TLines opened = client.RequestGroup({"A|MainWindow|open||"});
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), "CreateWindowType:SecondWindow");
    // The close goes out with the handler's Flush(); what the handler changes
    // after it is kept, not sent to a window the client no longer has.
    EXPECT_EQ(client.RequestGroup({"A|Second|close||"}), (TLines{"DestroyWindow:Second", "::END", "::ENDRESPONSE"}));
    // Opened again, the window is new and closes again.
    ASSERT_FALSE(client.RequestGroup({"A|MainWindow|open||"}).empty());
    EXPECT_EQ(client.RequestGroup({"A|Second|close||"}), (TLines{"DestroyWindow:Second", "::END", "::ENDRESPONSE"}));

    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output() << server.Log();
}

TEST(FrameworkServer, AWriteIntoAnotherSessionsWindowIsRefusedToTheWriter)
{
    TServerProcess server(kSettingsRoot + "SessionManager]\n\"EnforceThreadingModel\"=\"1\"\n");
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);

    TScriptedClient victim, writer;
    const std::string victimSession = Started(victim, server, "Crosser");
    const std::string writerSession = Started(writer, server, "Crosser");
    ASSERT_FALSE(victimSession.empty());
    ASSERT_FALSE(writerSession.empty());

    // The writer's call gets the refusal and goes on.
    const TLines crossed = writer.RequestGroup({"A|MainWindow|cross||"});
    ASSERT_EQ(crossed.size(), 3u) << server.Log();
    EXPECT_EQ(crossed[0].rfind("Y:MainWindow:value:1:refused: ", 0), 0u) << crossed[0];
    EXPECT_NE(crossed[0].find(victimSession), std::string::npos) << crossed[0];
    const TLines pong{"Y:MainWindow:value:1:pong", "::END", "::ENDRESPONSE"};
    EXPECT_EQ(writer.RequestGroup({"A|MainWindow|ping||"}), pong);

    // The victim's client is told nothing, and its session goes on.
    EXPECT_EQ(victim.RequestGroup({"A|MainWindow|ping||"}), pong);
    EXPECT_EQ(victim.RequestGroup({"A|MainWindow|ping||"}), TLines{"::ENDRESPONSE"});

    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    // One line names the application, both sessions and the writer's call.
    const std::string log = server.Log();
    std::string line;
    for (size_t at = log.find("violating threading model"); at != std::string::npos;
         at = log.find("violating threading model", at + 1)) {
        const size_t begin = log.rfind('\n', at) + 1;
        line = log.substr(begin, log.find('\n', at) - begin);
        if (line.find(writerSession) != std::string::npos)
            break;
    }
    EXPECT_NE(line.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(line.find("Application Crosser"), std::string::npos) << log;
    EXPECT_NE(line.find("session " + victimSession), std::string::npos) << log;
    EXPECT_NE(line.find("session " + writerSession), std::string::npos) << log;
    EXPECT_NE(line.find("A|MainWindow|cross"), std::string::npos) << log;
}

TEST(FrameworkServer, AnAppsSectionThatNamesNoLoadedApplicationIsWarnedOnceAtStart)
{
    TServerProcess server(kSettingsRoot + "Apps\\<default>]\n\"Own\"=\"1\"\n" + kSettingsRoot +
                          "Apps\\Closer]\n\"Own\"=\"1\"\n" + kSettingsRoot + "Apps\\Closr]\n\"Own\"=\"1\"\n");
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    const std::string warning = "Unknown settings section \"Apps\\Closr\" under OmbrelServer: no loaded application "
                                "has that name.";
    EXPECT_EQ(server_test::CountOf(server.Output(), warning), 1u) << server.Output();
    EXPECT_EQ(server_test::CountOf(server.Log(), "WARNING\t" + warning), 1u) << server.Log();
    EXPECT_EQ(server_test::CountOf(server.Log(), "Apps\\Closer\""), 0u);
    EXPECT_EQ(server_test::CountOf(server.Log(), "Apps\\<default>"), 0u);
}

}  // namespace
