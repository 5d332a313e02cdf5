// Lookups per second and latency through OmUmGetPassword of the real
// user_db.so, beside raw libpq running the same CALL, on a private cluster.
#include "PgCluster.h"
#include "PluginHarness.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto Warmup = std::chrono::milliseconds(300);
constexpr auto Measure = std::chrono::seconds(2);

struct Figures {
    double perSecond;
    double p50us;
    double p99us;
};

// Runs `threads` loops of `call(thread)` for the measuring time, after a warm-up.
Figures Run(int threads, const std::function<void(int)>& call)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
    std::atomic<int> phase{0}; // 0 warm-up, 1 measure, 2 stop
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<double>& mine = latencies[static_cast<size_t>(t)];
            for (int p; (p = phase.load()) != 2;) {
                const auto start = Clock::now();
                call(t);
                if (p == 1)
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    std::this_thread::sleep_for(Warmup);
    phase = 1;
    std::this_thread::sleep_for(Measure);
    phase = 2;
    for (std::thread& w : workers)
        w.join();
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    if (all.empty())
        throw std::runtime_error("no lookup finished");
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) { return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]; };
    return {static_cast<double>(all.size()) / std::chrono::duration<double>(Measure).count(), at(0.50), at(0.99)};
}

void Print(const char* what, int n, const Figures& f)
{
    std::printf("%-28s %3d  %10.0f  %9.1f  %9.1f\n", what, n, f.perSecond, f.p50us, f.p99us);
}

} // namespace

int main()
{
    try {
        PgCluster pg;
        const UserDbPlugin& plugin = Plugin();
        void* um = plugin.Create();
        std::printf("%-28s %3s  %10s  %9s  %9s\n", "", "n", "lookups/s", "p50 us", "p99 us");
        for (int threads : {1, 10, 32})
            Print("OmUmGetPassword, threads", threads, Run(threads, [&](int) {
                      char buffer[1024];
                      if (plugin.GetPassword(um, "Sales", "alice", buffer, sizeof buffer) != 11)
                          throw std::runtime_error("lookup failed");
                  }));
        plugin.Destroy(um);

        for (int connections : {1, 10}) {
            std::vector<PGconn*> conns;
            for (int i = 0; i < connections; ++i) {
                const char* keys[] = {"service", "user", "password", nullptr};
                const char* values[] = {"ombrel_test", PgCluster::AppUser, PgCluster::AppPassword, nullptr};
                conns.push_back(PQconnectdbParams(keys, values, 0));
                if (PQstatus(conns.back()) != CONNECTION_OK)
                    throw std::runtime_error(PQerrorMessage(conns.back()));
            }
            Print("raw libpq CALL, connections", connections, Run(connections, [&](int t) {
                      const char* params[] = {"alice"};
                      PGresult* r = PQexecParams(conns[static_cast<size_t>(t)], "CALL pw_lookup($1, NULL)", 1,
                                                 nullptr, params, nullptr, nullptr, 0);
                      const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
                      PQclear(r);
                      if (!ok)
                          throw std::runtime_error("raw call failed");
                  }));
            for (PGconn* c : conns)
                PQfinish(c);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "user_db_lookup: %s\n", e.what());
        return 1;
    }
    return 0;
}
