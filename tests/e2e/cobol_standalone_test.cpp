// A COBOL application as a process of its own, end to end: the real server
// with the process host, the test application program in ProcessAppsDebug and
// a COBOL user manager that the server's loader finds through
// libcobol_app_api.so; the scripted client logs in, uses the application and
// ends it.
#include "process_app_server.h"

#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using omtest::TClientTickets;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::kSettingsRoot;
using server_test::Running;
using testing::AllOf;
using testing::Contains;
using testing::StartsWith;

constexpr char kApplication[] = "Standalone";

std::string LineOf(const TLines& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "";
}

class CobolStandaloneE2e : public server_test::ProcessAppServer {
protected:
    void Start(const std::string& userManagerClass)
    {
        const std::string settings =
            kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" COBOL_USER_MANAGERS_PATH "\"\n" +
            "\"UserManagerClass\"=\"" + userManagerClass + "\"\n\n" + kSettingsRoot + "Apps\\" + kApplication +
            "]\n\"DoesAppRequireImmediateAuthentication\"=\"1\"\n\n";
        LayOut(STANDALONE_APP_PATH, kApplication, {}, settings);
        StartServer();
    }
    TLines Handshake(TScriptedClient& client, const std::string& user)
    {
        Connect(client);
        TLines lines{"CV|AuthUserName|" + user};
        for (const std::string& line : omtest::DemoHandshake(kApplication, "10016", "UTF-8"))
            lines.push_back(line);
        return client.RequestGroup(lines);
    }
    // What arrives until it holds what `answer` expects. The server ends its
    // own handling of each client line with a response, and the process
    // answers every line it receives (the server's hand-over of the session's
    // values included); the host relays the process's lines one by one as
    // they come, so the two interleave and an answer is known by its lines,
    // never by its place among the responses.
    static TLines Await(TScriptedClient& client, const testing::Matcher<const TLines&>& answer)
    {
        TLines all;
        for (TLines response; !answer.Matches(all) && client.ReadResponse(response);)
            all.insert(all.end(), response.begin(), response.end());
        return all;
    }
    static TLines Ask(TScriptedClient& client, const std::string& line, const testing::Matcher<const TLines&>& answer)
    {
        EXPECT_TRUE(client.SendLine(line));
        return Await(client, answer);
    }
    static TLines LogIn(TScriptedClient& client, const std::string& ticketAnswer)
    {
        EXPECT_TRUE(client.SendGroup({"CV|AuthTicket|" + ticketAnswer, "FPSHAKE"}));
        return Await(client, Contains(StartsWith("SessionId:")));
    }
    static std::string Encrypted(const std::string& user, const std::string& password)
    {
        return TClientTickets::EncryptPassword(user, password, "k7Rm2xQ9b", "MqlorBesWitAn", "#Vo.rig!Kel-Pux?");
    }
};

TEST_F(CobolStandaloneE2e, AnAuthenticatedClientUsesTheProcessApplicationUntilItsExit)
{
    Start("fixture-authenticator");
    struct TCase {
        std::string User, Password, Refusal;  // "" for a login
    };
    for (const TCase& c : {TCase{"alice", "wrong", "AREQ::Incorrect password for user"},
                           TCase{"bob", "alicepw1", "AREQ::\"bob\" is not registered"}}) {
        TScriptedClient refused;
        ASSERT_NE(LineOf(Handshake(refused, c.User), "ATKT:"), "");
        const TLines reply = refused.RequestGroup({"CV|AuthTicket|" + Encrypted(c.User, c.Password), "FPSHAKE"});
        EXPECT_EQ(LineOf(reply, "AREQ:"), c.Refusal) << testing::PrintToString(reply);
    }
    EXPECT_TRUE(Running(Program).empty());

    TScriptedClient client;
    ASSERT_NE(LineOf(Handshake(client, "alice"), "ATKT:"), "");
    const TLines reply = LogIn(client, Encrypted("alice", "alicepw1"));
    EXPECT_NE(omtest::FindValue(reply, "SessionId"), "") << testing::PrintToString(reply);
    EXPECT_NE(Server->Log().find("User manager for Standalone implements the UserManagerAuthenticator interface."),
              std::string::npos)
        << Server->Log();
    ASSERT_TRUE(Eventually([&] { return Running(Program).size() == 1; }));

    const testing::Matcher<const TLines&> window =
        AllOf(Contains(StartsWith("CreateWindowType:")), Contains(testing::MatchesRegex("CreateWindow:.*:MainWindow:.*")),
              Contains(":0:B:Press:0,0:1,1:L"));
    EXPECT_THAT(Ask(client, "Start", window), window);

    const testing::Matcher<const TLines&> clicked =
        AllOf(Contains("ServerError:MsgBox:Clicked:Press"), Contains("SCHOK:cobol:t1"));
    EXPECT_THAT(Ask(client, "A|MainWindow|0|Click|", clicked), clicked);
    // Long enough for several keep-alives, which the process answers.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_THAT(Ask(client, "A|MainWindow|0|Click|", clicked), clicked);

    ASSERT_TRUE(client.SendLine("EXIT"));
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
}

TEST_F(CobolStandaloneE2e, ALookupUserManagersPasswordAnswersTheTicket)
{
    Start("fixture-lookup");
    TScriptedClient client;
    const std::string ticket = LineOf(Handshake(client, "alice"), "ATKT:");
    ASSERT_NE(ticket, "");
    const std::string answer = TClientTickets::AnswerTicket(ticket.substr(5), "alicepw1");
    ASSERT_NE(answer, "");
    const TLines reply = LogIn(client, answer);
    EXPECT_NE(omtest::FindValue(reply, "SessionId"), "") << testing::PrintToString(reply);
    client.Close();
}

} // namespace
