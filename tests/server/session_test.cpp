// Clients of the real program over loopback: the sample application's window
// and button, sessions side by side, and clients that misbehave.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <string>
#include <thread>
#include <vector>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::TServerProcess;

constexpr char Prompt[] = "Ombrel> ";

// Handshake with Hello, then Start: the window arrives.
void OpenHello(TScriptedClient& client, int port)
{
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    const TLines reply = client.RequestGroup(omtest::DemoHandshake("Hello"));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.front(), "Ombrel:10000");
    EXPECT_EQ(omtest::FindValue(reply, "Compat"), "ok");
    EXPECT_EQ(reply.back(), "::ENDRESPONSE");
    EXPECT_EQ(client.Request({"Start"}), server_test::kHelloWindow);
}

TLines Greeting(const std::string& text)
{
    return {"Y:MainWindow:message:1:" + text, "::END", "::ENDRESPONSE"};
}

class ServerSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServer.Start();
        FServer.ReadUntil(Prompt);
    }
    void TearDown() override
    {
        FServer.Send("quit\n");
        EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
    }
    TServerProcess FServer;
    // Still connected when the server quits.
    TScriptedClient FLingering;
};

TEST_F(ServerSession, QuitsWithAClientStillConnected)
{
    OpenHello(FLingering, FServer.Port());
}

TEST_F(ServerSession, ButtonClickChangesTheLabelInEachSession)
{
    TScriptedClient ann;
    TScriptedClient bob;
    OpenHello(ann, FServer.Port());
    OpenHello(bob, FServer.Port());

    FServer.Send("UserCount\n");
    EXPECT_EQ(FServer.ReadUntil(Prompt), std::string("2 users connected\n") + Prompt);

    EXPECT_EQ(ann.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), Greeting("Hello, Ann!"));
    EXPECT_EQ(bob.RequestGroup({"A|MainWindow|greet||"}), Greeting("Hello, world!"));
    EXPECT_EQ(bob.RequestGroup({"VC|MainWindow|name|Bob", "A|MainWindow|greet||"}), Greeting("Hello, Bob!"));
    // Each session keeps its own name: Ann's label already greets her, so a
    // click changes nothing, and a longer name greets her by it.
    EXPECT_EQ(ann.RequestGroup({"A|MainWindow|greet||"}), TLines{"::ENDRESPONSE"});
    EXPECT_EQ(ann.RequestGroup({"VC|MainWindow|name|Ann Lee", "A|MainWindow|greet||"}), Greeting("Hello, Ann Lee!"));
}

