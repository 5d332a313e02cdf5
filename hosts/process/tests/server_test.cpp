// The process host in the real server: clients of process applications and of
// Hello side by side, over loopback, with the real keep-alive period.
#include "process_host_harness.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::TServerProcess;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr char Prompt[] = "Ombrel> ";
constexpr char Failure[] =
    "ServerError:Process Failure.  The host process on the server has failed.  Please restart.";

// A server with the process host, copies of the test program as its
// applications and the dll_host double beside the program.
class ProcessServerTest : public testing::Test {
protected:
    ProcessServerTest()
    {
        FServer.AddHostPort("process_host");
        FServer.AddHost(PROCESS_HOST_PATH);
        zttest::fs::create_directories(FServer.Dir() + "/ProcessAppsDebug");
        for (const char* name : {"echo", "victim", "orderly", "stubborn", "deaf"})
            zttest::fs::copy_file(ZEL_CHILD_PATH, FServer.Dir() + "/ProcessAppsDebug/" + name + ".exe");
        zttest::fs::copy_file(ZEL_DLL_HOST_PATH, FServer.Dir() + "/dll_host");
        zttest::fs::copy_file(HELLO_PROCESS_PATH, FServer.Dir() + "/ProcessAppsDebug/HelloProcess.exe");
        zttest::fs::create_directories(ChildLogDir());
        setenv("ZEL_LOG_DIR", ChildLogDir().c_str(), 1);
    }
    void SetUp() override
    {
        FServer.Start();
        FListing = FServer.ReadUntil(Prompt);
        // A host that did not load says why here; every later refusal of its
        // applications would only say that they are not served.
        ASSERT_THAT(FListing, HasSubstr("\techo\n")) << FListing;
    }
    void Quit()
    {
        FServer.Send("quit\n");
        EXPECT_EQ(FServer.Wait(), 0) << FServer.Output();
        // Every child has ended: none is left running or unreaped.
        for (const auto& entry : zttest::fs::directory_iterator(ChildLogDir())) {
            if (entry.path().extension() != ".args")
                continue;
            const int pid = std::stoi(entry.path().stem());
            EXPECT_TRUE(zttest::WaitFor([pid] { return zttest::IsGone(pid); })) << pid;
        }
    }

    std::string ChildLogDir() const { return FServer.Dir() + "/children"; }
    // The pids of the children that run the application, oldest first.
    std::vector<int> ChildrenOf(const std::string& application) const
    {
        std::vector<int> pids;
        for (const auto& entry : zttest::fs::directory_iterator(ChildLogDir())) {
            if (entry.path().extension() != ".args")
                continue;
            const auto args = zttest::ReadLines(entry.path());
            if (args.size() > 2 && args[2] == application)
                pids.push_back(std::stoi(entry.path().stem()));
        }
        std::sort(pids.begin(), pids.end());
        return pids;
    }
    std::vector<std::string> ChildLines(int pid) const
    {
        return zttest::ReadLines(ChildLogDir() + "/" + std::to_string(pid) + ".lines");
    }

    // Handshake for a process application: one child more.
    void Open(TScriptedClient& client, const std::string& application)
    {
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer.Port())));
        const TLines reply = client.RequestGroup(omtest::DemoHandshake(application, "10007", "UTF-8"));
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply.back(), "::ENDRESPONSE");
        EXPECT_EQ(omtest::FindValue(reply, "FPERR"), "") << FServer.Log();
    }
    // A line relayed to the child and its packet relayed back.
    void Echo(TScriptedClient& client, const std::string& text)
    {
        ASSERT_TRUE(client.SendLine("packet:" + text));
        TLines lines;
        ASSERT_TRUE(client.ReadUntil("::END", lines)) << text;
        EXPECT_THAT(lines, Contains(text));
    }
    void GreetWithHello()
    {
        TScriptedClient hello;
        ASSERT_TRUE(hello.Connect(static_cast<uint16_t>(FServer.Port())));
        ASSERT_EQ(hello.RequestGroup(omtest::DemoHandshake("Hello")).back(), "::ENDRESPONSE");
        const TLines window = hello.Request({"Start"});
        EXPECT_THAT(window, Contains("CreateWindow:HelloWindow:MainWindow:C,C:320,80:Hello"));
    }

    TServerProcess FServer;
    std::string FListing;
};

