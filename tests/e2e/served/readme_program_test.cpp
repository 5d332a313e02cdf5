// The COBOL guide's commands for serving a program of one's own, taken from
// the guide and run as they stand on a small program in a clean folder; the
// program they build is then served by the real server.
#include "process_app_server.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using omtest::Match;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::Running;

// Compared with the whole line, so renaming the guide's heading means changing it here too.
constexpr char kHeading[] = "## Serving a COBOL program of your own";

// The section's shell block that runs opp-drive, as a shell script.
std::string ReadmeCommands()
{
    std::ifstream readme(GUIDE_PATH);
    std::string line, script;
    bool inSection = false, inBlock = false;
    while (std::getline(readme, line)) {
        // A deeper heading such as "### Notes" does not match, as its third character is not a
        // blank, so subsections stay within the section.
        if (line.rfind("## ", 0) == 0) {
            inSection = line == kHeading;
        } else if (inSection && line.rfind("```", 0) == 0) {
            // Fences toggle the state. At a closing fence a block that mentions opp-drive ends the
            // search; otherwise the text is dropped and the next block starts empty. Without the
            // heading the result is empty, which the test's first assertion catches.
            inBlock = !inBlock;
            if (!inBlock && script.find("opp-drive") != std::string::npos)
                break;
            script.clear();
        } else if (inBlock) {
            script += line + "\n";
        }
    }
    return script;
}

void Write(const fs::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // shell or the compiler reads it.
    std::ofstream(path) << text;
}

class ReadmeProgram : public server_test::ProcessAppServer {};

TEST_F(ReadmeProgram, TheReadmesCommandsBuildAProgramTheServerServes)
{
    if (std::system("command -v cobc > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "cobc is not installed";
    const std::string script = ReadmeCommands();
    ASSERT_NE(script.find("opp-drive"), std::string::npos) << script;
    // The process number keeps test runs at the same time apart; a folder left under the same
    // number is removed first.
    const fs::path work = fs::temp_directory_path() / ("readme-program-" + std::to_string(getpid()));
    fs::remove_all(work);
    // The guide's program lies in $HOME/hello.
    fs::create_directories(work / "run" / "ProcessAppsDebug");
    fs::create_directories(work / "hello");
    Write(work / "commands.sh", script);
    // Fixed-format COBOL: the leading blanks keep the code out of the columns reserved for
    // sequence numbers and the indicator. The accept keeps the program at its screen until a
    // client acts.
    Write(work / "hello" / "hello.cbl",
          "       identification division.\n       program-id. hello.\n       data division.\n"
          "       working-storage section.\n       01 answer pic x value space.\n       screen section.\n"
          "       01 hello-screen.\n           05 line 2 col 3 value 'HELLO FROM COBOL'.\n"
          "           05 line 4 col 3 pic x using answer.\n       procedure division.\n"
          "           display hello-screen accept hello-screen.\n           stop run.\n");
    // HOME points at the work folder so that the guide's $HOME/hello finds the program written
    // above. With -e the script stops at the first command that fails, so its status reaches the
    // assertion below, and said.txt keeps the output for the failure message.
    const std::string command = "cd '" + work.string() + "' && HOME='" + work.string() + "' OMBREL_BUILD='" OMBREL_BUILD
                                "' OMBREL_RUN='" +
                                (work / "run").string() + "' sh -e commands.sh > said.txt 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream said;
    said << std::ifstream(work / "said.txt").rdbuf();
    ASSERT_EQ(status, 0) << script << said.str();
    // The guide's commands must leave the program here, under the folder given as OMBREL_RUN.
    const fs::path program = work / "run" / "ProcessAppsDebug" / "hello.exe";
    ASSERT_TRUE(fs::exists(program)) << said.str();

    LayOut(program.string(), "hello", {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
    StartServer(server_test::CobolProgramEnvironment());
    TScriptedClient client;
    StartSession(client);
    TLines lines;
    // The text may come some responses after the session starts, so reading goes on until it
    // appears, a read fails or 50 reads are done.
    for (int i = 0; i < 50 && Match(lines, ".*HELLO FROM COBOL.*") == std::string::npos; ++i)
        if (!client.ReadUntil("::ENDRESPONSE", lines, server_test::kProgramWaitMs))
            break;
    EXPECT_NE(Match(lines, ".*HELLO FROM COBOL.*"), std::string::npos) << testing::PrintToString(lines);
    // The program still waits in its accept; the client's leaving must be enough to end it.
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    fs::remove_all(work);
}

}  // namespace
