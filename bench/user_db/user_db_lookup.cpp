// Lookups per second and latency through OmUmGetPassword of the real
// user_db.so, beside raw libpq running the same CALL on connections of its
// own and on ten connections shared by more threads, on a private cluster.
#include "PgCluster.h"
#include "PluginHarness.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Calls begun in this stretch run but are not recorded, so first-call costs stay out of the
// figures. With one measured second after it, a run takes about 1.3 s; seven runs a round over
// three rounds come to some 27 s.
constexpr auto Warmup = std::chrono::milliseconds(300);
constexpr auto Measure = std::chrono::seconds(1);
constexpr int Rounds = 3;

struct Figures {
    double perSecond;
    double p50us;
    double p99us;
};

// Runs `threads` loops of `call(thread)` for the measuring time, after a warm-up.
Figures Run(int threads, const std::function<void(int)>& call)
{
    // One vector per thread, so recording a latency takes no lock; they are merged only after the
    // joins.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
    std::atomic<int> phase{0}; // 0 warm-up, 1 measure, 2 stop
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<double>& mine = latencies[static_cast<size_t>(t)];
            // The phase is read once, before the call starts: a call begun in warm-up is left out
            // even when it ends in the measured second, and one begun in that second counts even
            // when it ends after it.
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
    // Must come before `at`, where size() - 1 of an empty vector would wrap around to a huge
    // index.
    if (all.empty())
        throw std::runtime_error("no lookup finished");
    std::sort(all.begin(), all.end());
    // The rank is rounded down: of 1000 values, 0.99 * 999 = 989.01 takes index 989.
    const auto at = [&](double q) { return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]; };
    return {static_cast<double>(all.size()) / std::chrono::duration<double>(Measure).count(), at(0.50), at(0.99)};
}

void Print(const char* what, int n, const Figures& f)
{
    std::printf("%-28s %3d  %10.0f  %9.1f  %9.1f\n", what, n, f.perSecond, f.p50us, f.p99us);
}

// The CALL a lookup sends, straight through libpq.
bool RawCall(PGconn* conn)
{
    const char* params[] = {"alice"};
    // No parameter types are given, so the server infers that of $1. The procedure's output comes
    // back as a row, hence PGRES_TUPLES_OK rather than PGRES_COMMAND_OK.
    PGresult* result = PQexecParams(conn, "CALL pw_lookup($1, NULL)", 1, nullptr, params, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    return ok;
}

// The round with the median rate.
Figures Median(std::vector<Figures> rounds)
{
    // Whole rounds are ordered by rate, so the p50 and p99 reported are those of the chosen round,
    // not medians of their own. The vector is a copy, and the caller's stays in round order.
    std::sort(rounds.begin(), rounds.end(), [](const Figures& a, const Figures& b) { return a.perSecond < b.perSecond; });
    return rounds[rounds.size() / 2];
}

} // namespace

int main()
{
    try {
        PgCluster pg;
        const UserDbPlugin& plugin = Plugin();
        void* um = plugin.Create();
        const auto lookup = [&](int) {
            char buffer[1024];
            if (plugin.GetPassword(um, "Sales", "alice", buffer, sizeof buffer) != 11)
                throw std::runtime_error("lookup failed");
        };

        std::vector<PGconn*> conns;
        for (int i = 0; i < 10; ++i) {
            const char* keys[] = {"service", "user", "password", nullptr};
            const char* values[] = {"ombrel_test", PgCluster::AppUser, PgCluster::AppPassword, nullptr};
            conns.push_back(PQconnectdbParams(keys, values, 0));
            if (PQstatus(conns.back()) != CONNECTION_OK)
                throw std::runtime_error(PQerrorMessage(conns.back()));
        }
        // Thread t keeps to connection t, since a PGconn must not be used by two threads at once;
        // a raw run can therefore have at most ten threads.
        const auto raw = [&](int t) {
            if (!RawCall(conns[static_cast<size_t>(t)]))
                throw std::runtime_error("raw call failed");
        };

        // The same connections shared first in, first out by more threads,
        // as the plug-in's pool shares its ten: what the sharing costs alone.
        std::mutex lock;
        std::condition_variable returned;
        // Holds borrowed pointers only; `conns` still owns the connections and closes them at the
        // end.
        std::deque<PGconn*> idle(conns.begin(), conns.end());
        const auto shared = [&](int) {
            PGconn* conn;
            {
                std::unique_lock<std::mutex> guard(lock);
                returned.wait(guard, [&] { return !idle.empty(); });
                conn = idle.front();
                idle.pop_front();
            }
            // Runs outside the lock, or the ten connections would serve one call at a time.
            const bool ok = RawCall(conn);
            {
                std::lock_guard<std::mutex> guard(lock);
                // Goes back before the result is checked, so a failed call does not shrink the
                // pool.
                idle.push_back(conn);
            }
            returned.notify_one();
            if (!ok)
                throw std::runtime_error("shared call failed");
        };

        // Rounds alternate the sides so that a busy machine's drift touches
        // them alike; each figure is its median round.
        const int threads[] = {1, 10, 32};
        const int connections[] = {1, 10};
        std::vector<Figures> ours[3], theirs[2], pooled[2];
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < 3; ++i)
                ours[i].push_back(Run(threads[i], lookup));
            for (int i = 0; i < 2; ++i)
                theirs[i].push_back(Run(connections[i], raw));
            // Skips the single thread: pooled[0] is 10 threads, pooled[1] is 32, of which at least
            // 22 hold no connection at any moment.
            for (int i = 0; i < 2; ++i)
                pooled[i].push_back(Run(threads[i + 1], shared));
        }
        // Each Run has joined its threads by now, so nothing still uses the handle or the
        // connections, and the cluster outlives both.
        plugin.Destroy(um);
        for (PGconn* c : conns)
            PQfinish(c);

        std::printf("%-28s %3s  %10s  %9s  %9s\n", "", "n", "lookups/s", "p50 us", "p99 us");
        for (int i = 0; i < 3; ++i)
            Print("OmUmGetPassword, threads", threads[i], Median(ours[i]));
        for (int i = 0; i < 2; ++i)
            Print("raw libpq CALL, connections", connections[i], Median(theirs[i]));
        for (int i = 0; i < 2; ++i)
            Print("raw, 10 shared FIFO, threads", threads[i + 1], Median(pooled[i]));
        // Ten raw connections are the yardstick: 18000 lookups/s against 20000 prints 0.90.
        const double base = Median(theirs[1]).perSecond;
        for (int i = 1; i < 3; ++i)
            std::printf("threads %2d / raw on 10 connections: %.2f (shared FIFO: %.2f)\n", threads[i],
                        Median(ours[i]).perSecond / base, Median(pooled[i - 1]).perSecond / base);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "user_db_lookup: %s\n", e.what());
        return 1;
    }
    return 0;
}
