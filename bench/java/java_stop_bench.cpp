// How long the real server takes to stop, by Quit and by SIGTERM, while
// applications hold it up: a Java application's non-daemon thread left
// running, a Java listener that never returns (its client's click still
// waiting), a Java application's stop() that sleeps 60 s or never returns
// (its client connected), a JVM shutdown hook that sleeps 30 s, a C++
// call that never returns, and a host dropped into Apps/ whose initialisation
// never returns (it holds the host factory) while a Java session works on
// another network thread. The cases alternate in order from round to round;
// medians close the output.
//
//   java_stop_bench [rounds, default 5]
#include "BenchStats.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Median;
using omtest::TScriptedClient;

const std::string Root = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

// What holds the stop up.
enum class THold { Lingering, Listener, StopSleeps, StopNeverReturns, SleepingHook, CppCall, BlockedInit };

struct TCase {
    const char* Name;
    THold Hold;
    int Signal;  // 0: Quit on the console
};

bool Open(TScriptedClient& client, int port, const std::string& application)
{
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    client.RequestGroup(omtest::DemoHandshake(application, "10013", "UTF-8"));
    return client.Request({"Start"}).size() > 1;
}

// Brings the session to where it holds the stop up; false when it fails.
bool Hold(TScriptedClient& client, TScriptedClient& other, server_test::TServerProcess& server, THold hold)
{
    const int port = server.Port();
    const std::string& dir = server.Dir();
    switch (hold) {
    case THold::Lingering:
        return Open(client, port, "JavaDemo") && !client.Request({"A||PollTimer||linger"}).empty();
    case THold::Listener:
        return Open(client, port, "JavaBusy") && client.SendGroup({"A|MainWindow|button||block"});
    case THold::StopSleeps:
        return Open(client, port, "JavaStopDelay") && !client.RequestGroup({"A|MainWindow|button||sleep"}).empty();
    case THold::StopNeverReturns:
        return Open(client, port, "JavaStopDelay") && !client.RequestGroup({"A|MainWindow|button||never"}).empty();
    case THold::SleepingHook:
        return Open(client, port, "JavaStopDelay") && !client.RequestGroup({"A|MainWindow|button||hook"}).empty();
    case THold::CppCall: {
        // The slow host's click waits for a file that never comes.
        const std::string never = dir + "/never";
        if (!Open(client, port, "Slow") || !client.SendGroup({"VC|MainWindow|name|" + never, "A|MainWindow|greet||"}))
            return false;
        return server_test::Eventually([&] { return std::filesystem::exists(never + ".waiting"); });
    }
    case THold::BlockedInit:
        // The Java session's lines run on one network thread, the other
        // client's handshake, which loads the new host, on the other.
        if (!Open(client, port, "JavaDemo"))
            return false;
        server.AddHost(SLOW_INIT_HOST_PATH);
        if (!other.Connect(static_cast<uint16_t>(port)) || !other.SendGroup(omtest::DemoHandshake("SlowInit")))
            return false;
        return server_test::Eventually([&] { return std::filesystem::exists(dir + "/slowinit.waiting"); }) &&
               !client.Request({"A||PollTimer||x"}).empty();
    }
    return false;
}

// Seconds from the stop's request to the program's end; negative when it
// failed (no session, or an exit code other than 0).
double Measure(const TCase& c)
{
    server_test::TServerProcess server(
        Root + "JavaApps]\n\"classpath\"=\"" JAVA_APPS_JAR ";" JAVA_API_JAR "\"\n"
               "\"server1\"=\"apps.ServerFactory\"\n\"server2\"=\"apps.Busy\"\n\"server3\"=\"apps.StopDelay\"\n\n" +
        Root + "Java]\n\"JVM\"=\"" JAVA_JVM_PATH "\"\n\n" + Root +
        "EventQueue]\n\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"4\"\n\n" +
        (c.Hold == THold::BlockedInit ? Root + "Network]\n\"NetworkThreads\"=\"2\"\n\n" : std::string()));
    server.AddHost(JAVA_HOST_PATH);
    server.AddHost(SLOW_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    TScriptedClient client;
    TScriptedClient other;
    if (!Hold(client, other, server, c.Hold))
        return -1;
    const auto start = Clock::now();
    if (c.Signal == 0)
        server.Send("quit\n");
    else
        server.Signal(c.Signal);
    const int code = server.Wait(std::chrono::seconds(90));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return code == 0 ? seconds : -seconds;
}

}  // namespace

int main(int argc, char* argv[])
{
    ::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const TCase cases[] = {{"lingering thread, Quit", THold::Lingering, 0},
                           {"lingering thread, SIGTERM", THold::Lingering, SIGTERM},
                           {"blocked listener, Quit", THold::Listener, 0},
                           {"blocked listener, SIGTERM", THold::Listener, SIGTERM},
                           {"stop() sleeps 60 s, Quit", THold::StopSleeps, 0},
                           {"stop() sleeps 60 s, SIGTERM", THold::StopSleeps, SIGTERM},
                           {"stop() never returns, Quit", THold::StopNeverReturns, 0},
                           {"stop() never returns, SIGTERM", THold::StopNeverReturns, SIGTERM},
                           {"hook sleeps 30 s, Quit", THold::SleepingHook, 0},
                           {"hook sleeps 30 s, SIGTERM", THold::SleepingHook, SIGTERM},
                           {"C++ call never returns, Quit", THold::CppCall, 0},
                           {"C++ call never returns, SIGTERM", THold::CppCall, SIGTERM},
                           {"host init never returns, Quit", THold::BlockedInit, 0},
                           {"host init never returns, SIGINT", THold::BlockedInit, SIGINT}};
    constexpr int count = static_cast<int>(std::size(cases));
    std::vector<double> times[count];
    int failed[count] = {};
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < count; ++k) {
            // The cases take turns at going first.
            const int i = (k + round) % count;
            const double seconds = Measure(cases[i]);
            std::printf("round %d  %-32s %6.2f s%s\n", round + 1, cases[i].Name, seconds < 0 ? -seconds : seconds,
                        seconds < 0 ? "  FAILED (no session or exit code not 0)" : "");
            if (seconds < 0)
                ++failed[i];
            else
                times[i].push_back(seconds);
        }
    for (int i = 0; i < count; ++i)
        std::printf("median %-32s %6.2f s over %zu rounds, %d failed\n", cases[i].Name, Median(times[i]),
                    times[i].size(), failed[i]);
    std::printf("target: every stop under 1 s, exit code 0\n");
    return 0;
}
