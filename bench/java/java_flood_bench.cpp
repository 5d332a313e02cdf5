// How long a Java session's user waits for the answer to a click while
// another application's session floods it with handed-over changes from a
// thread of its own, through the real server: JavaShared's button "echo"
// clicked for 3 s at a time, without a flood and during one (JavaSharedOther's
// button "flood"), the two taking turns at going first from round to round.
// Each round prints the median and the slowest answer of each case; medians
// of both and their ratios close the output.
//
//   java_flood_bench [rounds, default 5] [Java\posted-work-limit, default the host's]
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

constexpr auto kClicking = std::chrono::seconds(3);

struct TAnswers {
    double Median = -1;
    double Slowest = -1;
};

bool Shows(const TLines& lines, const std::string& result)
{
    return std::find(lines.begin(), lines.end(), "Y:MainWindow:result:1:" + result) != lines.end() ||
           std::find(lines.begin(), lines.end(), "Y::result:1:" + result) != lines.end();
}

// Seconds from each click of "echo" to its answer, for kClicking; empty
// when an answer did not come.
std::vector<double> Clicks(TScriptedClient& client)
{
    std::vector<double> seconds;
    for (const auto end = Clock::now() + kClicking; Clock::now() < end;) {
        const std::string echo = "echo " + std::to_string(seconds.size());
        const auto start = Clock::now();
        if (!client.SendGroup({"A|MainWindow|echo||" + echo}))
            return {};
        for (TLines lines; !Shows(lines, echo);)
            if (!client.ReadResponse(lines, 60000))
                return {};
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return seconds;
}

// The quiet case and the flooded one, the flooded first when asked.
std::vector<TAnswers> Round(bool floodFirst, const std::string& limit)
{
    const std::string& root = server_test::kSettingsRoot;
    server_test::TServerProcess server(root + "JavaApps]\n\"classpath\"=\"" JAVA_APPS_JAR ";" JAVA_API_JAR "\"\n"
                                              "\"server1\"=\"apps.Shared\"\n\"server2\"=\"apps.Shared$Other\"\n\n" +
                                       root + "Java]\n\"JVM\"=\"" JAVA_JVM_PATH "\"\n" +
                                       (limit.empty() ? "" : "\"posted-work-limit\"=\"" + limit + "\"\n") + "\n" + root +
                                       "EventQueue]\n\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"4\"\n\n");
    server.AddHost(JAVA_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    std::vector<TAnswers> answers(2);
    TScriptedClient flooded;
    TScriptedClient flooding;
    bool open = true;
    for (auto [client, application] : {std::pair{&flooded, "JavaShared"}, std::pair{&flooding, "JavaSharedOther"}}) {
        open = open && client->Connect(static_cast<uint16_t>(server.Port()));
        if (open) {
            client->RequestGroup(omtest::DemoHandshake(application, "10013", "UTF-8"));
            client->Request({"Start"});
        }
    }
    for (int k = 0; k < 2 && open; ++k) {
        const bool flood = (k == 0) == floodFirst;
        if (flood)
            flooding.RequestGroup({"A|MainWindow|flood||" + std::to_string(
                                       std::chrono::duration_cast<std::chrono::milliseconds>(kClicking).count())});
        const std::vector<double> seconds = Clicks(flooded);
        if (!seconds.empty())
            answers[flood ? 1 : 0] = {Median(seconds), *std::max_element(seconds.begin(), seconds.end())};
        if (flood)
            server.ReadUntil("flood sent ");
    }
    server.Send("quit\n");
    server.Wait(std::chrono::seconds(60));
    return answers;
}

}  // namespace

int main(int argc, char* argv[])
{
    ::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string limit = argc > 2 ? argv[2] : "";
    const char* const names[] = {"quiet", "flooded"};
    std::vector<double> medians[2];
    std::vector<double> slowest[2];
    for (int round = 0; round < rounds; ++round) {
        const std::vector<TAnswers> answers = Round(round % 2 == 1, limit);
        for (int i = 0; i < 2; ++i) {
            if (answers[i].Median < 0) {
                std::printf("round %d  %-7s FAILED\n", round + 1, names[i]);
                continue;
            }
            std::printf("round %d  %-7s median %8.2f ms  slowest %8.2f ms\n", round + 1, names[i],
                        answers[i].Median * 1e3, answers[i].Slowest * 1e3);
            medians[i].push_back(answers[i].Median);
            slowest[i].push_back(answers[i].Slowest);
        }
    }
    for (int i = 0; i < 2; ++i)
        std::printf("%-7s median of medians %8.2f ms  median of slowest %8.2f ms\n", names[i],
                    Median(medians[i]) * 1e3, Median(slowest[i]) * 1e3);
    const double quiet = Median(medians[0]);
    const double quietSlowest = Median(slowest[0]);
    std::printf("flooded / quiet: median x%.2f, slowest x%.2f\n", quiet > 0 ? Median(medians[1]) / quiet : 0.0,
                quietSlowest > 0 ? Median(slowest[1]) / quietSlowest : 0.0);
    return 0;
}
