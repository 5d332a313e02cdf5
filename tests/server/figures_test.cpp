// What an operator sees of the real program without its console: the
// figures over SNMP, read with snmpget and snmpwalk, and the same in the
// system log's line at the interval Logs\FiguresSeconds sets.
#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <test_port.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using omtest::TScriptedClient;
using server_test::kSettingsRoot;
using server_test::SnmpGet;
using server_test::TServerProcess;

const std::string Figures = "1.3.6.1.4.1.32473.3.1.1.3";

TEST(ServerFigures, SnmpAndTheSystemLogGiveTheSameFigures)
{
    TServerProcess server(kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n" +
                          kSettingsRoot + "Logs]\n\"FiguresSeconds\"=\"1\"\n\n");
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    const int snmp = server.SnmpPort();
    const int errorsAtStart = std::stoi(SnmpGet(snmp, Figures + ".4.0"));

    TScriptedClient ann;
    TScriptedClient bob;
    server_test::OpenDemo(ann, server.Port(), "Hello");
    server_test::OpenDemo(bob, server.Port(), "Hello");
    // Thirteen refusals from one address: the limit writes ten and holds three back.
    for (int i = 0; i < 13; ++i)
        server_test::RefusedLogin(server.Port());
    {
        // An ERROR line: a PROXY protocol header from a peer not trusted.
        TScriptedClient stranger;
        ASSERT_TRUE(stranger.Connect(static_cast<uint16_t>(server.Port())));
        ASSERT_TRUE(stranger.SendRaw("PROXY TCP4 203.0.113.1 127.0.0.1 1 2\r\n"));
        ASSERT_TRUE(stranger.WaitClosed());
    }

    EXPECT_EQ(SnmpGet(snmp, Figures + ".1.0"), "2");
    EXPECT_EQ(SnmpGet(snmp, Figures + ".2.0"), "13");
    // By cause: a user the user manager does not know, each of them.
    EXPECT_EQ(SnmpGet(snmp, Figures + ".9.1.0"), "13");
    EXPECT_EQ(SnmpGet(snmp, Figures + ".9.2.0"), "0");
    EXPECT_EQ(SnmpGet(snmp, Figures + ".9.3.0"), "0");
    EXPECT_EQ(SnmpGet(snmp, Figures + ".3.0"), "3");
    EXPECT_EQ(SnmpGet(snmp, Figures + ".4.0"), std::to_string(errorsAtStart + 1));
    EXPECT_TRUE(server_test::Eventually([&] { return std::stoi(SnmpGet(snmp, Figures + ".5.0")) >= 1; }));
    // One row per application served: its name, then its sessions open.
    const std::string table = server_test::SnmpWalk(snmp, Figures + ".6");
    EXPECT_TRUE((table + "\n").starts_with("." + Figures + ".6.1.1 \"Hello\"\n." + Figures + ".6.2.1 2\n")) << table;

    const std::string line = "Figures: 2 sessions open (Hello 2), 0 sessions parked (Hello 0), 13 logins refused, "
                             "3 log lines held back, " +
                             std::to_string(errorsAtStart + 1) + " errors logged, up ";
    EXPECT_TRUE(server_test::Eventually([&] { return server.Log().find(line) != std::string::npos; }))
        << server.Log();

    bob.Close();
    EXPECT_TRUE(server_test::Eventually([&] { return SnmpGet(snmp, Figures + ".6.2.1") == "1"; }));
    EXPECT_EQ(SnmpGet(snmp, Figures + ".1.0"), "1");
    EXPECT_TRUE(server_test::Eventually([&] {
        return server.Log().find("Figures: 1 sessions open (Hello 1), 0 sessions parked (Hello 0), 13 logins refused") !=
               std::string::npos;
    })) << server.Log();

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

// An ERROR line that a host writes through its own copy of the log counts
// as the server's own do: the figure is the ERROR lines the log holds.
TEST(ServerFigures, TheErrorsFigureCountsEveryErrorLineWritten)
{
    TServerProcess server;
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    {
        TScriptedClient fatal;
        ASSERT_TRUE(fatal.Connect(static_cast<uint16_t>(server.Port())));
        ASSERT_EQ(omtest::FindValue(fatal.RequestGroup(omtest::DemoHandshake("Fatal")), "Compat"), "ok");
        fatal.Request({"Start"});
    }
    ASSERT_TRUE(server_test::Eventually(
        [&] { return server.Log().find("\tFatal\tERROR\tUnhandled exception") != std::string::npos; }))
        << server.Log();
    EXPECT_EQ(SnmpGet(server.SnmpPort(), Figures + ".4.0"), std::to_string(server_test::CountOf(server.Log(), "\tERROR\t")))
        << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

// /metrics on the web port: the figures in Prometheus's text format, to the
// addresses that Network\MetricsFrom names alone (loopback by default).
TEST(ServerFigures, MetricsGoToTheNamedAddressesAlone)
{
    struct Case {
        const char* Name;
        std::string Setting;
        const char* Status;
    };
    for (const Case& c : {Case{"loopback by default", "", "HTTP/1.1 200 OK"},
                          Case{"another address named", "\"MetricsFrom\"=\"127.0.0.2/32\"\n", "HTTP/1.1 403 Forbidden"}}) {
        SCOPED_TRACE(c.Name);
        const int webPort = om_test::TestPort();
        TServerProcess server(kSettingsRoot + "Network]\n\"WebPort\"=\"" + std::to_string(webPort) + "\"\n" + c.Setting +
                              "\n");
        server.Start();
        server.ReadUntil(server_test::kPrompt);
        TScriptedClient ann;
        server_test::OpenDemo(ann, server.Port(), "Hello");
        const std::string answer = server_test::HttpAnswer(webPort, "GET /metrics HTTP/1.1\r\nHost: 10.0.0.11:8080\r\n"
                                                                    "Connection: close\r\n\r\n");
        EXPECT_EQ(answer.rfind(c.Status, 0), 0u) << answer;
        const bool allowed = c.Setting.empty();
        EXPECT_EQ(answer.find("Content-Type: text/plain; version=0.0.4") != std::string::npos, allowed) << answer;
        EXPECT_EQ(answer.find("\nombrel_sessions_open{application=\"Hello\"} 1\n") != std::string::npos, allowed)
            << answer;
        EXPECT_EQ(answer.find("\n# TYPE ombrel_click_seconds histogram\n") != std::string::npos, allowed) << answer;
        // Hello's Start is its first click.
        const std::string clicks = "\nombrel_click_seconds_count{application=\"Hello\"} ";
        const size_t at = answer.find(clicks);
        EXPECT_EQ(at != std::string::npos && std::stoi(answer.substr(at + clicks.size())) >= 1, allowed) << answer;
        ann.Close();
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0) << server.Output();
    }
}

// A session whose user left is parked, not open: counted apart everywhere,
// with the applications in one order (the order they were loaded).
TEST(ServerFigures, ParkedSessionsAreCountedApartInOneOrderOfApplications)
{
    TServerProcess server(kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n");
    server.AddHost(FRAMEWORK_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    const int snmp = server.SnmpPort();
    {
        TScriptedClient leaving;
        server_test::LogInAndStart(leaving, server.Port(), "Keeper", "alice", "wonderland");
    }
    TScriptedClient staying;
    server_test::OpenDemo(staying, server.Port(), "Hello");
    ASSERT_TRUE(server_test::Eventually([&] { return SnmpGet(snmp, Figures + ".7.0") == "1"; }))
        << SnmpGet(snmp, Figures + ".7.0");
    EXPECT_EQ(SnmpGet(snmp, Figures + ".1.0"), "1");

    // The table's rows give the order; each names its sessions open and parked.
    std::vector<std::string> names;
    std::string expected;
    std::istringstream rows(server_test::SnmpWalk(snmp, Figures + ".6.1"));
    for (std::string row; std::getline(rows, row);) {
        const std::string name = row.substr(row.find('"') + 1, row.rfind('"') - row.find('"') - 1);
        const std::size_t end = row.find(' ');
        const std::string index = row.substr(row.rfind('.', end) + 1, end - row.rfind('.', end) - 1);
        const std::string open = SnmpGet(snmp, Figures + ".6.2." + index);
        const std::string parked = SnmpGet(snmp, Figures + ".6.3." + index);
        EXPECT_EQ(open, name == "Hello" ? "1" : "0") << name;
        EXPECT_EQ(parked, name == "Keeper" ? "1" : "0") << name;
        names.push_back(name);
    }
    ASSERT_GE(names.size(), 2u);
    std::string open;
    std::string parked;
    for (const std::string& name : names) {
        open += (open.empty() ? "" : ", ") + name + (name == "Hello" ? " 1" : " 0");
        parked += (parked.empty() ? "" : ", ") + name + (name == "Keeper" ? " 1" : " 0");
    }
    const std::string figures = "Figures: 1 sessions open (" + open + "), 1 sessions parked (" + parked + "), ";

    server.Send("UserCount\n");
    const std::string count = server.ReadUntil(server_test::kPrompt);
    EXPECT_NE(count.find("1 users connected\n1 sessions parked\n"), std::string::npos) << count;
    server.Send("Stats\n");
    const std::string stats = server.ReadUntil(server_test::kPrompt);
    EXPECT_NE(stats.find("1 sessions parked\n" + figures), std::string::npos) << stats;
    EXPECT_NE(stats.find("\t.3.7.0\t1\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\t.1.1.0\t" + std::to_string(server.Port()) + "\n"), std::string::npos) << stats;
    server.Send("Ombrels\n");
    std::string listed;
    for (const std::string& name : names)
        listed += "\t" + name + "\n";
    EXPECT_NE(server.ReadUntil(server_test::kPrompt).find(listed), std::string::npos);

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
}

// A value out of its range ends the start, as every number setting does.
TEST(ServerFigures, AnIntervalOutOfRangeEndsTheStart)
{
    TServerProcess server(kSettingsRoot + "Logs]\n\"FiguresSeconds\"=\"0\"\n\n");
    server.Start();
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.Output().find("The setting Logs\\FiguresSeconds is \"0\", which is not a whole number from 1 to "
                                   "86400."),
              std::string::npos)
        << server.Output();
}

}  // namespace