TEST_F(ProcessServerTest, RelaysBothWaysReportsAKilledChildOnceAndEndsChildrenWithTheirSessions)
{
    EXPECT_THAT(FListing, testing::HasSubstr("\techo\n"));
    EXPECT_THAT(FListing, testing::HasSubstr("\tvictim\n"));
    EXPECT_THAT(FListing, testing::HasSubstr("\tHello\n"));

    TScriptedClient echo;
    Open(echo, "echo");
    Echo(echo, "Y:W1:c:0:hello");
    const int echoPid = ChildrenOf("echo").at(0);
    const auto received = ChildLines(echoPid);
    EXPECT_THAT(received, Contains("CV|AppName|echo"));
    EXPECT_THAT(received, Contains("packet:Y:W1:c:0:hello"));

    TScriptedClient victim;
    Open(victim, "victim");
    const int victimPid = ChildrenOf("victim").at(0);
    kill(victimPid, SIGKILL);
    TLines report;
    ASSERT_TRUE(victim.ReadUntil("::END", report, 4500)) << testing::PrintToString(report) << victim.Pending()
                                                         << FServer.Output() << FServer.Log();
    EXPECT_THAT(report, Contains(Failure));
    EXPECT_THAT(report, Contains("DM:Exit"));
    // The killed child is reaped by the server, the others go on.
    EXPECT_TRUE(zttest::WaitFor([&] { return zttest::IsGone(victimPid); }));
    Echo(echo, "Y:W1:c:0:still");
    GreetWithHello();

    // An orderly end is no failure.
    TScriptedClient orderly;
    Open(orderly, "orderly");
    const int orderlyPid = ChildrenOf("orderly").at(0);
    ASSERT_TRUE(orderly.SendLine("EXIT"));
    EXPECT_TRUE(zttest::WaitFor([&] { return zttest::IsGone(orderlyPid); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    TLines later;
    orderly.ReadUntil("never", later, 0);
    EXPECT_THAT(later, testing::Not(Contains(Failure)));
    victim.ReadUntil("never", later, 0);
    EXPECT_THAT(later, testing::Not(Contains(Failure)));

    // A client that goes takes its child with it.
    echo.Close();
    EXPECT_TRUE(zttest::WaitFor([&] { return zttest::IsGone(echoPid); }, std::chrono::seconds(8)));
    TScriptedClient lingering;
    Open(lingering, "echo");
    Quit();
}

// A child that dies is told to its client and logged at once, without a line
// or a keep-alive to find it out.
TEST_F(ProcessServerTest, AKilledChildIsToldToItsClientAndLoggedWithinASecond)
{
    using std::chrono::milliseconds;
    constexpr milliseconds Limit(1000);
    TScriptedClient victim;
    Open(victim, "victim");
    const int pid = ChildrenOf("victim").at(0);
    const auto start = zttest::Clock::now();
    const auto elapsed = [start] { return std::chrono::duration_cast<milliseconds>(zttest::Clock::now() - start); };
    kill(pid, SIGKILL);
    TLines report;
    ASSERT_TRUE(victim.ReadUntil("::END", report, 5000)) << testing::PrintToString(report) << victim.Pending();
    const milliseconds told = elapsed();
    EXPECT_THAT(report, Contains(Failure));
    EXPECT_THAT(report, Contains("DM:Exit"));
    const std::string line = "Process of application victim (pid " + std::to_string(pid) + ") died: signal 9 (SIGKILL)";
    ASSERT_TRUE(zttest::WaitFor([&] { return FServer.Log().find(line) != std::string::npos; }, milliseconds(5000)))
        << FServer.Log();
    const milliseconds logged = elapsed();
    std::printf("killed child: told to the client after %lld ms, logged after %lld ms\n",
                static_cast<long long>(told.count()), static_cast<long long>(logged.count()));
    EXPECT_LE(told, Limit);
    EXPECT_LE(logged, Limit);
    Quit();
}

// The stop gives every program its SIGTERM at once and its SIGKILL 5 s later,
// also one whose session has just ended and that still had time to end on its
// own; before, that one got its SIGTERM 5 s after its session's end and its
// SIGKILL 5 s after that.
TEST_F(ProcessServerTest, TheStopEndsEveryProgramWithinFiveSecondsAlsoOneThatIgnoresSigterm)
{
    TScriptedClient deaf;
    Open(deaf, "deaf");
    TScriptedClient held;
    Open(held, "stubborn");
    const std::vector<int> pids{ChildrenOf("deaf").at(0), ChildrenOf("stubborn").at(0)};
    deaf.Close();
    const auto quit = zttest::Clock::now();
    // The server waits for them, so it has ended once they have.
    Quit();
    const auto stop = std::chrono::duration_cast<std::chrono::milliseconds>(zttest::Clock::now() - quit);
    std::printf("stop with a program that ignores SIGTERM: %lld ms\n", static_cast<long long>(stop.count()));
    EXPECT_LT(stop, std::chrono::milliseconds(7000));
    for (int pid : pids)
        EXPECT_TRUE(zttest::HasEnded(pid)) << pid;
}

// Programs ended by the stop, or by a SIGTERM that a service manager sends
// every process of the server, did not fail: each end is logged at INFO, and
// none is an unexpected death or an ERROR. Before, a program that the
// manager's SIGTERM reached first was logged as a failure.
TEST_F(ProcessServerTest, ProgramsEndedByASigtermToEveryProcessAreNoFailures)
{
    std::vector<TScriptedClient> clients(3);
    for (TScriptedClient& client : clients)
        Open(client, "echo");
    const std::vector<int> pids = ChildrenOf("echo");
    ASSERT_EQ(pids.size(), clients.size());
    // The manager's signals reach the programs before the server.
    for (int pid : pids)
        kill(pid, SIGTERM);
    for (int pid : pids) {
        const std::string line = "\tINFO\tProcess of application echo (pid " + std::to_string(pid) +
                                 ") died: signal 15 (SIGTERM)\n";
        EXPECT_TRUE(zttest::WaitFor([&] { return FServer.Log().find(line) != std::string::npos; })) << FServer.Log();
    }
    FServer.Signal(SIGTERM);
    EXPECT_EQ(FServer.Wait(), 0) << FServer.Output();
    EXPECT_THAT(FServer.Log(), Not(HasSubstr("\tERROR\t"))) << FServer.Log();
    EXPECT_THAT(FServer.Output(), Not(HasSubstr("Unexpected process death!")));
}

// The stop ends the programs of open sessions without an ERROR or an
// unexpected death.
TEST_F(ProcessServerTest, ProgramsEndedByTheStopAreNoFailures)
{
    std::vector<TScriptedClient> clients(3);
    for (TScriptedClient& client : clients)
        Open(client, "echo");
    Quit();
    EXPECT_THAT(FServer.Log(), Not(HasSubstr("\tERROR\t"))) << FServer.Log();
    EXPECT_THAT(FServer.Output(), Not(HasSubstr("Unexpected process death!")));
}

// What a program starts leaves with it: its grandchild ends when its session
// does, when it died under its session and the session then ends, and at the
// server's stop, also one that ignores SIGTERM. Before, each ran on after the
// server had ended.
TEST_F(ProcessServerTest, WhatAProgramStartsEndsWithItsSessionAndWithTheStop)
{
    const auto grandchild = [](TScriptedClient& client) {
        TLines lines;
        EXPECT_TRUE(client.SendLine("grandchild"));
        EXPECT_TRUE(client.ReadUntil("::END", lines));
        const std::string pid = omtest::FindValue(lines, "grandchild");
        EXPECT_NE(pid, "") << testing::PrintToString(lines);
        return pid.empty() ? -1 : std::stoi(pid);
    };
    TScriptedClient echo;
    Open(echo, "echo");
    const int echoed = grandchild(echo);
    TScriptedClient victim;
    Open(victim, "victim");
    const int orphaned = grandchild(victim);
    TScriptedClient deaf;
    Open(deaf, "deaf");
    const int kept = grandchild(deaf);
    ASSERT_GT(echoed, 0);
    ASSERT_GT(orphaned, 0);
    ASSERT_GT(kept, 0);

    echo.Close();
    EXPECT_TRUE(zttest::WaitFor([&] { return zttest::HasEnded(echoed); }, std::chrono::seconds(3))) << echoed;
    kill(ChildrenOf("victim").at(0), SIGKILL);
    TLines report;
    EXPECT_TRUE(victim.ReadUntil("::ENDRESPONSE", report, 5000)) << testing::PrintToString(report);
    EXPECT_FALSE(zttest::HasEnded(orphaned));
    victim.Close();
    EXPECT_TRUE(zttest::WaitFor([&] { return zttest::HasEnded(orphaned); }, std::chrono::seconds(3))) << orphaned;

    EXPECT_FALSE(zttest::HasEnded(kept));
    Quit();
    // Killed before the server's end; gone just after.
    EXPECT_TRUE(zttest::WaitFor([&] { return zttest::HasEnded(kept); }, std::chrono::seconds(1))) << kept;
}

// A program laid out after the start is not served until a restart, and the
// system log says so; the client hears that the application is not served.
TEST_F(ProcessServerTest, AProgramAddedAfterTheStartIsNamedInTheLog)
{
    zttest::fs::copy_file(ZEL_CHILD_PATH, FServer.Dir() + "/ProcessAppsDebug/late.exe");
    TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer.Port())));
    const TLines reply = client.RequestGroup(omtest::DemoHandshake("late", "10007", "UTF-8"));
    EXPECT_EQ(omtest::FindValue(reply, "FPERR"), "This Ombrel server does not support the requested application.")
        << testing::PrintToString(reply);
    EXPECT_NE(FServer.Log().find("\tAppFactory\tWARNING\t./ProcessAppsDebug/late.exe was added after the server "
                                 "started: restart the server to serve the application late\n"),
              std::string::npos)
        << FServer.Log();
    Quit();
}

