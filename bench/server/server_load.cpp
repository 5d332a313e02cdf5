// Load on the real ombrel_server with scripted clients of the sample
// application: handshakes per second, sessions held with the server's memory
// per session, then a closed loop of button clicks (each client waits for its
// response before the next) with throughput and round-trip latency. The same
// client pattern against the network layer's epoll echo baseline gives the
// ratio.
//
//   server_load [held sessions, default 10000] [active sessions, default 1000]
//               [seconds of clicking, default 5]
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

void RunBaselineServer(int listener);

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TLines;
using omtest::TScriptedClient;

constexpr int ClientThreads = 8;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Resident memory of a process in KB.
long ResidentKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

bool OpenHello(TScriptedClient& client, int port)
{
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    const TLines reply = client.RequestGroup(omtest::DemoHandshake("Hello"));
    if (omtest::FindValue(reply, "Compat") != "ok")
        return false;
    return client.Request({"Start"}).size() > 2;
}

// Opens `count` sessions on several threads; answers those that opened.
std::vector<std::unique_ptr<TScriptedClient>> OpenSessions(int port, int count, double& seconds)
{
    std::vector<std::unique_ptr<TScriptedClient>> clients(count);
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < ClientThreads; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                auto client = std::make_unique<TScriptedClient>();
                if (OpenHello(*client, port))
                    clients[i] = std::move(client);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    seconds = Seconds(Clock::now() - start);
    std::erase_if(clients, [](const auto& client) { return !client; });
    return clients;
}

struct TLoopResult {
    long Actions = 0;
    double Seconds = 0;
    std::vector<double> LatenciesMs;
};

// Each thread owns a share of the clients: it sends one request on each,
// then reads each one's response, for the given time. The requests take
// turns round by round.
TLoopResult ClosedLoop(std::vector<TScriptedClient*> clients, const std::vector<std::string>& requests,
                       double seconds)
{
    TLoopResult result;
    std::vector<std::vector<double>> latencies(ClientThreads);
    std::atomic<long> actions{0};
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int t = 0; t < ClientThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<Clock::time_point> sent(clients.size());
            for (size_t round = 0; Clock::now() < end; ++round) {
                const std::string& request = requests[round % requests.size()];
                for (size_t i = t; i < clients.size(); i += ClientThreads) {
                    sent[i] = Clock::now();
                    clients[i]->SendRaw(request);
                }
                for (size_t i = t; i < clients.size(); i += ClientThreads) {
                    TLines lines;
                    if (!clients[i]->ReadResponse(lines))
                        return;
                    latencies[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent[i]).count());
                    ++actions;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    result.Seconds = Seconds(Clock::now() - start);
    result.Actions = actions.load();
    for (auto& part : latencies)
        result.LatenciesMs.insert(result.LatenciesMs.end(), part.begin(), part.end());
    std::sort(result.LatenciesMs.begin(), result.LatenciesMs.end());
    return result;
}

double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// The network layer's baseline: a single-threaded epoll line-echo server
// (bench/network) on its own thread for the rest of the process; answers the
// port it listens on.
int StartEchoBaseline()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1024);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::thread(RunBaselineServer, listener).detach();
    return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char* argv[])
{
    const int held = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int active = argc > 2 ? std::atoi(argv[2]) : 1000;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5;

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    server_test::TServerProcess server(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
        "\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"4\"\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network]\n\"Backlog\"=\"1024\"\n");
    server.Start();
    server.ReadUntil("Ombrel> ");
    const long idleKb = ResidentKb(server.Pid());

    // The active sessions first: their handshakes give the rate.
    double openSeconds = 0;
    auto clients = OpenSessions(server.Port(), active, openSeconds);
    std::printf("handshakes (with Start):        %.0f per second (%zu sessions in %.2f s)\n",
                static_cast<double>(clients.size()) / openSeconds, clients.size(), openSeconds);

    std::vector<TScriptedClient*> loop;
    for (auto& client : clients)
        loop.push_back(client.get());
    // Two names in turn: each click changes the greeting, so each answer
    // carries the label's new value.
    const TLoopResult clicks =
        ClosedLoop(loop,
                   {"BG\nVC|MainWindow|name|Load\nA|MainWindow|greet||\nEG\n",
                    "BG\nVC|MainWindow|name|Load2\nA|MainWindow|greet||\nEG\n"},
                   seconds);
    const double actionsPerSecond = static_cast<double>(clicks.Actions) / clicks.Seconds;
    std::printf("actions at %zu active sessions: %.0f per second, round trip p50 %.2f ms, p99 %.2f ms\n",
                loop.size(), actionsPerSecond, Percentile(clicks.LatenciesMs, 0.5),
                Percentile(clicks.LatenciesMs, 0.99));

    // Then more idle sessions up to the number to hold.
    double moreSeconds = 0;
    auto more = OpenSessions(server.Port(), std::max(0, held - static_cast<int>(clients.size())), moreSeconds);
    const size_t total = clients.size() + more.size();
    const long heldKb = ResidentKb(server.Pid());
    std::printf("sessions held:                  %zu of %d\n", total, held);
    std::printf("server memory per session:      %.1f KB (%ld KB idle, %ld KB holding)\n",
                total ? static_cast<double>(heldKb - idleKb) / static_cast<double>(total) : 0.0, idleKb, heldKb);

    more.clear();
    clients.clear();
    server.Send("quit\n");
    server.Wait();

    // The baseline: the same closed loop of one-line requests on bare epoll;
    // the echoed line closes the response.
    const int echoPort = StartEchoBaseline();
    std::vector<std::unique_ptr<TScriptedClient>> echoClients;
    for (int i = 0; i < active; ++i) {
        auto client = std::make_unique<TScriptedClient>();
        if (client->Connect(static_cast<uint16_t>(echoPort)))
            echoClients.push_back(std::move(client));
    }
    std::vector<TScriptedClient*> echoLoop;
    for (auto& client : echoClients)
        echoLoop.push_back(client.get());
    const TLoopResult lines = ClosedLoop(echoLoop, {std::string(omtest::EndResponse) + "\n"}, seconds);
    const double linesPerSecond = static_cast<double>(lines.Actions) / lines.Seconds;
    std::printf("epoll echo baseline:            %.0f lines per second at %zu connections, p99 %.2f ms\n",
                linesPerSecond, echoLoop.size(), Percentile(lines.LatenciesMs, 0.99));
    std::printf("actions / baseline lines:       %.3f\n", actionsPerSecond / linesPerSecond);
    return 0;
}
