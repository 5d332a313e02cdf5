// The session store under load, the file store against the shared store on
// a private PostgreSQL cluster, alternated over rounds.
//
// Parks and resumes per second: threads stand for a server's clients: each
// parks its users' sessions (16 KiB each) until the store has written them
// all, then logs them back in, one claim after the other, as logins do. Run
// it on 2 cores:
//   taskset -c 0,1 build/bench/store/store_parks
//
// A click's latency while sessions park at once: a real server with each
// store in turn, an open loop of the sample Hello's clicks offered at a fixed
// rate (p50, p99, p99.9 from each click's due time to the end of its
// response), beside sessions of the sample Notes, logged in as users of their
// own, each with a note of its own. In the quiet case they stay for the whole
// loop; in the parking case they all leave at once a third of the way in, so
// that every one parks (and is written to the store) while the clicks go on.
// Each case reports how many sessions of Notes the server holds parked after
// it, as a check that they parked.
// The cases alternate from round to round; the medians close the output with
// the ratio of p99 parking / quiet for each store, and the 1-minute load at
// the start.
//   store_parks clicks [clicks/s/sessions, default 2000/200] [parking sessions,
//                      default 1000] [seconds per loop, default 6] [rounds, default 3]
#include "BenchStats.h"
#include "ConsoleStats.h"
#include "OpenLoop.h"
#include "PgCluster.h"
#include "server_process.h"

#include "om/BinaryFileStream.h"
#include "om/FileStoreBackEnd.h"
#include "om/PgStoreBackEnd.h"
#include "om/SessionStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 5;
constexpr int Threads = 8;
constexpr int UsersPerThread = 250;
constexpr std::size_t SessionBytes = 16 << 10;

struct TFigures {
    double Parks;
    double Resumes;
};

std::string UserOf(int thread, int user)
{
    return "user" + std::to_string(thread) + "-" + std::to_string(user);
}

TFigures Measure(TOmSessionStore& store, int64_t parkedAt)
{
    const auto bytes = std::make_shared<const std::string>(SessionBytes, 'x');
    const auto began = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int u = 0; u < UsersPerThread; ++u)
                store.Put({UserOf(t, u), "Notes"}, parkedAt, bytes, [](TOmSessionStore::TPutOutcome, const std::string&) {});
        });
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    if (!store.WaitWritten(Clock::now() + std::chrono::minutes(5)))
        throw std::runtime_error("the parks were not written within 5 minutes");
    const double parkSeconds = std::chrono::duration<double>(Clock::now() - began).count();

    const auto resumed = Clock::now();
    std::atomic<int> missing{0};
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int u = 0; u < UsersPerThread; ++u) {
                std::promise<TOmSessionStore::TClaimAnswer> answered;
                store.Claim({UserOf(t, u), "Notes"}, 0,
                            [&answered](TOmSessionStore::TClaimAnswer answer) { answered.set_value(std::move(answer)); });
                const TOmSessionStore::TClaimAnswer answer = answered.get_future().get();
                if (answer.Outcome != TOmSessionStore::TClaimOutcome::Claimed || !answer.Claimed.Bytes)
                    ++missing;
                else
                    store.Finish(answer.Claimed);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const double resumeSeconds = std::chrono::duration<double>(Clock::now() - resumed).count();
    if (missing > 0)
        throw std::runtime_error(std::to_string(missing.load()) + " parked sessions were not claimed");
    const double sessions = Threads * UsersPerThread;
    return {sessions / parkSeconds, sessions / resumeSeconds};
}

std::string SharedStoreConnection()
{
    return std::string("service=ombrel_test user=") + PgCluster::AppUser + " password='" + PgCluster::AppPassword +
           "'";
}

