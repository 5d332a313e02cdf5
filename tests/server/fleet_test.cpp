// Servers behind the operator's guide's haproxy.cfg (Debian's haproxy), with
// the binary's private PostgreSQL cluster as their user database: a shared
// outage, frozen or restarted, takes no server out of the balance, and a
// drain, a stop or a rolling restart refuses no login that comes after it.
#include "PgCluster.h"
#include "haproxy.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <omtest/WebClient.h>
#include <test_port.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::kSlowdown;
using server_test::TGuideFleet;
using server_test::THaproxy;
using server_test::TServerProcess;

constexpr int TimeoutSeconds = 2;
const std::string Unavailable = "FPERR:The user database is not available; try again later.";

// A fleet that drains; user_db looks the users up in the cluster.
std::string Settings(int webPort)
{
    return server_test::DrainingFleetSettings(webPort) + kSettingsRoot +
           "Apps\\<default>]\n\"UserManager\"=\"user_db.so\"\n\n" + kSettingsRoot +
           "Apps\\<default>\\user_db]\n\"ConnectionString\"=\"ombrel_app/app-pw/with@signs@ombrel_test\"\n"
           "\"PWlookup_StoredProcName\"=\"pw_lookup\"\n\"TimeoutSeconds\"=\"" +
           std::to_string(TimeoutSeconds) + "\"\n\n";
}

void WithUserDb(TServerProcess& server)
{
    std::filesystem::copy_file(USER_DB_PATH, server.Dir() + "/user_db.so");
}

// Hello's window through `port`: a login that names no user.
bool HelloOpens(int port)
{
    TScriptedClient client;
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    const omtest::TLines reply = client.RequestGroup(omtest::DemoHandshake("Hello"));
    return omtest::FindValue(reply, "Compat") == "ok" && client.Request({"Start"}) == server_test::kHelloWindow;
}

omtest::TLines NamingAlice()
{
    return omtest::HandshakeLines(
        {{"ClientForms", "UTF-8,ASCII"}, {"ClientProtocol", "10007"}, {"AppName", "Hello"}, {"AuthUserName", "alice"}});
}

// Alice's login through `port` up to its first answer: her lookup waits on
// the database.
omtest::TLines AliceLogsIn(int port)
{
    TScriptedClient client;
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    return client.RequestGroup(NamingAlice());
}

