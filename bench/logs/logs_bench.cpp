// Microseconds per entry, median of five rounds, in a folder of /tmp:
// - the system log's entry and the access log's entry as they are written
//   (each checks that its file is still at its path before it writes);
// - the file work alone: a stat of the path and an append to a file kept
//   open (what an entry does now), beside an open, append and close of the
//   file (what an entry did when the logs opened their files each time).
// Usage: logs_bench [entries per round, default 20000]
#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"
#include "om/UsageLog.h"

#include <BenchStats.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

void StartLogging(uint8_t) { OmStartLogging("Bench", true); }
void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}
void DestroyConfiguration(uint8_t) { TOmSingletonManager::Instance()->Unregister(OmServerConfigurationName); }
void StopLogging(uint8_t) { OmStopLogging(); }

// Microseconds per call, the median of five rounds.
double PerEntry(int entries, const std::function<void(int)>& entry)
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        const auto start = TClock::now();
        for (int i = 0; i < entries; ++i)
            entry(i);
        rounds.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count() / entries);
    }
    return bench::Median(rounds);
}

}  // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
    char pattern[] = "/tmp/logs-bench.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    fs::create_directories(dir + "/work");
    fs::current_path(dir + "/work");
    ::setenv("OMBREL_REGISTRY", (dir + "/none.reg").c_str(), 1);  // every setting at its default
    TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateConfiguration),
                                OmMakeDelegate(&DestroyConfiguration), OmMakeDelegate(&StopLogging), 0);

    const std::string message(80, 'x');
    const double system = PerEntry(entries, [&](int) { OmLogInfo("Bench", message); });
    TOmUsageLog access;
    TOmUsageEntry entry;
    entry.UserName = "alice";
    entry.AppName = "Hello";
    entry.ClientIp = "127.0.0.1";
    entry.ServerIp = "127.0.0.1";
    const double usage = PerEntry(entries, [&](int) { access.LogStart(entry); });
    const std::string line = "15Dec2026 18:00:00\tBench\tBench\tINFO\t" + message + "\n";
    const std::string baselinePath = dir + "/baseline.log";
    const double baseline = PerEntry(entries, [&](int) {
        const int fd = ::open(baselinePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    });
    const int kept = ::open(baselinePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    const double checked = PerEntry(entries, [&](int) {
        struct stat info {};
        ::stat(baselinePath.c_str(), &info);
        [[maybe_unused]] const ssize_t written = ::write(kept, line.data(), line.size());
    });
    ::close(kept);
    std::printf("entries per round: %d\n", entries);
    std::printf("system log entry:            %.2f us\n", system);
    std::printf("access log entry:            %.2f us\n", usage);
    std::printf("open, append, close a file:  %.2f us\n", baseline);
    std::printf("stat, append to a kept file: %.2f us\n", checked);

    OmPlatformStop();
    fs::current_path("/tmp");
    fs::remove_all(dir);
    return 0;
}
