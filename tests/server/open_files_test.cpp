// The real server under a low open-file limit: it says the limit at start, and
// once its descriptors are spent it leaves waiting clients in the backlog
// without spinning, says why once, and serves them as sessions end.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using server_test::kPrompt;
using server_test::TServerProcess;

// The soft and hard limit of the server: as `prlimit --nofile=1024:1024`.
constexpr size_t Files = 1024;
// Connections beyond the limit; with those the server's own files keep from
// it, they wait in its backlog, made long enough for them all: a connection
// past a full backlog is dropped by the system, not made to wait.
constexpr size_t Waiting = 20;
// Sessions that end to make room: more than wait.
constexpr size_t Ending = 200;
// While clients wait, the server's processor time may grow by less than this
// in a second: retrying now and then, not spinning.
constexpr double CpuPerSecond = 0.1;
// How long the waiting client may take to be answered once sessions end;
// sanitizer builds run several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int AnswerMs = 40000;
#else
constexpr int AnswerMs = 10000;
#endif

constexpr char LimitTold[] = "Open files: the server runs with a limit of 1024 (hard limit 1024).";
constexpr char LimitLow[] =
    "The open-file limit 1024 is low for a server: each session holds a descriptor, besides the logs, the hosts and "
    "their programs' connections. Raise it to at least 4096 (LimitNOFILE= in the systemd unit, ulimit -n before the "
    "start).";
constexpr char OutOfFiles[] =
    "\tERROR\tConnections are not accepted: the server is at its limit of 1024 open files (Too many open files). "
    "They wait, and are accepted as sessions end and free their descriptors. To serve more sessions, raise the "
    "limit: LimitNOFILE= in the server's systemd unit, or ulimit -n before the start.\n";

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A connection to the port that sends nothing; -1 when it cannot be made.
int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(OpenFileLimit, AtTheLimitClientsWaitWithoutASpinAndAreServedAsSessionsEnd)
{
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker opens a pipe to test memory before it
    // trusts a vtable: with no descriptor left it takes every virtual call
    // for a fault and stops the server.
    GTEST_SKIP() << "the sanitizer's run time needs descriptors of its own";
#endif
    TServerProcess server(server_test::kSettingsRoot + "Network]\n\"Backlog\"=\"1000\"\n\n");
    server.LimitOpenFiles(Files);
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    EXPECT_NE(startup.find(std::string(LimitTold) + "\n" + LimitLow + "\n"), std::string::npos) << startup;
    EXPECT_NE(server.Log().find(std::string("\tStartup\tINFO\t") + LimitTold + "\n"), std::string::npos);
    EXPECT_NE(server.Log().find(std::string("\tStartup\tWARNING\t") + LimitLow + "\n"), std::string::npos);

    std::vector<int> held;
    for (size_t i = 0; i < Files + Waiting; ++i) {
        held.push_back(Connect(server.Port()));
        ASSERT_GE(held.back(), 0) << i;
    }
    EXPECT_TRUE(server_test::Eventually([&] { return server.Log().find(OutOfFiles) != std::string::npos; }))
        << server.Log().substr(0, 3000);

    const double before = server_test::CpuSeconds(server.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double after = server_test::CpuSeconds(server.Pid());
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, 2 * CpuPerSecond);

    // One more waits behind the others; sessions end, and it is served.
    omtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
    for (size_t i = 0; i < Ending; ++i)
        ::close(held[i]);
    EXPECT_EQ(omtest::FindValue(client.RequestGroup(omtest::DemoHandshake("Hello"), AnswerMs), "Compat"), "ok");
    const omtest::TLines window = client.Request({"Start"}, AnswerMs);
    EXPECT_TRUE(!window.empty() && window.back() == "::ENDRESPONSE");
    for (size_t i = Ending; i < held.size(); ++i)
        ::close(held[i]);
    client.Close();
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(Count(server.Log(), OutOfFiles), 1u);
}

}  // namespace
