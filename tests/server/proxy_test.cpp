// The PROXY protocol on the real program's client port: a balancer named in
// Network\TrustedProxies gives its clients' addresses, which the sessions
// log; a header from anyone else, or one that is malformed, cut short or
// sent twice closes the connection with one limited line.
#include "haproxy.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using omtest::TScriptedClient;
using server_test::TServerProcess;

// 127.0.0.2 plays the balancer; other loopback addresses play clients.
constexpr char Balancer[] = "127.0.0.2";
const std::string TrustBalancer =
    server_test::kSettingsRoot + "Network]\n\"TrustedProxies\"=\"127.0.0.2, 10.9.0.0/16\"\n\n";

std::string V1(const std::string& client)
{
    return "PROXY TCP4 " + client + " 127.0.0.1 40000 8194\r\n";
}

// A version 2 header for an IPv4 or an IPv6 client.
std::string V2(const std::string& address, bool ipv6)
{
    std::string block(ipv6 ? 36 : 12, '\0');
    if (ipv6)
        inet_pton(AF_INET6, address.c_str(), block.data());
    else
        inet_pton(AF_INET, address.c_str(), block.data());
    return std::string("\r\n\r\n\0\r\nQUIT\n", 12) + '\x21' + (ipv6 ? '\x21' : '\x11') + '\0' +
           static_cast<char>(block.size()) + block;
}

// A session of the sample application from `from`, its handshake after `header`.
void SessionThrough(int port, const char* from, const std::string& header)
{
    TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port), from));
    ASSERT_TRUE(client.SendRaw(header));
    const auto reply = client.RequestGroup(omtest::DemoHandshake("Hello"));
    ASSERT_EQ(omtest::FindValue(reply, "Compat"), "ok") << header << testing::PrintToString(reply) << client.Pending();
    ASSERT_FALSE(client.Request({"Start"}).empty());
}

std::set<std::string> LoggedClients(const TServerProcess& server)
{
    std::set<std::string> clients;
    for (auto& entry : server_test::AccessLogEntriesIn(server.Dir()))
        clients.insert(entry["c-ip"]);
    return clients;
}

class ServerProxyProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServer.Start();
        FServer.ReadUntil(server_test::kPrompt);
    }
    void TearDown() override
    {
        FServer.Send("quit\n");
        EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
    }
    TServerProcess FServer{TrustBalancer};
};

TEST_F(ServerProxyProtocol, ATrustedBalancersHeaderGivesTheClientsAddress)
{
    SessionThrough(FServer.Port(), Balancer, V1("203.0.113.7"));
    SessionThrough(FServer.Port(), Balancer, V2("198.51.100.9", false));
    SessionThrough(FServer.Port(), Balancer, V2("2001:db8::5", true));
    SessionThrough(FServer.Port(), Balancer, "PROXY TCP6 ::ffff:10.1.2.3 ::1 1 2\r\n");
    // A health check's header (LOCAL) and no header at all: the balancer's own address.
    SessionThrough(FServer.Port(), Balancer, std::string("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16));
    SessionThrough(FServer.Port(), Balancer, "");
    // A client not named keeps its address.
    SessionThrough(FServer.Port(), "127.0.0.5", "");

    // A health check that connects and leaves at once is no client: nothing is said.
    {
        TScriptedClient check;
        ASSERT_TRUE(check.Connect(static_cast<uint16_t>(FServer.Port()), Balancer));
    }

    const std::set<std::string> expected = {"203.0.113.7", "198.51.100.9", "2001:db8::5", "10.1.2.3", Balancer,
                                            "127.0.0.5"};
    EXPECT_TRUE(server_test::Eventually([&] { return LoggedClients(FServer) == expected; }))
        << server_test::ReadFile(FServer.Dir() + "/logs/access");
    EXPECT_EQ(FServer.Log().find("PROXY protocol"), std::string::npos) << FServer.Log();
}

// The bytes after the header, in the same write, are the client's first lines.
TEST_F(ServerProxyProtocol, TheClientsLinesMayComeWithTheHeader)
{
    TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer.Port()), Balancer));
    std::string bytes = V2("198.51.100.20", false) + "BG\n";
    for (const std::string& line : omtest::DemoHandshake("Hello"))
        bytes += line + "\n";
    ASSERT_TRUE(client.SendRaw(bytes + "EG\n"));
    EXPECT_EQ(omtest::FindValue(client.ReadResponse(), "Compat"), "ok");
    ASSERT_FALSE(client.Request({"Start"}).empty());
    EXPECT_TRUE(server_test::Eventually([&] { return LoggedClients(FServer).count("198.51.100.20") == 1; }))
        << server_test::ReadFile(FServer.Dir() + "/logs/access");
}

