// Small SCREEN SECTION programs compiled by cobc and served by the real
// server's process host: a STOP with a literal goes on at once, what a
// program writes lands in its own output file, a program that dies after
// its first screen or before it connects back is reported to its client and
// in the system log; edited pictures keep their width after statements that
// are dropped, and the run time's own screen fails at once; texts keep their
// characters both ways, fields their bytes, and the key that ended an accept
// reaches the program; numbers too long for their pictures are refused.
#include "process_app_server.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// Every line, for a failure's message.
std::string Joined(const TLines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != kNone; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The first screen's page, its window component, and the fields by position.
struct TShownPage {
    TLines Lines;
    std::string Page, WindowComponent;
    std::string Field(int x, int y) const { return Capture(Lines, ":([0-9]+):E::" + Position(x, y) + ":.*"); }
    // The text of the line label at the place: the line's texts and values.
    bool HasLabel(const std::string& text, int x, int y) const
    {
        const std::string tag = Capture(Lines, ":([0-9]+):L:[^:]*:" + Position(x, y) + ":.*");
        return !tag.empty() && Match(Lines, "Y:[^:]*:" + tag + ":1:" + text + " *") != kNone;
    }
    static std::string Position(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

// How long a client may wait to be told of its program's death.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto TellLimit = std::chrono::milliseconds(1500);
#else
constexpr auto TellLimit = std::chrono::milliseconds(500);
#endif
// How long a program that ends by itself takes over its end beyond that:
// ThreadSanitizer's run time pauses a second at every exit (atexit_sleep_ms),
// which a SIGKILL skips.
#if defined(__SANITIZE_THREAD__)
constexpr auto ExitPause = std::chrono::milliseconds(1000);
#else
constexpr auto ExitPause = std::chrono::milliseconds(0);
#endif

// Reads for at most 25 s until the failure report has come, closed as a
// response; the time that took after `from`, or, with `ended`, after it first
// held (it is asked every few milliseconds until then).
std::chrono::milliseconds UntilFailure(TScriptedClient& client, TLines& lines,
                                       std::chrono::steady_clock::time_point from,
                                       const std::function<bool()>& ended = {})
{
    const auto until = from + std::chrono::seconds(25);
    const auto told = [&] {
        const std::size_t failure = Match(lines, "ServerError:Process Failure.*");
        return failure != kNone && std::find(lines.begin() + static_cast<std::ptrdiff_t>(failure), lines.end(),
                                             "::ENDRESPONSE") != lines.end();
    };
    bool waiting = static_cast<bool>(ended);
    while (!told() && std::chrono::steady_clock::now() < until) {
        if (waiting && ended()) {
            from = std::chrono::steady_clock::now();
            waiting = false;
        }
        client.ReadUntil("::ENDRESPONSE", lines, waiting ? 2 : 50);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
}

class ServedProgram : public server_test::ProcessAppServer {
protected:
    // `configuration`, when given, is the program's ombrelsadis.cfg.
    void Serve(const std::string& program, const server_test::TEnvironment& settings = {},
               const std::string& configuration = "")
    {
        if (std::system("command -v cobc > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "cobc (GnuCOBOL) is not installed";
        LayOut((fs::path(SERVED_PROGRAMS) / (program + ".exe")).string(), kApplication,
               {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
        if (!configuration.empty())
            std::ofstream(fs::path(Server->Dir()) / "ombrelsadis.cfg", std::ios::binary) << configuration;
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
    // Lines up to the end of the response in which one matches; what came
    // when none does in time.
    static TLines Until(TScriptedClient& client, const std::string& pattern)
    {
        TLines lines;
        for (int i = 0; i < 200 && Match(lines, pattern) == kNone; ++i)
            if (!client.ReadUntil("::ENDRESPONSE", lines, server_test::kProgramWaitMs))
                break;
        return lines;
    }
    // A session whose lines up to the first that matches `last` are its page.
    TShownPage OpenPage(TScriptedClient& client, const std::string& last)
    {
        StartSession(client);
        TShownPage shown;
        shown.Lines = Until(client, last);
        shown.Page = Capture(shown.Lines, "CreatePage:MainWindow:[0-9]+:[^:]+:(X[0-9]{9}OMBGUI[0-9]+)");
        shown.WindowComponent = Capture(shown.Lines, ":([0-9]+):WC::.*");
        return shown;
    }
    // Types each value into its field and presses the key; the program's
    // last screen shows `result` (a pattern) and the program ends.
    void Answer(TScriptedClient& client, const TShownPage& shown,
                const std::vector<std::pair<std::string, std::string>>& typed, const std::string& key,
                const std::string& result)
    {
        // The page's accept, armed: a key pressed before it would be forgotten.
        ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
        for (const auto& [field, value] : typed)
            EXPECT_TRUE(client.SendLine("VC|" + shown.Page + "|" + field + "|" + value));
        EXPECT_TRUE(client.SendLine("A|MainWindow|" + shown.WindowComponent + "|FK|" + key));
        const std::string last = ".*:" + result + "(:.*)?";
        const TLines ended = Until(client, last);
        EXPECT_NE(Match(ended, last), kNone) << Joined(ended);
        client.Close();
        EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    }
    // The session up to the first page; the window component's tag.
    std::string OpenFirstPage(TScriptedClient& client, const std::string& title)
    {
        StartSession(client);
        const TLines shown = Until(client, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1: *" + title);
        const std::string windowComponent = Capture(shown, ":([0-9]+):WC::.*");
        EXPECT_NE(windowComponent, "") << testing::PrintToString(shown);
        return windowComponent;
    }
};

// A STOP with a literal shows it on the window's last line and waits for a
// key; the program's output goes to its own file. Before, the STOP went on
// at once and its literal went to that file.
TEST_F(ServedProgram, AStopWithALiteralWaitsForAKeyAndTheProgramsOutputLandsInItsOwnFile)
{
    Serve("servedstop");
    TScriptedClient client;
    const std::string windowComponent = OpenFirstPage(client, "First page");
    // A key that comes before the accept is shown is forgotten.
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    ASSERT_TRUE(client.SendLine("A|MainWindow|" + windowComponent + "|FK|Enter"));
    const std::string stop = "Y:(X[0-9]{9}OMBGUI[0-9]+)?:[0-9]+:1:servedstop waits for a line *";
    const TLines stopped = Until(client, stop);
    EXPECT_NE(Match(stopped, stop), kNone) << testing::PrintToString(stopped);
    ASSERT_TRUE(AcceptsShown(2)) << EngineLog();
    const std::string second = "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1: *Second page";
    EXPECT_EQ(Match(stopped, second), kNone) << testing::PrintToString(stopped);
    ASSERT_TRUE(client.SendLine("A|MainWindow|" + windowComponent + "|FK|Enter"));
    const TLines next = Until(client, second);
    EXPECT_NE(Match(next, second), kNone) << testing::PrintToString(next);

    EXPECT_TRUE(client.SendLine("EXIT"));
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    const std::string output = ProgramOutput();
    EXPECT_EQ(output.find("servedstop waits for a line"), kNone) << output;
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
    TLines reported;
    UntilFailure(client, reported, std::chrono::steady_clock::now());
    EXPECT_NE(Match(reported, "ServerError:Process Failure\\.  The host process on the server has failed\\.  "
                              "Please restart\\.  libcob: error: module 'serveddie-no-such-program' not found"),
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

// A program that the run time ends with its error while the client waits for
// the answer to its key (a menu in a loop of screens under CRT STATUS whose
// option calls a program that does not exist; a screen and a call): the
// client's key is answered and the report pushed at once, and the system
// log's death line quotes the run time's error (before, it said only "exit
// status 1").
TEST_F(ServedProgram, AProgramThatCallsAMissingProgramIsToldAtOnceAndExplained)
{
    struct TCase {
        const char* Program;
        const char* Title;
        const char* Option;  // typed into the first field
    };
    bool first = true;
    for (const TCase& test : {TCase{"servedfail", "Failing menu", "2"}, TCase{"serveddie", "Doomed page", ""}}) {
        SCOPED_TRACE(test.Program);
        if (!std::exchange(first, false))
            TearDown();
        Serve(test.Program);
        TScriptedClient client;
        const TShownPage shown = OpenPage(client, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1: *" + std::string(test.Title));
        const std::string field = Capture(shown.Lines, ":([0-9]+):E::.*");
        ASSERT_NE(field, "") << Joined(shown.Lines);
        const std::vector<int> pids = Running(Program);
        ASSERT_EQ(pids.size(), 1u);
        ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
        if (*test.Option != '\0') {
            ASSERT_TRUE(client.SendLine("VC|" + shown.Page + "|" + field + "|" + test.Option));
        }
        const auto pressed = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.SendLine("A|MainWindow|" + shown.WindowComponent + "|FK|Enter"));
        TLines reported;
        const auto told = UntilFailure(client, reported, pressed);
        std::printf("%s: told after %lld ms\n", test.Program, static_cast<long long>(told.count()));
        // The client is told the run time's error, as the log's line quotes it.
        EXPECT_NE(Match(reported, "ServerError:Process Failure\\.  The host process on the server has failed\\.  "
                                  "Please restart\\.  libcob: error: module '" +
                                      std::string(test.Program) + "-no-such-program' not found"),
                  kNone)
            << Joined(reported);
        EXPECT_LE(told, TellLimit + ExitPause) << Joined(reported);
        const std::string death = "Process of application Served (pid " + std::to_string(pids[0]) +
                                  ") died: exit status 1; its last error line: libcob: error: module '" +
                                  test.Program + "-no-such-program' not found";
        EXPECT_TRUE(Eventually([&] { return Server->Log().find(death) != kNone; })) << Server->Log();
        client.Close();
        EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    }
}

// A program killed under its session while its client waits at its screen,
// between two requests: told within the limit every time, in a packet closed
// as a response as the program's own are (before, a client that acts at the
// end of a response heard of it only with its next key).
TEST_F(ServedProgram, AKilledProgramIsToldToItsWaitingClientAtOnceEveryTime)
{
    Serve("servedfail");
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's run time in the program holds an asynchronous signal
    // back until the thread it lands on reaches a point of its choosing.
    constexpr int crash = SIGKILL;
#else
    constexpr int crash = SIGSEGV;
#endif
    std::vector<long long> figures;
    for (int round = 0; round < 20; ++round) {
        TScriptedClient client;
        OpenPage(client, ":[0-9]+:E::88,98:.*");
        ASSERT_TRUE(AcceptsShown(round + 1)) << EngineLog();
        const std::vector<int> pids = Running(Program);
        ASSERT_EQ(pids.size(), 1u) << round;
        const auto killed = std::chrono::steady_clock::now();
        ::kill(pids[0], round % 2 == 0 ? SIGKILL : crash);
        TLines reported;
        const auto told = UntilFailure(client, reported, killed);
        figures.push_back(told.count());
        EXPECT_NE(Match(reported, "ServerError:Process Failure.*"), kNone) << round << "\n" << Joined(reported);
        EXPECT_LE(told, TellLimit) << round;
        client.Close();
        ASSERT_TRUE(Eventually([&] { return Running(Program).empty(); })) << round;
    }
    std::string text;
    for (long long figure : figures)
        text += " " + std::to_string(figure);
    std::printf("killed program, told after (ms):%s\n", text.c_str());
}

// A program built without the link options stops before it connects back:
// its client is told at once, as of a program that dies later, behind the
// handshake's reply in its response; the program is started once per
// session, no exception is logged, and the system log
// names it, its exit status and the line that names the missing entry.
// Before, the client heard "Unknown Error" after 10 s and, as it went on
// with Start, a bare end of response 10 s later, from a second start; the
// log said "ExException" and "EExException" and nothing of how it ended.
TEST_F(ServedProgram, AProgramThatStopsBeforeItConnectsIsToldAtOnceEveryTime)
{
    Serve("servednolink");
    const std::string missing = "CobGuiGetWindow of libadis_bridge.so not found: link the program with "
                                "-Wl,--no-as-needed -ladis_bridge -lcobol_app_api and a run path to both";
    constexpr int Rounds = 20;
    std::vector<long long> figures;
    for (int round = 0; round < Rounds; ++round) {
        TScriptedClient client;
        Connect(client);
        ASSERT_TRUE(client.SendGroup(omtest::DemoHandshake(Application, "22000", "UTF-8")));
        TLines reported;
        // From the program's end: its last line, written as it stops. Its
        // run time's start is its own.
        const auto told = UntilFailure(client, reported, std::chrono::steady_clock::now(), [&] {
            return Count(ProgramOutput(), missing + "\n") > static_cast<std::size_t>(round);
        });
        figures.push_back(told.count());
        EXPECT_NE(Match(reported, "ServerError:Process Failure\\.  The host process on the server has failed\\.  "
                                  "Please restart\\."),
                  kNone)
            << round << "\n" << Joined(reported);
        // The handshake's reply, then the report, in its one response.
        EXPECT_EQ(Match(reported, "FPERR:.*"), kNone) << round << "\n" << Joined(reported);
        EXPECT_LT(Match(reported, "SessionId:.*"), Match(reported, "ServerError:.*")) << Joined(reported);
        EXPECT_EQ(std::count(reported.begin(), reported.end(), "::ENDRESPONSE"), 1) << Joined(reported);
        EXPECT_LE(told, TellLimit) << round << "\n" << Joined(reported);
        // A client that goes on as if it had not heard starts nothing more.
        const TLines started = client.Request({"Start"});
        EXPECT_EQ(started.back(), "::ENDRESPONSE") << round << "\n" << Joined(started);
        EXPECT_EQ(Match(started, "ServerError:.*"), kNone) << round << "\n" << Joined(started);
        client.Close();
    }
    std::sort(figures.begin(), figures.end());
    std::printf("unlinked program, told after its end (ms): min %lld median %lld max %lld\n", figures.front(),
                figures[figures.size() / 2], figures.back());

    // One start a session: one output file each, with the program's line.
    EXPECT_EQ(Count(ProgramOutput(), missing + "\n"), static_cast<std::size_t>(Rounds)) << ProgramOutput();
    const std::string log = Server->Log();
    EXPECT_EQ(Count(log, ") died before it connected back: exit status 1; its last error line: " + missing),
              static_cast<std::size_t>(Rounds))
        << log;
    EXPECT_EQ(Count(log, "Process of application Served (ProcessAppsDebug/Served.exe, pid "),
              static_cast<std::size_t>(Rounds))
        << log;
    EXPECT_EQ(log.find("ExException while"), kNone) << log;
    EXPECT_EQ(log.find("Process did not start"), kNone) << log;
}

// A program killed while it answers its client's key (its answers held back
// until then): the report ends the response that the client waits for.
// Before, the client heard of it only as a packet and waited for the
// response's end until its next request.
TEST_F(ServedProgram, AProgramKilledWhileItAnswersAKeyEndsThatAnswerWithItsReport)
{
    Serve("servedfail", {{"OMBREL_TEST_RESPONSE_PAUSE_MS", "700"}});
    TScriptedClient client;
    const TShownPage shown = OpenPage(client, ":[0-9]+:E::88,98:.*");
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    const std::vector<int> pids = Running(Program);
    ASSERT_EQ(pids.size(), 1u);
    // Every answer so far has come: the program is quiet.
    TLines earlier;
    while (client.ReadUntil("::ENDRESPONSE", earlier, 1500)) {
    }
    ASSERT_TRUE(client.SendLine("A|MainWindow|" + shown.WindowComponent + "|FK|Enter"));
    // The key reaches the program; its answer is held.
    client.ReadUntil("::ENDRESPONSE", earlier, 300);
    const auto killed = std::chrono::steady_clock::now();
    ::kill(pids[0], SIGKILL);
    TLines reported;
    const auto told = UntilFailure(client, reported, killed);
    EXPECT_NE(Match(reported, "ServerError:Process Failure.*"), kNone) << Joined(reported);
    EXPECT_LE(told, TellLimit) << Joined(reported);
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Positions count characters: the field after a label with accents or CJK
// text starts where it would after as many ASCII letters. Typed UTF-8 reaches
// the program, cut between characters to the item's bytes; a LOW-VALUE that
// the user leaves is kept.
TEST_F(ServedProgram, Utf8TextsKeepTheirCharactersAndAnUntouchedFieldKeepsItsBytes)
{
    Serve("servedtext");
    TScriptedClient client;
    const TShownPage shown = OpenPage(client, "Y:[^:]*:[0-9]+:1:AB CD *");
    const std::string all = Joined(shown.Lines);
    ASSERT_NE(shown.Page, "") << all;
    // Columns of 8 pixels, lines of 14: "OPÇÃO -->" takes columns 1 to 9.
    EXPECT_TRUE(shown.HasLabel("OPÇÃO -->", 8, 28)) << all;
    EXPECT_TRUE(shown.HasLabel("日本語 ->", 8, 42)) << all;
    // COLUMN PLUS 1: right after the label, as on a terminal.
    const std::string name = shown.Field(80, 28), city = shown.Field(56, 42), low = shown.Field(56, 56);
    ASSERT_NE(name, "") << all;
    ASSERT_NE(city, "") << all;
    ASSERT_NE(low, "") << all;
    // The LOW-VALUE shows as a blank; the rest of the field is there.
    EXPECT_EQ(Capture(shown.Lines, "Y:[^:]*:([0-9]+):1:AB CD *"), low) << all;

    // Five characters fit the field's ten, but not its ten bytes: three stay.
    Answer(client, shown, {{name, "José"}, {city, "日本語日本"}}, "Enter", "Hi José 日本語");
    EXPECT_EQ(ReadBytes(fs::path(Server->Dir()) / "servedtext.out"),
              std::string("José     日本語 AB\0CD     ", 30));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), kNone) << EngineLog();
}

// The process host lists the program it serves and nothing else of its folder.
TEST_F(ServedProgram, TheApplicationListLogsOnlyPrograms)
{
    Serve("servedtext");
    const std::string log = Server->Log();
    EXPECT_NE(log.find("Loading Served.exe (./ProcessAppsDebug/Served.exe)"), kNone) << log;
    for (const char* entry : {"Loading . (", "Loading .. ("})
        EXPECT_EQ(log.find(entry), kNone) << entry << "\n" << log;
}

// CodePage=CP437: the program's bytes are characters of that code page both
// ways; a typed character it cannot hold reads as '?', said once in the trace.
TEST_F(ServedProgram, ACodePageProgramShowsItsLettersAndBoxesAndTakesTypedLetters)
{
    Serve("servedcp437", {}, "CodePage=CP437\n");
    TScriptedClient client;
    const TShownPage shown = OpenPage(client, ":[0-9]+:E::8,70:.*");
    const std::string all = Joined(shown.Lines);
    EXPECT_TRUE(shown.HasLabel("ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ", 8, 28)) << all;
    EXPECT_TRUE(shown.HasLabel("░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟", 8, 42)) << all;
    EXPECT_TRUE(shown.HasLabel("╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", 8, 56)) << all;
    const std::string name = shown.Field(8, 70);
    ASSERT_NE(name, "") << all;

    Answer(client, shown, {{name, "Çé日\xFF"}}, "Enter", "Hi Çé\\?\\?");
    const std::string trace = EngineLog();
    EXPECT_NE(trace.find("A typed character (U+65E5) is not in the program's code page: it reads as '?'\n"), kNone)
        << trace;
    EXPECT_EQ(trace.find("U+FFFD"), kNone) << trace;
}

// Served without CodePage= and without EnableKey=F2, a CP437 program's texts
// and the user's F2, pressed twice, are each said once in the trace with what
// to do; before, the trace said nothing of either.
TEST_F(ServedProgram, ConfigurationMistakesAreSaidOnceInTheTrace)
{
    Serve("servedcp437");
    TScriptedClient client;
    const TShownPage shown = OpenPage(client, ":[0-9]+:E::8,70:.*");
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(client.SendLine("A|MainWindow|" + shown.WindowComponent + "|FK|F2"));
    Answer(client, shown, {}, "Enter", "Hi.*");
    const std::string trace = EngineLog();
    EXPECT_EQ(Count(trace, " is not UTF-8; name its code page with CodePage= in ombrelsadis.cfg\n"), 1u) << trace;
    EXPECT_EQ(Count(trace, "The key F2 is not enabled; add EnableKey=F2 to ombrelsadis.cfg\n"), 1u) << trace;
}

// F2, enabled by the configuration, ends the accept: the four-digit CRT
// STATUS holds 1002 and ESCAPE KEY gives 02 to a two-digit item. Entries with
// more digits than the pictures hold leave their items as they were.
TEST_F(ServedProgram, TheKeyThatEndedTheAcceptAndNumbersThatDoNotFit)
{
    Serve("servedkeys", {}, "EnableKey=F2\n");
    TScriptedClient client;
    const TShownPage shown = OpenPage(client, ":[0-9]+:E::80,42:.*");
    const std::string all = Joined(shown.Lines);
    const std::string qty = shown.Field(80, 28), small = shown.Field(80, 42);
    ASSERT_NE(qty, "") << all;
    ASSERT_NE(small, "") << all;
    // Each field takes as many characters as its picture shows.
    EXPECT_NE(Match(shown.Lines, "::A:maxlength:5"), kNone) << all;
    EXPECT_NE(Match(shown.Lines, "::A:maxlength:4"), kNone) << all;

    Answer(client, shown, {{qty, "123456"}, {small, "1234"}}, "F2", "Keys 1002 02 00007 005");
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), kNone) << EngineLog();
}

// An entry typed as its edited field shows it is read as that number, also
// where the decimal point is a comma; an entry that is still no number (of
// any length) ends no accept and its field shows its item again, which the
// next Enter keeps, and the trace says so once, with the field's place and
// the text. Before, each of them was refused.
TEST_F(ServedProgram, EditedEntriesAreReadAsTheNumbersTheyShow)
{
    Serve("servededited");
    TScriptedClient client;
    const TShownPage shown = OpenPage(client, ":[0-9]+:E::32,70:.*");
    const std::string all = Joined(shown.Lines);
    const std::string date = shown.Field(32, 28), amount = shown.Field(32, 42), negative = shown.Field(32, 56),
                      bad = shown.Field(32, 70);
    ASSERT_NE(bad, "") << all;
    std::string long_entry;
    for (int i = 0; i < 125; ++i)
        long_entry += "1a/-";
    const std::string said = "The entry of the field at line 5 column 4 is not a number: \"1a/-1a/-";
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + shown.Page + "|" + bad + "|" + long_entry));
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + shown.WindowComponent + "|FK|Enter"));
    EXPECT_TRUE(Eventually([&] { return EngineLog().find(said) != kNone; })) << EngineLog();
    Answer(client, shown, {{date, "12/31/2026"}, {amount, "1,234.56"}, {negative, "-12.50"}}, "Enter",
           "Got 12312026 1234\\.56 -012\\.50 00001234");
    const std::string log = EngineLog();
    EXPECT_NE(log.find(said), kNone) << log;
    EXPECT_EQ(log.find(said, log.find(said) + 1), kNone) << log;
    EXPECT_EQ(log.find("ADIS ERROR"), kNone) << log;
}

TEST_F(ServedProgram, AnEditedEntryWhereTheDecimalPointIsAComma)
{
    Serve("servededitedcomma");
    TScriptedClient client;
    const TShownPage shown = OpenPage(client, ":[0-9]+:E::32,28:.*");
    Answer(client, shown, {{shown.Field(32, 28), "1.234,56"}}, "Enter", "Got 1234,56");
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
    // The item shown FROM is text of its line, at column 10.
    const TLines shown = Until(client, "Y:(X[0-9]{9}OMBGUI[0-9]+)?:[0-9]+:1: {9}went on *");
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
    TLines reported;
    UntilFailure(client, reported, std::chrono::steady_clock::now());
    EXPECT_NE(Match(reported, "ServerError:Process Failure.*"), kNone) << testing::PrintToString(reported);
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    const std::string output = ProgramOutput();
    EXPECT_NE(output.find("Error opening terminal: a served program has no terminal."), kNone) << output;
    EXPECT_EQ(output.find("drawn by the run time"), kNone) << output;
    EXPECT_EQ(output.find('\x1b'), kNone) << output;
}

}  // namespace
