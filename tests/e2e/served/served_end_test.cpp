// How served SCREEN SECTION programs end, and what a screen item's name holds
// when the program uses it as data: a program that runs off its last
// paragraph ends its application, a called program's STOP RUN ends the run
// unit, and a field's or a group's name holds what plain cobc's program on a
// terminal holds.
#include "process_app_server.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

using omtest::Capture;
using omtest::Match;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::Running;

constexpr std::size_t kNone = std::string::npos;
// How long a program may take to be gone after its end; sanitizers only
// show that it goes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto ProgramEnd = std::chrono::seconds(4);
#else
constexpr auto ProgramEnd = std::chrono::seconds(1);
#endif
constexpr char kApplication[] = "ServedEnd";
const std::string kExit = ".*DM:Exit.*";

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ServedEnd : public server_test::ProcessAppServer {
protected:
    void Serve(const std::string& program, const server_test::TEnvironment& settings = {})
    {
        if (std::system("command -v cobc > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "cobc (GnuCOBOL) is not installed";
        LayOut((fs::path(SERVED_PROGRAMS) / (program + ".exe")).string(), kApplication,
               {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
        server_test::TEnvironment environment = server_test::CobolProgramEnvironment();
        environment.insert(environment.end(), settings.begin(), settings.end());
        StartServer(environment);
    }
    // A session up to its first page, titled `title`, of the one process.
    TLines OpenFirstPage(TScriptedClient& client, const std::string& title)
    {
        StartSession(client);
        const TLines shown = Until(client, PagePattern(title));
        EXPECT_EQ(Running(Program).size(), 1u);
        return shown;
    }
    // Lines up to the end of the response in which one matches `pattern`.
    static TLines Until(TScriptedClient& client, const std::string& pattern)
    {
        TLines lines;
        for (int i = 0; i < 200 && Match(lines, pattern) == kNone; ++i)
            if (!client.ReadUntil("::ENDRESPONSE", lines, server_test::kProgramWaitMs))
                break;
        return lines;
    }
    // The lines up to the response that tells the client the application ended.
    static TLines UntilExit(TScriptedClient& client)
    {
        TLines lines;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(server_test::kProgramWaitMs);
        while (Match(lines, kExit) == kNone && std::chrono::steady_clock::now() < end) {
            TLines response;
            if (client.ReadResponse(response, 1000))
                lines.insert(lines.end(), response.begin(), response.end());
        }
        return lines;
    }
    // A title is written into its line of the window's surface, over what
    // the line showed, as on a terminal.
    static std::string PagePattern(const std::string& title)
    {
        return "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1: *" + title + ".*";
    }
    // Once the `accepts`th accept is armed, types `typed` into the first field
    // of the page `shown` and presses Enter in the window whose component
    // the first page named.
    void EnterOn(TScriptedClient& client, const TLines& first, const TLines& shown, std::size_t accepts,
                 const std::string& typed = "")
    {
        const std::string windowComponent = Capture(first, ":([0-9]+):WC::.*");
        ASSERT_NE(windowComponent, "") << testing::PrintToString(first);
        ASSERT_TRUE(AcceptsShown(accepts)) << EngineLog();
        if (!typed.empty()) {
            const std::string page = Capture(shown, "CreatePage:[^:]+:[0-9]+:[^:]+:(X[0-9]{9}OMBGUI[0-9]+)");
            const std::string field = Capture(shown, ":([0-9]+):E::.*");
            ASSERT_TRUE(client.SendLine("VC|" + page + "|" + field + "|" + typed));
        }
        ASSERT_TRUE(client.SendLine("A|MainWindow|" + windowComponent + "|FK|Enter"));
    }
    // The client is told that the application ended and leaves, as clients
    // do; the process is gone within a second, having ended normally. What
    // came before the end is returned.
    TLines ExpectEnded(TScriptedClient& client, const std::vector<int>& pids)
    {
        const TLines ended = UntilExit(client);
        EXPECT_NE(Match(ended, kExit), kNone) << testing::PrintToString(ended);
        client.Close();
        EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }, ProgramEnd));
        for (int pid : pids)
            EXPECT_EQ(Server->Log().find("(pid " + std::to_string(pid) + ") died"), kNone) << Server->Log();
        return ended;
    }
};

// Before, the program ran on into the generated sections after its last
// paragraph and opened a new frame with its first screen, forever.
TEST_F(ServedEnd, AProgramThatRunsOffItsEndEndsItsApplication)
{
    Serve("servedoffend");
    TScriptedClient client;
    const TLines shown = OpenFirstPage(client, "Last page");
    const std::vector<int> pids = Running(Program);
    EnterOn(client, shown, shown, 1);
    ExpectEnded(client, pids);
    EXPECT_NE(ProgramOutput().find("servedoffend runs off its end"), kNone) << ProgramOutput();
    EXPECT_EQ(ProgramOutput().find("CreateWindow"), kNone) << ProgramOutput();
}

// Before, the called program's STOP RUN returned to the menu, which showed
// its second page.
TEST_F(ServedEnd, StopRunInACalledProgramEndsTheRunUnit)
{
    Serve("servedmenu", {{"COB_LIBRARY_PATH", SERVED_MODULES}});
    TScriptedClient client;
    const TLines menu = OpenFirstPage(client, "Menu page");
    const std::vector<int> pids = Running(Program);
    EnterOn(client, menu, menu, 1);
    const TLines sub = Until(client, PagePattern("Sub page"));
    ASSERT_NE(Match(sub, PagePattern("Sub page")), kNone) << testing::PrintToString(sub);
    EnterOn(client, menu, sub, 2);
    const TLines ended = ExpectEnded(client, pids);
    EXPECT_EQ(Match(ended, ".*Menu again.*"), kNone) << testing::PrintToString(ended);
    EXPECT_NE(ProgramOutput().find("servedsub stops the run"), kNone) << ProgramOutput();
    EXPECT_EQ(ProgramOutput().find("servedmenu goes on"), kNone) << ProgramOutput();
}

// The program runs in tmux on an 80x25 terminal; the same keys are typed.
std::string RunPlainNames(const fs::path& folder, const std::string& typed)
{
    if (std::system("command -v tmux > /dev/null 2>&1") != 0)
        return "";
    const std::string session = "served-names-" + std::to_string(::getpid());
    const std::string command = "cd '" + folder.string() + "' && TERM=xterm COB_FILE_PATH='" + folder.string() +
                                "' '" PLAIN_NAMES "'; sleep 30";
    if (std::system(("tmux new-session -d -s " + session + " -x 80 -y 25 \"" + command + "\"").c_str()) != 0)
        return "";
    const fs::path written = folder / "servednames.txt";
    // The screen is up when the field shows its item.
    Eventually([&] {
        return std::system(("tmux capture-pane -p -t " + session + " | grep -q 00000000042").c_str()) == 0;
    });
    std::system(("tmux send-keys -t " + session + " " + typed + " Enter").c_str());
    // Its last line written: the file is closed.
    Eventually([&] {
        const std::string text = ReadText(written);
        return std::count(text.begin(), text.end(), '\n') == 9;
    });
    std::system(("tmux kill-session -t " + session + " 2>/dev/null").c_str());
    return ReadText(written);
}

// Before, cobc refused the preprocessed program: 'tcpf' is not defined; then
// opp-drive refused the screen's own name used as data.
TEST_F(ServedEnd, AScreenItemsNameUsedAsDataHoldsWhatPlainCobcsProgramHolds)
{
    const fs::path plainFolder = fs::temp_directory_path() / ("served-names-" + std::to_string(::getpid()));
    fs::create_directories(plainFolder);
    const std::string plain = RunPlainNames(plainFolder, "12345678901");
    fs::remove_all(plainFolder);
    if (plain.empty())
        GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(plain, "before: zero\nCPF00000000000\nCPF00000000042gol\n00000000042\ngol\nCPF12345678901gol\n"
                     "12345678901\nafter: not zero\n12345678901\n");

    const fs::path servedFolder = fs::temp_directory_path() / ("served-names-s-" + std::to_string(::getpid()));
    fs::create_directories(servedFolder);
    Serve("servednames", {{"COB_FILE_PATH", servedFolder.string()}});
    TScriptedClient client;
    const TLines shown = OpenFirstPage(client, "CPF");
    const std::vector<int> pids = Running(Program);
    EnterOn(client, shown, shown, 1, "12345678901");
    ExpectEnded(client, pids);
    EXPECT_EQ(ReadText(servedFolder / "servednames.txt"), plain);
    fs::remove_all(servedFolder);
}

} // namespace
