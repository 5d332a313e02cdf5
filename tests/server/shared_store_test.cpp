// Two servers of a fleet over one session store on a private PostgreSQL
// cluster: a user's parked session is resumed by whichever server the user
// reaches next, the newest park of it always, and a server killed outright
// loses none; a frozen database holds up no login that needs no parked
// session.
#include "server_process.h"

#include "PgCluster.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using omtest::TScriptedClient;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

std::string Settings()
{
    return kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n" + kSettingsRoot +
           "SessionStore]\n\"Connection\"=\"service=ombrel_test user=" + PgCluster::AppUser + " password='" +
           PgCluster::AppPassword + "'\"\n\"TimeoutSeconds\"=\"2\"\n\n";
}

void WaitUntilNoUsers(TServerProcess& server)
{
    EXPECT_TRUE(server_test::Eventually([&] {
        server.Send("UserCount\n");
        return server.ReadUntil(server_test::kPrompt).find("0 users connected") != std::string::npos;
    })) << server.Log();
}

// The first answer of a query on alice's parks in the store ("" when there is
// none, or before the store's tables are made).
std::string AboutAlice(const std::string& what, const std::string& where = "")
{
    try {
        const std::vector<std::string> rows = TestCluster().Psql(
            "SELECT " + what + " FROM ombrel_parked_sessions WHERE user_name = 'alice'" + where);
        return rows.empty() ? "" : rows.front();
    } catch (const std::exception&) {
        return "";
    }
}

// How many parked sessions of alice the store holds.
std::string AliceRows()
{
    return AboutAlice("count(*)");
}

#ifndef OJ_PLUGIN_PATH
// When alice's park that the store holds, unclaimed, was parked ("" when none).
std::string AlicesPark()
{
    return AboutAlice("parked_at", " AND claim IS NULL");
}

void Start(TServerProcess& server)
{
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
}

// The note the Keeper window shows as it starts ("" when none is set).
std::string NoteOf(const omtest::TLines& started)
{
    const std::string prefix = "Y:MainWindow:note:1:";
    for (const std::string& line : started)
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
    return "";
}

