// Browsers on the real program's web port: the page's files, a session over
// the WebSocket that is a TCP client's session, the origins and the client's
// address a trusted proxy forwards, and a browser that vanishes.
#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <omtest/WebClient.h>

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using omtest::TWebClient;
using server_test::DemoLabel;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

// The real program with its web port on a free port and a small page in
// Web/ beside it; `network` adds values to the Network section.
class TWebServer {
public:
    explicit TWebServer(const std::string& network = "", const std::string& settings = "",
                        const std::string& host = "")
        : FWebPort(om_test::TestPort()),
          FServer(kSettingsRoot + "Network]\n\"WebPort\"=\"" + std::to_string(FWebPort) + "\"\n" + network + "\n" +
                  settings)
    {
        if (!host.empty())
            FServer.AddHost(host);
        const std::string web = FServer.Dir() + "/Web";
        std::filesystem::create_directories(web + "/lib");
        om_test::WriteFile(web + "/index.html", "<!doctype html><title>Ombrel</title>\n");
        om_test::WriteFile(web + "/lib/app.js", "console.log('page');\n");
        om_test::WriteFile(web + "/style.css", "body{}\n");
        // A link inside the page's folder to a file outside it.
        std::filesystem::create_symlink(FServer.Dir() + "/ombrel.reg", web + "/escape.txt");
        FServer.Start();
        FStartOutput = FServer.ReadUntil(kPrompt);
    }
    ~TWebServer()
    {
        if (!FStopped)
            Stop();
    }
    void Stop()
    {
        FStopped = true;
        FServer.Send("quit\n");
        EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
    }
    uint16_t WebPort() const { return static_cast<uint16_t>(FWebPort); }
    TServerProcess& Server() { return FServer; }
    const std::string& StartOutput() const { return FStartOutput; }
    std::string AccessLog() const { return om_test::ReadFolderText(FServer.Dir() + "/logs/access"); }
    // The access log's entries, each by its columns.
    std::vector<std::map<std::string, std::string>> AccessEntries() const
    {
        std::vector<std::map<std::string, std::string>> entries;
        std::string fields;
        std::istringstream in(AccessLog());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("#Fields: "))
                fields = line;
            else if (!line.empty() && !line.starts_with("#"))
                entries.push_back(om_test::AccessLogColumns(fields, line));
        }
        return entries;
    }

private:
    int FWebPort;
    TServerProcess FServer;
    std::string FStartOutput;
    bool FStopped = false;
};

void OpenApp(TWebClient& browser, uint16_t port, const char* application, const omtest::TWebUpgrade& upgrade = {})
{
    ASSERT_TRUE(browser.Connect(port, upgrade)) << browser.UpgradeStatus();
    const TLines reply = browser.RequestGroup(omtest::DemoHandshake(application));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.front(), "Ombrel:10000");
    EXPECT_EQ(omtest::FindValue(reply, "Compat"), "ok");
    const TLines window = browser.Request({"Start"});
    if (std::string(application) == "Hello")
        EXPECT_EQ(window, server_test::kHelloWindow);
    else
        EXPECT_EQ(window.back(), "::ENDRESPONSE");
}

void OpenHello(TWebClient& browser, uint16_t port, const omtest::TWebUpgrade& upgrade = {})
{
    OpenApp(browser, port, "Hello", upgrade);
}

