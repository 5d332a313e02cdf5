// A parked session of the real program kept over its restart: the session
// store holds it from the stop to the next start, the user who comes back
// finds it as it was left, and a store file that is cut, corrupt or another's
// costs only its own session. Built twice: with the C++ hosts, and with the
// Java host's paths (OJ_PLUGIN_PATH) for a Java application.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

using omtest::TScriptedClient;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

const std::string Settings = kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n";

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

#ifndef OJ_PLUGIN_PATH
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
    EXPECT_TRUE(fs::exists(server.Dir() + "/SessionStore/alice/Keeper/session.ser")) << server.Log();
    {
        TScriptedClient client;
        const omtest::TLines started = server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland");
        EXPECT_TRUE(ShowsNote(started, "remember the milk")) << testing::PrintToString(started) << server.Log();
    }
    EXPECT_NE(server.Log().find("The session of user \"alice\" in Keeper, parked before the server's restart, is "
                                "resumed without the state of 1 component that has no scripting name (window "
                                "MainWindow)."),
              std::string::npos)
        << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

// A session is written to the store as it parks: a server killed outright
// loses none of those parked before, and its next start resumes them.
TEST(ParkedSessions, AParkedSessionOutlivesItsServerKilled)
{
    TServerProcess server(Settings);
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient client;
        server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland");
        client.Request({"VC|MainWindow|note|written at the park"});
    }
    WaitUntilNoUsers(server);
    const std::string stored = server.Dir() + "/SessionStore/alice/Keeper/session.ser";
    EXPECT_TRUE(server_test::Eventually([&] { return fs::exists(stored); })) << server.Log();
    server.Signal(SIGKILL);
    server.Wait();
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient client;
        const omtest::TLines started = server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland");
        EXPECT_TRUE(ShowsNote(started, "written at the park")) << testing::PrintToString(started) << server.Log();
    }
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
    const std::string alice = server.Dir() + "/SessionStore/alice/Keeper/session.ser";
    const std::string bob = server.Dir() + "/SessionStore/bob/Keeper/session.ser";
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
        EXPECT_NE(server.Log().find("The session store's file SessionStore/alice/Keeper/session.ser"),
                  std::string::npos)
            << c.Name << server.Log();
        server.Send("quit\n");
        ASSERT_EQ(server.Wait(), 0) << c.Name << server.Output();
    }
}

// The sample Notes with a login: what the user left (the field, the label,
// the list, the notes behind it, the second window) comes back after a
// restart line for line as it comes back within the run.
TEST(ParkedSessions, NotesComesBackAfterARestartAsWithinTheRun)
{
    TServerProcess server(Settings);
    server.AddHost(NOTES_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient client;
        server_test::LogInAndStart(client, server.Port(), "Notes", "alice", "wonderland");
        client.RequestGroup({"VC|MainWindow|note|milk", "A|MainWindow|add||"});
        client.RequestGroup({"VC|MainWindow|note|a,b", "A|MainWindow|add||"});
        client.RequestGroup({"A|MainWindow|count||"});
        client.RequestGroup({"VC|MainWindow|note|half typed"});
    }
    WaitUntilNoUsers(server);
    omtest::TLines withinTheRun;
    {
        TScriptedClient client;
        withinTheRun = server_test::LogInAndStart(client, server.Port(), "Notes", "alice", "wonderland");
    }
    ASSERT_NE(std::find(withinTheRun.begin(), withinTheRun.end(), "Y:Count:count:1:2 notes"), withinTheRun.end())
        << testing::PrintToString(withinTheRun);
    Restart(server);
    {
        TScriptedClient client;
        EXPECT_EQ(server_test::LogInAndStart(client, server.Port(), "Notes", "alice", "wonderland"), withinTheRun)
            << server.Log();
        // The notes behind the list came back too: the next one adds to them
        // (a client of this version takes the items unescaped).
        EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|tea", "A|MainWindow|add||"}),
                  (omtest::TLines{"Y:MainWindow:message:1:tea", "Y::notes:items:milk,a,b,tea",
                                  "Y:Count:count:1:3 notes", "::END", "::ENDRESPONSE"}));
    }
    EXPECT_NE(server.Log().find("The session of user \"alice\" in Notes, parked before the server's restart, is "
                                "resumed."),
              std::string::npos)
        << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