TEST_F(ServerProxyProtocol, ARefusedHeaderClosesTheConnectionWithOneLine)
{
    struct Case {
        const char* Name;
        const char* From;
        std::string Bytes;
        bool KeepOpen;  // the header never completes: the server's time runs out
        std::string Line;
    };
    for (const Case& c : {
             Case{"untrusted v1", "127.0.0.3", V1("203.0.113.1"), false,
                  "PROXY protocol header from 127.0.0.3, which Network\\TrustedProxies does not name: connection closed."},
             Case{"untrusted v2", "127.0.0.4", V2("203.0.113.1", false), false,
                  "PROXY protocol header from 127.0.0.4, which Network\\TrustedProxies does not name: connection closed."},
             Case{"malformed", Balancer, "PROXY TCP4 203.0.113.300 127.0.0.1 1 2\r\n", false,
                  "Malformed PROXY protocol header from 127.0.0.2 (an address that is not IPv4): connection closed."},
             Case{"cut short", Balancer, "PROXY TCP4 203.0.113.2 127.0", true,
                  "Incomplete PROXY protocol header from 127.0.0.2 (not whole within 3 s, or the connection ended): "
                  "connection closed."},
             Case{"sent twice", Balancer, V1("203.0.113.9") + V2("203.0.113.10", false), false,
                  "Second PROXY protocol header from 203.0.113.9: connection closed."},
         }) {
        TScriptedClient client;
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer.Port()), c.From)) << c.Name;
        ASSERT_TRUE(client.SendRaw(c.Bytes)) << c.Name;
        EXPECT_TRUE(client.WaitClosed(30000)) << c.Name;
        EXPECT_TRUE(server_test::Eventually([&] { return server_test::CountOf(FServer.Log(), c.Line) == 1; }))
            << c.Name << "\n"
            << FServer.Log();
    }
    // A client that leaves in the middle of its header is told the same way.
    TScriptedClient leaving;
    ASSERT_TRUE(leaving.Connect(static_cast<uint16_t>(FServer.Port()), "127.0.0.2"));
    ASSERT_TRUE(leaving.SendRaw(V2("203.0.113.1", false).substr(0, 20)));
    leaving.ShutdownSend();
    EXPECT_TRUE(leaving.WaitClosed(30000));
    EXPECT_TRUE(server_test::Eventually([&] {
        return server_test::CountOf(FServer.Log(), "Incomplete PROXY protocol header from 127.0.0.2") == 2;
    })) << FServer.Log();
    // None of it reached a session, and the next client is served.
    EXPECT_TRUE(LoggedClients(FServer).empty()) << server_test::ReadFile(FServer.Dir() + "/logs/access");
    SessionThrough(FServer.Port(), Balancer, V1("203.0.113.50"));
}

// Refusals count against their address, the client's behind the balancer:
// a flood from one address is cut to the limit, another's line still comes.
TEST_F(ServerProxyProtocol, RefusalsAreLimitedPerAddress)
{
    const auto refuse = [&](const char* from, const std::string& bytes) {
        TScriptedClient client;
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer.Port()), from));
        ASSERT_TRUE(client.SendRaw(bytes));
        EXPECT_TRUE(client.WaitClosed(30000));
    };
    for (int i = 0; i < 25; ++i) {
        refuse("127.0.0.3", V1("203.0.113.1"));
        refuse(Balancer, V1("203.0.113.77") + V1("203.0.113.77"));
    }
    refuse("127.0.0.4", V1("203.0.113.1"));
    refuse(Balancer, V1("203.0.113.78") + V1("203.0.113.78"));
    ASSERT_TRUE(server_test::Eventually([&] {
        return server_test::CountOf(FServer.Log(), "PROXY protocol header from 127.0.0.4") == 1 &&
               server_test::CountOf(FServer.Log(), "Second PROXY protocol header from 203.0.113.78") == 1;
    })) << FServer.Log();
    const std::string log = FServer.Log();
    EXPECT_EQ(server_test::CountOf(log, "PROXY protocol header from 127.0.0.3,"), 10u) << log;
    EXPECT_EQ(server_test::CountOf(log, "Second PROXY protocol header from 203.0.113.77"), 10u) << log;
}

