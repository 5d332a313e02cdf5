// Small SCREEN SECTION programs served through the real server, each
// compared at every ACCEPT with the same source compiled by plain cobc and
// run on an 80x25 terminal: what the client's page shows, read as a terminal
// shows it, equals the terminal's screen line for line, and only the fields
// being accepted take input.
#include "process_app_server.h"
#include "terminal_screen.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using served_test::Shown;
using served_test::TScreen;
using server_test::Eventually;
using server_test::Running;

constexpr char kApplication[] = "Served";

// One ACCEPT: the places (line, column) of the fields that take input, what
// is typed into the first of them and then the key (Enter, or a function
// key that the program's configuration enables); Enter that leaves the
// ACCEPT waiting when it stays. An entry the terminal takes no key of is
// typed on the served page only, where its Enter leaves the ACCEPT waiting.
// A step may stand for that many ACCEPTs one after another.
struct TStep {
    std::set<std::pair<int, int>> Entries;
    std::string Typed;
    bool Stays = false;
    bool ServedOnly = false;
    std::string Key = "Enter";
    int Times = 1;
};

struct TProgram {
    const char* Name;
    std::vector<TStep> Steps;
    // Texts the client is never sent and no file of the server holds.
    std::vector<std::string> Hidden = {};
    // A pattern of a line the client is sent at the end ("": none), and
    // texts the bridge's trace holds once.
    std::string Told = "";
    std::vector<std::string> Traced = {};
    // The served program's ombrelsadis.cfg ("": none).
    std::string Configuration = "";
};

// The files under the folder that hold the text, but for the program's own.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& text, const fs::path& program)
{
    std::vector<std::string> holding;
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        if (!entry.is_regular_file() || fs::equivalent(entry.path(), program))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos)
            holding.push_back(entry.path().string());
    }
    return holding;
}

