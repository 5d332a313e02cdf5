// An application whose call crashes, throws or does not return, in the real
// program: a fatal signal in its call is named in one line on standard error
// and in the system log before the process ends by that signal; an exception
// is logged with its window, component and session; a call that runs long is
// logged once while it runs and once as it returns, and the console's
// UserCount names it.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>
#include <test_sandbox.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace {

using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TScopedEnvironment;
using server_test::TServerProcess;

constexpr char PlainSignals[] =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class CrashingCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A crash must fail the case, not end the test at the next write.
        ::signal(SIGPIPE, SIG_IGN);
        // No core files from the crashes this test makes.
        rlimit none{0, 0};
        ::getrlimit(RLIMIT_CORE, &none);
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
    }

    // Starts a server with the crashing host (and whatever `settings` adds).
    void Start(TServerProcess& server)
    {
        server.AddHost(CRASH_HOST_PATH);
        server.CaptureErrors();
        server.Start();
        server.ReadUntil(kPrompt);
    }

    // Opens "Crash" and answers its session identifier.
    static std::string Open(TScriptedClient& client, int port)
    {
        EXPECT_TRUE(client.Connect(static_cast<uint16_t>(port)));
        const std::string id = omtest::FindValue(client.RequestGroup(omtest::DemoHandshake("Crash")), "SessionId");
        EXPECT_NE(id, "");
        EXPECT_FALSE(client.Request({"Start"}).empty());
        return id;
    }

    // The pattern of the one line that names the crash of the click in
    // `id`'s session.
    static std::string CrashLine(const std::string& signal, const std::string& id)
    {
        return EndLine("Signal " + signal, id);
    }

    // The same for an end whose pattern begins with `head`.
    static std::string EndLine(const std::string& head, const std::string& id)
    {
        return head +
               " in an application's call: the application Crash, in the line A\\|MainWindow\\|greet\\|Click "
               "\\(window MainWindow, component greet\\), session " +
               std::regex_replace(id, std::regex("[+/.]"), "\\$&") + ", user none, thread [0-9]+\\. The server ends\\.";
    }

    // Clicks with the field set to `how`; the server ends by `signal`, after
    // the line on standard error and in the log.
    static void ExpectCrash(TServerProcess& server, const std::string& how, int signal, const std::string& text)
    {
        SCOPED_TRACE(how);
        TScriptedClient client;
        const std::string id = Open(client, server.Port());
        ASSERT_TRUE(client.SendGroup({"VC|MainWindow|name|" + how, "A|MainWindow|greet||"}));
        EXPECT_EQ(server.Wait(), -1);
        EXPECT_EQ(server.EndSignal(), signal) << server.Errors();
        ExpectNamed(server, CrashLine(text, id));
    }

    // The one line `line` (a pattern) on standard error and in the log.
    static void ExpectNamed(const TServerProcess& server, const std::string& line)
    {
        const std::string errors = server.Errors();
        std::smatch found;
        EXPECT_TRUE(std::regex_search(errors, found, std::regex("(^|\n)" + line + "\n"))) << errors;
        EXPECT_EQ(Count(errors, " in an application's call"), 1u) << errors;
        ExpectLogged(server, line);
    }

    static void ExpectLogged(const TServerProcess& server, const std::string& line)
    {
        const std::string log = server.Log();
        std::smatch found;
        EXPECT_TRUE(std::regex_search(log, found, std::regex("\tOmbrelServer\tCRASH\tERROR\t" + line + "\n")))
            << log;
        EXPECT_EQ(Count(log, "\tCRASH\t"), 1u) << log;
    }

    // The sanitizers' own handlers would end the program their way, and the
    // Java machine's SIGSEGV would reach theirs: the program is to end as it
    // does without them.
    const TScopedEnvironment FAsan{"ASAN_OPTIONS", PlainSignals};
    const TScopedEnvironment FTsan{"TSAN_OPTIONS", PlainSignals};
};

#ifndef OJ_PLUGIN_PATH
TEST_F(CrashingCall, AFatalSignalInACallIsNamedAndEndsTheServerByThatSignal)
{
    const struct {
        const char* How;
        int Signal;
        const char* Text;
    } cases[] = {
        {"null", SIGSEGV, "SIGSEGV \\(invalid memory access\\)"},
        {"abort", SIGABRT, "SIGABRT \\(abort\\)"},
        {"divide", SIGFPE, "SIGFPE \\(arithmetic error\\)"},
        {"trap", SIGILL, "SIGILL \\(illegal instruction\\)"},
        // Its handler runs on a stack of its own.
        {"recurse", SIGSEGV, "SIGSEGV \\(invalid memory access\\)"},
    };
    for (const auto& c : cases) {
        TServerProcess server;
        Start(server);
        ExpectCrash(server, c.How, c.Signal, c.Text);
    }
}