// Beside the process host, a host whose click waits in its call: the server's
// stop then keeps that call and ends with the process.
class KeptCallStopTest : public ProcessServerTest {
protected:
    void SetUp() override
    {
        FServer.AddHost(SLOW_HOST_PATH);
        ProcessServerTest::SetUp();
    }
};

// Before, the stop that keeps a running call never ended the programs: they
// ran on after the server had gone. Now each gets SIGTERM and, when it does
// not end, SIGKILL before the server's process ends.
TEST_F(KeptCallStopTest, EveryProgramEndsWithTheServerAlsoOneThatIgnoresSigterm)
{
#if defined(__SANITIZE_ADDRESS__)
    // What the stuck call may use is left to the process's end on purpose.
    const char* options = std::getenv("ASAN_OPTIONS");
    const server_test::TScopedEnvironment leaks("ASAN_OPTIONS",
                                                std::string(options ? options : "") + ":detect_leaks=0");
#endif
    // Neither ends when its connection does.
    TScriptedClient stubborn;
    Open(stubborn, "stubborn");
    Echo(stubborn, "Y:W1:c:0:hello");
    TScriptedClient deaf;
    Open(deaf, "deaf");
    const std::vector<int> pids{ChildrenOf("stubborn").at(0), ChildrenOf("deaf").at(0)};

    TScriptedClient stuck;
    ASSERT_TRUE(stuck.Connect(static_cast<uint16_t>(FServer.Port())));
    ASSERT_EQ(omtest::FindValue(stuck.RequestGroup(omtest::DemoHandshake("Slow")), "Compat"), "ok");
    ASSERT_FALSE(stuck.Request({"Start"}).empty());
    const std::string never = FServer.Dir() + "/never";
    ASSERT_TRUE(stuck.SendGroup({"VC|MainWindow|name|" + never, "A|MainWindow|greet||"}));
    ASSERT_TRUE(zttest::WaitFor([&] { return zttest::fs::exists(never + ".waiting"); }));

    const auto quit = zttest::Clock::now();
    FServer.Send("quit\n");
    EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
    // The stopping thread says the hosts stay loaded as the grace ends; on a
    // busy machine the stop's watchdog may end the process before it, with a
    // warning of its own. Either way every program ends.
    const std::string log = FServer.Log();
    if (log.find("\tSHUTDOWN\tWARNING\tThe stop did not end in time") == std::string::npos) {
        EXPECT_NE(log.find("The application hosts stay loaded"), std::string::npos) << log;
    }
    const auto limit = quit + std::chrono::seconds(5);
    for (int pid : pids)
        EXPECT_TRUE(zttest::WaitFor([pid] { return zttest::HasEnded(pid); },
                                    std::chrono::duration_cast<std::chrono::milliseconds>(limit - zttest::Clock::now())))
            << pid;
}

