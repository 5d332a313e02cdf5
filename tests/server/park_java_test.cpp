// A parked session of a Java application kept over the server's restart: its
// window's named components and its own state (the notes it keeps in Java)
// come back as they come back within the run.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using omtest::TScriptedClient;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

std::string Settings()
{
    return kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n" + kSettingsRoot +
           "JavaApps]\n\"classpath\"=\"" OJ_PARK_JAR ";" OJ_API_JAR "\"\n\"server1\"=\"park.ParkFactory\"\n\n" +
           kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\n";
}

void WaitUntilNoUsers(TServerProcess& server)
{
    EXPECT_TRUE(server_test::Eventually([&] {
        server.Send("UserCount\n");
        return server.ReadUntil(server_test::kPrompt).find("0 users connected") != std::string::npos;
    }));
}

TEST(ParkedJavaSessions, AJavaSessionComesBackAfterARestartAsWithinTheRun)
{
#if defined(__SANITIZE_ADDRESS__)
    // The JVM raises SIGSEGV on purpose and handles it.
    ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
    TServerProcess server(Settings());
    server.AddHost(OJ_PLUGIN_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient client;
        server_test::LogInAndStart(client, server.Port(), "JavaNotes", "alice", "wonderland");
        client.RequestGroup({"VC|MainWindow|note|milk", "A|MainWindow|add||"});
        client.RequestGroup({"VC|MainWindow|note|eggs", "A|MainWindow|add||"});
        client.RequestGroup({"VC|MainWindow|note|half typed"});
    }
    WaitUntilNoUsers(server);
    omtest::TLines withinTheRun;
    {
        TScriptedClient client;
        withinTheRun = server_test::LogInAndStart(client, server.Port(), "JavaNotes", "alice", "wonderland");
    }
    WaitUntilNoUsers(server);
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Output();
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient client;
        EXPECT_EQ(server_test::LogInAndStart(client, server.Port(), "JavaNotes", "alice", "wonderland"), withinTheRun)
            << server.Log();
        // The notes the Java window keeps came back too: the next one counts them.
        const omtest::TLines added = client.RequestGroup({"VC|MainWindow|note|tea", "A|MainWindow|add||"});
        EXPECT_NE(std::find(added.begin(), added.end(), "Y:MainWindow:message:1:3 notes, the last tea"), added.end())
            << testing::PrintToString(added);
    }
    EXPECT_NE(server.Log().find("The session of user \"alice\" in JavaNotes, parked before the server's restart, is "
                                "resumed."),
              std::string::npos)
        << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

}  // namespace
