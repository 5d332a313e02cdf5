// The real program's stop: it refuses new connects from its first step,
// ends within its bound whatever a host's initialisation or a session is
// doing, records the end of every session it ends, and runs each host's
// worker-thread hooks in pairs on the threads that run the host's code, also
// for a host added while it runs.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::kStopBound;
using server_test::DemoLabel;
using server_test::OpenDemo;
using server_test::TServerProcess;

namespace fs = std::filesystem;

std::string Threads(int network, int workers)
{
    return kSettingsRoot + "Network]\n\"NetworkThreads\"=\"" + std::to_string(network) + "\"\n\n" + kSettingsRoot +
           "EventQueue]\n\"ProcessingThreads\"=\"" + std::to_string(workers) + "\"\n\"MaximumThreads\"=\"" +
           std::to_string(workers) + "\"\n\n";
}

std::string WebPort(int port)
{
    return kSettingsRoot + "Network]\n\"WebPort\"=\"" + std::to_string(port) + "\"\n\n";
}

std::string ReadFolder(const std::string& folder)
{
    std::string text;
    if (!fs::exists(folder))
        return text;
    for (const auto& file : fs::directory_iterator(folder)) {
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

// A host dropped into Apps/ while the server runs initialises for good,
// holding the host factory, while a session of a host with worker-thread
// hooks works on another network thread, whose end hooks then run as the
// server stops: Quit ends the process within the stop's bound and names
// what it left.
TEST(ServerStop, QuitEndsInTimeWhileAHostInitialisationHoldsTheFactory)
{
#if defined(__SANITIZE_ADDRESS__)
    // What the stuck initialisation may use is left to the process's end on purpose.
    const char* options = std::getenv("ASAN_OPTIONS");
    const server_test::TScopedEnvironment leaks("ASAN_OPTIONS",
                                                std::string(options ? options : "") + ":detect_leaks=0");
#endif
    TServerProcess server(Threads(2, 1));
    server.AddHost(SLOW_HOOKS_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    TScriptedClient hooked;
    OpenDemo(hooked, server.Port(), "SlowHooks");
    EXPECT_EQ(hooked.RequestGroup({"VC|MainWindow|name|0", "A|MainWindow|greet||"}), DemoLabel("Waited 1"));

    server.AddHost(SLOW_INIT_HOST_PATH);
    TScriptedClient waiting;
    ASSERT_TRUE(waiting.Connect(static_cast<uint16_t>(server.Port())));
    ASSERT_TRUE(waiting.SendGroup(omtest::DemoHandshake("SlowInit")));
    ASSERT_TRUE(server_test::Eventually([&] { return fs::exists(server.Dir() + "/slowinit.waiting"); }));
    EXPECT_EQ(hooked.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Waited 2"));

    // Two more requests during the stop change nothing.
    server.Send("quit\n");
    server.Signal(SIGINT);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(kStopBound), 0) << server.Output() << server.Log();
    EXPECT_NE(server.Log().find("it is left to the end of the process"), std::string::npos) << server.Log();
}

// Threads that a host started and left running: the stop names each, the
// unnamed one by the program's name, and the server ends without waiting for
// them; the server's own threads are not named.
TEST(ServerStop, ThreadsAHostLeavesRunningAreNamed)
{
    TServerProcess server;
    server.AddHost(LINGERING_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(kStopBound), 0) << server.Output() << server.Log();
    const std::string log = server.Log();
    const size_t named = log.find("\tSHUTDOWN\tWARNING\tThreads that the application hosts started are still running: ");
    ASSERT_NE(named, std::string::npos) << log;
    const std::string line = log.substr(named, log.find('\n', named) - named);
    EXPECT_NE(line.find(" ticker (thread "), std::string::npos) << line;
    EXPECT_EQ(server_test::CountOf(line, " (thread "), 2u) << line;
    EXPECT_NE(line.find("; the server ends without waiting for them."), std::string::npos) << line;
}

// A session of Slow posts work that waits until `gate` exists, and the
// server is told to stop: it is in its stop's grace once this returns.
void StopWhileWorkWaits(TServerProcess& server, TScriptedClient& slow, const std::string& gate)
{
    OpenDemo(slow, server.Port(), "Slow");
    ASSERT_TRUE(slow.SendGroup({"VC|MainWindow|name|post:" + gate, "A|MainWindow|greet||"}));
    ASSERT_TRUE(server_test::Eventually([&] { return fs::exists(gate + ".waiting"); }));
    server.Send("quit\n");
    ASSERT_TRUE(server_test::Eventually([&] {
        return server.Log().find("workers still in an event: they have a short grace to leave") != std::string::npos;
    })) << server.Log();
}

// A session whose posted work runs on a worker as the server stops: its
// connection's end waits behind that work, which returns during the stop's
// grace. The session's end still runs: the application's stop call and the
// access log's "/End" line.
TEST(ServerStop, ASessionEndedDuringTheStopIsRecorded)
{
    // A grace that a busy machine cannot outrun: the work returns within it.
    const server_test::TScopedEnvironment grace("OMBREL_TEST_STOP_GRACE_MS", "20000");
    TServerProcess server(Threads(1, 1));
    server.AddHost(SLOW_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    TScriptedClient slow;
    const std::string gate = server.Dir() + "/gate";
    ASSERT_NO_FATAL_FAILURE(StopWhileWorkWaits(server, slow, gate));
    EXPECT_TRUE(slow.WaitClosed());
    std::ofstream{gate};
    EXPECT_EQ(server.Wait(), 0) << server.Output() << server.Log();
    EXPECT_TRUE(fs::exists(gate + ".stopped")) << server.Log();
    const std::string access = ReadFolder(server.Dir() + "/logs/access");
    EXPECT_NE(access.find("GET /Slow/Start "), std::string::npos) << access;
    EXPECT_NE(access.find("GET /Slow/End "), std::string::npos) << access;
}

// What a new connect to the port on loopback comes to: 0 when it is taken,
// else the system's error.
int ConnectError(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// From the stop's first step (here held by a session whose stop call waits,
// while the ports' loops still run), a new connect to the client port, the
// secure port or the web port is refused by the system, which a balancer
// takes as a failed check and retries at another server, rather than taken
// and closed. The loops neither spin nor log on the sockets that no longer
// listen.
TEST(ServerStop, NewConnectsAreRefusedFromTheStopsBeginning)
{
    const server_test::TScopedEnvironment grace("OMBREL_TEST_STOP_GRACE_MS", "20000");
    const int webPort = om_test::TestPort();
    const int securePort = om_test::TestPort();
    TServerProcess server(Threads(1, 1) + WebPort(webPort) + kSettingsRoot + "Network]\n\"SecurePort\"=\"" +
                          std::to_string(securePort) + "\"\n\n");
    server.AddHost(SLOW_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    const int ports[] = {server.Port(), securePort, webPort};
    for (const int port : ports)
        ASSERT_EQ(ConnectError(port), 0) << port;
    TScriptedClient slow;
    OpenDemo(slow, server.Port(), "Slow");
    const std::string gate = server.Dir() + "/gate";
    ASSERT_FALSE(slow.RequestGroup({"VC|MainWindow|name|stop:" + gate}).empty());
    server.Send("quit\n");
    ASSERT_TRUE(server_test::Eventually([&] { return fs::exists(gate + ".stopping"); })) << server.Log();
    for (const int port : ports)
        EXPECT_EQ(ConnectError(port), ECONNREFUSED) << port;
    // A busy loop would take a core's second here.
    const double before = server_test::CpuSeconds(server.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(server_test::CpuSeconds(server.Pid()) - before, 0.3);
    std::ofstream{gate};
    EXPECT_EQ(server.Wait(), 0) << server.Output() << server.Log();
    EXPECT_EQ(server_test::CountOf(server.Log(), "\tERROR\t"), 0u) << server.Log();
}

// A stop with a few hundred sessions whose stop calls take a while each, far
// more than the grace in all, beside a call that never returns and a stop
// call that never returns: every other session has its application's stop
// call and its "/End" line, the stuck calls are named, and the sessions left
// without their end are counted.
TEST(ServerStop, ABusyStopEndsEverySessionThatCanEnd)
{
#if defined(__SANITIZE_ADDRESS__)
    // What the stuck call may use is left to the process's end on purpose.
    const char* options = std::getenv("ASAN_OPTIONS");
    const server_test::TScopedEnvironment leaks("ASAN_OPTIONS",
                                                std::string(options ? options : "") + ":detect_leaks=0");
#endif
    constexpr int Sessions = 200;
    TServerProcess server(Threads(1, 1));
    server.AddHost(SLOW_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    std::vector<TScriptedClient> clients(Sessions);
    for (int i = 0; i < Sessions; ++i) {
        OpenDemo(clients[i], server.Port(), "Slow");
        // The first one's stop never returns.
        const std::string stop = i == 0 ? "stop600000:" : "stop5:";
        const std::string file = server.Dir() + "/s" + std::to_string(i);
        ASSERT_FALSE(clients[i].RequestGroup({"VC|MainWindow|name|" + stop + file}).empty()) << i;
    }
    TScriptedClient stuck;
    OpenDemo(stuck, server.Port(), "Slow");
    ASSERT_TRUE(stuck.SendGroup({"VC|MainWindow|name|" + server.Dir() + "/never", "A|MainWindow|greet||"}));
    ASSERT_TRUE(server_test::Eventually([&] { return fs::exists(server.Dir() + "/never.waiting"); }));

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    int stopped = 0;
    for (int i = 0; i < Sessions; ++i)
        stopped += fs::exists(server.Dir() + "/s" + std::to_string(i) + ".stopped") ? 1 : 0;
    EXPECT_EQ(stopped, Sessions - 1);
    const std::string access = ReadFolder(server.Dir() + "/logs/access");
    size_t ends = 0;
    for (size_t at = access.find("GET /Slow/End "); at != std::string::npos; at = access.find("GET /Slow/End ", at + 1))
        ++ends;
    // The stuck stop call's session has its line: it is written before the call.
    EXPECT_EQ(ends, static_cast<size_t>(Sessions));
    const std::string log = server.Log();
    EXPECT_NE(log.find("The server stopped without ending 2 connections: their ends did not return in time."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The application Slow did not return from the line A|MainWindow|greet|Click in time: it is left "
                       "to the end of the process (session "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The application Slow did not return from its stop in time: it is left to the end of the "
                       "process (session "),
              std::string::npos)
        << log;
    // The process ended without its exit handlers, and its hosts' private copies went all the same.
    for (const auto& entry : fs::directory_iterator(server.Dir() + "/Apps"))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A host with worker-thread hooks added while the server runs: each thread
// runs its start hook before its first line there, the workers that started
// before the host came included, and its end hook only where that ran.
TEST(ServerStop, AHostAddedWhileRunningHasItsHooksWhereItsLinesRun)
{
    TServerProcess server(Threads(1, 2));
    server.AddHost(SLOW_HOST_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    TScriptedClient slow;
    OpenDemo(slow, server.Port(), "Slow");

    server.AddHost(SLOW_HOOKS_HOST_PATH);
    TScriptedClient hooked;
    OpenDemo(hooked, server.Port(), "SlowHooks");
    EXPECT_EQ(hooked.RequestGroup({"VC|MainWindow|name|0", "A|MainWindow|greet||"}), DemoLabel("Waited 1"));
    // Posted: it runs on a worker.
    EXPECT_EQ(hooked.RequestGroup({"VC|MainWindow|name|post:0", "A|MainWindow|greet||"}), DemoLabel("Waited 2"));

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output() << server.Log();
    EXPECT_FALSE(fs::exists(server.Dir() + "/slowhooks.unpaired")) << server.Log();
}

}  // namespace