// The log's line comes first and standard error is never waited on: with it
// a full pipe that nobody reads, the crash is logged and ends the server at once.
TEST_F(CrashingCall, AStalledStandardErrorHoldsUpNeitherTheLogNorTheEnd)
{
    TServerProcess server;
    server.AddHost(CRASH_HOST_PATH);
    server.StallErrors();
    server.Start();
    server.ReadUntil(kPrompt);
    TScriptedClient client;
    const std::string id = Open(client, server.Port());
    ASSERT_TRUE(client.SendGroup({"VC|MainWindow|name|null", "A|MainWindow|greet||"}));
    EXPECT_EQ(server.Wait(std::chrono::seconds(10) * server_test::kSlowdown), -1);
    EXPECT_EQ(server.EndSignal(), SIGSEGV);
    ExpectLogged(server, CrashLine("SIGSEGV \\(invalid memory access\\)", id));
}

// exit() or quick_exit() in a call ends the server with its status, as
// without the server's say, after a line that names the call.
TEST_F(CrashingCall, ExitInACallIsNamedAndKeepsItsStatus)
{
    const struct {
        const char* How;
        int Status;
        const char* Head;
    } cases[] = {{"exit", 1, "exit\\(1\\)"}, {"quick_exit", 3, "quick_exit\\(3\\)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.How);
        TServerProcess server;
        Start(server);
        TScriptedClient client;
        const std::string id = Open(client, server.Port());
        ASSERT_TRUE(client.SendGroup({"VC|MainWindow|name|" + std::string(c.How), "A|MainWindow|greet||"}));
        EXPECT_EQ(server.Wait(), c.Status);
        ExpectNamed(server, EndLine(c.Head, id));
    }
}

// Two calls that fall at the same moment give one line, which names the
// signal that ends the process.
TEST_F(CrashingCall, TwoThreadsFallingAtOnceGiveOneLineAndTheFirstSignal)
{
    const om_test::TRegistrySandbox sandbox;
    sandbox.WriteRegistry(sandbox.LogSettings());
    const TScopedEnvironment registry("OMBREL_REGISTRY", sandbox.RegFile());
    const std::string errors = sandbox.Dir() + "/stderr.txt";
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        std::error_code ignored;
        std::filesystem::remove_all(sandbox.Dir() + "/system", ignored);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::execl(CRASH_PAIR_PATH, CRASH_PAIR_PATH, nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        const int signal = WTERMSIG(status);
        ASSERT_TRUE(signal == SIGSEGV || signal == SIGFPE) << signal;
        const std::string named = signal == SIGSEGV ? "Signal SIGSEGV" : "Signal SIGFPE";
        const std::string log = sandbox.LogText();
        EXPECT_EQ(Count(log, "\tOmbrelServer\tCRASH\tERROR\t" + named + " "), 1u) << log;
        EXPECT_EQ(Count(log, "\tCRASH\t"), 1u) << log;
        const std::string written = om_test::ReadFile(errors);
        EXPECT_EQ(Count(written, named + " "), 1u) << written;
        EXPECT_EQ(Count(written, "Signal "), 1u) << written;
    }
}

// Outside an application's call the signal takes its course without a word.
TEST_F(CrashingCall, ASignalOutsideACallIsNotNamed)
{
    TServerProcess server;
    Start(server);
    server.Signal(SIGSEGV);
    EXPECT_EQ(server.Wait(), -1);
    EXPECT_EQ(server.EndSignal(), SIGSEGV);
    EXPECT_EQ(Count(server.Errors(), "Signal "), 0u) << server.Errors();
    EXPECT_EQ(Count(server.Log(), "\tCRASH\t"), 0u);
}

// The exception is logged with where it came from; the session goes on.
TEST_F(CrashingCall, AnExceptionIsLoggedWithItsWindowComponentAndSession)
{
    TServerProcess server;
    Start(server);
    TScriptedClient client;
    const std::string id = Open(client, server.Port());
    client.RequestGroup({"VC|MainWindow|name|throw", "A|MainWindow|greet||"});
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|name|fine", "A|MainWindow|greet||"}),
              server_test::DemoLabel("Clicked"));
    EXPECT_NE(server.Log().find("\tCrash\tERROR\tUnhandled exception in TOmApplicationClass::ComponentAction while "
                                "trying to execute OmApplicationWindow::ComponentAction.  Crash was told to throw "
                                "(window MainWindow, component greet, session " +
                                id + ")\n"),
              std::string::npos)
        << server.Log();
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

#else
// Built into a test of its own, with the Java host's paths.
// With the Java machine in the process, which takes SIGSEGV first: the
// machine keeps doing its own with it, and a crash in a C++ application's
// call is named and ends the server as without the machine; so is a call
// that overflows its stack, which reaches the machine's handler, and through
// it the server's, only on the thread's signal stack.
TEST_F(CrashingCall, WithTheJavaHostTheCrashIsNamedToo)
{
    for (const char* how : {"null", "recurse"}) {
        TServerProcess server(kSettingsRoot + "JavaApps]\n\"classpath\"=\"" OJ_API_JAR ";" OJ_HELLO_JAR "\"\n"
                                              "\"server1\"=\"com.ombrels.samples.hello.HelloFactory\"\n\n" +
                              kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\n");
        server.AddHost(OJ_PLUGIN_PATH);
        Start(server);
        // The machine runs, and serves its application's clicks.
        TScriptedClient java;
        ASSERT_TRUE(java.Connect(static_cast<uint16_t>(server.Port())));
        ASSERT_EQ(omtest::FindValue(java.RequestGroup(omtest::DemoHandshake("JavaHello", "10013", "UTF-8")), "Compat"),
                  "ok");
        ASSERT_FALSE(java.Request({"Start"}).empty());
        for (int i = 0; i < 20; ++i)
            ASSERT_FALSE(java.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}).empty());
        ExpectCrash(server, how, SIGSEGV, "SIGSEGV \\(invalid memory access\\)");
        EXPECT_EQ(server.Log().find("abortHook"), std::string::npos);
    }
}
#endif