int RunParks(PgCluster& cluster)
{
    const std::string dir = cluster.Dir() + "/files";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    TOmBinaryFileStream::Instance()->Open();
    TOmSessionStore::TOptions options;
    TOmSessionStore files(std::make_unique<TOmFileStoreBackEnd>(TOmBinaryFileStream::Instance(), 0, options.Limit),
                          options);
    TOmSessionStore shared(std::make_unique<TOmPgStoreBackEnd>(SharedStoreConnection(), options.Timeout), options);
    std::vector<double> fileParks, fileResumes, sharedParks, sharedResumes;
    for (int round = 0; round < Rounds; ++round) {
        const int64_t parkedAt = 1000 + round;
        const TFigures file = Measure(files, parkedAt);
        const TFigures db = Measure(shared, parkedAt);
        std::printf("round %d: file store %.0f parks/s %.0f resumes/s; shared store %.0f parks/s %.0f resumes/s\n",
                    round + 1, file.Parks, file.Resumes, db.Parks, db.Resumes);
        fileParks.push_back(file.Parks);
        fileResumes.push_back(file.Resumes);
        sharedParks.push_back(db.Parks);
        sharedResumes.push_back(db.Resumes);
    }
    const double fp = bench::Median(fileParks), fr = bench::Median(fileResumes);
    const double sp = bench::Median(sharedParks), sr = bench::Median(sharedResumes);
    std::printf("medians of %d rounds, %d sessions of %zu bytes each, %d threads:\n", Rounds,
                Threads * UsersPerThread, SessionBytes, Threads);
    std::printf("  parks/s    file store %8.0f  shared store %8.0f  shared/file %.2f\n", fp, sp, sp / fp);
    std::printf("  resumes/s  file store %8.0f  shared store %8.0f  shared/file %.2f\n", fr, sr, sr / fr);
    files.Stop(Clock::now() + std::chrono::seconds(5));
    shared.Stop(Clock::now() + std::chrono::seconds(5));
    std::filesystem::current_path("/");
    return 0;
}

// ---- A click's latency while sessions park at once ----

struct TClickCase {
    double P50 = 0, P99 = 0, P999 = 0;
    long Lost = 0;
    int Parked = 0;  // sessions of Notes parked after the case
};

double LoadAverage()
{
    double load = -1;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// `count` sessions of Notes, each its own user's with a note of its own,
// logged in on several threads.
std::vector<std::unique_ptr<omtest::TScriptedClient>> LogInToNotes(int port, int count, int round)
{
    std::vector<std::unique_ptr<omtest::TScriptedClient>> clients(static_cast<size_t>(count));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                auto client = std::make_unique<omtest::TScriptedClient>();
                const std::string user = "user" + std::to_string(i);
                server_test::LogInAndStart(*client, port, "Notes", user, "wonderland");
                client->RequestGroup(
                    {"VC|MainWindow|note|" + user + " in round " + std::to_string(round), "A|MainWindow|add||"});
                clients[static_cast<size_t>(i)] = std::move(client);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return clients;
}

// One case on the server given: the open loop of Hello beside the Notes
// sessions, which leave a third of the way in when `parking`, after the loop
// otherwise; it ends once they are all parked.
TClickCase MeasureClicks(server_test::TServerProcess& server, const std::vector<omtest::TScriptedClient*>& hello,
                         double rate, int parkers, double seconds, bool parking, int round)
{
    auto notes = LogInToNotes(server.Port(), parkers, round);
    std::thread leaving;
    if (parking)
        leaving = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 3));
            notes.clear();
        });
    const bench::TOpenResult open = bench::OpenLoop(hello, bench::HelloClicks, rate, seconds);
    if (leaving.joinable())
        leaving.join();
    notes.clear();
    // Every session parked and written before the next case.
    for (const auto until = Clock::now() + std::chrono::minutes(2);
         bench::SessionsOf(server, "Notes", "open") != 0 && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return {bench::Percentile(open.LatenciesMs, 0.5), bench::Percentile(open.LatenciesMs, 0.99),
            bench::Percentile(open.LatenciesMs, 0.999), open.Offered - open.Answered,
            bench::SessionsOf(server, "Notes", "parked")};
}

