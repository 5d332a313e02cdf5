// What an operator sees of the real program without its console: the
// figures over SNMP, read with snmpget and snmpwalk, and the same in the
// system log's line at the interval Logs\FiguresSeconds sets.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(SnmpGet(snmp, Figures + ".3.0"), "3");
    EXPECT_EQ(SnmpGet(snmp, Figures + ".4.0"), std::to_string(errorsAtStart + 1));
    EXPECT_TRUE(server_test::Eventually([&] { return std::stoi(SnmpGet(snmp, Figures + ".5.0")) >= 1; }));
    // One row per application served: its name, then its sessions open.
    const std::string table = server_test::SnmpWalk(snmp, Figures + ".6");
    EXPECT_TRUE((table + "\n").starts_with("." + Figures + ".6.1.1 \"Hello\"\n." + Figures + ".6.2.1 2\n")) << table;

    const std::string line = "Figures: 2 sessions open (Hello 2), 13 logins refused, 3 log lines held back, " +
                             std::to_string(errorsAtStart + 1) + " errors logged, up ";
    EXPECT_TRUE(server_test::Eventually([&] { return server.Log().find(line) != std::string::npos; }))
        << server.Log();

    bob.Close();
    EXPECT_TRUE(server_test::Eventually([&] { return SnmpGet(snmp, Figures + ".6.2.1") == "1"; }));
    EXPECT_EQ(SnmpGet(snmp, Figures + ".1.0"), "1");
    EXPECT_TRUE(server_test::Eventually([&] {
        return server.Log().find("Figures: 1 sessions open (Hello 1), 13 logins refused") != std::string::npos;
    })) << server.Log();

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