#ifndef OJ_PLUGIN_PATH
// A call that does not return is logged once as it passes the setting, named
// by the console, and logged again with its duration as it returns.
TEST(LongCall, IsLoggedOnceWhileItRunsAndOnceAsItReturns)
{
    TServerProcess server(kSettingsRoot + "EventQueue]\n\"LongCallSeconds\"=\"1\"\n\n");
    server.AddHost(SLOW_HOST_PATH);
    server.Start();
    EXPECT_EQ(server.ReadUntil(kPrompt).find("Unknown setting"), std::string::npos);
    TScriptedClient client;
    server_test::OpenDemo(client, server.Port(), "Slow");
    // A quick call is not long.
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|name|0", "A|MainWindow|greet||"}),
              server_test::DemoLabel("Waited 1"));
    const std::string gate = server.Dir() + "/gate";
    ASSERT_TRUE(client.SendGroup({"VC|MainWindow|name|" + gate, "A|MainWindow|greet||"}));
    const std::string call = "the application Slow, in the line A|MainWindow|greet|Click (window MainWindow, "
                             "component greet), session ";
    const std::string warning = "\tCALLS\tWARNING\tA call has not returned after 1 s: " + call;
    ASSERT_TRUE(server_test::Eventually([&] { return server.Log().find(warning) != std::string::npos; },
                                        std::chrono::seconds(30)))
        << server.Log();
    // The client goes; its session still waits on the call, which the console names.
    client.Close();
    server.Send("UserCount\n");
    const std::string count = server.ReadUntil(kPrompt);
    EXPECT_NE(count.find("1 users connected\nWaiting on a call for "), std::string::npos) << count;
    EXPECT_NE(count.find(" s: " + call), std::string::npos) << count;
    // Three more seconds of the call: still the one line.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Count(server.Log(), "A call has not returned"), 1u) << server.Log();
    std::ofstream{gate};
    const std::regex returned("\tCALLS\tWARNING\tThe call returned after [0-9]+\\.[0-9] s: the application Slow, in "
                              "the line A\\|MainWindow\\|greet\\|Click \\(window MainWindow, component greet\\), session "
                              "[^,]+, user none, thread [0-9]+\\.\n");
    EXPECT_TRUE(server_test::Eventually([&] {
        const std::string log = server.Log();
        return std::regex_search(log, returned);
    })) << server.Log();
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(Count(server.Log(), "A call has not returned"), 1u);
    EXPECT_EQ(Count(server.Log(), "The call returned after"), 1u);
}
#endif

}  // namespace
