// A character-screen COBOL program compiled by cobc, served as a process of
// its own under the real server's process host: its start-up program in
// ProcessAppsDebug, the two libraries beside the server, and a scripted
// client that fills the page, presses keys and sees the program's answers;
// and the same program against a test playing the process host.
#include "process_app_server.h"
#include "scripted_host.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;

using omtest::Capture;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::Running;
using testing::Contains;

constexpr char kApplication[] = "Adis";

// The first capture of the last line that matches.
std::string LastCapture(const TLines& lines, const std::string& pattern)
{
    std::smatch match;
    std::string found;
    for (std::size_t at = 0; (at = omtest::Match(lines, pattern, &match, at)) != std::string::npos; ++at)
        found = match[1].str();
    return found;
}

class AdisBridgeE2e : public server_test::ProcessAppServer {
protected:
    void SetUp() override
    {
        if (std::system("command -v cobc > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "cobc (GnuCOBOL) is not installed";
        LayOut(ADIS_START_PATH, kApplication, {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
        const std::string dir = Server->Dir();
        const std::string compile =
            "cobc -m -o '" + dir + "/adiscust.so' '" ADIS_PROGRAM_SOURCE "' > '" + dir + "/cobc.txt' 2>&1";
        ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
        StartServer();
    }
    void TearDown() override
    {
        ProcessAppServer::TearDown();
        // The served program's output: its end threw nothing on the event thread.
        if (Server) {
            EXPECT_EQ(ProgramOutput().find("EXCEPTION running event"), std::string::npos) << ProgramOutput();
        }
    }
    TLines Open(TScriptedClient& client)
    {
        StartSession(client);
        // The handshake's answer may come in more than one response.
        return Until(client, Next(client), "CreateWindow:.*:MainWindow:.*");
    }
    // The lines up to the first response that holds more than its end.
    static TLines Ask(TScriptedClient& client, const std::string& line)
    {
        EXPECT_TRUE(client.SendLine(line));
        return Next(client);
    }
    static TLines Next(TScriptedClient& client)
    {
        TLines response;
        while (client.ReadResponse(response, server_test::kProgramWaitMs) && response == TLines{"::ENDRESPONSE"})
            response.clear();
        return response;
    }
    // The lines given and then every further response until a line matches.
    static TLines Until(TScriptedClient& client, TLines lines, const std::string& pattern)
    {
        for (int i = 0; i < 20 && Capture(lines, "(" + pattern + ")").empty(); ++i) {
            const TLines more = Next(client);
            if (more.empty())
                break;
            lines.insert(lines.end(), more.begin(), more.end());
        }
        return lines;
    }
};

TEST_F(AdisBridgeE2e, TheProgramShowsItsPagesTakesTheValueAndTheKeyAndEndsTheSession)
{
    TScriptedClient client;
    // The page comes after the main window, once the program has accepted.
    const TLines shown = Until(client, Open(client), ".*:rfoc:.*");
    const std::string all = testing::PrintToString(shown);
    EXPECT_THAT(shown, Contains(testing::MatchesRegex("CreateWindow:.*:MainWindow:.*"))) << all;
    EXPECT_THAT(shown, Contains(testing::MatchesRegex(":[0-9]+:L:Customer:0,0:.*"))) << all;
    // The accept's page: the last one made, with the field at line 3, column 11.
    const std::string field = Capture(shown, ":([0-9]+):E::78,34:86,19:L");
    ASSERT_NE(field, "") << all;
    const std::string page = LastCapture(shown, "CreatePage:MainWindow:[0-9]+:[^:]*:(.*)");
    ASSERT_NE(page, "") << all;
    EXPECT_NE(Capture(shown, "(.*F3.*Enter.*)"), "") << all;
    EXPECT_NE(Capture(shown, "(.*:" + field + ":rfoc.*)"), "") << all;
    const std::string windowComponent = Capture(shown, ":([0-9]+):WC::.*");

    // A value change is answered by a bare response end.
    EXPECT_EQ(client.RequestGroup({"VC|" + page + "|" + field + "|Alice"}), TLines{"::ENDRESPONSE"});
    // The program wakes with the value and F3 and greets; its x"AF" 26 takes
    // the next key, and then it returns.
    TLines after = Ask(client, "A|MainWindow|" + windowComponent + "|FK|F3");
    const TLines ended = Ask(client, "A|MainWindow|" + windowComponent + "|FK|F5");
    after.insert(after.end(), ended.begin(), ended.end());
    after = Until(client, after, ".*DM:Exit.*");
    EXPECT_NE(Capture(after, ":[0-9]+:L:(Hello Alice 049 003 000) *:0,64:.*"), "") << testing::PrintToString(after);
    EXPECT_NE(Capture(after, "(.*DM:Exit.*)"), "") << testing::PrintToString(after);
    // Lines after the end get nothing and harm nothing.
    client.SendLine("A|MainWindow|" + windowComponent + "|FK|F3");
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), std::string::npos) << EngineLog();
}

TEST_F(AdisBridgeE2e, AClientThatLeavesDuringAnAcceptEndsItsProcessAndTheServerGoesOn)
{
    {
        TScriptedClient client;
        const TLines shown = Until(client, Open(client), ".*:rfoc:.*");
        ASSERT_NE(Capture(shown, "(.*rfoc.*)"), "") << testing::PrintToString(shown);
        ASSERT_EQ(Running(Program).size(), 1u);
        client.Close();
    }
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    // It ended on its own at the end of its connection, not by the host's
    // signal, which the run time handles as an abnormal end.
    EXPECT_EQ(ProgramOutput().find("caught signal"), std::string::npos) << ProgramOutput();
    TScriptedClient third;
    EXPECT_THAT(Open(third), Contains(testing::MatchesRegex("CreateWindow:.*:MainWindow:.*")));
    third.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
}

// The process host's part played by the test: the program waits in its
// accept when the connection ends, and the process ends on its own, its
// program thread ended at the wait and both companions with it.
TEST(AdisBridgeProcess, TheEndOfTheHostsConnectionDuringAnAcceptEndsTheProcessOnItsOwn)
{
    if (std::system("command -v cobc > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "cobc (GnuCOBOL) is not installed";
    const fs::path dir = fs::temp_directory_path() / ("adis_process_" + std::to_string(::getpid()));
    const std::string program =
        server_test::LayOutProcessApp(dir, ADIS_START_PATH, kApplication, {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
    const std::string compile = "cobc -m -o '" + (dir / "adiscust.so").string() + "' '" ADIS_PROGRAM_SOURCE "'";
    ASSERT_EQ(std::system(compile.c_str()), 0);

    bridge_test::TScriptedHost host;
    const std::string port = std::to_string(host.Port());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execl(program.c_str(), program.c_str(), "-", kApplication, port.c_str(), "1", nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ(host.ReadLine(), "ZELID:1");
    host.Send("Start");
    bool accepting = false;
    for (int i = 0; i < 20 && !accepting; ++i)
        for (const std::string& line : host.ReadUntil("::ENDRESPONSE"))
            accepting = accepting || line.find(":rfoc:") != std::string::npos;
    EXPECT_TRUE(accepting);
    host.Close();

    int status = -1;
    if (!Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
        ADD_FAILURE() << "the process did not end";
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = server_test::EngineLog(dir);
    // The accept never returned into the program, and no wait was cut short.
    EXPECT_NE(log.find("Calling Accept 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("Calling Accept 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("ADIS ERROR"), std::string::npos) << log;
    fs::remove_all(dir);
}

} // namespace