// The port chosen for the process host is taken before the server starts, by
// a program outside the tests: the start chooses again and the host serves.
// Before, the host was not loaded and every process application was refused
// as one the server does not support.
class TakenHostPortTest : public ProcessServerTest {
protected:
    void SetUp() override
    {
        FTaken = FServer.HostPort();
        FTaker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(FTaken));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(FTaker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(FTaker, 1), 0);
        ProcessServerTest::SetUp();
    }
    void TearDown() override { ::close(FTaker); }

    int FTaken = 0;
    int FTaker = -1;
};

TEST_F(TakenHostPortTest, AHostPortTakenAfterItWasChosenIsChosenAgain)
{
    EXPECT_NE(FServer.HostPort(), FTaken);
    EXPECT_THAT(FListing, HasSubstr("The process host listens for its programs on 127.0.0.1 port " +
                                    std::to_string(FServer.HostPort()) + " (Apps\\process_host\\Port).\n"));
    TScriptedClient echo;
    Open(echo, "echo");
    Echo(echo, "Y:W1:c:0:served");
    Quit();
    // The start that found the port taken left nothing in the logs.
    EXPECT_THAT(FServer.Log(), Not(HasSubstr("\tERROR\t"))) << FServer.Log();
}

// The sample process application draws Hello's window and greets, each answer
// inside the response of the client's request, before its end; the access log
// has the session's Start and End.
TEST_F(ProcessServerTest, SampleHelloProcessGreetsInsideEachResponse)
{
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        TScriptedClient client;
        Open(client, "HelloProcess");
        const TLines window = client.Request({"Start"});
        EXPECT_THAT(window, Contains("CreateWindow:HelloWindow:MainWindow:C,C:320,80:Hello"));
        EXPECT_EQ(window.back(), "::ENDRESPONSE");
        for (const std::string name : {"Ann", "Bo"}) {
            const TLines greeting = client.Request({"VC|MainWindow|name|" + name, "A|MainWindow|greet||"});
            EXPECT_THAT(greeting, Contains("Y:MainWindow:message:1:Hello, " + name + "!"));
            EXPECT_EQ(greeting.back(), "::ENDRESPONSE");
        }
        // Nothing of the program's came after its response.
        EXPECT_FALSE(client.HasInput(200)) << client.Pending();
    }
    Quit();
    const std::string access = om_test::ReadFolderText(FServer.Dir() + "/logs/access");
    EXPECT_EQ(server_test::CountOf(access, "GET /HelloProcess/Start "), 3u) << access;
    EXPECT_EQ(server_test::CountOf(access, "GET /HelloProcess/End "), 3u) << access;
}

