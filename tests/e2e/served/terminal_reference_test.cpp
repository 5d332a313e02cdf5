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

#include <cstdlib>
#include <filesystem>
#include <set>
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
// is typed into the first of them and then Enter.
struct TStep {
    std::set<std::pair<int, int>> Entries;
    std::string Typed;
};

struct TProgram {
    const char* Name;
    std::vector<TStep> Steps;
};

void PrintTo(const TProgram& program, std::ostream* out) { *out << program.Name; }

class TerminalReference : public server_test::ProcessAppServer, public testing::WithParamInterface<TProgram> {
protected:
    void Serve(const std::string& program)
    {
        LayOut((fs::path(SERVED_PROGRAMS) / (program + ".exe")).string(), kApplication,
               {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
        StartServer(server_test::CobolProgramEnvironment());
    }

    // Reads what the client was sent until its page shows what the terminal
    // shows; false when the two differ past the limit.
    static bool Converge(omtest::TScriptedClient& client, served_test::TServedScreen& served,
                         const served_test::TTerminal& terminal, TScreen& page, TScreen& screen)
    {
        return Eventually(
            [&] {
                while (client.HasInput(50)) {
                    omtest::TLines lines;
                    client.ReadUntil("::ENDRESPONSE", lines, 1000);
                    served.Apply(lines);
                }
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
    Serve(program.Name);
    const fs::path dir = fs::path(Server->Dir()) / "terminal";
    fs::create_directories(dir);
    served_test::TTerminal terminal(dir.string(), (fs::path(REFERENCE_PROGRAMS) / program.Name).string());
    ASSERT_TRUE(terminal.Started());

    omtest::TScriptedClient client;
    StartSession(client);
    served_test::TServedScreen served;
    for (std::size_t i = 0; i < program.Steps.size(); ++i) {
        const TStep& step = program.Steps[i];
        SCOPED_TRACE("accept " + std::to_string(i + 1));
        ASSERT_TRUE(AcceptsShown(i + 1)) << EngineLog();
        TScreen page, screen;
        EXPECT_TRUE(Converge(client, served, terminal, page, screen))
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
        EXPECT_TRUE(client.SendLine("A|MainWindow|" + served.WindowComponent() + "|FK|Enter"));
        terminal.Type(step.Typed);
    }
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), std::string::npos) << EngineLog();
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
                    TProgram{"termmany", {{{{4, 8}}, "y"}}},
                    TProgram{"termover", {{{{4, 11}}, "q"}}},
                    TProgram{"termline", {{{{20, 1}}, ""}, {{{9, 20}}, ""}}},
                    TProgram{"termpart", {{{{10, 1}}, ""}}},
                    TProgram{"termsign", {{{{2, 6}, {4, 6}}, ""}, {{{2, 6}, {4, 6}}, ""}}}),
    [](const testing::TestParamInfo<TProgram>& info) { return std::string(info.param.Name); });

}  // namespace
