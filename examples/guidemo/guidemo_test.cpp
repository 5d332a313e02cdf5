// The guidemo sample laid out as scripts/run does: guidemo.exe in
// ProcessAppsDebug/ of the real server with the process host, the bridge's
// two libraries beside the server. A scripted client opens "guidemo", types
// a name and sees it shown; Quit, Close and F3 end the program's process.
#include "process_app_server.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using omtest::Capture;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::Running;

// The lines, one a line, for a failure's message.
std::string Print(const TLines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The main window's title: its window component's attribute "t" (the line
// may leave the window's name to the line before), or the title of its
// CreateWindow line when the title was set before the window was sent.
std::string Title(const TLines& lines)
{
    const std::string component = Capture(lines, ":([0-9]+):WC::.*");
    const std::string changed = Capture(lines, "Y:(?:MainWindow)?:" + component + ":t:(.*)");
    return changed.empty() ? Capture(lines, "CreateWindow:[^:]*:MainWindow:[^:]*:[^:]*:(.+)") : changed;
}

class GuidemoE2e : public server_test::ProcessAppServer {
protected:
    void SetUp() override
    {
        LayOut(GUIDEMO_PATH, "guidemo", {ADIS_BRIDGE_PATH, COBOL_APP_API_PATH, GUIDEMO_CONFIG});
        StartServer(server_test::CobolProgramEnvironment());
    }
    void TearDown() override
    {
        ProcessAppServer::TearDown();
        // The program's standard error is the server's.
        if (Server) {
            EXPECT_EQ(Server->Output().find("Sanitizer"), std::string::npos) << Server->Output();
        }
    }
    // What arrives until a line matches `pattern` (all of it when none does).
    static TLines Until(TScriptedClient& client, const std::string& pattern, TLines lines = {})
    {
        for (int i = 0; i < 20 && Capture(lines, "(" + pattern + ")").empty(); ++i) {
            TLines response;
            if (!client.ReadResponse(response))
                break;
            lines.insert(lines.end(), response.begin(), response.end());
        }
        return lines;
    }
    // Sends the action until a line matches `pattern`, and returns what
    // arrived: an action that reaches the program before its accept has
    // begun changes nothing, as for any client.
    static TLines Act(TScriptedClient& client, const std::string& action, const std::string& pattern)
    {
        TLines lines;
        for (int i = 0; i < 10 && Capture(lines, "(" + pattern + ")").empty(); ++i) {
            EXPECT_TRUE(client.SendLine(action));
            TLines response;
            while (Capture(lines, "(" + pattern + ")").empty() && client.ReadResponse(response, 1000)) {
                lines.insert(lines.end(), response.begin(), response.end());
                response.clear();
            }
        }
        return lines;
    }
    // The action ends the program: the client is told to exit, and once it
    // has gone the program's process is gone too.
    void ExpectEnd(TScriptedClient& client, const std::string& action)
    {
        EXPECT_NE(Capture(Act(client, action, "DM:Exit"), "(DM:Exit)"), "") << action;
        client.Close();
        EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    }
    // Opens "guidemo" and waits for its first page: the name field.
    TLines Open(TScriptedClient& client)
    {
        Connect(client);
        EXPECT_TRUE(client.SendGroup(omtest::DemoHandshake(Application, "22000", "UTF-8")));
        EXPECT_TRUE(client.SendLine("Start"));
        return Until(client, ":[0-9]+:B:Quit:176,56:48,14:L");
    }
};

TEST_F(GuidemoE2e, OpensItsWindowTakesANameAndShowsIt)
{
    TScriptedClient client;
    const TLines shown = Open(client);
    const std::string all = Print(shown);
    EXPECT_EQ(Title(shown), "Guidemo") << all;
    EXPECT_NE(Capture(shown, ":[0-9]+:L:(Your name):24,28:200,14:L"), "") << all;
    const std::string field = Capture(shown, ":([0-9]+):E::112,28:160,14:L");
    const std::string greet = Capture(shown, ":([0-9]+):B:Greet:112,56:48,14:L");
    const std::string page = Capture(shown, "CreatePage:MainWindow:[0-9]+:[^:]*:([^:]*)");
    ASSERT_NE(field, "") << all;
    ASSERT_NE(greet, "") << all;
    ASSERT_NE(page, "") << all;

    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + field + "|Alice"));
    const TLines answer = Act(client, "A|" + page + "|" + greet + "|Click|", ".*:1:Hello, Alice!");
    const std::string answerPage = Capture(answer, "CreatePage:MainWindow:[0-9]+:[^:]*:([^:]*)");
    const std::string answerField = Capture(answer, ":([0-9]+):E::112,28:320,14:L");
    const std::string close = Capture(answer, ":([0-9]+):B:Close:112,56:48,14:L");
    EXPECT_NE(Capture(answer, ":[0-9]+:L:(You typed):24,28:200,14:L"), "") << Print(answer);
    // The field's value follows the page's first value line, which names the page.
    EXPECT_EQ(Capture(answer, "Y:(?:" + answerPage + ")?:([0-9]+):1:Hello, Alice!"), answerField)
        << Print(answer);
    ASSERT_NE(close, "") << Print(answer);

    ExpectEnd(client, "A|" + answerPage + "|" + close + "|Click|");
}

TEST_F(GuidemoE2e, QuitAndF3EndTheProgram)
{
    for (const bool f3 : {false, true}) {
        TScriptedClient client;
        const TLines shown = Open(client);
        const std::string page = Capture(shown, "CreatePage:MainWindow:[0-9]+:[^:]*:([^:]*)");
        const std::string quit = Capture(shown, ":([0-9]+):B:Quit:176,56:48,14:L");
        const std::string window = Capture(shown, ":([0-9]+):WC::.*");
        ASSERT_NE(quit, "") << Print(shown);
        ExpectEnd(client, f3 ? "A|MainWindow|" + window + "|FK|F3" : "A|" + page + "|" + quit + "|Click|");
    }
}

}  // namespace
