// Parks and resumes per second through the session store: the file store
// against the shared store on a private PostgreSQL cluster, alternated over
// rounds. Threads stand for a server's clients: each parks its users'
// sessions (16 KiB each) until the store has written them all, then logs them
// back in, one claim after the other, as logins do. Run it on 2 cores:
//   taskset -c 0,1 build/bench/store/store_parks
#include "BenchStats.h"
#include "PgCluster.h"

#include "om/BinaryFileStream.h"
#include "om/FileStoreBackEnd.h"
#include "om/PgStoreBackEnd.h"
#include "om/SessionStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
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

}  // namespace

int main()
{
    try {
        PgCluster cluster;
        const std::string dir = cluster.Dir() + "/files";
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        TOmBinaryFileStream::Instance()->Open();
        TOmSessionStore::TOptions options;
        TOmSessionStore files(std::make_unique<TOmFileStoreBackEnd>(TOmBinaryFileStream::Instance(), 0, options.Limit),
                              options);
        const std::string connection = std::string("service=ombrel_test user=") + PgCluster::AppUser +
                                       " password='" + PgCluster::AppPassword + "'";
        TOmSessionStore shared(std::make_unique<TOmPgStoreBackEnd>(connection, options.Timeout), options);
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_parks: %s\n", e.what());
        return 1;
    }
}