// Standard output that nobody reads (a journal's socket that stalls, a pipe
// left full) holds up no failure: each client of a program that fails is told
// and each failure is logged.
TEST_F(ProcessServerTest, FailuresAreToldAndLoggedWhileStandardOutputIsFull)
{
    // Filled through the program's own descriptor: its next write would block.
    const int output = ::open(("/proc/" + std::to_string(FServer.Pid()) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(output, 0);
    const std::string block(4096, '#');
    while (::write(output, block.data(), block.size()) > 0) {
    }
    ::close(output);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TScriptedClient victim;
        Open(victim, "victim");
        const int pid = ChildrenOf("victim").back();
        kill(pid, SIGKILL);
        TLines report;
        EXPECT_TRUE(victim.ReadUntil("::END", report, 5000 * server_test::kSlowdown)) << victim.Pending();
        EXPECT_THAT(report, Contains(Failure));
        const std::string line =
            "Process of application victim (pid " + std::to_string(pid) + ") died: signal 9 (SIGKILL)";
        EXPECT_TRUE(zttest::WaitFor([&] { return FServer.Log().find(line) != std::string::npos; })) << FServer.Log();
    }
    Quit();
}

// More process applications than the proactor back-end could hold idle, each
// with its own connection, while Hello clients are served.
TEST_F(ProcessServerTest, TwentyFiveProcessApplicationsAtOnce)
{
    std::vector<TScriptedClient> clients(25);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Open(clients[i], "echo");
        if (i % 10 == 0)
            GreetWithHello();
    }
    EXPECT_EQ(ChildrenOf("echo").size(), clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i)
        Echo(clients[i], "Y:W:c:0:client " + std::to_string(i));
    GreetWithHello();
    Quit();
}

}  // namespace
