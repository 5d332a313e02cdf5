// Figures of the stand-alone COBOL application process (a tool, never a test),
// against the test application program run as a child process, over loopback:
//  1. client lines per second: "VC" lines, each sent when the previous one's
//     response has come, against keep-alive round trips (answered by the
//     process's main thread without the event loop) as the baseline;
//  2. the "ZEL:ALIVE" answer while a one-second event runs, against the same
//     answer while the process is idle (median and 99th percentile).
// Each comparison alternates its two sides over several rounds and prints the
// medians and their ratio.
//
//   cobol_standalone_bench [rounds, default 5] [lines per round, default 2000]
#include "scripted_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using bridge_test::TScriptedHost;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// Lines per second of `count` round trips of the line, each ended by `answer`.
double RoundTrips(TScriptedHost& host, const std::string& line, const std::string& answer, int count)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        host.Send(line);
        if (host.ReadUntil(answer).empty()) {
            std::fprintf(stderr, "no answer to %s\n", line.c_str());
            std::exit(1);
        }
    }
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// Keep-alive answer times, one every 10 ms for 0.9 s; with `busy` the event
// thread runs a one-second event meanwhile.
std::vector<double> AliveTimes(TScriptedHost& host, bool busy)
{
    if (busy)
        host.Send("A||Bench|Sleep|1000");
    std::vector<double> times;
    for (const auto end = Clock::now() + std::chrono::milliseconds(900); Clock::now() < end;) {
        const auto sent = Clock::now();
        host.Send("ZEL:KEEPALIVE");
        if (host.ReadLine() != "ZEL:ALIVE") {
            std::fprintf(stderr, "no keep-alive answer\n");
            std::exit(1);
        }
        times.push_back(Milliseconds(Clock::now() - sent));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (busy)
        host.ReadUntil("::ENDRESPONSE", 5000);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;

    TScriptedHost host;
    const std::string port = std::to_string(host.Port());
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(STANDALONE_APP_PATH, STANDALONE_APP_PATH, "-", "Bench", port.c_str(), "1", nullptr);
        ::_exit(127);
    }
    if (!host.Accept() || host.ReadLine() != "ZELID:1") {
        std::fprintf(stderr, "the process did not connect\n");
        return 1;
    }
    host.Send("Start");
    host.ReadUntil("::ENDRESPONSE");

    std::vector<double> vc, alive, idleMedian, idleP99, busyMedian, busyP99;
    for (int round = 0; round < rounds; ++round) {
        vc.push_back(RoundTrips(host, "VC|MainWindow|0|value " + std::to_string(round), "::ENDRESPONSE", lines));
        alive.push_back(RoundTrips(host, "ZEL:KEEPALIVE", "ZEL:ALIVE", lines));
        const std::vector<double> idle = AliveTimes(host, false);
        const std::vector<double> busy = AliveTimes(host, true);
        idleMedian.push_back(Median(idle));
        idleP99.push_back(Percentile(idle, 0.99));
        busyMedian.push_back(Median(busy));
        busyP99.push_back(Percentile(busy, 0.99));
    }
    std::printf("client lines (VC, one response each): %.0f lines/s median of %d rounds of %d\n", Median(vc), rounds,
                lines);
    std::printf("keep-alive round trips (baseline):    %.0f lines/s; VC/keep-alive ratio %.2f\n", Median(alive),
                Median(vc) / Median(alive));
    std::printf("ZEL:ALIVE while idle:                 median %.3f ms, p99 %.3f ms\n", Median(idleMedian),
                Median(idleP99));
    std::printf("ZEL:ALIVE during a one-second event:  median %.3f ms, p99 %.3f ms; p99 ratio busy/idle %.2f\n",
                Median(busyMedian), Median(busyP99), Median(busyP99) / std::max(Median(idleP99), 1e-9));

    host.Send("EXIT");
    host.ReadUntil("::ENDRESPONSE");
    host.Send("ZEL:EXIT");
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
