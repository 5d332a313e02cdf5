// The guidemo sample laid out as scripts/run does: guidemo.exe in
// ProcessAppsDebug/ of the real server with the process host, the bridge's
// two libraries beside the server. A scripted client opens "guidemo", types
// a name and sees it shown; Quit, Close and F3 end the program's process.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::Running;
using server_test::TServerProcess;

constexpr char kPrompt[] = "Ombrel> ";
const std::string kRoot = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

// The first capture of the first line that matches; "" when none does.
std::string Find(const TLines& lines, const std::string& pattern)
{
    const std::regex re(pattern);
    std::smatch match;
    for (const std::string& line : lines)
        if (std::regex_match(line, match, re))
            return match[1].str();
    return "";
}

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
    const std::string component = Find(lines, ":([0-9]+):WC::.*");
    const std::string changed = Find(lines, "Y:(?:MainWindow)?:" + component + ":t:(.*)");
    return changed.empty() ? Find(lines, "CreateWindow:[^:]*:MainWindow:[^:]*:[^:]*:(.+)") : changed;
}

// The sanitizer run time this test runs with, "" without one.
std::string SanitizerRuntime()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        for (const char* name : {"/libasan.so", "/libtsan.so"})
            if (line.find(name) != std::string::npos)
                return line.substr(line.find('/'));
    return "";
}

// What the server passes on to the programs that the process host starts.
std::vector<std::pair<std::string, std::string>> ProgramEnvironment()
{
    // The process host ends a program whose session has ended with SIGTERM;
    // libcob's stack trace on it walks a module chain that the program's
    // entry on the application thread has made circular.
    std::vector<std::pair<std::string, std::string>> environment{{"COB_STACKTRACE", "0"}};
    // cobc built the program without a sanitizer; its libraries need the run time loaded first.
    if (const std::string runtime = SanitizerRuntime(); !runtime.empty()) {
        environment.emplace_back("LD_PRELOAD", runtime);
        environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    return environment;
}

class GuidemoE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        Server = std::make_unique<TServerProcess>(
            kRoot + "Apps\\process_host]\n\"Port\"=\"" + std::to_string(server_test::FreePort(false)) + "\"\n\n");
        Server->AddHost(PROCESS_HOST_PATH);
        const fs::path dir = Server->Dir();
        fs::create_directories(dir / "ProcessAppsDebug");
        Program = (dir / "ProcessAppsDebug" / "guidemo.exe").string();
        fs::copy_file(GUIDEMO_PATH, Program);
        for (const char* file : {ADIS_BRIDGE_PATH, COBOL_APP_API_PATH, GUIDEMO_CONFIG})
            fs::copy_file(file, dir / fs::path(file).filename());
        std::vector<std::pair<std::string, const char*>> kept;
        for (const auto& [name, value] : ProgramEnvironment()) {
            kept.emplace_back(name, std::getenv(name.c_str()));
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        Server->Start();
        for (const auto& [name, value] : kept)
            value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
        Server->ReadUntil(kPrompt);
    }
    void TearDown() override
    {
        if (!Server)
            return;
        Server->Send("quit\n");
        EXPECT_EQ(Server->Wait(), 0) << Server->Output() << Server->Log();
        // The program's standard error is the server's.
        EXPECT_EQ(Server->Output().find("Sanitizer"), std::string::npos) << Server->Output();
    }
    // What arrives until a line matches `pattern` (all of it when none does).
    static TLines Until(TScriptedClient& client, const std::string& pattern, TLines lines = {})
    {
        for (int i = 0; i < 20 && Find(lines, "(" + pattern + ")").empty(); ++i) {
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
        for (int i = 0; i < 10 && Find(lines, "(" + pattern + ")").empty(); ++i) {
            EXPECT_TRUE(client.SendLine(action));
            TLines response;
            while (Find(lines, "(" + pattern + ")").empty() && client.ReadResponse(response, 1000)) {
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
        EXPECT_NE(Find(Act(client, action, "DM:Exit"), "(DM:Exit)"), "") << action;
        client.Close();
        EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    }
    // Opens "guidemo" and waits for its first page: the name field.
    TLines Open(TScriptedClient& client)
    {
        EXPECT_TRUE(client.Connect(static_cast<uint16_t>(Server->Port())));
        EXPECT_TRUE(client.SendGroup(omtest::DemoHandshake("guidemo", "22000", "UTF-8")));
        EXPECT_TRUE(client.SendLine("Start"));
        return Until(client, ":[0-9]+:B:Quit:176,56:48,14:L");
    }

    std::unique_ptr<TServerProcess> Server;
    std::string Program;
};

TEST_F(GuidemoE2e, OpensItsWindowTakesANameAndShowsIt)
{
    TScriptedClient client;
    const TLines shown = Open(client);
    const std::string all = Print(shown);
    EXPECT_EQ(Title(shown), "Guidemo") << all;
    EXPECT_NE(Find(shown, ":[0-9]+:L:(Your name):24,28:200,14:L"), "") << all;
    const std::string field = Find(shown, ":([0-9]+):E::112,28:160,14:L");
    const std::string greet = Find(shown, ":([0-9]+):B:Greet:112,56:48,14:L");
    const std::string page = Find(shown, "CreatePage:MainWindow:[0-9]+:[^:]*:([^:]*)");
    ASSERT_NE(field, "") << all;
    ASSERT_NE(greet, "") << all;
    ASSERT_NE(page, "") << all;

    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + field + "|Alice"));
    const TLines answer = Act(client, "A|" + page + "|" + greet + "|Click|", ".*:1:Hello, Alice!");
    const std::string answerPage = Find(answer, "CreatePage:MainWindow:[0-9]+:[^:]*:([^:]*)");
    const std::string answerField = Find(answer, ":([0-9]+):E::112,28:320,14:L");
    const std::string close = Find(answer, ":([0-9]+):B:Close:112,56:48,14:L");
    EXPECT_NE(Find(answer, ":[0-9]+:L:(You typed):24,28:200,14:L"), "") << Print(answer);
    // The field's value follows the page's first value line, which names the page.
    EXPECT_EQ(Find(answer, "Y:(?:" + answerPage + ")?:([0-9]+):1:Hello, Alice!"), answerField)
        << Print(answer);
    ASSERT_NE(close, "") << Print(answer);

    ExpectEnd(client, "A|" + answerPage + "|" + close + "|Click|");
}

TEST_F(GuidemoE2e, QuitAndF3EndTheProgram)
{
    for (const bool f3 : {false, true}) {
        TScriptedClient client;
        const TLines shown = Open(client);
        const std::string page = Find(shown, "CreatePage:MainWindow:[0-9]+:[^:]*:([^:]*)");
        const std::string quit = Find(shown, ":([0-9]+):B:Quit:176,56:48,14:L");
        const std::string window = Find(shown, ":([0-9]+):WC::.*");
        ASSERT_NE(quit, "") << Print(shown);
        ExpectEnd(client, f3 ? "A|MainWindow|" + window + "|FK|F3" : "A|" + page + "|" + quit + "|Click|");
    }
}

}  // namespace