TEST_F(ServerSession, ClientsSideBySide)
{
    std::vector<std::thread> threads;
    std::vector<int> greeted(8, 0);
    for (size_t i = 0; i < greeted.size(); ++i) {
        threads.emplace_back([this, i, &greeted] {
            TScriptedClient client;
            OpenHello(client, FServer.Port());
            // A new name each round, so each click changes the label.
            for (int round = 0; round < 20; ++round) {
                const std::string name = "client" + std::to_string(i) + "." + std::to_string(round);
                if (client.RequestGroup({"VC|MainWindow|name|" + name, "A|MainWindow|greet||"}) ==
                    Greeting("Hello, " + name + "!"))
                    ++greeted[i];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : greeted)
        EXPECT_EQ(count, 20);
}

// Garbage, a half line, a huge line and a client gone mid-group touch no one else.
TEST_F(ServerSession, MisbehavingClientsLeaveOthersAlone)
{
    TScriptedClient good;
    OpenHello(good, FServer.Port());

    {
        TScriptedClient garbage;
        ASSERT_TRUE(garbage.Connect(static_cast<uint16_t>(FServer.Port())));
        garbage.SendRaw(std::string("\x01\xff\x00zz|||\n", 10));
        garbage.SendRaw("half a li");
    }
    {
        TScriptedClient huge;
        ASSERT_TRUE(huge.Connect(static_cast<uint16_t>(FServer.Port())));
        huge.SendRaw(std::string(4 * 1024 * 1024, 'x') + "\n");
        huge.WaitClosed(5000);
    }
    {
        TScriptedClient gone;
        OpenHello(gone, FServer.Port());
        gone.SendRaw("BG\nVC|MainWindow|name|Gone\n");
    }
    EXPECT_EQ(good.RequestGroup({"VC|MainWindow|name|Good", "A|MainWindow|greet||"}), Greeting("Hello, Good!"));

    // A new client is still served.
    TScriptedClient later;
    OpenHello(later, FServer.Port());
}

// The server's resident memory in kB, from /proc.
long ResidentKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Values and attributes for a million made-up tags: the window keeps a
// thousand such components, the server's memory stays within a bound (the
// lines alone would take about a gigabyte), and every session still answers.
TEST_F(ServerSession, AMillionMadeUpTagsCannotGrowTheServer)
{
    constexpr long BoundKb = 64 * 1024;
    constexpr int Tags = 1000000;
    constexpr int Group = 5000;
    TScriptedClient flood;
    TScriptedClient other;
    OpenHello(flood, FServer.Port());
    OpenHello(other, FServer.Port());
    const std::string value(50, 'v');
    long before = 0;
    for (int first = 0; first < Tags; first += Group) {
        TLines lines;
        for (int k = first; k < first + Group; k += 2) {
            lines.push_back("VC|MainWindow|tag" + std::to_string(k) + "|" + value);
            lines.push_back("AC|MainWindow|tag" + std::to_string(k + 1) + "|c|" + value);
        }
        ASSERT_EQ(flood.RequestGroup(lines, 60000), TLines{"::ENDRESPONSE"}) << first;
        // Measured once the bound has been reached and the buffers have grown.
        if (first == 10 * Group)
            before = ResidentKb(FServer.Pid());
    }
    const long after = ResidentKb(FServer.Pid());
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in its quarantine (256 MB).
    EXPECT_LT(after - before, BoundKb) << before << " kB before, " << after << " kB after";
#endif
    EXPECT_EQ(flood.RequestGroup({"VC|MainWindow|name|Flood", "A|MainWindow|greet||"}), Greeting("Hello, Flood!"));
    EXPECT_EQ(other.RequestGroup({"A|MainWindow|greet||"}), Greeting("Hello, world!"));
    // One log line for the window, however many lines it ignored.
    const std::string log = FServer.Log();
    const std::string bound = "ignored from now on in window MainWindow";
    const std::size_t at = log.find(bound);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(bound, at + 1), std::string::npos) << log;
}

// A user who has logged in is named in the access log's column that the
// file's header calls the user name, on the session's start and end lines.
TEST(ServerAccessLog, ALoggedInUsersLinesAreReadByTheirHeader)
{
    TServerProcess server(server_test::kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + E2E_UM_LOOKUP_PATH +
                          "\"\n\n");
    server.Start();
    server.ReadUntil(Prompt);
    {
        TScriptedClient client;
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
        TLines handshake = omtest::DemoHandshake("Hello");
        handshake.insert(handshake.end() - 1, "CV|AuthUserName|alice");
        const TLines issued = client.RequestGroup(handshake);
        const std::string ticket = omtest::FindValue(issued, "ATKT");
        ASSERT_NE(ticket, "") << testing::PrintToString(issued);
        const std::string answer = omtest::TClientTickets::AnswerTicket(ticket, "wonderland");
        ASSERT_NE(answer, "");
        EXPECT_EQ(omtest::FindValue(client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"}), "Compat"), "ok");
        EXPECT_EQ(client.Request({"Start"}), server_test::kHelloWindow);
    }
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Output() << server.Log();

    std::string fields;
    std::map<std::string, std::map<std::string, std::string>> entries;
    for (const auto& file : std::filesystem::directory_iterator(server.Dir() + "/logs/access")) {
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("#Fields: "))
                fields = line;
            else if (!line.starts_with("#"))
                entries[line.find("/Start ") != std::string::npos ? "Start" : "End"] =
                    om_test::AccessLogColumns(fields, line);
        }
    }
    ASSERT_EQ(entries.size(), 2u) << om_test::ReadFolderText(server.Dir() + "/logs/access");
    for (const char* action : {"Start", "End"}) {
        std::map<std::string, std::string>& columns = entries[action];
        EXPECT_EQ(columns["cs-username"], "alice") << action << " " << testing::PrintToString(columns);
        EXPECT_EQ(columns["cs-uri-stem"], std::string("/Hello/") + action);
        EXPECT_EQ(columns["c-ip"], "127.0.0.1");
    }
}

}  // namespace