// Alice's login through `port` to the end: true when she has a session.
bool AliceHasASession(int port)
{
    TScriptedClient client;
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    std::string ticket;
    for (const std::string& line : client.RequestGroup(NamingAlice()))
        if (line.rfind("ATKT:", 0) == 0)
            ticket = line.substr(5);
    const std::string answer = omtest::TClientTickets::AnswerTicket(ticket, "wonderland");
    return !answer.empty() &&
           omtest::FindValue(client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"}), "SessionId") != "";
}

std::string Health(int webPort)
{
    return server_test::HttpAnswer(webPort, "GET /health HTTP/1.1\r\nHost: ombrel.example\r\nConnection: close\r\n\r\n");
}

// What a browser's page asks for first, as it comes to log in.
std::string PageSettings(int webPort)
{
    return server_test::HttpAnswer(webPort, "GET /settings.json HTTP/1.0\r\n\r\n");
}

// A browser's login as the page makes it: its settings, then Hello over the
// WebSocket.
bool BrowserHelloOpens(int webPort)
{
    if (PageSettings(webPort).rfind("HTTP/1.0 200 OK", 0) != 0)
        return false;
    omtest::TWebClient browser;
    if (!browser.Connect(static_cast<uint16_t>(webPort)))
        return false;
    const omtest::TLines reply = browser.RequestGroup(omtest::DemoHandshake("Hello"));
    return omtest::FindValue(reply, "Compat") == "ok" && browser.Request({"Start"}) == server_test::kHelloWindow;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// For twice as long as the guide's checks (two failures 2 s and 0.5 s apart)
// take to put a server down, Hello opens through the balancer at every try,
// and browsers' checks through it pass.
void EveryTryOpens(TGuideFleet& fleet)
{
    int tries = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(6); Clock::now() < until; ++tries) {
        std::string logs;
        for (TServerProcess* server : fleet.Servers())
            logs += server->Log();
        ASSERT_TRUE(HelloOpens(fleet.Port())) << "try " << tries << "\n" << logs;
        const std::string web = Health(fleet.WebPort());
        ASSERT_EQ(web.rfind("HTTP/1.1 200 OK", 0), 0u) << "try " << tries << "\n" << web;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Each server of the fleet knows that the user database is out (Alice's
// login is refused, saying so) and answers "Health:ok" with the detail;
// browsers' health through the balancer is 200 with the detail in JSON; and
// every try opens.
void RideOutTheOutage(TGuideFleet& fleet)
{
    for (TServerProcess* server : fleet.Servers()) {
        const omtest::TLines refused = AliceLogsIn(server->Port());
        EXPECT_NE(std::find(refused.begin(), refused.end(), Unavailable), refused.end())
            << testing::PrintToString(refused);
        EXPECT_EQ(server_test::HealthOf(server->Port()), "Health:ok; user manager unavailable\n");
    }
    const std::string through = Health(fleet.WebPort());
    EXPECT_EQ(through.rfind("HTTP/1.1 200 OK", 0), 0u) << through;
    EXPECT_NE(through.find("\"userManager\":\"unavailable\""), std::string::npos) << through;
    // The balancer may name headers in lower case.
    EXPECT_NE(Lower(through.substr(0, through.find("\r\n\r\n"))).find("\r\ncontent-type: application/json\r\n"),
              std::string::npos)
        << through;

    EveryTryOpens(fleet);
}

void QuitAll(TGuideFleet& fleet)
{
    // A server that has ended is not waited for again (its pid is gone).
    for (TServerProcess* server : fleet.Servers()) {
        if (server->Pid() > 0 && server->Send("quit\n")) {
            EXPECT_EQ(server->Wait(), 0) << server->Output();
        }
    }
}

// Threads that log in through the balancer until stopped: Hello over TCP,
// and every third thread as a browser. Each login is kept: when it began
// (before its connect), when it ended, and whether it opened.
class TContinuousLogins {
public:
    struct TLogin {
        Clock::time_point Began;
        Clock::time_point Ended;
        bool Web;
        bool Opened;
    };

    TContinuousLogins(int port, int webPort)
    {
        for (int i = 0; i < 6; ++i) {
            FThreads.emplace_back([this, port, webPort, web = i % 3 == 2] {
                while (!FDone.load()) {
                    const auto began = Clock::now();
                    const bool ok = web ? BrowserHelloOpens(webPort) : HelloOpens(port);
                    {
                        std::lock_guard guard(FLock);
                        FLogins.push_back({began, Clock::now(), web, ok});
                    }
                    ++(web ? WebLogins : Logins);
                    (web ? RefusedWeb : Refused) += ok ? 0 : 1;
                }
            });
        }
    }
    ~TContinuousLogins() { Stop(); }
    TContinuousLogins(const TContinuousLogins&) = delete;
    TContinuousLogins& operator=(const TContinuousLogins&) = delete;

    // Until each kind has logged in `more` times more than now.
    bool Continue(int more)
    {
        const int logins = Logins.load() + more;
        const int webLogins = WebLogins.load() + more;
        return server_test::Eventually([&] { return Logins.load() >= logins && WebLogins.load() >= webLogins; },
                                       std::chrono::seconds(60) * kSlowdown);
    }
    void Stop()
    {
        FDone = true;
        for (std::thread& thread : FThreads)
            if (thread.joinable())
                thread.join();
    }
    std::vector<TLogin> History() const
    {
        std::lock_guard guard(FLock);
        return FLogins;
    }

    std::atomic<int> Logins{0};
    std::atomic<int> Refused{0};
    std::atomic<int> WebLogins{0};
    std::atomic<int> RefusedWeb{0};

private:
    std::atomic<bool> FDone{false};
    std::vector<std::thread> FThreads;
    mutable std::mutex FLock;
    std::vector<TLogin> FLogins;  // guarded by FLock
};

// The database frozen: no server leaves the balance.
TEST(ServersBehindHaproxy, AFrozenUserDatabaseTakesNoServerOut)
{
    if (!THaproxy::Installed())
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    PgCluster& cluster = TestCluster();
    TGuideFleet fleet(GUIDE_PATH, Settings, WithUserDb);
    ASSERT_TRUE(fleet.Listening()) << fleet.Config();
    ASSERT_TRUE(HelloOpens(fleet.Port()));
    {
        PgFrozen frozen(cluster);
        RideOutTheOutage(fleet);
    }
    QuitAll(fleet);
}

// Three servers (the guide's two and one more named alike): the frozen
// database takes none out, and then the one that serves the logins drains
// while they go on, TCP and browser: none is refused.
TEST(ServersBehindHaproxy, ThreeServersRideOutAFrozenDatabaseAndADrain)
{
    if (!THaproxy::Installed())
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    PgCluster& cluster = TestCluster();
    TGuideFleet fleet(GUIDE_PATH, Settings, WithUserDb, 3);
    ASSERT_TRUE(fleet.Listening()) << fleet.Config();
    ASSERT_NE(fleet.Config().find("\n    server c 127.0.0.1:"), std::string::npos) << fleet.Config();
    ASSERT_TRUE(HelloOpens(fleet.Port()));
    {
        PgFrozen frozen(cluster);
        RideOutTheOutage(fleet);
    }

    TContinuousLogins logins(fleet.Port(), fleet.WebPort());
    ASSERT_TRUE(logins.Continue(10));
    // The balancer sends every client of one address to one server: that one drains.
    TServerProcess* busy = nullptr;
    ASSERT_TRUE(server_test::Eventually([&] {
        for (TServerProcess* server : fleet.Servers())
            if (!server_test::AccessLogEntriesIn(server->Dir()).empty())
                busy = server;
        return busy != nullptr;
    }));
    TServerProcess& drained = *busy;
    drained.Send("Drain\n");
    EXPECT_EQ(drained.Wait(std::chrono::seconds(60) * kSlowdown), 0) << drained.Output();
    EXPECT_NE(drained.Log().find("The drain is over: no session is open"), std::string::npos) << drained.Log();
    EXPECT_TRUE(logins.Continue(10));
    logins.Stop();
    EXPECT_EQ(logins.Refused.load(), 0) << "of " << logins.Logins.load();
    EXPECT_EQ(logins.RefusedWeb.load(), 0) << "of " << logins.WebLogins.load();
    QuitAll(fleet);
}

// The database stopped and started again: while it is down a login naming a
// user is refused with the reason and no server leaves the balance; once it
// is back the same login opens a session, and Hello still opens at every try.
TEST(ServersBehindHaproxy, ARestartedUserDatabaseTakesNoServerOut)
{
    if (!THaproxy::Installed())
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    PgCluster& cluster = TestCluster();
    TGuideFleet fleet(GUIDE_PATH, Settings, WithUserDb);
    ASSERT_TRUE(fleet.Listening()) << fleet.Config();
    ASSERT_TRUE(AliceHasASession(fleet.Port()));
    {
        PgStopped stopped(cluster);
        RideOutTheOutage(fleet);
        const omtest::TLines refused = AliceLogsIn(fleet.Port());
        EXPECT_NE(std::find(refused.begin(), refused.end(), Unavailable), refused.end())
            << testing::PrintToString(refused);
    }
    for (TServerProcess* server : fleet.Servers())
        EXPECT_TRUE(AliceHasASession(server->Port())) << server->Log();
    EXPECT_TRUE(AliceHasASession(fleet.Port()));
    EveryTryOpens(fleet);
    for (TServerProcess* server : fleet.Servers())
        EXPECT_EQ(server_test::HealthOf(server->Port()), "Health:ok\n") << server->Log();
    QuitAll(fleet);
}

// The guide's rolling restart under continuous logins, TCP and browser: each
// server in turn drains (the balancer sends new clients to the other), stops
// once its sessions have ended, and starts again. No login is refused.
TEST(ServersBehindHaproxy, ARollingRestartRefusesNoLogin)
{
    if (!THaproxy::Installed())
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    TGuideFleet fleet(GUIDE_PATH, server_test::DrainingFleetSettings);
    ASSERT_TRUE(fleet.Listening()) << fleet.Config();
    // Both servers up in the balancer's eyes (two checks each).
    std::this_thread::sleep_for(std::chrono::seconds(3));

    TContinuousLogins logins(fleet.Port(), fleet.WebPort());
    for (TServerProcess* server : fleet.Servers()) {
        server->Send("Drain\n");
        EXPECT_EQ(server->Wait(std::chrono::seconds(60) * kSlowdown), 0) << server->Output();
        EXPECT_NE(server->Log().find("The drain is over: no session is open"), std::string::npos) << server->Log();
        server->Start();
        server->ReadUntil(kPrompt);
        // Back in the balance (two checks a second apart) before the next one drains.
        std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    logins.Stop();
    EXPECT_GT(logins.Logins.load(), 20);
    EXPECT_GT(logins.WebLogins.load(), 10);
    EXPECT_EQ(logins.Refused.load(), 0) << "of " << logins.Logins.load();
    EXPECT_EQ(logins.RefusedWeb.load(), 0) << "of " << logins.WebLogins.load();
    QuitAll(fleet);
}

// A stop without a drain, by Quit and then by SIGTERM, of the server that
// the logins go to, held open by a session's stop call for longer than the
// balancer's checks take to see it: every login that begins after the stop
// has begun, TCP or browser, opens on the other server. Logins already in
// flight as it began are counted apart: their sessions end with the stop.
TEST(ServersBehindHaproxy, AStopWithoutADrainSendsEveryLaterLoginToTheOtherServer)
{
    if (!THaproxy::Installed())
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    const server_test::TScopedEnvironment grace("OMBREL_TEST_STOP_GRACE_MS", "20000");
    TGuideFleet fleet(GUIDE_PATH, server_test::DrainingFleetSettings,
                      [](TServerProcess& server) { server.AddHost(SLOW_HOST_PATH); });
    ASSERT_TRUE(fleet.Listening()) << fleet.Config();
    // Both servers up in the balancer's eyes (two checks each).
    std::this_thread::sleep_for(std::chrono::seconds(3));

    TContinuousLogins logins(fleet.Port(), fleet.WebPort());
    ASSERT_TRUE(logins.Continue(10));
    // The balancer sends every client of one address to one server.
    TServerProcess* busy = nullptr;
    for (TServerProcess* server : fleet.Servers())
        if (!server_test::AccessLogEntriesIn(server->Dir()).empty())
            busy = server;
    ASSERT_NE(busy, nullptr);
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "Quit");
        TScriptedClient slow;
        const std::string gate = busy->Dir() + (signal ? "/gate-term" : "/gate-quit");
        server_test::OpenDemo(slow, busy->Port(), "Slow");
        ASSERT_FALSE(slow.RequestGroup({"VC|MainWindow|name|stop:" + gate}).empty());

        const auto asked = Clock::now();
        if (signal)
            busy->Signal(SIGTERM);
        else
            busy->Send("quit\n");
        // Its own health check tells that the stop has begun.
        ASSERT_TRUE(server_test::Eventually([&] { return server_test::HealthOf(busy->Port()) != "Health:ok\n"; }));
        const auto begun = Clock::now();
        ASSERT_TRUE(server_test::Eventually([&] { return std::filesystem::exists(gate + ".stopping"); }));
        std::this_thread::sleep_for(std::chrono::seconds(4));
        ASSERT_TRUE(logins.Continue(10));
        std::ofstream{gate};
        EXPECT_EQ(busy->Wait(), 0) << busy->Output();
        ASSERT_TRUE(logins.Continue(10));

        int later[2] = {0, 0}, refusedLater[2] = {0, 0}, inFlight[2] = {0, 0}, refusedInFlight[2] = {0, 0};
        for (const TContinuousLogins::TLogin& login : logins.History()) {
            if (login.Began >= begun) {
                ++later[login.Web];
                refusedLater[login.Web] += login.Opened ? 0 : 1;
            } else if (login.Ended > asked) {
                ++inFlight[login.Web];
                refusedInFlight[login.Web] += login.Opened ? 0 : 1;
            }
        }
        for (const bool web : {false, true})
            EXPECT_EQ(refusedLater[web], 0) << (web ? "browser" : "TCP") << ": of " << later[web] << " ("
                                            << refusedInFlight[web] << " of " << inFlight[web] << " in flight)";

        // Back, and the logins with it (the balancer's two checks).
        const size_t served = server_test::AccessLogEntriesIn(busy->Dir()).size();
        busy->Start();
        busy->ReadUntil(kPrompt);
        ASSERT_TRUE(server_test::Eventually(
            [&] { return server_test::AccessLogEntriesIn(busy->Dir()).size() > served; },
            std::chrono::seconds(20) * kSlowdown));
    }
    logins.Stop();
    QuitAll(fleet);
}

}  // namespace
