// Figures of the process host (a tool, never a test):
//  1. start: the time OmAppCreateApp3 takes for a child that connects at once
//     (the plug-in loaded with dlopen), against a bare spawn and wait of the
//     same program as the baseline;
//  2. relay: the round trip client -> server -> child -> server -> client of a
//     process application, against a Hello click through the same server;
//  3. threads: the server's threads with one process session and with 200.
// Each comparison alternates its two sides over several rounds and prints the
// medians and their ratio.
//
//   process_host_bench [rounds, default 5] [samples per round, default 40]
#include "process_host_harness.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* what, const std::vector<double>& measured, const char* baselineName,
            const std::vector<double>& baseline, double target)
{
    const double m = Median(measured);
    const double b = Median(baseline);
    std::printf("%-8s median %8.3f ms   %-22s median %8.3f ms   ratio %6.2f   target %6.1f ms: %s\n", what, m,
                baselineName, b, b > 0 ? m / b : 0, target, m < target ? "met" : "MISSED");
}

// A spawn of the test program without arguments (it ends at once) and its
// reaping: the cost of starting a process, without a connection.
double BareSpawn()
{
    const std::string program = ZEL_CHILD_PATH;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    waitpid(pid, nullptr, 0);
    return Milliseconds(Clock::now() - start);
}

void MeasureStart(int rounds, int samples)
{
    zttest::TProcessHost host;
    unsetenv("ZEL_LOG_DIR");  // the children write no records
    host.AddProgram("echo.exe");
    host.Start();
    std::vector<double> created;
    std::vector<double> spawned;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> roundCreated;
        std::vector<double> roundSpawned;
        for (int i = 0; i < samples; ++i) {
            const auto start = Clock::now();
            IOmHostApp* app = host.Create("echo");
            roundCreated.push_back(Milliseconds(Clock::now() - start));
            if (app != nullptr)
                app->Release();
            roundSpawned.push_back(BareSpawn());
        }
        created.push_back(Median(roundCreated));
        spawned.push_back(Median(roundSpawned));
    }
    Report("start", created, "spawn and wait", spawned, 50);
}

// A process session with the test program, or a Hello session.
bool OpenSession(TScriptedClient& client, int port, const std::string& application)
{
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    const TLines reply = client.RequestGroup(omtest::DemoHandshake(application, "10007", "UTF-8"));
    return !reply.empty() && reply.back() == "::ENDRESPONSE";
}

double ProcessRoundTrip(TScriptedClient& client)
{
    TLines lines;
    const auto start = Clock::now();
    client.SendLine("packet:Y:W:c:0:x");
    client.ReadUntil("::END", lines);
    const double elapsed = Milliseconds(Clock::now() - start);
    // The server's own end of the batch follows apart.
    lines.clear();
    client.ReadUntil(omtest::EndResponse, lines, 100);
    return elapsed;
}

double HelloRoundTrip(TScriptedClient& client)
{
    const auto start = Clock::now();
    client.Request({"A|MainWindow|greet||"});
    return Milliseconds(Clock::now() - start);
}

int ThreadsOf(int pid)
{
    int count = 0;
    for ([[maybe_unused]] const auto& task : zttest::fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++count;
    return count;
}

void MeasureServer(int rounds, int samples)
{
    server_test::TServerProcess server("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\process_host]\n"
                                       "\"Port\"=\"" + std::to_string(om_test::TestPort()) + "\"\n\n");
    server.AddHost(PROCESS_HOST_PATH);
    zttest::fs::create_directories(server.Dir() + "/ProcessAppsDebug");
    zttest::fs::copy_file(ZEL_CHILD_PATH, server.Dir() + "/ProcessAppsDebug/echo.exe");
    server.Start();
    server.ReadUntil("Ombrel> ");

    TScriptedClient process;
    TScriptedClient hello;
    if (!OpenSession(process, server.Port(), "echo") || !OpenSession(hello, server.Port(), "Hello")) {
        std::printf("sessions could not be opened\n");
        return;
    }
    hello.Request({"Start"});
    std::vector<double> relayed;
    std::vector<double> clicked;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> roundRelayed;
        std::vector<double> roundClicked;
        for (int i = 0; i < samples; ++i) {
            roundRelayed.push_back(ProcessRoundTrip(process));
            roundClicked.push_back(HelloRoundTrip(hello));
        }
        relayed.push_back(Median(roundRelayed));
        clicked.push_back(Median(roundClicked));
    }
    Report("relay", relayed, "Hello click", clicked, 1);

    const int before = ThreadsOf(server.Pid());
    std::vector<TScriptedClient> sessions(199);
    int opened = 1;
    for (TScriptedClient& session : sessions)
        opened += OpenSession(session, server.Port(), "echo") ? 1 : 0;
    const int after = ThreadsOf(server.Pid());
    std::printf("threads  server threads with 1 process session: %d, with %d: %d (%+d)\n", before, opened, after,
                after - before);
    server.Send("quit\n");
    server.Wait();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("process_host_bench: %d rounds of %d samples\n", rounds, samples);
    MeasureStart(rounds, samples);
    MeasureServer(rounds, samples);
    return 0;
}