// Alice logs in to Keeper on the server, finds the note she finds, leaves
// `leave` in its place (none: leaves it), and goes; once her session is parked,
// the store holds it. Until then the store may still show the park she
// resumed, claimed, as its row goes.
std::string Visit(TServerProcess& server, const std::string& leave = "")
{
    const std::string before = AlicesPark();
    std::string found;
    {
        TScriptedClient client;
        found = NoteOf(server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland"));
        if (!leave.empty())
            client.Request({"VC|MainWindow|note|" + leave});
    }
    WaitUntilNoUsers(server);
    EXPECT_TRUE(server_test::Eventually([&] {
        const std::string parked = AlicesPark();
        return !parked.empty() && parked != before;
    })) << server.Log();
    return found;
}

// The user parks on A, then on B, then comes back to A: she finds what she
// left on B, never A's older copy; each server resumes it only once. Each
// resumed park's row goes from the store a second after its claim, as on a
// busy database.
TEST(SharedSessionStore, TheNewestParkIsResumedOnEitherServer)
{
    TestCluster();
    TServerProcess a(Settings());
    TServerProcess b(Settings());
    Start(a);
    Start(b);
    EXPECT_EQ(Visit(a, "on-first"), "");
    TestCluster().Psql(R"SQL(
        CREATE FUNCTION slow_delete() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN PERFORM pg_sleep(1); RETURN OLD; END $$;
        CREATE TRIGGER slow_delete BEFORE DELETE ON ombrel_parked_sessions
            FOR EACH ROW EXECUTE FUNCTION slow_delete();)SQL");
    EXPECT_EQ(Visit(b, "on-second"), "on-first");
    EXPECT_EQ(Visit(a), "on-second") << a.Log();
    EXPECT_EQ(Visit(b), "on-second") << b.Log();
    for (TServerProcess* server : {&a, &b}) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}

// A is killed with a parked session: B resumes it as it was left.
TEST(SharedSessionStore, ASessionParkedOnAServerKilledIsResumedOnAnother)
{
    TestCluster();
    TServerProcess a(Settings());
    TServerProcess b(Settings());
    Start(a);
    Start(b);
    Visit(a, "left on A");
    a.Signal(SIGKILL);
    a.Wait();
    EXPECT_EQ(Visit(b), "left on A") << b.Log();
    EXPECT_NE(b.Log().find("The session of user \"alice\" in Keeper, parked in the shared session store, is resumed"),
              std::string::npos)
        << b.Log();
    b.Send("quit\n");
    EXPECT_EQ(b.Wait(), 0) << b.Output();
}

// A drain whose deadline finds a session open parks it: its user is told in
// words to log in again, and the other server resumes it as it was left. On
// A, the drain's end of each session is held up on its worker, as a busy
// queue may hold it: the words still come before the server stops.
TEST(SharedSessionStore, ADrainParksWhatIsOpenAtItsDeadlineForAnotherServerToResume)
{
    TestCluster();
    TServerProcess a(Settings() + kSettingsRoot + "Network]\n\"DrainSeconds\"=\"1\"\n\n");
    TServerProcess b(Settings());
    {
        const server_test::TScopedEnvironment slowQueue("OMBREL_TEST_END_FOR_SERVER_PAUSE_MS", "1000");
        Start(a);
    }
    Start(b);
    TScriptedClient client;
    server_test::LogInAndStart(client, a.Port(), "Keeper", "alice", "wonderland");
    client.Request({"VC|MainWindow|note|open at the drain"});
    a.Send("Drain\n");
    EXPECT_TRUE(client.WaitClosed(30000 * om_test::kSlowdown)) << a.Log();
    EXPECT_NE(client.Pending().find("Log in again to go on where you left off."), std::string::npos)
        << client.Pending();
    EXPECT_EQ(a.Wait(), 0) << a.Output();
    EXPECT_EQ(AliceRows(), "1");
    EXPECT_EQ(Visit(b), "open at the drain") << b.Log();
    b.Send("quit\n");
    EXPECT_EQ(b.Wait(), 0) << b.Output();
}

// The sample Notes with a login: what the user left on A (the field, the
// label, the list, the notes behind it, the second window) comes back on B
// line for line as it comes back on A within the run.
TEST(SharedSessionStore, NotesParkedOnOneServerComesBackOnAnotherAsWithinTheRun)
{
    TestCluster();
    TServerProcess a(Settings());
    TServerProcess b(Settings());
    a.AddHost(NOTES_HOST_PATH);
    b.AddHost(NOTES_HOST_PATH);
    Start(a);
    Start(b);
    {
        TScriptedClient client;
        server_test::LogInAndStart(client, a.Port(), "Notes", "alice", "wonderland");
        client.RequestGroup({"VC|MainWindow|note|milk", "A|MainWindow|add||"});
        client.RequestGroup({"VC|MainWindow|note|a,b", "A|MainWindow|add||"});
        client.RequestGroup({"A|MainWindow|count||"});
        client.RequestGroup({"VC|MainWindow|note|half typed"});
    }
    WaitUntilNoUsers(a);
    omtest::TLines withinTheRun;
    {
        TScriptedClient client;
        withinTheRun = server_test::LogInAndStart(client, a.Port(), "Notes", "alice", "wonderland");
    }
    ASSERT_NE(std::find(withinTheRun.begin(), withinTheRun.end(), "Y:Count:count:1:2 notes"), withinTheRun.end())
        << testing::PrintToString(withinTheRun);
    WaitUntilNoUsers(a);
    ASSERT_TRUE(server_test::Eventually([] { return AliceRows() == "1"; }));
    {
        TScriptedClient client;
        EXPECT_EQ(server_test::LogInAndStart(client, b.Port(), "Notes", "alice", "wonderland"), withinTheRun)
            << b.Log();
        EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|tea", "A|MainWindow|add||"}),
                  (omtest::TLines{"Y:MainWindow:message:1:tea", "Y::notes:items:milk,a,b,tea",
                                  "Y:Count:count:1:3 notes", "::END", "::ENDRESPONSE"}));
    }
    for (TServerProcess* server : {&a, &b}) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}

#ifdef COBOL_DEMOS_PATH
// A window of the COBOL class library (the "W1" demo) parked on A: its title,
// the label's value and attribute come back on B as within the run, and its
// listeners answer there.
TEST(SharedSessionStore, ACobolWindowParkedOnOneServerComesBackOnAnotherAsWithinTheRun)
{
    TestCluster();
    TServerProcess a(Settings());
    TServerProcess b(Settings());
    a.AddHost(COBOL_DEMOS_PATH);
    b.AddHost(COBOL_DEMOS_PATH);
    Start(a);
    Start(b);
    const auto logIn = [](TScriptedClient& client, TServerProcess& server) {
        // The class library's factory asks for protocol 2.0 at least.
        return server_test::LogInAndStart(client, server.Port(), "W1", "alice", "wonderland", nullptr, "22000");
    };
    {
        TScriptedClient client;
        logIn(client, a);
        client.Request({"A|MainWindow|3|go|x"});
        client.Request({"VC|MainWindow|3|hello"});
        client.Request({"AC|MainWindow|3|color|red"});
    }
    WaitUntilNoUsers(a);
    omtest::TLines withinTheRun;
    {
        TScriptedClient client;
        withinTheRun = logIn(client, a);
    }
    WaitUntilNoUsers(a);
    ASSERT_TRUE(server_test::Eventually([] { return AliceRows() == "1"; }));
    {
        TScriptedClient client;
        EXPECT_EQ(logIn(client, b), withinTheRun) << b.Log();
        EXPECT_EQ(client.Request({"VC|MainWindow|3|again"}),
                  (omtest::TLines{"Y:MainWindow:3:ttip:VC again", "::END", "::ENDRESPONSE"}));
    }
    EXPECT_NE(b.Log().find("The session of user \"alice\" in W1, parked in the shared session store, is resumed "
                           "without the COBOL application's own data"),
              std::string::npos)
        << b.Log();
    for (TServerProcess* server : {&a, &b}) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}