int RunClicks(int argc, char* argv[])
{
    const double startLoad = LoadAverage();
    double rate = 2000;
    int sessions = 200;
    if (argc > 0)
        std::sscanf(argv[0], "%lf/%d", &rate, &sessions);
    const int parkers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 6;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::printf("%.0f clicks/s over %d Hello sessions, %.0f s per loop, beside %d Notes sessions that stay "
                "(quiet) or all leave and park a third of the way in (parking); %d rounds\n",
                rate, sessions, seconds, parkers, rounds);
    // Every user is known to the test user manager, with the password "wonderland".
    ::setenv("E2E_UM_ANY_USER", "1", 1);
    const std::string settings = server_test::kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" +
                                 USER_MANAGER_PATH + "\"\n\n" + server_test::kSettingsRoot +
                                 "Network]\n\"Backlog\"=\"1024\"\n\n";
    const char* stores[] = {"file store", "shared store"};
    const char* cases[] = {"quiet", "parking"};
    std::vector<TClickCase> results[2][2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int store = round % 2 == 0 ? k : 1 - k;
            server_test::TServerProcess server(
                store == 0 ? settings
                           : settings + server_test::kSettingsRoot + "SessionStore]\n\"Connection\"=\"" +
                                 SharedStoreConnection() + "\"\n\n");
            server.AddHost(NOTES_HOST_PATH);
            server.Start();
            server.ReadUntil(server_test::kPrompt);
            std::vector<std::unique_ptr<omtest::TScriptedClient>> hello(static_cast<size_t>(sessions));
            std::vector<omtest::TScriptedClient*> offered;
            for (auto& client : hello) {
                client = std::make_unique<omtest::TScriptedClient>();
                server_test::OpenDemo(*client, server.Port(), "Hello");
                offered.push_back(client.get());
            }
            for (int j = 0; j < 2; ++j) {
                const int c = (round + k) % 2 == 0 ? j : 1 - j;
                const TClickCase measured = MeasureClicks(server, offered, rate, parkers, seconds, c == 1, round);
                results[store][c].push_back(measured);
                std::printf("round %d %-12s %-8s p50 %7.2f ms  p99 %7.2f ms  p99.9 %7.2f ms  %ld unanswered, "
                            "%d parked\n",
                            round + 1, stores[store], cases[c], measured.P50, measured.P99, measured.P999,
                            measured.Lost, measured.Parked);
                std::fflush(stdout);
            }
            hello.clear();
            server.Send("quit\n");
            server.Wait(std::chrono::seconds(120));
        }
    std::printf("medians of %d rounds:\n", rounds);
    for (int store = 0; store < 2; ++store) {
        double p99[2] = {};
        for (int c = 0; c < 2; ++c) {
            std::vector<double> p50s, p99s, p999s;
            for (const TClickCase& r : results[store][c]) {
                p50s.push_back(r.P50);
                p99s.push_back(r.P99);
                p999s.push_back(r.P999);
            }
            p99[c] = bench::Median(p99s);
            std::printf("  %-12s %-8s p50 %7.2f ms  p99 %7.2f ms  p99.9 %7.2f ms\n", stores[store], cases[c],
                        bench::Median(p50s), p99[c], bench::Median(p999s));
        }
        std::printf("  %-12s p99 parking / quiet: %.2f\n", stores[store], p99[0] > 0 ? p99[1] / p99[0] : 0.0);
    }
    std::printf("1-minute load at the start: %.2f\n", startLoad);
    if (startLoad > 1.5)
        std::printf("WARNING: the 1-minute load was %.2f at the start, above 1.5: the machine was not idle and "
                    "these figures are no result\n",
                    startLoad);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    try {
        PgCluster cluster;
        if (argc > 1 && std::strcmp(argv[1], "clicks") == 0)
            return RunClicks(argc - 2, argv + 2);
        return RunParks(cluster);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_parks: %s\n", e.what());
        return 1;
    }
}