using server_test::THaproxy;

std::string ClientAddress(int i)
{
    return "127.0.0." + std::to_string(i);
}

// Two servers behind HAProxy: each session logs its client's own address,
// whichever server and header version served it, each client's refused
// logins count against that client alone, and a parked session outlives its
// server's restart.
TEST(ServerBehindHaproxy, ClientsKeepTheirAddressesLimitsAndParkedSessions)
{
    if (::access(THaproxy::Program, X_OK) != 0)
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    const std::string settings = server_test::kSettingsRoot + "Network]\n\"TrustedProxies\"=\"127.0.0.1\"\n\n" +
                                 server_test::kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" +
                                 USER_MANAGER_PATH + "\"\n\n";
    TServerProcess first(settings);
    TServerProcess second(settings);
    for (TServerProcess* server : {&first, &second}) {
        server->AddHost(FRAMEWORK_HOST_PATH);
        server->Start();
        server->ReadUntil(server_test::kPrompt);
    }
    THaproxy balancer({first.Port(), second.Port()});
    ASSERT_TRUE(balancer.Listening());

    std::set<std::string> clients;
    for (int i = 10; i < 30; ++i) {
        clients.insert(ClientAddress(i));
        SessionThrough(balancer.Port(), ClientAddress(i).c_str(), "");
    }
    const auto logged = [&] {
        std::set<std::string> both = LoggedClients(first);
        both.merge(LoggedClients(second));
        return both;
    };
    EXPECT_TRUE(server_test::Eventually([&] { return logged() == clients; }))
        << server_test::ReadFile(first.Dir() + "/logs/access") << server_test::ReadFile(second.Dir() + "/logs/access");
    // Both header versions were read: the balancer spread the clients.
    EXPECT_FALSE(LoggedClients(first).empty());
    EXPECT_FALSE(LoggedClients(second).empty());

    // Twelve wrong logins from each of two clients: ten lines each.
    for (int round = 0; round < 12; ++round)
        for (const int i : {40, 41})
            server_test::RefusedLogin(balancer.Port(), ClientAddress(i).c_str());
    for (const int i : {40, 41}) {
        const std::string line = "Login refused for user \"nobody\" from " + ClientAddress(i) + ":";
        EXPECT_EQ(server_test::CountOf(first.Log() + second.Log(), line), 10u) << first.Log() << second.Log();
    }

    // A parked session, its server restarted behind the balancer: the same
    // client comes back to it and finds its session as it left it.
    const char* const carol = "127.0.0.50";
    {
        TScriptedClient client;
        server_test::LogInAndStart(client, balancer.Port(), "Keeper", "alice", "wonderland", carol);
        client.Request({"VC|MainWindow|note|kept through the restart"});
    }
    TServerProcess& parking = LoggedClients(first).count(carol) != 0 ? first : second;
    ASSERT_TRUE(server_test::Eventually([&] {
        parking.Send("UserCount\n");
        return parking.ReadUntil(server_test::kPrompt).find("0 users connected") != std::string::npos;
    }));
    parking.Send("quit\n");
    ASSERT_EQ(parking.Wait(), 0) << parking.Output();
    parking.Start();
    parking.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient client;
        const omtest::TLines started =
            server_test::LogInAndStart(client, balancer.Port(), "Keeper", "alice", "wonderland", carol);
        bool kept = false;
        for (const std::string& line : started)
            kept = kept || line == "Y:MainWindow:note:1:kept through the restart";
        EXPECT_TRUE(kept) << testing::PrintToString(started) << parking.Log();
    }

    for (TServerProcess* server : {&first, &second}) {
        server->Send("quit\n");
        EXPECT_EQ(server->Wait(), 0) << server->Output();
    }
}

