// A parked session of the real program kept over its restart: the session
// store holds it from the stop to the next start, the user who comes back
// finds it as it was left, and a store file that is cut, corrupt or another's
// costs only its own session.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using omtest::TScriptedClient;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

const std::string Settings = kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n";

// Whether the Keeper window's note shows the text (none: no note is set).
bool ShowsNote(const omtest::TLines& started, const std::string& note)
{
    bool set = false;
    for (const std::string& line : started) {
        if (line == "Y:MainWindow:note:1:" + note)
            return true;
        set = set || line.starts_with("Y:MainWindow:note:");
    }
    return note.empty() && !set && !started.empty();
}

// Once the clients have gone, their sessions are parked.
void WaitUntilNoUsers(TServerProcess& server)
{
    EXPECT_TRUE(server_test::Eventually([&] {
        server.Send("UserCount\n");
        return server.ReadUntil(server_test::kPrompt).find("0 users connected") != std::string::npos;
    }));
}

void Restart(TServerProcess& server)
{
    WaitUntilNoUsers(server);
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Output();
    server.Start();
    server.ReadUntil(server_test::kPrompt);
}

TEST(ParkedSessions, AParkedSessionIsResumedAfterItsServersRestart)
{
    TServerProcess server(Settings);
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient client;
        const omtest::TLines started = server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland");
        ASSERT_TRUE(ShowsNote(started, "")) << testing::PrintToString(started);
        client.Request({"VC|MainWindow|note|remember the milk"});
    }
    WaitUntilNoUsers(server);
    // The client has gone: its session is parked, and resumed as it was left.
    {
        TScriptedClient client;
        const omtest::TLines started = server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland");
        EXPECT_TRUE(ShowsNote(started, "remember the milk")) << testing::PrintToString(started);
    }
    Restart(server);
    EXPECT_TRUE(fs::exists(server.Dir() + "/alice/Keeper/session.ser")) << server.Log();
    {
        TScriptedClient client;
        const omtest::TLines started = server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland");
        EXPECT_TRUE(ShowsNote(started, "remember the milk")) << testing::PrintToString(started) << server.Log();
    }
    EXPECT_NE(server.Log().find("The session of user \"alice\" in Keeper, parked before the server's restart, is "
                                "resumed."),
              std::string::npos)
        << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

// Each kind of damage to one store file: that session starts afresh, the
// other user's is resumed, and the server serves on.
TEST(ParkedSessions, ADamagedStoreFileCostsOnlyItsOwnSession)
{
    TServerProcess server(Settings);
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    for (const char* user : {"alice", "bob"}) {
        TScriptedClient client;
        server_test::LogInAndStart(client, server.Port(), "Keeper", user, "wonderland");
        client.Request({std::string("VC|MainWindow|note|note of ") + user});
    }
    WaitUntilNoUsers(server);
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Output();
    const std::string alice = server.Dir() + "/alice/Keeper/session.ser";
    const std::string bob = server.Dir() + "/bob/Keeper/session.ser";
    ASSERT_TRUE(fs::exists(alice) && fs::exists(bob)) << server.Log();
    const std::string whole = server_test::ReadFile(alice);
    const std::string bobs = server_test::ReadFile(bob);

    struct Case {
        const char* Name;
        std::string Bytes;
    };
    std::string flipped = whole;
    flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x20);
    for (const Case& c : {Case{"cut", whole.substr(0, whole.size() - 3)}, Case{"flipped", flipped},
                          Case{"foreign", std::string("\x01\x00\x04\x00\x00\x00" "abcd", 10)}, Case{"empty", ""},
                          Case{"another user's", bobs}}) {
        std::ofstream(alice, std::ios::binary | std::ios::trunc) << c.Bytes;
        std::ofstream(bob, std::ios::binary | std::ios::trunc) << bobs;
        server.Start();
        server.ReadUntil(server_test::kPrompt);
        TScriptedClient ann;
        EXPECT_TRUE(ShowsNote(server_test::LogInAndStart(ann, server.Port(), "Keeper", "alice", "wonderland"), ""))
            << c.Name;
        TScriptedClient bert;
        EXPECT_TRUE(ShowsNote(server_test::LogInAndStart(bert, server.Port(), "Keeper", "bob", "wonderland"),
                              "note of bob"))
            << c.Name << server.Log();
        ann.Close();
        bert.Close();
        WaitUntilNoUsers(server);
        EXPECT_NE(server.Log().find("The session store's file ./alice/Keeper/session.ser"), std::string::npos)
            << c.Name << server.Log();
        server.Send("quit\n");
        ASSERT_EQ(server.Wait(), 0) << c.Name << server.Output();
    }
}

}  // namespace