#endif

// A row that is not a whole parked session is named and left by the server
// that claims it; its user starts afresh, and parks again over it.
TEST(SharedSessionStore, ADamagedRowIsNamedAndLeft)
{
    TestCluster();
    TServerProcess a(Settings());
    TServerProcess b(Settings());
    Start(a);
    Start(b);
    const struct {
        const char* Damage;
        const char* Said;
    } cases[] = {
        {"data = substring(data from 1 for octet_length(data) - 3)", "it is cut short"},
        {"data = overlay(data placing '\\xff'::bytea from octet_length(data) - 1)", "its checksum does not match"},
        {"data = 'not a session'::bytea", "it does not begin as a parked session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Damage);
        Visit(a, "to be damaged");
        TestCluster().Psql(std::string("UPDATE ombrel_parked_sessions SET ") + c.Damage);
        // On B, which holds no copy of its own.
        EXPECT_EQ(Visit(b), "");
        EXPECT_NE(b.Log().find(std::string("The session of user \"alice\" in Keeper, parked in the shared session "
                                           "store, is not resumed: ") + c.Said + " (the session store's row); it is "
                                           "left as it is. A new one starts."),
                  std::string::npos)
            << b.Log();
    }
    for (TServerProcess* server : {&a, &b}) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}

// The database frozen: an application that asks for no login opens at once,
// and a click is answered at once; a park that cannot be written is said and
// kept, and written once the database answers again.
TEST(SharedSessionStore, AFrozenDatabaseDelaysNothingElse)
{
    TestCluster();
    TServerProcess server(Settings());
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        PgFrozen frozen(TestCluster());
        {
            const auto began = std::chrono::steady_clock::now();
            TScriptedClient hello;
            server_test::OpenDemo(hello, server.Port(), "Hello");
            EXPECT_EQ(hello.RequestGroup({"VC|MainWindow|name|Ada", "A|MainWindow|greet||"}),
                      server_test::DemoLabel("Hello, Ada!"));
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1) * server_test::kSlowdown);
        }
        {
            TScriptedClient client;
            server_test::LogInAndStart(client, server.Port(), "Keeper", "alice", "wonderland");
            client.Request({"VC|MainWindow|note|kept in memory"});
        }
        WaitUntilNoUsers(server);
        EXPECT_TRUE(server_test::Eventually([&] {
            return server.Log().find("is not written to the session store yet") != std::string::npos;
        })) << server.Log();
    }
    EXPECT_TRUE(server_test::Eventually([] { return AliceRows() == "1"; })) << server.Log();
    EXPECT_EQ(server_test::CountOf(server.Log(), "does not answer ("), 1u) << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

#else
// Built into a test of its own, with the Java host's paths: a Java
// application's session parked on A (its window's named components and the
// notes it keeps in Java) comes back on B as it comes back on A within the run.
TEST(SharedJavaSessionStore, AJavaSessionParkedOnOneServerComesBackOnAnotherAsWithinTheRun)
{
#if defined(__SANITIZE_ADDRESS__)
    // The JVM raises SIGSEGV on purpose and handles it.
    ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
    TestCluster();
    const std::string settings = Settings() + kSettingsRoot + "JavaApps]\n\"classpath\"=\"" OJ_PARK_JAR ";" OJ_API_JAR
                                 "\"\n\"server1\"=\"park.ParkFactory\"\n\n" + kSettingsRoot +
                                 "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\n";
    TServerProcess a(settings);
    TServerProcess b(settings);
    for (TServerProcess* server : {&a, &b}) {
        server->AddHost(OJ_PLUGIN_PATH);
        server->Start();
        server->ReadUntil(server_test::kPrompt);
    }
    {
        TScriptedClient client;
        server_test::LogInAndStart(client, a.Port(), "JavaNotes", "alice", "wonderland");
        client.RequestGroup({"VC|MainWindow|note|milk", "A|MainWindow|add||"});
        client.RequestGroup({"VC|MainWindow|note|eggs", "A|MainWindow|add||"});
        client.RequestGroup({"VC|MainWindow|note|half typed"});
    }
    WaitUntilNoUsers(a);
    omtest::TLines withinTheRun;
    {
        TScriptedClient client;
        withinTheRun = server_test::LogInAndStart(client, a.Port(), "JavaNotes", "alice", "wonderland");
    }
    WaitUntilNoUsers(a);
    ASSERT_TRUE(server_test::Eventually([] { return AliceRows() == "1"; }));
    {
        TScriptedClient client;
        EXPECT_EQ(server_test::LogInAndStart(client, b.Port(), "JavaNotes", "alice", "wonderland"), withinTheRun)
            << b.Log();
        const omtest::TLines added = client.RequestGroup({"VC|MainWindow|note|tea", "A|MainWindow|add||"});
        EXPECT_NE(std::find(added.begin(), added.end(), "Y:MainWindow:message:1:3 notes, the last tea"), added.end())
            << testing::PrintToString(added);
    }
    for (TServerProcess* server : {&a, &b}) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}
#endif

}  // namespace
