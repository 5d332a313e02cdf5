// The web port against the client port of one real ombrel_server serving
// Hello, the server pinned to two cores and the clients on the others:
//   - clicks per second (a typed value and a click in one batch, awaited),
//     through the WebSocket and through TCP, alternating over rounds;
//   - the 99th percentile of a click's round trip at 10,000 clicks per second;
//   - the server's resident memory per held session, each kind on a fresh
//     server, alternating over rounds.
// Medians over the rounds and the web/TCP ratios are printed.
//
//   web_bench [rounds]
//   web_bench [rounds] tcp|web: that kind alone, with what the server does per
//             click in each loop (its system calls by kind, CPU time, context
//             switches and, where the machine counts them, instructions),
//             counted by the kernel on the server's threads (the counters
//             cost the server about 2 % of its CPU, in that mode's rates)
#include "bench_clients.h"

#include <BenchStats.h>
#include <ProcessCounts.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

constexpr int Clients = 32;
constexpr int PacedClients = 50;
constexpr int HeldSessions = 1000;

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // "tcp" or "web": that kind alone, with the server's counts per click.
    const std::string only = argc > 2 ? argv[2] : "";
    const auto skipped = [&](int web) { return !only.empty() && only != (web ? "web" : "tcp"); };
    // "hold-tcp" or "hold-web": one server holding that kind of session, for
    // a heap profiler attached by pid: it opens one session, waits for a line
    // on standard input, opens the held sessions and waits for another line.
    if (only == "hold-tcp" || only == "hold-web") {
        const bool web = only == "hold-web";
        TBenchServer server;
        auto first = OpenMany(server, web, 1);
        std::printf("server pid %d: press Enter to open %d sessions\n", server.Pid(), HeldSessions);
        std::fflush(stdout);
        std::getchar();
        const long before = server.RssKiB();
        auto held = OpenMany(server, web, HeldSessions);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("%.0f bytes per held session; press Enter to end\n",
                    static_cast<double>(server.RssKiB() - before) * 1024.0 / static_cast<double>(held.size()));
        std::fflush(stdout);
        std::getchar();
        return 0;
    }
    std::printf("web_bench: %d rounds of %lld s, %d clients, the server on 2 cores\n", rounds,
                static_cast<long long>(RoundTime.count()), Clients);
    std::vector<double> rate[2];
    std::vector<double> p99[2];
    {
        TBenchServer server;
        std::vector<std::unique_ptr<TClient>> clients[2] = {OpenMany(server, false, Clients),
                                                            OpenMany(server, true, Clients)};
        std::vector<std::unique_ptr<TClient>> paced[2] = {OpenMany(server, false, PacedClients),
                                                          OpenMany(server, true, PacedClients)};
        if (!only.empty()) {
            std::printf("server pid %d, clicking in 1 s\n", server.Pid());
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        for (int round = 0; round < rounds; ++round)
            for (int web = 0; web < 2; ++web) {
                if (skipped(web))
                    continue;
                const char* kind = web ? "web" : "tcp";
                long made = 0;
                auto counts = only.empty() ? nullptr : std::make_unique<TProcessCounts>(server.Pid());
                rate[web].push_back(ClicksPerSecond(clients[web], &made));
                const std::string saturated = counts ? counts->PerAction(static_cast<double>(made)) : "";
                counts = only.empty() ? nullptr : std::make_unique<TProcessCounts>(server.Pid());
                p99[web].push_back(PacedP99(paced[web], &made));
                std::printf("round %d %-3s: %8.0f clicks/s, p99 %7.0f us at %.0f clicks/s\n", round + 1, kind,
                            rate[web].back(), p99[web].back(), PacedRate);
                if (counts) {
                    std::printf("  the server per click, saturated: %s\n", saturated.c_str());
                    std::printf("  the server per click, at %.0f clicks/s: %s\n", PacedRate,
                                counts->PerAction(static_cast<double>(made)).c_str());
                }
            }
        std::printf("server threads after the rounds: %d\n", server.Threads());
    }
    std::vector<double> perSession[2];
    for (int round = 0; round < std::max(1, rounds / 2); ++round)
        for (int web = 0; web < 2; ++web) {
            if (skipped(web))
                continue;
            TBenchServer server;
            // One session first, so what every session shares is counted before.
            auto first = OpenMany(server, web != 0, 1);
            const long before = server.RssKiB();
            auto held = OpenMany(server, web != 0, HeldSessions);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long after = server.RssKiB();
            perSession[web].push_back(static_cast<double>(after - before) * 1024.0 / static_cast<double>(held.size()));
            std::printf("memory round %d %-3s: %.0f bytes per held session (%zu sessions)\n", round + 1,
                        web ? "web" : "tcp", perSession[web].back(), held.size());
        }
    const double tcpRate = bench::Median(rate[0]);
    const double webRate = bench::Median(rate[1]);
    std::printf("clicks per second, median: tcp %.0f, web %.0f, web/tcp %.2f (target >= 0.9)\n", tcpRate, webRate,
                tcpRate > 0 ? webRate / tcpRate : 0);
    std::printf("p99 at %.0f clicks/s, median: tcp %.0f us, web %.0f us\n", PacedRate, bench::Median(p99[0]),
                bench::Median(p99[1]));
    const double tcpMemory = bench::Median(perSession[0]);
    const double webMemory = bench::Median(perSession[1]);
    std::printf("memory per held session, median: tcp %.0f bytes, web %.0f bytes, web - tcp %.0f bytes (target <= "
                "4096)\n",
                tcpMemory, webMemory, webMemory - tcpMemory);
    return 0;
}
