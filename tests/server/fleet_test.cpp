// Servers behind the operator's guide's haproxy.cfg (Debian's haproxy), with
// the binary's private PostgreSQL cluster as their user database: a shared
// outage takes no server out of the balance, and a rolling restart refuses
// no login.
#include "PgCluster.h"
#include "haproxy.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <test_port.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::THaproxy;
using server_test::TServerProcess;

constexpr int TimeoutSeconds = 2;
const std::string Unavailable = "FPERR:The user database is not available; try again later.";

// Trusts the balancer on loopback; user_db looks the users up in the cluster.
std::string Settings(int webPort)
{
    return kSettingsRoot + "Network]\n\"TrustedProxies\"=\"127.0.0.1\"\n\"WebPort\"=\"" + std::to_string(webPort) +
           "\"\n\n" + kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"user_db.so\"\n\n" + kSettingsRoot +
           "Apps\\<default>\\user_db]\n\"ConnectionString\"=\"ombrel_app/app-pw/with@signs@ombrel_test\"\n"
           "\"PWlookup_StoredProcName\"=\"pw_lookup\"\n\"TimeoutSeconds\"=\"" +
           std::to_string(TimeoutSeconds) + "\"\n\n";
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

// Alice's login straight to a server: its lookup waits on the database.
omtest::TLines AliceLogsIn(int port)
{
    TScriptedClient client;
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    return client.RequestGroup(omtest::HandshakeLines({{"ClientForms", "UTF-8,ASCII"},
                                                       {"ClientProtocol", "10007"},
                                                       {"AppName", "Hello"},
                                                       {"AuthUserName", "alice"}}));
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

// The database frozen: each server's lookups fail and both know it, yet
// both answer "Health:ok" with the detail, and Hello opens through the
// balancer at every try for longer than its checks take to put a server
// down; browsers' checks through it too.
TEST(ServersBehindHaproxy, AFrozenUserDatabaseTakesNoServerOut)
{
    if (!THaproxy::Installed())
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    PgCluster& cluster = TestCluster();
    server_test::TGuideFleet fleet(GUIDE_PATH, Settings, [](TServerProcess& server) {
        std::filesystem::copy_file(USER_DB_PATH, server.Dir() + "/user_db.so");
    });
    ASSERT_TRUE(fleet.Listening()) << fleet.Config();
    TServerProcess& first = *fleet.Servers()[0];
    TServerProcess& second = *fleet.Servers()[1];
    const int port = fleet.Port();
    const int webPort = fleet.WebPort();
    ASSERT_TRUE(HelloOpens(port));

    {
        PgFrozen frozen(cluster);
        for (TServerProcess* server : {&first, &second}) {
            const omtest::TLines refused = AliceLogsIn(server->Port());
            EXPECT_NE(std::find(refused.begin(), refused.end(), Unavailable), refused.end())
                << testing::PrintToString(refused);
            EXPECT_EQ(server_test::HealthOf(server->Port()), "Health:ok; user manager unavailable\n");
        }
        const std::string through = server_test::HttpAnswer(
            webPort, "GET /health HTTP/1.1\r\nHost: ombrel.example\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(through.rfind("HTTP/1.1 200 OK", 0), 0u) << through;
        EXPECT_NE(through.find("\"userManager\":\"unavailable\""), std::string::npos) << through;

        // The guide's checks put a server down after two failures 2 s and
        // 0.5 s apart: twice that, every try opens.
        int tries = 0;
        for (const auto until = Clock::now() + std::chrono::seconds(6); Clock::now() < until; ++tries) {
            ASSERT_TRUE(HelloOpens(port)) << "try " << tries << "\n" << first.Log() << second.Log();
            const std::string web = Health(webPort);
            ASSERT_EQ(web.rfind("HTTP/1.1 200 OK", 0), 0u) << "try " << tries << "\n" << web;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (TServerProcess* server : fleet.Servers()) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}

// The guide's rolling restart under continuous logins, TCP and HTTP: each
// server in turn drains (the balancer sends new clients to the other), stops
// once its sessions have ended, and starts again. No login is refused.
TEST(ServersBehindHaproxy, ARollingRestartRefusesNoLogin)
{
    if (!THaproxy::Installed())
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    server_test::TGuideFleet fleet(GUIDE_PATH, server_test::DrainingFleetSettings);
    ASSERT_TRUE(fleet.Listening()) << fleet.Config();
    const int port = fleet.Port();
    const int webPort = fleet.WebPort();
    // Both servers up in the balancer's eyes (two checks each).
    std::this_thread::sleep_for(std::chrono::seconds(3));

    std::atomic<bool> done{false};
    std::atomic<int> logins{0};
    std::atomic<int> refused{0};
    std::atomic<int> refusedWeb{0};
    std::vector<std::thread> load;
    for (int i = 0; i < 6; ++i) {
        load.emplace_back([&, i] {
            while (!done.load()) {
                const bool web = i % 3 == 2;
                const bool ok = web ? PageSettings(webPort).rfind("HTTP/1.0 200 OK", 0) == 0 : HelloOpens(port);
                ++logins;
                (web ? refusedWeb : refused) += ok ? 0 : 1;
            }
        });
    }
    for (TServerProcess* server : fleet.Servers()) {
        server->Send("Drain\n");
        EXPECT_EQ(server->Wait(std::chrono::seconds(60 * server_test::kSlowdown)), 0) << server->Output();
        EXPECT_NE(server->Log().find("The drain is over: no session is open"), std::string::npos) << server->Log();
        server->Start();
        server->ReadUntil(kPrompt);
        // Back in the balance (two checks a second apart) before the next one drains.
        std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    done = true;
    for (std::thread& thread : load)
        thread.join();
    EXPECT_GT(logins.load(), 20);
    EXPECT_EQ(refused.load(), 0) << "of " << logins.load();
    EXPECT_EQ(refusedWeb.load(), 0) << "of " << logins.load();
    for (TServerProcess* server : fleet.Servers()) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}

}  // namespace
