// The real program on its console: start-up, commands, the ways it stops, and
// start-up failures that leave the console running (those that end the
// process are in start_test.cpp).
#include "server_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

namespace {

using server_test::TServerProcess;

// The trailing blank belongs to the prompt. Tests read up to this text to know that the server is
// ready or that an answer is complete.
constexpr char Prompt[] = "Ombrel> ";
// Counted in the log to show that the shutdown ran exactly once.
constexpr char Goodbye[] = "\tSHUTDOWN\tINFO\tShutting down Ombrels Server.  Goodbye.";

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty part would match at every position.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ServerConsole, StartsServesSnmpAnswersCommandsAndQuits)
{
    TServerProcess server;
    server.Start();
    const std::string startup = server.ReadUntil(Prompt);
    // The blank line straight after Hello shows that it is the only host in the list.
    EXPECT_NE(startup.find("Loaded Ombrels:\n\tHello\n\n"), std::string::npos) << startup;
    EXPECT_NE(server.Log().find("\tINIT\tINFO\t*** Server starting ************"), std::string::npos);

    // The port read over SNMP must agree with the one the process really uses.
    EXPECT_EQ(server_test::SnmpGet(server.SnmpPort(), "1.3.6.1.4.1.32473.3.1.1.1.1.0"),
              std::to_string(server.Port()));

    // Answer is a std::string because the port's answer is only known at run time. It leaves out
    // the prompt, which the loop adds.
    struct TCase {
        const char* Line;
        std::string Answer;
    };
    const std::string port = "Port: " + std::to_string(server.Port()) + "\n";
    // Case and trailing blanks are ignored, but a leading blank or an argument makes the command
    // unknown. An empty line brings just a new prompt.
    const TCase cases[] = {
        {"HeLp  \n",
         "Ombrels: Lists the loaded Ombrels\nHelp: Displays available commands\nPort: Displays the server port\n"
         "UserCount: Displays the current number of users\nStats: Displays all server statistics available here\n"
         "Drain: Sends no new client here and stops once the sessions have ended (or parks them at "
         "Network\\DrainSeconds)\n"
         "Quit: Exits the Ombrel Server\nExit: Exits the Ombrel Server\n"},
        {"ombrels\n", "Loaded Ombrels:\n\tHello\n\n"},
        {"PORT\n", port},
        {"usercount\n", "0 users connected\n"},
        {"bogus\n", "Unknown command: bogus\n\n"},
        {"port 8194\n", "Unknown command: port 8194\n\n"},
        {" help\n", "Unknown command:  help\n\n"},
        {"\n", ""},
    };
    for (const TCase& c : cases) {
        server.Send(c.Line);
        // Each read takes the output up to and including the next prompt, so the cases must run in
        // step, one answer per command.
        EXPECT_EQ(server.ReadUntil(Prompt), c.Answer + Prompt) << c.Line;
    }
    // Stats: the port and the users first, then the figures and every SNMP value.
    server.Send("Stats\n");
    const std::string stats = server.ReadUntil(Prompt);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test of the prefix.
    EXPECT_EQ(stats.rfind(port + "0 users connected\nFigures: 0 sessions open (Hello 0), 0 sessions parked (Hello 0), ", 0), 0u)
        << stats;
    EXPECT_NE(stats.find("\t.1.1.0\t" + std::to_string(server.Port()) + "\n\t.2.1.0\t"), std::string::npos) << stats;

    server.Send("QUIT\n");
    EXPECT_EQ(server.Wait(), 0);
    // No prompt after the shutdown.
    EXPECT_EQ(server.Output().substr(server.Output().size() - std::string(Prompt).size()), Prompt);
    // The process has ended, so an empty result means that it printed nothing after the last
    // prompt.
    EXPECT_EQ(server.ReadUntil(Prompt), "");
    const std::string log = server.Log();
    EXPECT_EQ(Count(log, Goodbye), 1u) << log;
}

// How long an idle server may take to stop; sanitizers only show that it
// stops at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto StopLimit = std::chrono::seconds(10);
#else
// Applies to a build without sanitizers, where a slow stop counts as a failure.
constexpr auto StopLimit = std::chrono::seconds(2);
#endif

// Quit, Exit, SIGINT and SIGTERM (also once the console's input has ended)
// run the one shutdown and end an idle server promptly with 0.
TEST(ServerConsole, EveryStopRunsTheShutdownOnceAndPromptly)
{
    // A Signal of 0 marks the cases that stop by command; the others leave Command empty.
    const struct {
        const char* Command;
        int Signal;
        bool InputEnded;
    } cases[] = {
        {"Quit\n", 0, false}, {"Exit\n", 0, false}, {"", SIGINT, false}, {"", SIGTERM, false}, {"", SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Command) + std::to_string(c.Signal) + (c.InputEnded ? " without input" : ""));
        // Each case needs a process of its own, since each one ends it.
        TServerProcess server;
        server.Start();
        // The prompt shows that start-up is over, so the stop meets an idle server.
        server.ReadUntil(Prompt);
        if (c.InputEnded)
            server.CloseInput();
        if (c.Signal == 0)
            server.Send(c.Command);
        else
            server.Signal(c.Signal);
        EXPECT_EQ(server.Wait(StopLimit), 0);
        const std::string log = server.Log();
        EXPECT_EQ(Count(log, Goodbye), 1u) << log;
        // Both signals take the same path: the console reports Ctrl-C even for SIGTERM, and the
        // log records one stop request.
        if (c.Signal != 0) {
            EXPECT_NE(server.Output().find("Ctrl-C pressed\n"), std::string::npos);
            EXPECT_EQ(Count(log, "Received SERVICE_CONTROL_STOP"), 1u) << log;
        }
    }
}

TEST(ServerConsole, WithoutArgumentRunsInteractively)
{
    TServerProcess server;
    // The empty argument list replaces the default one, so the server has to choose console mode
    // itself.
    server.Start({});
    const std::string startup = server.ReadUntil(Prompt);
    EXPECT_NE(startup.find("Could not connect to service control manager.\n"
                           "Running interactively, as with -console parameter.\n"),
              std::string::npos)
        << startup;
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

TEST(ServerConsole, StackSizeSettingIsLogged)
{
    // The setting is written as registry text with the number as a quoted string; the backslashes
    // are doubled only for C++.
    TServerProcess server("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
                          "\"StackSize\"=\"2097152\"\n");
    server.Start();
    server.ReadUntil(Prompt);
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
    // The log is read after the process has ended, when nothing more can be added to it.
    EXPECT_NE(server.Log().find("\tStartup\tINFO\tOverriding default stack size with 2097152"), std::string::npos);
}

// A host whose initialisation throws is refused; the sample host still serves.
TEST(ServerConsole, ThrowingHostIsRefusedAndTheServerGoesOn)
{
    TServerProcess server;
    // The host is added before Start, because hosts are loaded during start-up.
    server.AddHost(THROWING_HOST_PATH);
    server.Start();
    const std::string startup = server.ReadUntil(Prompt);
    // Hello followed by the blank line also shows that the throwing host is not listed.
    EXPECT_NE(startup.find("Loaded Ombrels:\n\tHello\n\n"), std::string::npos) << startup;
    EXPECT_NE(server.Log().find("\tERROR\tUnexpected error loading application library \"throwing.so\""),
              std::string::npos)
        << server.Log();
    // A refused host must not affect the exit code either: a normal quit still gives 0.
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
