// Small SCREEN SECTION programs compiled by cobc and served by the real
// server's process host: a STOP with a literal goes on at once, what a
// program writes lands in its own output file, a program that dies after
// its first screen is reported to its client and in the system log, and
// edited pictures keep their width after statements that are dropped, and
// the run time's own screen fails at once.
#include "process_app_server.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using omtest::Capture;
using omtest::Match;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::Running;

constexpr std::size_t kNone = std::string::npos;
constexpr char kApplication[] = "Served";

class ServedProgram : public server_test::ProcessAppServer {
protected:
    void Serve(const std::string& program, const server_test::TEnvironment& settings = {})
    {
        if (std::system("command -v cobc > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "cobc (GnuCOBOL) is not installed";
        LayOut((fs::path(SERVED_PROGRAMS) / (program + ".exe")).string(), kApplication,
               {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
        // Only what the sanitizers need: the host itself turns the run
        // time's stack trace off.
        server_test::TEnvironment environment;
        for (const auto& setting : server_test::CobolProgramEnvironment())
            if (setting.first != "COB_STACKTRACE")
                environment.push_back(setting);
        environment.insert(environment.end(), settings.begin(), settings.end());
        // Every accept held back, as on a loaded machine.
        environment.emplace_back("OMBREL_TEST_ACCEPT_PAUSE_MS", "300");
        const char* trace = std::getenv("COB_STACKTRACE");
        const std::string kept = trace != nullptr ? trace : "";
        ::unsetenv("COB_STACKTRACE");
        StartServer(environment);
        if (trace != nullptr)
            ::setenv("COB_STACKTRACE", kept.c_str(), 1);
    }
    // Lines up to the end of the packet or response in which one matches;
    // what came when none does in time.
    static TLines Until(TScriptedClient& client, const std::string& pattern)
    {
        TLines lines;
        for (int i = 0; i < 50 && Match(lines, pattern) == kNone; ++i)
            if (!client.ReadUntil("::END", lines, server_test::kProgramWaitMs))
                break;
        return lines;
    }
    // The session up to the first page; the window component's tag.
    std::string OpenFirstPage(TScriptedClient& client, const std::string& title)
    {
        StartSession(client);
        const TLines shown = Until(client, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1:" + title);
        const std::string windowComponent = Capture(shown, ":([0-9]+):WC::.*");
        EXPECT_NE(windowComponent, "") << testing::PrintToString(shown);
        return windowComponent;
    }
};

// Before, the STOP read a line of the server's console and the second page
// never came; its text went to the server's console.
TEST_F(ServedProgram, AStopWithALiteralGoesOnAndTheProgramsOutputLandsInItsOwnFile)
{
    Serve("servedstop");
    TScriptedClient client;
    const std::string windowComponent = OpenFirstPage(client, "First page");
    // A key that comes before the accept is shown is forgotten.
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    ASSERT_TRUE(client.SendLine("A|MainWindow|" + windowComponent + "|FK|Enter"));
    const TLines next = Until(client, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1:Second page");
    EXPECT_NE(Match(next, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1:Second page"), kNone) << testing::PrintToString(next);

    EXPECT_TRUE(client.SendLine("EXIT"));
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    const std::string output = ProgramOutput();
    EXPECT_NE(output.find("servedstop waits for a line"), kNone) << output;
    EXPECT_NE(output.find("servedstop on standard error"), kNone) << output;
    EXPECT_EQ(Server->Output().find("servedstop"), kNone) << Server->Output();
}

// The run time ends the program with an error after its first screen: the
// client hears of it, the system log names the application, the pid and how
// it ended, and the server serves the next session.
TEST_F(ServedProgram, AProgramThatDiesAfterItsFirstScreenIsReportedAndLogged)
{
    Serve("serveddie");
    TScriptedClient client;
    const std::string windowComponent = OpenFirstPage(client, "Doomed page");
    const std::vector<int> pids = Running(Program);
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    ASSERT_TRUE(client.SendLine("A|MainWindow|" + windowComponent + "|FK|Enter"));
    const TLines reported = Until(client, "ServerError:Process Failure.*");
    EXPECT_NE(Match(reported, "ServerError:Process Failure\\.  The host process on the server has failed\\.  "
                              "Please restart\\."),
              kNone)
        << testing::PrintToString(reported);
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_TRUE(Eventually([&] {
        return Server->Log().find("Process of application Served (pid " + std::to_string(pids[0]) + ") died: ") !=
               kNone;
    })) << Server->Log();
    EXPECT_NE(ProgramOutput().find("serveddie-no-such-program"), kNone) << ProgramOutput();

    TScriptedClient second;
    OpenFirstPage(second, "Doomed page");
    second.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
}

// Each field is as wide as its whole picture (8 pixels a character) and
// shows the edited value; the DISPLAYs that name no screen before it are
// dropped and the program goes on to its screen. Before, the comma cut the
// pictures (a field 2 wide showing "45"), and cobc refused the program.
TEST_F(ServedProgram, EditedPicturesKeepTheirWidthAfterDroppedDisplays)
{
    Serve("servedpicture");
    TScriptedClient client;
    StartSession(client);
    // A value line names its window unless the line before named it.
    const TLines shown = Until(client, "Y:(X[0-9]{9}OMBGUI[0-9]+)?:[0-9]+:1:went on *");
    const std::string all = testing::PrintToString(shown);
    const std::string page = Capture(shown, "CreatePage:MainWindow:[0-9]+:[^:]+:(X[0-9]{9}OMBGUI[0-9]+)");
    ASSERT_NE(page, "") << all;
    struct TField {
        const char* Line; // column 10 and the field's line; its width
        const char* Value;
    } const fields[] = {
        {":([0-9]+):E::80,28:48,14:L", "12,345"},
        {":([0-9]+):E::80,42:80,14:L", "  1,234\\.50"},
    };
    for (const TField& field : fields) {
        const std::string tag = Capture(shown, field.Line);
        ASSERT_NE(tag, "") << field.Line << all;
        EXPECT_NE(Match(shown, "Y:(" + page + ")?:" + tag + ":1:" + field.Value), kNone) << field.Value << all;
    }
    EXPECT_TRUE(client.SendLine("EXIT"));
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
}

// A screen statement that only the run time sees (from a copy book) fails
// at once with a message in the program's output, and the program's end is
// reported, even where a terminal type is set; before, the run time drew its
// screen into that output and waited there for a key.
TEST_F(ServedProgram, TheRunTimesOwnScreenFailsAtOnceAndIsReported)
{
    Serve("servedscreen", {{"TERM", "xterm"}});
    TScriptedClient client;
    const std::string windowComponent = OpenFirstPage(client, "Screen page");
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    ASSERT_TRUE(client.SendLine("A|MainWindow|" + windowComponent + "|FK|Enter"));
    const TLines reported = Until(client, "ServerError:Process Failure.*");
    EXPECT_NE(Match(reported, "ServerError:Process Failure.*"), kNone) << testing::PrintToString(reported);
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    const std::string output = ProgramOutput();
    EXPECT_NE(output.find("Error opening terminal: a served program has no terminal."), kNone) << output;
    EXPECT_EQ(output.find("drawn by the run time"), kNone) << output;
    EXPECT_EQ(output.find('\x1b'), kNone) << output;
}

}  // namespace