TEST(WebPort, ServesThePageFilesWithTheirTypesAndCacheHeadersAndNothingElse)
{
    TWebServer web("\"WebDefaultApp\"=\"Hello\"\n");
    const uint16_t port = web.WebPort();
    EXPECT_NE(web.StartOutput().find("Browsers connect to http://"), std::string::npos) << web.StartOutput();
    EXPECT_NE(web.StartOutput().find(":" + std::to_string(port) + "/ (Network\\WebPort).\n"), std::string::npos)
        << web.StartOutput();

    const struct {
        const char* Target;
        int Status;
        const char* Type;
        const char* Body;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8", "<!doctype html><title>Ombrel</title>\n"},
        {"/?app=Hello", 200, "text/html; charset=utf-8", "<!doctype html><title>Ombrel</title>\n"},
        {"/lib/app.js", 200, "text/javascript; charset=utf-8", "console.log('page');\n"},
        {"/style.css", 200, "text/css; charset=utf-8", "body{}\n"},
        {"/settings.json", 200, "application/json",
         "{\"defaultApp\":\"Hello\",\"imageOrigins\":[],\"uploadLimit\":0,\"clientPassword\":{\"key\":\"k7Rm2xQ9b\","
         "\"proof\":\"TzuvQmerAx\",\"prefix\":\"MqlorBesWitAn\",\"suffix\":\"#Vo.rig!Kel-Pux?\"}}"},
        {"/missing.js", 404, nullptr, nullptr},
        {"/../ombrel.reg", 404, nullptr, nullptr},
        {"/lib/%2e%2e/%2e%2e/ombrel.reg", 404, nullptr, nullptr},
        {"/..%2fombrel.reg", 404, nullptr, nullptr},
        {"/escape.txt", 404, nullptr, nullptr},
        {"/lib", 404, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        omtest::THttpReply reply = omtest::HttpRequest(port, c.Target);
        EXPECT_EQ(reply.Status, c.Status) << c.Target;
        if (c.Type != nullptr) {
            EXPECT_EQ(reply.Headers["content-type"], c.Type) << c.Target;
            EXPECT_EQ(reply.Body, c.Body) << c.Target;
            EXPECT_FALSE(reply.Headers["cache-control"].empty()) << c.Target;
        }
        EXPECT_EQ(reply.Body.find("HKEY_LOCAL_MACHINE"), std::string::npos) << c.Target;
    }
    // A page file unchanged since the browser's copy is not sent again.
    omtest::THttpReply first = omtest::HttpRequest(port, "/lib/app.js");
    EXPECT_EQ(first.Headers["cache-control"], "no-cache");
    ASSERT_FALSE(first.Headers["etag"].empty());
    EXPECT_EQ(omtest::HttpRequest(port, "/lib/app.js", "GET", {{"If-None-Match", first.Headers["etag"]}}).Status, 304);
    EXPECT_EQ(omtest::HttpRequest(port, "/", "POST").Status, 405);
    EXPECT_NE(web.Server().Log().find("Web port: refused 127.0.0.1: path outside the page"), std::string::npos);
}

// The page's settings tell what every client needs to send a password to a
// user manager that checks it, as the operator set them, and never the
// ticket password, which the server alone holds.
TEST(WebPort, TheSettingsTellTheClientPasswordValuesAndNoSecret)
{
    TWebServer web("", kSettingsRoot + "Authentication]\n\"TicketPassword\"=\"OnlyTheServerKnows\"\n"
                                       "\"ClientPasswordKey\"=\"Key9\\\"x\"\n\"ServerProofText\"=\"Proof\"\n"
                                       "\"PasswordPrefix\"=\"Pre\"\n\"PasswordSuffix\"=\"Suf\"\n");
    const omtest::THttpReply reply = omtest::HttpRequest(web.WebPort(), "/settings.json");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_NE(reply.Body.find(",\"clientPassword\":{\"key\":\"Key9\\\"x\",\"proof\":\"Proof\",\"prefix\":\"Pre\","
                              "\"suffix\":\"Suf\"}}"),
              std::string::npos)
        << reply.Body;
    EXPECT_EQ(reply.Body.find("OnlyTheServerKnows"), std::string::npos) << reply.Body;
}

TEST(WebPort, ASessionOverTheWebSocketIsATcpClientsSession)
{
    TWebServer web;
    TWebClient browser;
    OpenHello(browser, web.WebPort());
    TScriptedClient tcp;
    ASSERT_TRUE(tcp.Connect(static_cast<uint16_t>(web.Server().Port())));
    ASSERT_FALSE(tcp.RequestGroup(omtest::DemoHandshake("Hello")).empty());
    EXPECT_EQ(tcp.Request({"Start"}), server_test::kHelloWindow);

    // A value typed before the click reaches the application with it.
    EXPECT_EQ(browser.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), DemoLabel("Hello, Ann!"));
    EXPECT_EQ(tcp.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Hello, world!"));
    web.Server().Send("UserCount\n");
    EXPECT_EQ(web.Server().ReadUntil(kPrompt), std::string("2 users connected\n") + kPrompt);
    // Every message holds whole lines.
    for (const std::string& message : browser.Messages())
        EXPECT_TRUE(!message.empty() && message.back() == '\n') << message;

    // Lines cut across messages are refused by nobody: a line ends at its
    // line end, as on the TCP stream.
    ASSERT_TRUE(browser.SendText("VC|MainWindow|name|"));
    ASSERT_TRUE(browser.SendText("Bob\nA|MainWindow|greet||\n"));
    TLines response;
    ASSERT_TRUE(browser.ReadResponse(response));
    EXPECT_EQ(response, DemoLabel("Hello, Bob!"));
}

TEST(WebPort, AForeignOriginIsRefusedAndAnAllowedOneAccepted)
{
    TWebServer web("\"WebOrigins\"=\"https://app.example.com, http://other.example:8000\"\n");
    const std::string own = "http://127.0.0.1:" + std::to_string(web.WebPort());
    const struct {
        std::string Origin;
        bool Accepted;
    } cases[] = {
        {"http://evil.example", false},
        {"null", false},
        {"http://127.0.0.1:1", false},
        {"https://app.example.com", true},
        {"http://other.example:8000", true},
        {own, true},
    };
    for (const auto& c : cases) {
        TWebClient browser;
        omtest::TWebUpgrade upgrade;
        upgrade.Origin = c.Origin;
        EXPECT_EQ(browser.Connect(web.WebPort(), upgrade), c.Accepted) << c.Origin;
        EXPECT_EQ(browser.UpgradeStatus(), c.Accepted ? 101 : 403) << c.Origin;
    }
    EXPECT_NE(web.Server().Log().find("Web port: refused 127.0.0.1: Origin not allowed: http://evil.example"),
              std::string::npos)
        << web.Server().Log();
}

TEST(WebPort, TheClientsAddressIsTheOneATrustedProxyForwards)
{
    const struct {
        const char* Proxies;
        std::vector<std::pair<std::string, std::string>> Headers;
        const char* ClientIP;
    } cases[] = {
        {"127.0.0.1", {{"X-Forwarded-For", "203.0.113.9, 198.51.100.7"}}, "198.51.100.7"},
        {"127.0.0.0/8", {{"Forwarded", "for=192.0.2.60;proto=https, for=\"198.51.100.8:4711\""}}, "198.51.100.8"},
        {"10.0.0.1", {{"X-Forwarded-For", "198.51.100.7"}}, "127.0.0.1"},
        {"127.0.0.1", {{"X-Forwarded-For", "not-an-address"}}, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        TWebServer web(std::string("\"TrustedProxies\"=\"") + c.Proxies + "\"\n");
        {
            TWebClient browser;
            omtest::TWebUpgrade upgrade;
            upgrade.Headers = c.Headers;
            OpenHello(browser, web.WebPort(), upgrade);
        }
        web.Stop();
        const auto entries = web.AccessEntries();
        ASSERT_EQ(entries.size(), 2u) << web.AccessLog();
        for (const auto& columns : entries)
            EXPECT_EQ(columns.at("c-ip"), c.ClientIP) << c.Proxies << " " << web.AccessLog();
    }
}

// Behind a trusted proxy the browser's own host and address count: a
// refusal is logged and limited under the browser's address, not under the
// proxy's that every browser behind it shares.
TEST(WebPort, BehindATrustedProxyTheBrowsersHostAndAddressCount)
{
    TWebServer web("\"TrustedProxies\"=\"127.0.0.1\"\n\"WebHosts\"=\"apps.example\"\n");
    const struct {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Headers;
        std::string Origin;
        int Status;
        const char* Logged;
    } cases[] = {
        {"own host", {{"X-Forwarded-For", "198.51.100.7"}, {"X-Forwarded-Host", "apps.example"}},
         "https://apps.example", 101, nullptr},
        {"Forwarded host", {{"Forwarded", "for=198.51.100.8;host=apps.example:8443"}}, "", 101, nullptr},
        {"rebound host", {{"X-Forwarded-For", "198.51.100.9"}, {"X-Forwarded-Host", "rebind.example"}}, "", 403,
         "Web port: refused 198.51.100.9: Host not one of the server's names: rebind.example"},
        {"foreign origin", {{"X-Forwarded-For", "198.51.100.10"}, {"X-Forwarded-Host", "apps.example"}},
         "http://evil.example", 403, "Web port: refused 198.51.100.10: Origin not allowed: http://evil.example"},
    };
    for (const auto& c : cases) {
        TWebClient browser;
        omtest::TWebUpgrade upgrade;
        upgrade.Headers = c.Headers;
        upgrade.Origin = c.Origin;
        EXPECT_EQ(browser.Connect(web.WebPort(), upgrade), c.Status == 101) << c.Name;
        EXPECT_EQ(browser.UpgradeStatus(), c.Status) << c.Name;
        if (c.Logged != nullptr) {
            EXPECT_TRUE(server_test::Eventually([&] { return web.Server().Log().find(c.Logged) != std::string::npos; }))
                << c.Name << web.Server().Log();
        }
    }
    // From anyone else a forwarded host is only a header.
    TWebServer direct("\"WebHosts\"=\"apps.example\"\n");
    TWebClient browser;
    omtest::TWebUpgrade upgrade;
    upgrade.Host = "rebind.example";
    upgrade.Headers = {{"X-Forwarded-Host", "apps.example"}};
    EXPECT_FALSE(browser.Connect(direct.WebPort(), upgrade));
    EXPECT_EQ(browser.UpgradeStatus(), 403);
}

TEST(WebPort, AVanishedBrowserEndsItsSessionAsADroppedConnectionDoes)
{
    TWebServer web;
    TWebClient browser;
    OpenHello(browser, web.WebPort());
    browser.Drop();
    EXPECT_TRUE(server_test::Eventually([&] { return web.AccessLog().find("/Hello/End") != std::string::npos; }))
        << web.AccessLog();
    // The end is logged as the session ends; it is counted out just after.
    EXPECT_TRUE(server_test::Eventually([&] {
        web.Server().Send("UserCount\n");
        return web.Server().ReadUntil(kPrompt) == std::string("0 users connected\n") + kPrompt;
    }));
}

// A browser's session end says how many bytes of protocol text went each
// way, and names the browser by its User-Agent: its product, then its
// platform's comment as the operating system.
TEST(WebPort, ABrowsersEndEntryCarriesItsBytesAndItsUserAgent)
{
    TWebServer web;
    TWebClient browser;
    omtest::TWebUpgrade upgrade;
    upgrade.Headers = {{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0"}};
    ASSERT_TRUE(browser.Connect(web.WebPort(), upgrade)) << browser.UpgradeStatus();
    const TLines handshake = omtest::DemoHandshake("Hello");
    const TLines accepted = browser.RequestGroup(handshake);
    ASSERT_EQ(omtest::FindValue(accepted, "Compat"), "ok");
    const TLines window = browser.Request({"Start"});
    ASSERT_EQ(window, server_test::kHelloWindow);
    size_t sent = 0;
    size_t received = 0;
    for (const TLines& lines : {handshake, TLines{"BG", "EG", "Start"}})
        for (const std::string& line : lines)
            sent += line.size() + 1;
    for (const TLines& lines : {accepted, window})
        for (const std::string& line : lines)
            received += line.size() + 1;
    browser.Drop();
    ASSERT_TRUE(server_test::Eventually([&] { return web.AccessLog().find("/Hello/End") != std::string::npos; }))
        << web.AccessLog();
    std::map<std::string, std::string> end;
    for (const auto& entry : web.AccessEntries())
        if (entry.count("cs-uri-stem") != 0 && entry.at("cs-uri-stem") == "/Hello/End")
            end = entry;
    EXPECT_EQ(end["sc-bytes"], std::to_string(received)) << web.AccessLog();
    EXPECT_EQ(end["cs-bytes"], std::to_string(sent)) << web.AccessLog();
    EXPECT_EQ(end["cs(User-Agent)"], "Mozilla/5.0+Gecko/20100101+Firefox/115.0+(X11;+Linux+x86_64;+rv:115.0)");
}

// On one network thread, a browser whose application's call waits holds up
// no other browser; its next click follows once the call returns.
TEST(WebPort, AWaitingCallHoldsUpOnlyItsOwnBrowser)
{
    TWebServer web("\"NetworkThreads\"=\"1\"\n", kSettingsRoot + "EventQueue]\n\"ProcessingThreads\"=\"1\"\n\"MaximumThreads\"=\"1\"\n\n",
                   SLOW_HOST_PATH);
    TWebClient slow;
    TWebClient hello;
    OpenApp(slow, web.WebPort(), "Slow");
    OpenHello(hello, web.WebPort());
    const std::string gate = web.Server().Dir() + "/gate";
    ASSERT_TRUE(slow.SendGroup({"VC|MainWindow|name|" + gate, "A|MainWindow|greet||"}));
    ASSERT_TRUE(server_test::Eventually([&] { return std::filesystem::exists(gate + ".waiting"); }));
    EXPECT_EQ(hello.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), DemoLabel("Hello, Ann!"));
    TWebClient later;
    OpenHello(later, web.WebPort());
    EXPECT_EQ(later.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Hello, world!"));
    std::ofstream{gate};
    TLines response;
    ASSERT_TRUE(slow.ReadResponse(response));
    EXPECT_EQ(response, DemoLabel("Waited 1"));
}

// The stop ends the browsers' sessions as it ends the TCP clients': each
// with its application's end and its access-log line, and the browser sees
// the close.
TEST(WebPort, AStopEndsTheBrowsersSessions)
{
    TWebServer web;
    TWebClient browser;
    OpenHello(browser, web.WebPort());
    web.Stop();
    EXPECT_TRUE(browser.WaitClosed());
    EXPECT_NE(web.AccessLog().find("/Hello/End"), std::string::npos) << web.AccessLog();
}

// Bad input on the web port while a TCP client works: the client notices
// nothing, and the refusals of one address are logged through the limiter.
TEST(WebPort, BadInputOnTheWebPortLeavesTheClientPortAlone)
{
    TWebServer web;
    TScriptedClient tcp;
    server_test::OpenDemo(tcp, web.Server().Port(), "Hello");
    for (int i = 0; i < 50; ++i) {
        bool closed = false;
        omtest::RawExchange(web.WebPort(), "\x16\x03\x01 not HTTP\r\n\r\n", 10000, closed);
        TWebClient binary;
        ASSERT_TRUE(binary.Connect(web.WebPort()));
        binary.SendBinary("A|MainWindow|greet||\n");
        EXPECT_TRUE(binary.WaitClosed());
        EXPECT_EQ(tcp.RequestGroup({"VC|MainWindow|name|n" + std::to_string(i), "A|MainWindow|greet||"}),
                  DemoLabel("Hello, n" + std::to_string(i) + "!"));
    }
    const std::string log = web.Server().Log();
    EXPECT_LE(server_test::CountOf(log, "Web port: refused 127.0.0.1"), 11u) << log;
    EXPECT_GE(server_test::CountOf(log, "Web port: refused 127.0.0.1"), 10u) << log;
}

}  // namespace
