// Session load: one session's round trips, handshakes per second, requests
// per second with their 99th percentile at 1,000 active sessions, and the
// server's resident memory per idle handshaken session.
//
//   session_load                run against a session_harness of its own
//   session_load <port> [pid]   run against a server on 127.0.0.1:<port>;
//                               with its pid the memory figure is measured too
#include "omtest/HarnessProcess.h"
#include "omtest/ScriptedClient.h"

#include <sys/resource.h>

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

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TLines;
using omtest::TScriptedClient;

// Set once in main before the measurements start and only read afterwards, so the client threads
// share it without a lock.
uint16_t GPort = 0;

// The floating-point duration keeps fractions of a microsecond: 1,500 ns gives 1.5.
double Micros(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Takes the values by copy, so sorting leaves the caller's vector in its order. No samples give 0.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is the fraction of the size, rounded down: 5,000 values at 0.5 pick index 2,500.
    // The clamp to the last index matters for a fraction of 1, where 10 values would otherwise ask
    // for index 10.
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// A connected client after its handshake and Start; false when that failed.
bool OpenSession(TScriptedClient& client)
{
    if (!client.Connect(GPort))
        return false;
    TLines reply = client.RequestGroup(omtest::DemoHandshake());
    if (omtest::FindValue(reply, "Compat") != "ok")
        return false;
    return client.RequestGroup({"Start"}).back() == omtest::EndResponse;
}

// True only when a response could be read and its last line is the normal end marker; the read is
// tested first, so back() is not reached after a failed one.
bool RoundTrip(TScriptedClient& client)
{
    client.SendLine("VC|W|field|1");
    TLines lines;
    return client.ReadResponse(lines) && lines.back() == omtest::EndResponse;
}

// Keeps one request in flight at a time, so the times are pure latency without queueing behind
// other requests of this client. The first failed trip ends the loop, and the printed count then
// falls below 5,000.
void OneSession()
{
    TScriptedClient client;
    if (!OpenSession(client)) {
        std::printf("single session: could not open\n");
        return;
    }
    std::vector<double> times;
    for (int i = 0; i < 5000; ++i) {
        const auto start = Clock::now();
        if (!RoundTrip(client))
            break;
        times.push_back(Micros(Clock::now() - start));
    }
    std::printf("one session, %zu awaited one-line round trips: median %.1f us, p99 %.1f us\n", times.size(),
                Percentile(times, 0.5), Percentile(times, 0.99));
}

void Handshakes()
{
    constexpr int Threads = 8;
    const auto until = Clock::now() + std::chrono::seconds(3);
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            while (Clock::now() < until) {
                // A new client for each pass, destroyed at its end, so every handshake counted
                // pays for its own connection.
                TScriptedClient client;
                if (!client.Connect(GPort)) {
                    ++failed;
                    continue;
                }
                TLines reply = client.RequestGroup(omtest::DemoHandshake());
                if (omtest::FindValue(reply, "Compat") == "ok")
                    ++done;
                else
                    ++failed;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, because a handshake begun just before the deadline still finishes and
    // counts: 24,000 done in 3.2 s give 7,500 per second, not 8,000.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("handshakes: %.0f per second (%ld done, %ld failed, %d client threads)\n",
                static_cast<double>(done.load()) / seconds, done.load(), failed.load(), Threads);
}

// Finds the VmRSS line in the process's status file; atol skips the blanks after the six-character
// label and stops at the unit. Gives -1 when the file can't be read or has no such line.
long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void ActiveSessions(pid_t pid)
{
    constexpr int Sessions = 1000;
    constexpr int Threads = 16;
    // Taken before any of the sessions is opened, so that the later reading differs by what they
    // add.
    const long before = pid > 0 ? ResidentKb(pid) : -1;
    std::vector<std::unique_ptr<TScriptedClient>> clients(Sessions);
    std::atomic<int> opened{0};
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                // Thread t takes slots t, t + 16, t + 32 and so on: 63 sessions for threads 0 to
                // 7, 62 for the others. No two threads touch the same slot and the vector is never
                // resized, so no lock is needed.
                for (int i = t; i < Sessions; i += Threads) {
                    clients[i] = std::make_unique<TScriptedClient>();
                    if (OpenSession(*clients[i]))
                        ++opened;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    if (pid > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long after = ResidentKb(pid);
        // Growth from 50,000 KB to 90,000 KB over 1,000 sessions prints 40.0 KB each. The max
        // avoids dividing by zero when none opened.
        std::printf("resident memory: %.1f KB per idle handshaken session (%d sessions, %ld KB -> %ld KB)\n",
                    static_cast<double>(after - before) / std::max(1, opened.load()), opened.load(), before, after);
    }
    // One vector per thread, merged only after the joins, so recording a time needs no lock.
    std::vector<std::vector<double>> times(Threads);
    std::atomic<long> failed{0};
    const auto until = Clock::now() + std::chrono::seconds(5);
    const auto start = Clock::now();
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread keeps one request outstanding on each of its sessions.
                std::vector<TScriptedClient*> mine;
                for (int i = t; i < Sessions; i += Threads)
                    if (clients[i] && clients[i]->IsConnected())
                        mine.push_back(clients[i].get());
                std::vector<Clock::time_point> sent(mine.size());
                for (size_t i = 0; i < mine.size(); ++i) {
                    sent[i] = Clock::now();
                    mine[i]->SendLine("VC|W|field|1");
                }
                while (Clock::now() < until) {
                    // Sessions are read in turn, so a measured time includes any wait of a
                    // finished response while the thread is still reading an earlier session.
                    for (size_t i = 0; i < mine.size(); ++i) {
                        TLines lines;
                        if (!mine[i]->ReadResponse(lines, 5000)) {
                            // Counts failed reads, not sessions. No new request goes out and the
                            // send time stays, so a response read on a later pass is timed from
                            // its original send.
                            ++failed;
                            continue;
                        }
                        const auto now = Clock::now();
                        times[t].push_back(Micros(now - sent[i]));
                        // One clock reading ends this request and starts the next.
                        sent[i] = now;
                        mine[i]->SendLine("VC|W|field|1");
                    }
                }
                // Collects the responses still outstanding at the deadline before the clients are
                // closed; they are not added to the times.
                for (TScriptedClient* client : mine) {
                    TLines lines;
                    client->ReadResponse(lines, 5000);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& part : times)
        all.insert(all.end(), part.begin(), part.end());
    std::printf("%d active sessions: %.0f requests per second, p99 %.2f ms, median %.2f ms (%ld failed)\n",
                opened.load(), static_cast<double>(all.size()) / seconds, Percentile(all, 0.99) / 1000,
                Percentile(all, 0.5) / 1000, failed.load());
    for (auto& client : clients)
        if (client)
            client->Close();
}

}  // namespace

int main(int argc, char** argv)
{
    // Each of the 1,000 clients needs a descriptor in this process, and the soft limit is often
    // 1,024. Raised before the harness starts, since a child process inherits the limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::unique_ptr<omtest::THarnessProcess> harness;
    pid_t pid = 0;
    if (argc > 1) {
        GPort = static_cast<uint16_t>(std::atoi(argv[1]));
        // Without a pid it stays 0, and ActiveSessions leaves out the memory figure.
        pid = argc > 2 ? static_cast<pid_t>(std::atoi(argv[2])) : 0;
    } else {
        harness = std::make_unique<omtest::THarnessProcess>(SESSION_HARNESS_PATH, E2E_PLUGINS_DIR);
        if (!harness->Start({})) {
            std::printf("session_harness did not start\n");
            return 0;
        }
        GPort = harness->Port();
        pid = harness->Pid();
        std::printf("session_harness on port %u, ProcessingThreads 4\n", GPort);
    }
    // Handshakes comes last, so its many short connections can't affect the memory readings in
    // ActiveSessions.
    OneSession();
    ActiveSessions(pid);
    Handshakes();
    if (harness)
        std::printf("session_harness exit status %d\n", harness->Stop());
    return 0;
}