#ifdef COBOL_DEMOS_PATH
// A window of the COBOL class library (the "W1" demo): the title its action
// set and the label's value and attribute that the client changed are kept
// over a restart (stored again at the next stop, they are still there), its
// start built it once, the client sees it as within the run, and its
// listeners answer; the log names the application's own data as not stored.
TEST(ParkedSessions, ACobolWindowComesBackAfterARestartAsWithinTheRun)
{
    TServerProcess server(Settings);
    server.AddHost(COBOL_DEMOS_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    const auto logIn = [&](TScriptedClient& client) {
        // The class library's factory asks for protocol 2.0 at least.
        return server_test::LogInAndStart(client, server.Port(), "W1", "alice", "wonderland", nullptr, "22000");
    };
    // The stored session's records, read before the start takes them.
    const auto stored = [&] {
        std::string bytes;
        for (const auto& entry : fs::recursive_directory_iterator(server.Dir() + "/SessionStore"))
            if (entry.path().filename() == "session.ser") {
                std::ifstream file(entry.path(), std::ios::binary);
                bytes.append(std::istreambuf_iterator<char>(file), {});
            }
        return bytes;
    };
    {
        TScriptedClient client;
        logIn(client);
        client.Request({"A|MainWindow|3|go|x"});
        client.Request({"VC|MainWindow|3|hello"});
        client.Request({"AC|MainWindow|3|color|red"});
    }
    WaitUntilNoUsers(server);
    omtest::TLines withinTheRun;
    {
        TScriptedClient client;
        withinTheRun = logIn(client);
    }
    const auto windows = [](const omtest::TLines& lines) {
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.starts_with("CreateWindow:"); });
    };
    ASSERT_EQ(windows(withinTheRun), 1) << testing::PrintToString(withinTheRun);
    for (int restart = 0; restart < 2; ++restart) {
        Restart(server);
        const std::string records = stored();
        for (const char* kept : {"Renamed", "hello", "AC color red"})
            EXPECT_NE(records.find(kept), std::string::npos) << restart << " " << kept;
        TScriptedClient client;
        EXPECT_EQ(logIn(client), withinTheRun) << restart << server.Log();
    }
    {
        TScriptedClient client;
        logIn(client);
        // Its listeners are the start's own: they answer as before.
        EXPECT_EQ(client.Request({"VC|MainWindow|3|again"}),
                  (omtest::TLines{"Y:MainWindow:3:ttip:VC again", "::END", "::ENDRESPONSE"}));
    }
    EXPECT_NE(server.Log().find("The session of user \"alice\" in W1, parked before the server's restart, is "
                                "resumed without the COBOL application's own data (its start builds its windows "
                                "again, and their components take the values and attributes they had)."),
              std::string::npos)
        << server.Log();
    EXPECT_EQ(server.Log().find("do not match the windows its start builds"), std::string::npos) << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}
#endif

// A user's name is a client's text: whatever it holds, the session is kept
// in a private file inside the store and comes back to that user only.
TEST(ParkedSessions, HostileUserNamesParkAndResumeInsideTheStore)
{
    ::setenv("E2E_UM_ANY_USER", "1", 1);
    TServerProcess server(Settings);
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    const std::vector<std::string> users = {"..", "Web", "Apps", "a/b", std::string(200, 'n'), "%2E."};
    for (const std::string& user : users) {
        TScriptedClient client;
        server_test::LogInAndStart(client, server.Port(), "Keeper", user, "wonderland");
        client.Request({"VC|MainWindow|note|note of " + user});
    }
    Restart(server);
    for (const std::string& user : users) {
        TScriptedClient client;
        EXPECT_TRUE(ShowsNote(server_test::LogInAndStart(client, server.Port(), "Keeper", user, "wonderland"),
                              "note of " + user))
            << user << server.Log();
    }
    // Nothing beside the store: no folder of a user's name in the server's
    // folder, in what the web port serves, or among the hosts.
    for (const char* stray : {"/Web/Keeper", "/Apps/Keeper", "/a", "/Keeper", "/../Keeper"})
        EXPECT_FALSE(fs::exists(server.Dir() + stray)) << stray;
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    // Walked once the server has ended: while it runs, it removes what the
    // resumed sessions were parked in, under the walk.
    for (const auto& entry : fs::recursive_directory_iterator(server.Dir() + "/SessionStore")) {
        const auto mode = fs::status(entry.path()).permissions() & fs::perms::all;
        EXPECT_EQ(mode, entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    ::unsetenv("E2E_UM_ANY_USER");
}

// Two servers on one store would take each other's files: the second is
// refused at its start, naming the first one's process; the lock goes with
// the first one's process, even killed.
TEST(ParkedSessions, ASecondServerOnTheSameStoreIsRefused)
{
    const std::string store = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\BinaryFileStream]\n\"Directory\"=\"";
    TServerProcess first(Settings);
    first.Start();
    first.ReadUntil(server_test::kPrompt);
    const std::string shared = first.Dir() + "/SessionStore";
    TServerProcess second(Settings + store + shared + "\"\n\n");
    second.Start();
    EXPECT_NE(second.Wait(), 0);
    EXPECT_NE(second.Output().find("is in use by another server (process " + std::to_string(first.Pid()) + ")"),
              std::string::npos)
        << second.Output();
    first.Signal(SIGKILL);
    first.Wait();
    second.Start();
    second.ReadUntil(server_test::kPrompt);
    second.Send("quit\n");
    EXPECT_EQ(second.Wait(), 0) << second.Output();
}

// A store folder inside what the web port serves, or the hosts' folder, is
// refused at the start.
TEST(ParkedSessions, AStoreInsideWebOrAppsIsRefusedAtTheStart)
{
    for (const char* folder : {"Web/store", "Apps"}) {
        TServerProcess server(Settings + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\BinaryFileStream]\n"
                                         "\"Directory\"=\"" + folder + "\"\n\n");
        server.Start();
        EXPECT_NE(server.Wait(), 0) << folder;
        EXPECT_NE(server.Output().find("(BinaryFileStream\\Directory) lies inside the server's"), std::string::npos)
            << folder << server.Output();
    }
}

#else
// Built into a test of its own, with the Java host's paths.
std::string JavaSettings()
{
    return Settings + kSettingsRoot +
           "JavaApps]\n\"classpath\"=\"" OJ_PARK_JAR ";" OJ_API_JAR "\"\n\"server1\"=\"park.ParkFactory\"\n\n" +
           kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\n";
}

// A parked session of a Java application: its window's named components and
// its own state (the notes it keeps in Java) come back after a restart as
// they come back within the run.
TEST(ParkedJavaSessions, AJavaSessionComesBackAfterARestartAsWithinTheRun)
{
#if defined(__SANITIZE_ADDRESS__)
    // The JVM raises SIGSEGV on purpose and handles it.
    ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
    TServerProcess server(JavaSettings());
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
    Restart(server);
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

#endif

}  // namespace
