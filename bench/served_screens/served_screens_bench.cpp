// Figures of a served SCREEN SECTION program (a tool, never a test): the time
// from a session's Start to the page of its first ACCEPT, for a program that
// writes 10,000 screens and positioned texts before that accept against one
// that writes one, through the real server and process host; and the
// server's resident memory after each round of sessions, which stays flat.
// The two programs run alternately over the rounds; medians and their ratio.
//
//   served_screens_bench [rounds, default 5] [sessions per round, default 4]
#include "BenchStats.h"
#include "process_app_server.h"
#include "server_process.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Median;

struct TServed {
    std::unique_ptr<server_test::TServerProcess> Server;
    std::vector<double> Millis;
};

// The server serving termmany with SERVED_DISPLAYS set to `displays`.
TServed Start(const std::string& displays)
{
    TServed served;
    served.Server = std::make_unique<server_test::TServerProcess>(
        server_test::kSettingsRoot + "Apps\\process_host]\n\"Port\"=\"" +
        std::to_string(om_test::TestPort()) + "\"\n");
    served.Server->AddHost(PROCESS_HOST_PATH);
    server_test::LayOutProcessApp(served.Server->Dir(), TERMMANY_PROGRAM, "Served",
                                  {COBOL_APP_API_PATH, ADIS_BRIDGE_PATH});
    ::setenv("SERVED_DISPLAYS", displays.c_str(), 1);
    ::setenv("COB_STACKTRACE", "0", 1);
    served.Server->Start();
    served.Server->ReadUntil(server_test::kPrompt);
    return served;
}

// One session up to the page of the program's accept, in milliseconds.
double Session(TServed& served)
{
    omtest::TScriptedClient client;
    if (!client.Connect(static_cast<uint16_t>(served.Server->Port())))
        return -1;
    client.RequestGroup(omtest::DemoHandshake("Served", "22000", "UTF-8"));
    const Clock::time_point start = Clock::now();
    client.SendLine("Start");
    // Each response read on its own: the lines before it are matched once.
    for (omtest::TLines lines; omtest::Match(lines, "Y:.*:1:Go on:.*") == std::string::npos;) {
        lines.clear();
        if (!client.ReadUntil("::ENDRESPONSE", lines, 30000))
            return -1;
    }
    const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    client.SendLine("EXIT");
    client.Close();
    return millis;
}

long ResidentKilobytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int sessions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    TServed one = Start("1");
    TServed many = Start("10000");
    std::vector<long> memory;
    for (int round = 0; round < rounds; ++round) {
        for (TServed* served : {&one, &many})
            for (int i = 0; i < sessions; ++i)
                served->Millis.push_back(Session(*served));
        // The sessions' programs end after their clients leave.
        server_test::Eventually([] { return server_test::Running("Served.exe").empty(); });
        memory.push_back(ResidentKilobytes(many.Server->Pid()));
    }
    const double few = Median(one.Millis), lots = Median(many.Millis);
    std::printf("first page after 1 display:      median %.1f ms\n", few);
    std::printf("first page after 10,000 displays: median %.1f ms (ratio %.2f)\n", lots, few > 0 ? lots / few : 0);
    std::printf("server resident memory after each round (kB):");
    for (const long kilobytes : memory)
        std::printf(" %ld", kilobytes);
    std::printf("\n");
    for (TServed* served : {&one, &many}) {
        served->Server->Send("quit\n");
        served->Server->Wait();
    }
    return 0;
}
