// A server fleet's logins per second through a rolling restart: two real
// ombrel_server processes behind the operator's guide's haproxy.cfg
// (Debian's haproxy), clients logging in continuously through it (Hello over
// TCP on two threads of three, the page's settings over HTTP on the third).
// Each round alternates two phases of the same load: steady (both servers
// up) and a rolling restart (each server in turn drains, stops, starts again
// and is back in the balance). The medians of logins per second and of the
// logins refused close the output, with their ratio, and the 1-minute load
// at the start (figures of a busy machine are no result).
//
//   rolling_restart [client threads, default 16] [rounds, default 3]
#include "BenchStats.h"
#include "haproxy.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <test_port.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using server_test::TServerProcess;

bool HelloOpens(int port)
{
    omtest::TScriptedClient client;
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    const omtest::TLines reply = client.RequestGroup(omtest::DemoHandshake("Hello"));
    return omtest::FindValue(reply, "Compat") == "ok" && client.Request({"Start"}) == server_test::kHelloWindow;
}

bool PageOpens(int webPort)
{
    return server_test::HttpAnswer(webPort, "GET /settings.json HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0) == 0;
}

struct TPhase {
    double LoginsPerSecond = 0;
    double Refused = 0;
};

class TFleet {
public:
    TFleet() : FFleet(GUIDE_PATH, server_test::DrainingFleetSettings)
    {
        if (!FFleet.Listening())
            throw std::runtime_error("haproxy does not listen");
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    ~TFleet()
    {
        for (TServerProcess* server : FFleet.Servers()) {
            server->Send("quit\n");
            server->Wait();
        }
    }

    // The load on `threads` threads while `during` runs.
    template <class TDuring>
    TPhase Measure(int threads, TDuring during)
    {
        std::atomic<bool> done{false};
        std::atomic<long> logins{0};
        std::atomic<long> refused{0};
        std::vector<std::thread> load;
        for (int i = 0; i < threads; ++i)
            load.emplace_back([&, i] {
                while (!done.load()) {
                    const bool ok = i % 3 == 2 ? PageOpens(FFleet.WebPort()) : HelloOpens(FFleet.Port());
                    ++logins;
                    refused += ok ? 0 : 1;
                }
            });
        const auto begun = Clock::now();
        during();
        const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
        done = true;
        for (std::thread& thread : load)
            thread.join();
        return {static_cast<double>(logins.load()) / seconds, static_cast<double>(refused.load())};
    }

    void RollingRestart()
    {
        for (TServerProcess* server : FFleet.Servers()) {
            server->Send("Drain\n");
            if (server->Wait(std::chrono::seconds(120)) != 0)
                throw std::runtime_error("a drained server did not end with status 0");
            server->Start();
            server->ReadUntil(server_test::kPrompt);
            std::this_thread::sleep_for(std::chrono::seconds(4));
        }
    }

private:
    server_test::TGuideFleet FFleet;
};

double LoadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    return load;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!server_test::THaproxy::Installed()) {
        std::fprintf(stderr, "haproxy is not installed (scripts/deps/ops-net.txt)\n");
        return 1;
    }
    const int threads = argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const double load = LoadAverage();
    std::printf("rolling_restart %d %d: 1-minute load at the start %.2f%s\n", threads, rounds, load,
                load > 1.5 ? " (WARNING: a busy machine; these figures are no result)" : "");
    std::vector<double> steady, rolling, steadyRefused, rollingRefused;
    try {
        TFleet fleet;
        for (int round = 0; round < rounds; ++round) {
            // The phases alternate in order from round to round.
            for (int phase = 0; phase < 2; ++phase) {
                const bool restart = (phase + round) % 2 == 0;
                TPhase measured;
                double seconds = 0;
                if (restart) {
                    const auto begun = Clock::now();
                    measured = fleet.Measure(threads, [&] { fleet.RollingRestart(); });
                    seconds = std::chrono::duration<double>(Clock::now() - begun).count();
                    rolling.push_back(measured.LoginsPerSecond);
                    rollingRefused.push_back(measured.Refused);
                } else {
                    measured = fleet.Measure(threads, [] { std::this_thread::sleep_for(std::chrono::seconds(10)); });
                    seconds = 10;
                    steady.push_back(measured.LoginsPerSecond);
                    steadyRefused.push_back(measured.Refused);
                }
                std::printf("round %d %-16s %8.0f logins/s, %4.0f refused, %5.1f s\n", round + 1,
                            restart ? "rolling restart" : "steady", measured.LoginsPerSecond, measured.Refused,
                            seconds);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rolling_restart: %s\n", e.what());
        return 1;
    }
    const double steadyMedian = bench::Median(steady);
    const double rollingMedian = bench::Median(rolling);
    std::printf("median steady          %8.0f logins/s, %4.0f refused\n", steadyMedian, bench::Median(steadyRefused));
    std::printf("median rolling restart %8.0f logins/s, %4.0f refused\n", rollingMedian,
                bench::Median(rollingRefused));
    std::printf("rolling restart / steady: %.2f\n", steadyMedian > 0 ? rollingMedian / steadyMedian : 0.0);
    return 0;
}