void PrintTo(const TProgram& program, std::ostream* out) { *out << program.Name; }

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// One of the programs served as the README serves a program of one's own.
class ServedReference : public server_test::ProcessAppServer {
protected:
    void Serve(const std::string& program, const std::string& configuration = "")
    {
        LayOut((fs::path(SERVED_PROGRAMS) / (program + ".exe")).string(), kApplication,
               {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
        if (!configuration.empty())
            std::ofstream(fs::path(Server->Dir()) / "ombrelsadis.cfg", std::ios::binary) << configuration;
        StartServer(server_test::CobolProgramEnvironment());
    }

    // Applies what the client was sent so far to its page and keeps it.
    static void Drain(omtest::TScriptedClient& client, served_test::TServedScreen& served, std::string& received)
    {
        while (client.HasInput(50)) {
            omtest::TLines lines;
            client.ReadUntil("::ENDRESPONSE", lines, 1000);
            served.Apply(lines);
            for (const std::string& line : lines)
                received += line + "\n";
        }
    }

    // Waits until the client is told that the program has ended.
    static bool Ended(omtest::TScriptedClient& client, served_test::TServedScreen& served, std::string& received)
    {
        return Eventually([&] {
            Drain(client, served, received);
            return received.find("DM:Exit") != std::string::npos;
        });
    }
};

class TerminalReference : public ServedReference, public testing::WithParamInterface<TProgram> {
protected:
    // Reads what the client was sent until its page shows what the terminal
    // shows; false when the two differ past the limit.
    static bool Converge(omtest::TScriptedClient& client, served_test::TServedScreen& served,
                         const served_test::TTerminal& terminal, TScreen& page, TScreen& screen,
                         std::string& received)
    {
        return Eventually(
            [&] {
                Drain(client, served, received);
                page = served.Screen();
                screen = terminal.Capture();
                return page == screen;
            },
            std::chrono::seconds(20));
    }
};

TEST_P(TerminalReference, EveryAcceptShowsWhatTheTerminalShows)
{
    if (std::system("command -v cobc > /dev/null 2>&1 && command -v tmux > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "cobc or tmux is not installed";
    const TProgram& program = GetParam();
    Serve(program.Name, program.Configuration);
    const fs::path dir = fs::path(Server->Dir()) / "terminal";
    fs::create_directories(dir);
    served_test::TTerminal terminal(dir.string(), (fs::path(REFERENCE_PROGRAMS) / program.Name).string());
    ASSERT_TRUE(terminal.Started());

    omtest::TScriptedClient client;
    StartSession(client);
    served_test::TServedScreen served;
    std::string received;
    std::size_t accepts = 0;
    std::vector<TStep> steps;
    for (const TStep& step : program.Steps)
        steps.insert(steps.end(), static_cast<std::size_t>(step.Times), step);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TStep& step = steps[i];
        if (i == 0 || !steps[i - 1].Stays)
            ++accepts;
        SCOPED_TRACE("step " + std::to_string(i + 1) + ", accept " + std::to_string(accepts));
        ASSERT_TRUE(AcceptsShown(accepts)) << EngineLog() << ProgramOutput();
        TScreen page, screen;
        EXPECT_TRUE(Converge(client, served, terminal, page, screen, received))
            << "client:\n" << Shown(page) << "terminal:\n" << Shown(screen);
        const auto entries = served.EntryFields();
        std::set<std::pair<int, int>> places;
        for (const auto& entry : entries)
            places.insert(entry.first);
        EXPECT_EQ(places, step.Entries) << Shown(page);
        if (!step.Typed.empty() && !entries.empty()) {
            EXPECT_TRUE(client.SendLine("VC|" + served.Page() + "|" + entries.begin()->second + "|" + step.Typed));
            served.Typed(entries.begin()->second, step.Typed);
        }
        EXPECT_TRUE(client.SendLine("A|MainWindow|" + served.WindowComponent() + "|FK|" + step.Key));
        if (!step.ServedOnly)
            terminal.Type(step.Typed, step.Key);
    }
    // The program ends by itself after its last step, waiting for no key.
    EXPECT_TRUE(Ended(client, served, received)) << EngineLog();
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), std::string::npos) << EngineLog();
    if (!program.Told.empty()) {
        omtest::TLines lines;
        std::istringstream all(received);
        for (std::string line; std::getline(all, line);)
            lines.push_back(line);
        EXPECT_NE(omtest::Match(lines, program.Told), std::string::npos) << received;
    }
    for (const std::string& traced : program.Traced)
        EXPECT_EQ(Count(EngineLog(), traced), 1u) << traced << "\n" << EngineLog();
    for (const std::string& hidden : program.Hidden) {
        EXPECT_EQ(received.find(hidden), std::string::npos) << hidden << " sent to the client";
        EXPECT_EQ(FilesHolding(Server->Dir(), hidden, Program), std::vector<std::string>()) << hidden;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TerminalReference,
    testing::Values(TProgram{"termstack", {{{{3, 9}}, ""}}},
                    TProgram{"termmenu", {{{{7, 13}}, "5"}, {{{7, 13}}, "1"}}},
                    TProgram{"termconfirm", {{{{2, 8}, {3, 8}}, "Ann"}, {{{20, 29}}, "Y"}}},
                    TProgram{"termblank", {{{{12, 1}}, "x"}, {{{4, 1}}, ""}, {{{4, 1}}, ""}}},
                    TProgram{"termearly", {{{{5, 7}}, "Bob"}}},
                    TProgram{"termgroup", {{{{4, 4}}, ""}, {{{2, 4}}, ""}}},
                    TProgram{"termlong", {{{{3, 9}}, "z"}}},
                    // A text and a field past their line's end go on at the next.
                    TProgram{"termwide", {{{{3, 60}}, std::string(90, 'w')}, {{{20, 1}}, ""}}},
                    TProgram{"termmany", {{{{4, 8}}, "y"}}},
                    TProgram{"termover", {{{{4, 11}}, "q"}}},
                    TProgram{"termline", {{{{20, 1}}, ""}, {{{9, 20}}, ""}}},
                    TProgram{"termpart", {{{{10, 1}}, ""}}},
                    TProgram{"termsign", {{{{2, 6}, {4, 6}}, ""}, {{{2, 6}, {4, 6}}, ""}}},
                    // The end waits for a key after a message.
                    TProgram{"termsaved", {{{{2, 7}}, "xyz12"}, {{}, ""}}},
                    TProgram{"termoffend", {{{{2, 7}}, ""}, {{}, ""}}},
                    TProgram{"termmanyend", {{{{4, 8}}, "y"}, {{}, ""}}},
                    TProgram{"termnow", {{{{2, 9}}, ""}, {{{2, 9}}, ""}}},
                    TProgram{"termcolumn", {{{{8, 1}}, ""}}},
                    TProgram{"termlowvalues", {{{{4, 4}}, ""}}},
                    TProgram{"termsecure",
                             {{{{2, 5}, {3, 5}}, ""}, {{{2, 5}, {3, 5}}, "S3cr3tX"}, {{}, ""}},
                             {"Pa55wd", "S3cr3tX"}},
                    // Enter on the empty required field leaves the accept waiting.
                    TProgram{"termrequired",
                             {{{{2, 4}, {3, 4}}, "", true}, {{{2, 4}, {3, 4}}, "abc"}, {{{2, 4}, {3, 4}}, ""}}},
                    // A record before its first READ and working storage holding
                    // LOW-VALUES and spaces show zeros, built with -debug.
                    TProgram{"termrecord", {{{{2, 8}, {4, 8}}, ""}}},
                    // The end's message on the line after the one written
                    // last, over what the line held; none past line 25.
                    TProgram{"termendscreen", {{{{1, 7}}, "BOB"}, {{}, ""}}},
                    TProgram{"termendblank", {{{{5, 7}}, "BOB"}, {{}, ""}}},
                    TProgram{"termendlow", {{{{2, 7}}, "BOB"}, {{}, ""}}},
                    TProgram{"termendlast", {{{{2, 7}}, "BOB"}, {{}, ""}}},
                    TProgram{"termleftover", {{{{20, 33}}, "S"}, {{{10, 5}}, "ab"}, {{}, ""}}},
                    // Letters and a fourth digit in 9(3): the field shows 005 again.
                    TProgram{"termnumber",
                             {{{{2, 4}}, "abc", true, true},
                              {{{2, 4}}, "1000", true, true},
                              {{{2, 4}}, "705"},
                              {{{2, 4}}, "abc"},
                              {{{2, 4}}, ""}}},
                    // ERASE EOS of a screen's entry and of a DISPLAY AT, ERASE EOL
                    // of a DISPLAY AT: from the place on, nothing before it.
                    TProgram{"termerase", {{{{2, 8}}, ""}, {{{20, 11}}, "Y"}}},
                    TProgram{"termerasedisplay", {{{{2, 8}}, ""}, {{{20, 1}}, ""}}},
                    // The cell after the end's message is blanked.
                    TProgram{"termendcell", {{{{2, 7}}, "BOB"}, {{}, ""}}},
                    // A run-time error after the page is written: the end's message
                    // waits for a key, then the client is told the run time's error.
                    TProgram{.Name = "termfail",
                             .Steps = {{{{2, 7}}, ""}, {{}, ""}},
                             .Told = "ServerError:Process Failure\\.  The host process on the server has failed\\.  "
                                     "Please restart\\.  libcob: .*error: module 'PGM0' not found"},
                    // A minus sign in an unsigned amount is traced as such.
                    TProgram{.Name = "termsignentry",
                             .Steps = {{{{2, 9}}, "-500,00", true, true}, {{{2, 9}}, ""}},
                             .Traced = {"The entry of the field at line 2 column 9 has a sign; its picture zz.zz9,99 "
                                        "has none: \"-500,00\"; the field shows the item's value again"}},
                    // Unquoted numbers and figurative constants as texts.
                    TProgram{"termvalue", {{{{8, 5}}, ""}}},
                    // DISPLAY of several screens, also UPON CRT.
                    TProgram{"termscreens", {{{{8, 5}}, ""}, {{{8, 5}}, ""}}},
                    // EXIT PROGRAM between two screens, and at the end.
                    TProgram{"termexit", {{{{2, 7}}, "Ann"}, {{{4, 8}}, ""}}},
                    // Positioned ACCEPTs without and with UPDATE, Enter alone.
                    TProgram{"termupdate",
                             {{{{2, 5}}, ""}, {{{3, 5}}, ""}, {{{4, 5}}, ""}, {{{5, 5}}, ""}, {{{12, 1}}, ""}}},
                    // ON EXCEPTION and NOT ON EXCEPTION of a screen and at a
                    // position, ended by Enter and by F2.
                    TProgram{.Name = "termexception",
                             .Steps = {{{{2, 7}}, ""},
                                       {{{2, 7}}, "", false, false, "F2"},
                                       {{{2, 7}}, ""},
                                       {{{2, 7}}, "", false, false, "F2"},
                                       {{{10, 1}}, "ab"},
                                       {{{12, 1}}, "", false, false, "F2"},
                                       {{{14, 1}}, "", false, false, "F2"},
                                       {{{20, 1}}, ""}},
                             .Configuration = "EnableKey=F2\n"},
                    // Literals continued over two lines and three.
                    TProgram{"termcontinued", {{{{3, 1}}, ""}}},
                    // Phrases after a blank, a comment and a debugging line.
                    TProgram{"termphrase", {{{{8, 1}}, ""}}},
                    // SIZE, which cobc leaves.
                    TProgram{"termsize", {{{{4, 1}}, ""}}},
                    // An alphanumeric CRT STATUS and a group of 9 and X parts.
                    TProgram{.Name = "termcrtstatus",
                             .Steps = {{{{2, 1}}, "", false, false, "F2"}, {{{4, 1}}, ""}, {{{6, 1}}, ""}},
                             .Configuration = "EnableKey=F2\n"},
                    TProgram{.Name = "termcrtgroup",
                             .Steps = {{{{2, 1}}, "", false, false, "F2"}, {{{4, 1}}, ""}, {{{6, 1}}, ""}},
                             .Configuration = "EnableKey=F2\n"},
                    // A RECURSIVE main program that calls itself goes on past
                    // EXIT PROGRAM once the call has returned.
                    TProgram{"termrecursive", {{{{6, 1}}, ""}, {{{9, 1}}, ""}}},
                    // Doubled quotes and apostrophes in literals, on one line
                    // and continued, each literal whole on its row.
                    TProgram{"termquotes", {{{{12, 1}}, ""}}},
                    // A paragraph that performs itself after each ACCEPT fails
                    // after as many as on the terminal, at the program's own
                    // PERFORM: the page keeps the menu and the count, the end's
                    // message waits for a key, then the run time's error names
                    // the source's line. Before, the served program failed two
                    // ACCEPTs earlier, in a generated section's line.
                    TProgram{.Name = "termdepth",
                             .Steps = {{{{6, 13}}, "", false, false, "Enter", 253}, {{}, ""}},
                             .Told = "ServerError:Process Failure\\.  The host process on the server has failed\\.  "
                                     "Please restart\\.  libcob: [^ ]*/termdepth\\.cbl:25: error: stack overflow, "
                                     "possible PERFORM depth exceeded"},
                    // A maintenance form with a four-digit CRT STATUS: Enter
                    // saves, F1 shows help, F2 is a key the program does not
                    // use, F5 is not enabled (the served ACCEPT goes on
                    // waiting), F3 leaves.
                    TProgram{.Name = "termfkeymenu",
                             .Steps = {{{{3, 20}, {4, 20}, {5, 20}}, ""},
                                       {{{3, 20}, {4, 20}, {5, 20}}, "", false, false, "F1"},
                                       {{{12, 10}}, "OK"},
                                       {{{3, 20}, {4, 20}, {5, 20}}, "", false, false, "F2"},
                                       {{{3, 20}, {4, 20}, {5, 20}}, "", true, true, "F5"},
                                       {{{3, 20}, {4, 20}, {5, 20}}, "", false, false, "F3"},
                                       {{}, ""}},
                             .Configuration = "EnableKey=F1\nEnableKey=F2\nEnableKey=F3\n"},
                    // ON EXCEPTION, NOT ON EXCEPTION and END-ACCEPT after
                    // END-DISPLAY, nested IF, EVALUATE and inline PERFORM,
                    // MOVE and ADD, screens and periods in the branches: every
                    // form ended by Enter, then by F2.
                    TProgram{.Name = "termbinding",
                             .Steps = {{{{24, 8}}, ""},
                                       {{{3, 1}}, ""},
                                       {{{4, 1}}, ""},
                                       {{{5, 1}}, ""},
                                       {{{6, 1}}, ""},
                                       {{{7, 1}}, ""},
                                       {{{9, 1}}, ""},
                                       {{{10, 1}}, ""},
                                       {{{12, 1}}, ""},
                                       {{{13, 1}}, ""},
                                       {{{24, 8}}, ""},
                                       {{{24, 8}}, "", false, false, "F2"},
                                       {{{3, 41}}, "", false, false, "F2"},
                                       {{{4, 41}}, "", false, false, "F2"},
                                       {{{5, 41}}, "", false, false, "F2"},
                                       {{{6, 41}}, "", false, false, "F2"},
                                       {{{7, 41}}, "", false, false, "F2"},
                                       {{{9, 41}}, "", false, false, "F2"},
                                       {{{10, 41}}, "", false, false, "F2"},
                                       {{{10, 41}}, "", false, false, "F2"},
                                       {{{12, 41}}, "", false, false, "F2"},
                                       {{{13, 41}}, "", false, false, "F2"},
                                       {{{24, 8}}, "", false, false, "F2"},
                                       {{}, ""}},
                             .Configuration = "EnableKey=F2\n"},
                    // ERASE and BLANK SCREEN in a DISPLAY, with and without a
                    // position, SPACE and LOW-VALUE as cobc takes them.
                    TProgram{"termerasevariants", std::vector<TStep>(17, TStep{{{20, 1}}, ""})},
                    // ACCEPT FROM LINES and COLUMNS: the terminal's 25 and 80.
                    // Before, the served program died: it has no terminal.
                    TProgram{"termlines", {{{{4, 1}}, ""}}},
                    // BLANK SCREEN of a group, at level 01 and below, keeps
                    // what the screen shows. Before, the page was cleared.
                    TProgram{"termblankgroup", {{{{6, 13}}, ""}, {{{6, 13}}, ""}, {{{7, 13}}, ""}}}),
    [](const testing::TestParamInfo<TProgram>& info) { return std::string(info.param.Name); });

// Keys that are not enabled end no accept (a terminal's run time would take
// them): each is said once as a warning of the program in the system log,
// with the line that enables it; before, only the first, and only in the
// bridge's trace.
TEST_F(ServedReference, AKeyThatIsNotEnabledIsWarnedOnceInTheSystemLog)
{
    Serve("termstack");
    omtest::TScriptedClient client;
    StartSession(client);
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    served_test::TServedScreen served;
    std::string received;
    ASSERT_TRUE(Eventually([&] {
        Drain(client, served, received);
        return !served.EntryFields().empty();
    })) << received;
    for (const char* key : {"F4", "F4", "F5", "Enter"})
        EXPECT_TRUE(client.SendLine("A|MainWindow|" + served.WindowComponent() + "|FK|" + key));
    EXPECT_TRUE(Ended(client, served, received)) << EngineLog();
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    const std::string log = Server->Log();
    for (const char* key : {"F4", "F5"})
        EXPECT_EQ(Count(log, "\t" + std::string(kApplication) + "\tWARNING\tThe key " + key +
                                 " is not enabled; add EnableKey=" + key + " to ombrelsadis.cfg\n"),
                  1u)
            << log;
}

// Numeric entries on the served page that a terminal would take no key of,
// in a screen's fields and in an ACCEPT AT's: one its item cannot take
// (letters, too many digits, a group that could only be guessed, the other
// decimal point, any length of anything) leaves the ACCEPT waiting with the
// item's value shown again and says why once in the trace (a minus sign in
// an unsigned picture as such); one typed in the
// picture's shape is placed group by group, and what the program stores is
// what the page shows. Before, Enter took all of them: 1/2/2026 was stored
// as 00122026 and 1.234,56 as 1.23.
TEST_F(ServedReference, NumericEntriesAreTakenAsTheirPicturesShowNumbers)
{
    Serve("servedentries");
    omtest::TScriptedClient client;
    StartSession(client);
    served_test::TServedScreen served;
    std::string received;
    using TAt = std::pair<int, int>;
    // Types the entries and presses Enter; the screen as it was shown.
    const auto answer = [&](const std::vector<std::pair<TAt, std::string>>& entries) {
        TScreen shown;
        EXPECT_TRUE(Eventually([&] {
            Drain(client, served, received);
            shown = served.Screen();
            const auto fields = served.EntryFields();
            return std::all_of(entries.begin(), entries.end(),
                               [&](const auto& entry) { return fields.count(entry.first) > 0; });
        })) << Shown(served.Screen());
        const auto fields = served.EntryFields();
        for (const auto& [at, value] : entries) {
            const auto field = fields.find(at);
            if (field == fields.end())
                continue;
            EXPECT_TRUE(client.SendLine("VC|" + served.Page() + "|" + field->second + "|" + value));
            served.Typed(field->second, value);
        }
        EXPECT_TRUE(client.SendLine("A|MainWindow|" + served.WindowComponent() + "|FK|Enter"));
        return shown;
    };
    // The line of the page until it reads `text`.
    const auto shows = [&](int line, const std::string& text) {
        return Eventually([&] {
            Drain(client, served, received);
            return served.Screen()[static_cast<std::size_t>(line - 1)] == text;
        });
    };
    const std::string again = "; the field shows the item's value again\n";

    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    const TScreen first = answer({{{2, 4}, "12/31/26"}, {{3, 4}, "1,234.56"}});
    EXPECT_TRUE(shows(2, first[1])) << Shown(served.Screen());
    answer({{{2, 4}, "1/2/2026"}, {{3, 4}, "1.234,56"}});
    EXPECT_TRUE(shows(3, first[2])) << Shown(served.Screen());
    std::string junk;
    for (int i = 0; i < 1000; ++i)
        junk += "9/,.-+$*CRab "[i % 13];
    answer({{{3, 4}, junk}});
    EXPECT_TRUE(shows(3, first[2])) << Shown(served.Screen());
    answer({{{3, 4}, "1,234.56"}});

    ASSERT_TRUE(AcceptsShown(2)) << EngineLog();
    answer({{{5, 4}, "1000"}});
    EXPECT_TRUE(shows(5, "Q: 007")) << Shown(served.Screen());
    answer({{{5, 4}, "-5"}});
    EXPECT_TRUE(shows(5, "Q: 007")) << Shown(served.Screen());
    answer({{{5, 4}, "42"}});

    ASSERT_TRUE(AcceptsShown(3)) << EngineLog();
    EXPECT_TRUE(shows(7, "Got 01022026 1234.56 042")) << Shown(served.Screen());
    const TScreen last = served.Screen();
    EXPECT_EQ(last[1], "D: 01/02/2026");
    EXPECT_EQ(last[2], "A:  1,234.56");
    EXPECT_EQ(last[4], "Q: 042");
    answer({});
    EXPECT_TRUE(Ended(client, served, received)) << EngineLog();

    const std::string trace = EngineLog();
    for (const std::string& said :
         {"line 2 column 4 is not a number: \"12/31/26\"" + again, "line 3 column 4 is not a number: \"1.234,56\"" + again,
          // As much of it as a line of the page holds.
          "line 3 column 4 is not a number: \"" + junk.substr(0, 100),
          "line 5 column 4 is too long for its picture 9(3): \"1000\"" + again,
          "line 5 column 4 has a sign; its picture 9(3) has none: \"-5\"" + again})
        EXPECT_EQ(Count(trace, "The entry of the field at " + said), 1u) << said << "\n" << trace;
    EXPECT_EQ(trace.find("ADIS ERROR"), std::string::npos) << trace;
}

}  // namespace