using server_test::HealthOf;
using server_test::HttpAnswer;

std::string WebPortSetting(int port)
{
    return "\"WebPort\"=\"" + std::to_string(port) + "\"\n";
}

// Both ports tell whether the server serves its applications: a user
// manager that cannot log anyone on is a detail beside "ok", never a reason
// to take the server out. A thin client's first line is its own as before.
TEST(ServerHealth, BothPortsTellWhetherTheServerServes)
{
    struct Case {
        const char* Name;
        const char* UserManager;
        const char* Line;
        const char* Status;
        const char* Body;
    };
    for (const Case& c : {Case{"taking logins", USER_MANAGER_PATH, "Health:ok\n", "HTTP/1.1 200 OK", "\"userManager\":\"available\""},
                          Case{"user manager down", FAILING_CHECK_USER_MANAGER_PATH,
                               "Health:ok; user manager unavailable\n", "HTTP/1.1 200 OK",
                               "\"userManager\":\"unavailable\""}}) {
        SCOPED_TRACE(c.Name);
        const int webPort = om_test::TestPort();
        TServerProcess server(server_test::kSettingsRoot + "Network]\n" + WebPortSetting(webPort) + "\n" +
                              server_test::kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + c.UserManager +
                              "\"\n\n");
        server.Start();
        server.ReadUntil(server_test::kPrompt);
        EXPECT_TRUE(server_test::Eventually([&] { return HealthOf(server.Port()) == c.Line; })) << HealthOf(server.Port());
        // Whatever the Host names: a balancer names the server by its address.
        const std::string answer =
            HttpAnswer(webPort, "GET /health HTTP/1.1\r\nHost: 10.0.0.11:8080\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.rfind(c.Status, 0), 0u) << answer;
        EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find(c.Body), std::string::npos) << answer;
        SessionThrough(server.Port(), "127.0.0.1", "");
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0) << server.Output();
        if (c.UserManager == std::string(FAILING_CHECK_USER_MANAGER_PATH)) {
            EXPECT_NE(server.Output().find("application Demo: cannot log on\n"), std::string::npos) << server.Output();
        }
        EXPECT_EQ(server.Log().find("HEALTH"), std::string::npos) << server.Log();
    }
}

// The sockets a process holds open now.
size_t OpenDescriptorsOf(int pid)
{
    std::error_code error;
    return static_cast<size_t>(
        std::count_if(fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error), fs::directory_iterator(),
                      [](const fs::directory_entry& entry) {
                          std::error_code unread;
                          return fs::read_symlink(entry.path(), unread).string().starts_with("socket:");
                      }));
}

