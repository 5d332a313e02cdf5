// The stand-alone application process as the process host starts it: the
// test application program run as a real child process against a scripted
// host on 127.0.0.1.
#include "host_support.h"
#include "scripted_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using bridge_test::THostSandbox;
using bridge_test::TScriptedHost;
using testing::Contains;
using Strings = std::vector<std::string>;

namespace {

// The test program run with the arguments; its standard output is kept.
class TChild {
public:
    // The child's environment is changed after the fork, so a false recordFactory sets
    // STANDALONE_APP_NO_FACTORY for this one child and leaves the test program's own environment,
    // and that of later children, as it was.
    explicit TChild(const Strings& arguments, bool recordFactory = true)
    {
        int out[2];
        // O_CLOEXEC closes both pipe ends at the exec, while the copy that dup2 makes as
        // descriptor 1 does not carry the flag. With the parent's write end closed too, end of
        // file can arrive once the child has ended.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            if (!recordFactory)
                ::setenv("STANDALONE_APP_NO_FACTORY", "1", 1);
            // The first entry is the program's own path, so the test's arguments start at index 1.
            // The pointers refer to strings that the fork copied with the rest of the memory, so
            // they hold until the exec.
            std::vector<char*> argv{const_cast<char*>(STANDALONE_APP_PATH)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execv(STANDALONE_APP_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FOut = out[0];
    }
    ~TChild()
    {
        // Wait sets FPid to -1 once it has reaped the child. The check matters because kill with
        // -1 signals every process the user may signal, and a reaped id may already belong to
        // another process. A child that is still running is killed and then reaped, so that no
        // zombie stays behind.
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        ::close(FOut);
    }
    // The exit status, or -1 when it does not end within the time.
    int Wait(int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The pipe is emptied on each round. A child that fills it would block in its write
            // and not come to its end while the test waits for it.
            Drain(0);
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                // The last output may still be in the pipe after the exit, so it is read until end
                // of file or until 100 ms pass without data.
                while (Drain(100))
                    ;
                // A child ended by a signal gives -1, the same answer as one that runs out of
                // time.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // FPid is left set here, so the destructor still kills and reaps the child.
            if (std::chrono::steady_clock::now() > end)
                return -1;
            Drain(20);
        }
    }
    const std::string& Output() const { return FOutput; }

private:
    // Reads at most one chunk and returns true when bytes were added to FOutput. Timeout, end of
    // file and a read error all give false, which ends the loop in Wait.
    bool Drain(int timeoutMs)
    {
        pollfd p{FOut, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        char chunk[4096];
        const ssize_t n = ::read(FOut, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        FOutput.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t FPid = -1;
    int FOut = -1;
    std::string FOutput;
};

class StandaloneProcess : public ::testing::Test {
protected:
    // The child's system log, by its own name.
    Strings Log() const
    {
        Strings lines;
        for (const auto& e : Box.Box().LogEntries())
            if (e.Name == "process_host")
                lines.push_back(e.Level + "|" + e.Category + "|" + e.Message);
        return lines;
    }
    std::string Port() const { return std::to_string(Host.Port()); }

    THostSandbox Box;
    TScriptedHost Host;
};

std::string InvalidPort(const std::string& port)
{
    return "Invalid port: " + port + "\nUsage:\n\t[executable] <dllname> <appname> <port> <id>\n";
}

TEST_F(StandaloneProcess, CommandLinesThatNeverConnect)
{
    struct TCase {
        Strings Arguments;
        int Status;
        std::string Output;
    };
    // Three arguments print the usage and end with 0, while a bad port among four ends with 1. The
    // bad ports are zero, a negative number, a text without digits and 70000, which is above the
    // largest port, 65535.
    const TCase cases[] = {
        {{"-", "App", Port()}, 0, "Usage: exe dllname appname port id\n"},
        {{"-", "App", "0", "1"}, 1, InvalidPort("0")},
        {{"-", "App", "-5", "1"}, 1, InvalidPort("-5")},
        {{"-", "App", "abc", "1"}, 1, InvalidPort("abc")},
        {{"-", "App", "70000", "1"}, 1, InvalidPort("70000")},
    };
    for (const TCase& c : cases) {
        TChild child(c.Arguments);
        EXPECT_EQ(child.Wait(), c.Status) << c.Arguments.back();
        EXPECT_EQ(child.Output(), c.Output);
    }
    // All the children have ended by now, so a connection from one of them would already be queued
    // at the listener and a wait of 0 ms is enough to see it.
    EXPECT_FALSE(Host.Accept(0));
}

TEST_F(StandaloneProcess, AFailureBeforeConnectingIsLoggedAndEndsWithOne)
{
    int closedPort;
    {
        // The system picks this port, and the end of the block closes its listener again, so a
        // connection to it is refused.
        TScriptedHost closed;
        closedPort = closed.Port();
    }
    // This child gets the port of the live host, so its failure comes from the factory that is not
    // recorded and not from the connection. The Accept(0) below shows that it stopped before
    // connecting.
    TChild unrecorded({"-", "App", Port(), "1"}, false);
    EXPECT_EQ(unrecorded.Wait(), 1);
    TChild unreachable({"-", "App", std::to_string(closedPort), "1"});
    EXPECT_EQ(unreachable.Wait(), 1);
    EXPECT_FALSE(Host.Accept(0));
    const Strings log = Log();
    // Both children log this text, one for the factory and one for the refused connection, hence
    // the count of 2.
    EXPECT_EQ(std::count(log.begin(), log.end(), "ERROR|<none>|Unknown exception running Ombrels exe"), 2)
        << testing::PrintToString(log);
    EXPECT_THAT(log, Contains("ERROR|<none>|Unable to create application"));
    // The expected entry ends with a backslash and the letter n, two characters, not with a line
    // break.
    EXPECT_THAT(log, Contains("ERROR|<none>|connection failed to 127.0.0.1:" + std::to_string(closedPort) +
                              ".: Connection refused\\n"));
}

TEST_F(StandaloneProcess, ASessionRunsFromGreetingToTheHostsExitAnswer)
{
    // A port with a letter after it, an id that is no number, a name with a
    // space and an argument longer than the field.
    TChild child({std::string(250, 'd'), "My App", Port() + "x", "abc"});
    ASSERT_TRUE(Host.Accept());
    // The id "abc" arrives as 0, and being connected at all shows that the port was read up to the
    // letter after it.
    EXPECT_EQ(Host.ReadLine(), "ZELID:0");

    Host.Send("Start");
    const Strings started = Host.ReadUntil("::ENDRESPONSE");
    EXPECT_THAT(started, Contains(testing::StartsWith("CreateWindowType:")));
    EXPECT_THAT(started, Contains(testing::MatchesRegex("CreateWindow:.*:MainWindow:.*")));
    EXPECT_THAT(started, Contains(testing::HasSubstr("Press")));

    Host.Send("A|MainWindow|0|Click|");
    EXPECT_EQ(Host.ReadUntil("::ENDRESPONSE"),
              (Strings{"ServerError:MsgBox:Clicked:Press", "SCHOK:cobol:t1", "::ENDRESPONSE"}));
    Host.Send("ZEL:KEEPALIVE");
    EXPECT_EQ(Host.ReadLine(), "ZEL:ALIVE");
    Host.Send("EXIT");
    EXPECT_EQ(Host.ReadLine(), "EXIT");
    EXPECT_EQ(Host.ReadLine(), "ZEL:EXIT");
    const Strings last = Host.ReadUntil("::ENDRESPONSE");
    EXPECT_FALSE(last.empty());
    EXPECT_EQ(last.back(), "::ENDRESPONSE");
    Host.Send("ZEL:EXIT");
    EXPECT_EQ(child.Wait(), 0) << child.Output();
    EXPECT_TRUE(Host.WaitClosed());
    EXPECT_THAT(Log(), Contains("INFO|AppFactory|Loaded cobol app [executable]@CreateOmbrelsAppFactory"));
}

// The host's connection ends while the event thread runs a long event: the
// process ends after the bounded wait for the main window's close, not when
// the event ends.
TEST_F(StandaloneProcess, TheEndOfTheConnectionEndsTheProcessWhateverItsEventThreadDoes)
{
    TChild child({"-", "App", Port(), "1"});
    ASSERT_TRUE(Host.Accept());
    EXPECT_EQ(Host.ReadLine(), "ZELID:1");
    Host.Send("Start");
    Host.ReadUntil("::ENDRESPONSE");
    // Ten minutes on the event thread.
    Host.Send("A||Bench|Sleep|600000");
    Host.Close();
    // The event sleeps for 600 seconds and the wait lasts 60, so a status of 1 within that time
    // shows that the process did not wait for the event. A process still running would give -1.
    EXPECT_EQ(child.Wait(60000), 1) << child.Output();
    EXPECT_THAT(Log(), Contains("ERROR|<none>|The application did not close after the end of its connection: the "
                                "process ends"));
}

} // namespace
