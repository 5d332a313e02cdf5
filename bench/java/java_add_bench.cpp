// How long a Java application takes to add n components to one window and
// show it, through the real server: a click of JavaShared's button "many"
// until its response (window type, window and the label "result") is read.
// Sizes take turns at going first from round to round; medians, the time per
// component, and its ratio to the smallest size's close the output (1.0 is
// linear).
//
//   java_add_bench [rounds, default 5]
#include "BenchStats.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Median;
using omtest::TLines;
using omtest::TScriptedClient;

constexpr int kSizes[] = {1000, 10000, 100000};

bool Shows(const TLines& lines, const std::string& result)
{
    return std::find(lines.begin(), lines.end(), "Y:MainWindow:result:1:" + result) != lines.end() ||
           std::find(lines.begin(), lines.end(), "Y::result:1:" + result) != lines.end();
}

// Seconds from the click to its response for each size, in the round's
// order; negative for a size that failed.
std::vector<double> Round(int first)
{
    const std::string& root = server_test::kSettingsRoot;
    server_test::TServerProcess server(root + "JavaApps]\n\"classpath\"=\"" JAVA_APPS_JAR ";" JAVA_API_JAR "\"\n"
                                              "\"server1\"=\"apps.Shared\"\n\n" +
                                       root + "Java]\n\"JVM\"=\"" JAVA_JVM_PATH "\"\n\n");
    server.AddHost(JAVA_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    std::vector<double> seconds(std::size(kSizes), -1);
    TScriptedClient client;
    if (client.Connect(static_cast<uint16_t>(server.Port()))) {
        client.RequestGroup(omtest::DemoHandshake("JavaShared", "10013", "UTF-8"));
        client.Request({"Start"});
        for (size_t k = 0; k < std::size(kSizes); ++k) {
            const size_t i = (k + static_cast<size_t>(first)) % std::size(kSizes);
            const std::string count = std::to_string(kSizes[i]);
            const auto start = Clock::now();
            const TLines lines = client.RequestGroup({"A|MainWindow|many||" + count}, 600000);
            const double taken = std::chrono::duration<double>(Clock::now() - start).count();
            seconds[i] = Shows(lines, "added " + count) ? taken : -taken;
        }
    }
    server.Send("quit\n");
    server.Wait(std::chrono::seconds(60));
    return seconds;
}

}  // namespace

int main(int argc, char* argv[])
{
    ::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr size_t count = std::size(kSizes);
    std::vector<double> times[count];
    int failed[count] = {};
    for (int round = 0; round < rounds; ++round) {
        const std::vector<double> seconds = Round(round % static_cast<int>(count));
        for (size_t i = 0; i < count; ++i) {
            std::printf("round %d  %7d components %8.3f s%s\n", round + 1, kSizes[i],
                        seconds[i] < 0 ? -seconds[i] : seconds[i], seconds[i] < 0 ? "  FAILED" : "");
            if (seconds[i] < 0)
                ++failed[i];
            else
                times[i].push_back(seconds[i]);
        }
    }
    const double base = Median(times[0]) / kSizes[0];
    for (size_t i = 0; i < count; ++i) {
        const double median = Median(times[i]);
        const double perComponent = median / kSizes[i];
        std::printf("median %7d components %8.3f s  %6.2f us each  x%.2f per component against %d, %d failed\n",
                    kSizes[i], median, perComponent * 1e6, base > 0 ? perComponent / base : 0.0, kSizes[0],
                    failed[i]);
    }
    return 0;
}
