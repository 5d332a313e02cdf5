// The real server both web benchmarks measure: pinned to the first two cores
// this process may use, the benchmark's clients on the rest.
#pragma once

#include "server_process.h"

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

class TBenchServer {
public:
    // `network`: further lines of the Network section; `hosts`: further
    // host libraries; `folders`: folders made beside the program.
    explicit TBenchServer(const std::string& network = "", const std::vector<std::string>& hosts = {},
                          const std::vector<std::string>& folders = {})
        : FWebPort(om_test::TestPort()),
          FServer(server_test::kSettingsRoot + "Network]\n\"WebPort\"=\"" + std::to_string(FWebPort) + "\"\n" +
                  network + "\n" + server_test::kSettingsRoot + "EventQueue]\n\"ProcessingThreads\"=\"2\"\n\n")
    {
        for (const std::string& host : hosts)
            FServer.AddHost(host);
        for (const std::string& folder : folders)
            std::filesystem::create_directories(FServer.Dir() + "/" + folder);
        cpu_set_t all;
        sched_getaffinity(0, sizeof all, &all);
        cpu_set_t server;
        cpu_set_t clients = all;
        CPU_ZERO(&server);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &server);
                CPU_CLR(cpu, &clients);
                ++taken;
            }
        sched_setaffinity(0, sizeof server, &server);
        FServer.Start();
        sched_setaffinity(0, sizeof clients, CPU_COUNT(&clients) > 0 ? &clients : &all);
        FServer.ReadUntil(server_test::kPrompt);
    }
    ~TBenchServer()
    {
        FServer.Send("quit\n");
        FServer.Wait(std::chrono::seconds(60));
    }
    int Pid() const { return FServer.Pid(); }
    int Threads() { return server_test::ThreadCount(FServer.Pid()); }
    uint16_t TcpPort() { return static_cast<uint16_t>(FServer.Port()); }
    uint16_t WebPort() const { return static_cast<uint16_t>(FWebPort); }
    // Resident memory of the server in KiB.
    long RssKiB()
    {
        std::ifstream status("/proc/" + std::to_string(FServer.Pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return 0;
    }

private:
    int FWebPort;
    server_test::TServerProcess FServer;
};

}  // namespace bench
