// Browsers that vanish with output queued, against TCP clients that do the
// same, on a real ombrel_server serving Hello (the server on two cores):
// 1,000 sessions, 100 at a time, each types a long name and clicks until
// about 1.5 MB of answers wait for it, reads none of them and resets its
// connection. The server's resident memory is sampled throughout (its peak)
// and 3 s after the last session ended (what it kept). Each round runs both
// kinds on fresh servers, the order alternating; medians and ratios are
// printed.
//
//   web_vanish_bench [rounds] [sessions] [hold-tcp|hold-web]
//
// With hold-tcp or hold-web, one round of that kind alone: the server's pid
// is printed and the benchmark waits for a line on standard input before the
// sessions start and again once the 3 s after them are over, for a heap
// profiler or a debugger attached by pid.
#include "bench_clients.h"
#include "bench_server.h"

#include <omtest/ScriptedClient.h>
#include <omtest/WebClient.h>

#include <BenchStats.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::BigAnswerClicks;
using bench::ClicksEach;
using bench::NameBytes;
using bench::TBenchServer;
using omtest::TLines;

constexpr int AtATime = 100;
// The server's time to queue the answers before the client vanishes.
constexpr auto QueueTime = std::chrono::milliseconds(300);
constexpr int ReceiveRoom = 4096;
constexpr auto AfterTime = std::chrono::seconds(3);
constexpr int AnswerWaitMs = 60 * 1000;

bool OpenHello(auto& client)
{
    // A browser far away takes little at a time: the answers wait in the
    // server rather than in this machine's socket buffers.
    const int room = ReceiveRoom;
    ::setsockopt(client.Handle(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    return omtest::FindValue(client.RequestGroup(omtest::DemoHandshake("Hello")), "Compat") == "ok" &&
           client.RequestGroup({"Start"}).size() >= 2;
}

// Waits, reading nothing, for the first bytes of the answers: the server has
// then taken the whole group, and its answers wait for the client. Without
// this a client would vanish with its input still unread in the kernel's
// buffers on a port that reads slowly, and nothing would be queued for it.
bool AnswersBegin(int handle)
{
    pollfd readable{handle, POLLIN, 0};
    return ::poll(&readable, 1, AnswerWaitMs) == 1;
}

// One session that vanishes: false when it could not be opened.
bool Vanish(TBenchServer& server, bool web, int who)
{
    if (web) {
        omtest::TWebClient client;
        if (!client.Connect(server.WebPort()) || !OpenHello(client) || !client.SendGroup(BigAnswerClicks(who)) ||
            !AnswersBegin(client.Handle()))
            return false;
        std::this_thread::sleep_for(QueueTime);
        client.Drop();
        return true;
    }
    omtest::TScriptedClient client;
    if (!client.Connect(server.TcpPort()) || !OpenHello(client) || !client.SendGroup(BigAnswerClicks(who)) ||
        !AnswersBegin(client.Handle()))
        return false;
    std::this_thread::sleep_for(QueueTime);
    const linger abrupt{1, 0};
    ::setsockopt(client.Handle(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    client.Close();
    return true;
}

struct TFigures {
    double PeakMiB = 0;
    double AfterMiB = 0;
    int Failed = 0;
};

void Hold(const char* what)
{
    std::printf("%s; press Enter\n", what);
    std::fflush(stdout);
    std::getchar();
}

TFigures Round(bool web, int sessions, bool hold = false)
{
    TBenchServer server;
    if (hold)
        Hold(("server pid " + std::to_string(server.Pid()) + ": the sessions start").c_str());
    TFigures figures;
    std::atomic<long> peak{server.RssKiB()};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak.load(), server.RssKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < AtATime; ++w)
        workers.emplace_back([&] {
            for (int who; (who = next.fetch_add(1)) < sessions;)
                if (!Vanish(server, web, who))
                    ++failed;
        });
    for (auto& worker : workers)
        worker.join();
    const auto ended = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(ended + AfterTime);
    done = true;
    sampler.join();
    figures.PeakMiB = static_cast<double>(peak.load()) / 1024.0;
    figures.AfterMiB = static_cast<double>(server.RssKiB()) / 1024.0;
    figures.Failed = failed.load();
    if (hold)
        Hold(("peak " + std::to_string(figures.PeakMiB) + " MiB, after " + std::to_string(figures.AfterMiB) +
              " MiB: the server ends")
                 .c_str());
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int sessions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const std::string hold = argc > 3 ? argv[3] : "";
    if (hold == "hold-tcp" || hold == "hold-web") {
        Round(hold == "hold-web", sessions, true);
        return 0;
    }
    std::printf("web_vanish_bench: %d rounds, %d sessions each, %d at a time, %d clicks of %zu kB each, the server "
                "on 2 cores\n",
                rounds, sessions, AtATime, ClicksEach, NameBytes / 1000);
    std::vector<double> peak[2];
    std::vector<double> after[2];
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < 2; ++i) {
            const bool web = (round + i) % 2 == 1;
            const TFigures figures = Round(web, sessions);
            peak[web].push_back(figures.PeakMiB);
            after[web].push_back(figures.AfterMiB);
            std::printf("round %d %-3s: peak %6.0f MiB, %lld s after %6.0f MiB%s\n", round + 1, web ? "web" : "tcp",
                        figures.PeakMiB, static_cast<long long>(AfterTime.count()), figures.AfterMiB,
                        figures.Failed > 0 ? (" (" + std::to_string(figures.Failed) + " not opened)").c_str() : "");
        }
    const double peakRatio = bench::Median(peak[1]) / std::max(1.0, bench::Median(peak[0]));
    const double afterRatio = bench::Median(after[1]) / std::max(1.0, bench::Median(after[0]));
    std::printf("peak, median: tcp %.0f MiB, web %.0f MiB, web/tcp %.2f (target <= 1.25)\n", bench::Median(peak[0]),
                bench::Median(peak[1]), peakRatio);
    std::printf("%lld s after, median: tcp %.0f MiB, web %.0f MiB, web/tcp %.2f (target <= 1.25)\n",
                static_cast<long long>(AfterTime.count()), bench::Median(after[0]), bench::Median(after[1]),
                afterRatio);
    return 0;
}
