// How long the real server takes to stop, by Quit and by SIGTERM, while Java
// applications leave threads behind: a non-daemon thread of the
// application's own, or a listener that never returns (its client's click
// still waiting). The cases alternate in order from round to round; medians
// close the output.
//
//   java_stop_bench [rounds, default 5]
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
using omtest::TScriptedClient;

const std::string Root = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

struct TCase {
    const char* Name;
    bool Listener;  // a listener that never returns, else a lingering thread
    int Signal;     // 0: Quit on the console
};

bool Open(TScriptedClient& client, int port, const std::string& application)
{
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    client.RequestGroup(omtest::DemoHandshake(application, "10013", "UTF-8"));
    return client.Request({"Start"}).size() > 1;
}

// Seconds from the stop's request to the program's end; negative when it
// failed (no session, or an exit code other than 0).
double Measure(const TCase& c)
{
    server_test::TServerProcess server(
        Root + "JavaApps]\n\"classpath\"=\"" JAVA_APPS_JAR ";" JAVA_API_JAR "\"\n"
               "\"server1\"=\"apps.ServerFactory\"\n\"server2\"=\"apps.Busy\"\n\n" +
        Root + "Java]\n\"JVM\"=\"" JAVA_JVM_PATH "\"\n\n" + Root +
        "EventQueue]\n\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"4\"\n\n");
    server.AddHost(JAVA_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    TScriptedClient client;
    if (c.Listener) {
        if (!Open(client, server.Port(), "JavaBusy") || !client.SendGroup({"A|MainWindow|button||block"}))
            return -1;
    } else {
        if (!Open(client, server.Port(), "JavaDemo"))
            return -1;
        client.Request({"A||PollTimer||linger"});
    }
    const auto start = Clock::now();
    if (c.Signal == 0)
        server.Send("quit\n");
    else
        server.Signal(c.Signal);
    const int code = server.Wait(std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return code == 0 ? seconds : -seconds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    ::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const TCase cases[] = {{"lingering thread, Quit", false, 0},
                           {"lingering thread, SIGTERM", false, SIGTERM},
                           {"blocked listener, Quit", true, 0},
                           {"blocked listener, SIGTERM", true, SIGTERM}};
    constexpr int count = static_cast<int>(std::size(cases));
    std::vector<double> times[count];
    int failed[count] = {};
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < count; ++k) {
            // The cases take turns at going first.
            const int i = (k + round) % count;
            const double seconds = Measure(cases[i]);
            std::printf("round %d  %-28s %6.2f s%s\n", round + 1, cases[i].Name, seconds < 0 ? -seconds : seconds,
                        seconds < 0 ? "  FAILED (no session or exit code not 0)" : "");
            if (seconds < 0)
                ++failed[i];
            else
                times[i].push_back(seconds);
        }
    for (int i = 0; i < count; ++i)
        std::printf("median %-28s %6.2f s over %zu rounds, %d failed\n", cases[i].Name, Median(times[i]),
                    times[i].size(), failed[i]);
    std::printf("target: every stop under 2 s, exit code 0\n");
    return 0;
}