// A flood of health checks on both ports from one address is limited as any
// client's connections are: each is answered and let go, nothing stays open,
// it writes no line, its refusals for a header from an untrusted peer are
// limited per address as other clients' are, and a user from elsewhere logs
// in meanwhile.
TEST(ServerHealth, AFloodOfChecksIsLimitedAsAnyClient)
{
    const int webPort = om_test::TestPort();
    TServerProcess server(TrustBalancer + server_test::kSettingsRoot + "Network]\n" + WebPortSetting(webPort) + "\n");
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    ASSERT_EQ(HealthOf(server.Port()), "Health:ok\n");
    const size_t idle = OpenDescriptorsOf(server.Pid());
    const char* const checker = "127.0.0.21";
    std::vector<std::future<int>> floods;
    for (int thread = 0; thread < 8; ++thread)
        floods.push_back(std::async(std::launch::async, [&] {
            int answered = 0;
            for (int i = 0; i < 40; ++i) {
                answered += HealthOf(server.Port(), checker) == "Health:ok\n" ? 1 : 0;
                const std::string web =
                    HttpAnswer(webPort, "GET /health HTTP/1.1\r\nHost: 10.0.0.11:8080\r\nConnection: close\r\n\r\n");
                answered += web.rfind("HTTP/1.1 200 OK", 0) == 0 ? 1 : 0;
            }
            return answered;
        }));
    SessionThrough(server.Port(), "127.0.0.23", "");
    for (int i = 0; i < 25; ++i) {
        TScriptedClient check;
        ASSERT_TRUE(check.Connect(static_cast<uint16_t>(server.Port()), "127.0.0.22"));
        ASSERT_TRUE(check.SendRaw(V1("203.0.113.1") + "HEALTH\r\n"));
        EXPECT_TRUE(check.WaitClosed(30000));
        EXPECT_EQ(check.Pending(), "");
    }
    for (auto& flood : floods)
        EXPECT_EQ(flood.get(), 80);
    EXPECT_TRUE(server_test::Eventually([&] { return OpenDescriptorsOf(server.Pid()) <= idle; }))
        << OpenDescriptorsOf(server.Pid()) << " open, " << idle << " before";
    const std::string log = server.Log();
    EXPECT_EQ(server_test::CountOf(log, checker), 0u) << log;
    EXPECT_EQ(server_test::CountOf(log, "PROXY protocol header from 127.0.0.22,"), 10u) << log;
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

std::string ReadmeHaproxyConfig(int port, int webPort, const std::vector<std::pair<int, int>>& servers)
{
    return server_test::GuideHaproxyConfig(GUIDE_PATH, port, webPort, servers);
}

// Two servers behind the operator's guide's haproxy.cfg, one of them stopped: the
// checks take it out, the connections it refuses meanwhile go to the other,
// and no client is refused, on either port.
TEST(ServerBehindHaproxy, TheReadmesChecksTakeAStoppedServerOutAndRefuseNoClient)
{
    if (::access(THaproxy::Program, X_OK) != 0)
        GTEST_SKIP() << "haproxy is not installed (scripts/deps/ops-net.txt)";
    const int webPorts[] = {om_test::TestPort(), om_test::TestPort()};
    TServerProcess first(server_test::kSettingsRoot + "Network]\n\"TrustedProxies\"=\"127.0.0.1\"\n" +
                         WebPortSetting(webPorts[0]) + "\n");
    TServerProcess second(server_test::kSettingsRoot + "Network]\n\"TrustedProxies\"=\"127.0.0.1\"\n" +
                          WebPortSetting(webPorts[1]) + "\n");
    for (TServerProcess* server : {&first, &second}) {
        server->Start();
        server->ReadUntil(server_test::kPrompt);
    }
    const int port = om_test::TestPort();
    const int webPort = om_test::TestPort();
    const std::string config =
        ReadmeHaproxyConfig(port, webPort, {{first.Port(), webPorts[0]}, {second.Port(), webPorts[1]}});
    THaproxy balancer(port, config);
    ASSERT_TRUE(balancer.Listening()) << config;

    const char* const client = "127.0.0.60";
    SessionThrough(balancer.Port(), client, "");
    const std::string health =
        HttpAnswer(webPort, "GET /health HTTP/1.1\r\nHost: ombrel.example\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(health.rfind("HTTP/1.1 200 OK", 0), 0u) << health << config;
    TServerProcess& stopping = LoggedClients(first).count(client) != 0 ? first : second;
    TServerProcess& staying = &stopping == &first ? second : first;

    // Connections that reach it while it stops end with it; once it has
    // ended, the balancer still sends the client to it until its checks
    // tell, and each connection it refuses goes to the other server.
    stopping.Send("quit\n");
    EXPECT_EQ(stopping.Wait(), 0) << stopping.Output();
    for (int i = 0; i < 8; ++i)
        SessionThrough(balancer.Port(), client, "");
    EXPECT_TRUE(server_test::Eventually([&] { return LoggedClients(staying).count(client) == 1; }))
        << server_test::ReadFile(staying.Dir() + "/logs/access");
    const std::string after =
        HttpAnswer(webPort, "GET /health HTTP/1.1\r\nHost: ombrel.example\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(after.rfind("HTTP/1.1 200 OK", 0), 0u) << after;
    staying.Send("quit\n");
    EXPECT_EQ(staying.Wait(), 0) << staying.Output();
}

}  // namespace
