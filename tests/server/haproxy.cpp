#include "haproxy.h"

#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <test_port.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace server_test {

THaproxy::THaproxy(const std::vector<int>& servers) : FPort(om_test::TestPort())
{
    std::ostringstream config;
    config << "global\n    maxconn 256\n"
           << "defaults\n    mode tcp\n    timeout connect 5s\n    timeout client 60s\n    timeout server 60s\n"
           << "frontend ombrel\n    bind 127.0.0.1:" << FPort << "\n    default_backend servers\n"
           << "backend servers\n    balance source\n    hash-type consistent\n";
    for (size_t i = 0; i < servers.size(); ++i)
        config << "    server s" << i << " 127.0.0.1:" << servers[i] << (i == 0 ? " send-proxy\n" : " send-proxy-v2\n");
    Run(config.str());
}

THaproxy::THaproxy(int port, const std::string& config) : FPort(port) { Run(config); }

THaproxy::~THaproxy()
{
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
}

bool THaproxy::Installed() { return ::access(Program, X_OK) == 0; }

bool THaproxy::Listening() const
{
    return Eventually([this] {
        omtest::TScriptedClient probe;
        return probe.Connect(static_cast<uint16_t>(FPort));
    });
}

void THaproxy::Run(const std::string& text)
{
    char pattern[] = "/tmp/ombrel-haproxy.XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FDir = pattern;
    std::ofstream config(FDir + "/haproxy.cfg");
    config << text;
    config.close();
    FPid = ::fork();
    if (FPid == 0) {
        const std::string path = FDir + "/haproxy.cfg";
        ::execl(Program, Program, "-db", "-q", "-f", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

std::string GuideHaproxyConfig(const std::string& guide, int port, int webPort,
                               const std::vector<std::pair<int, int>>& servers)
{
    std::istringstream readme(ReadFile(guide));
    std::string line;
    while (std::getline(readme, line) && line.find("`/etc/haproxy/haproxy.cfg`") == std::string::npos) {
    }
    while (std::getline(readme, line) && line != "      global") {
    }
    std::string config = "global\n";
    const std::map<std::string, std::string> replaced = {
        {":8194", "127.0.0.1:" + std::to_string(port)},
        {":80", "127.0.0.1:" + std::to_string(webPort)},
        {"10.0.0.11:8194", "127.0.0.1:" + std::to_string(servers[0].first)},
        {"10.0.0.12:8194", "127.0.0.1:" + std::to_string(servers[1].first)},
        {"10.0.0.11:8080", "127.0.0.1:" + std::to_string(servers[0].second)},
        {"10.0.0.12:8080", "127.0.0.1:" + std::to_string(servers[1].second)},
    };
    while (std::getline(readme, line) && (line.empty() || line.rfind("      ", 0) == 0)) {
        if (line.empty() || line.find(" log ") != std::string::npos)
            continue;
        std::istringstream words(line.substr(6));
        std::string word;
        std::string out;
        while (words >> word) {
            const auto found = replaced.find(word);
            out += (out.empty() ? "" : " ") + (found != replaced.end() ? found->second : word);
        }
        config += (line.rfind("          ", 0) == 0 ? "    " : "") + out + "\n";
    }
    return config;
}

std::string DrainingFleetSettings(int webPort)
{
    return kSettingsRoot + "Network]\n\"TrustedProxies\"=\"127.0.0.1\"\n\"WebPort\"=\"" + std::to_string(webPort) +
           "\"\n\"DrainQuietSeconds\"=\"4\"\n\"Backlog\"=\"1024\"\n\n";
}

TGuideFleet::TGuideFleet(const std::string& guide, const std::function<std::string(int webPort)>& settings,
                         const std::function<void(TServerProcess&)>& prepare)
    : FWebPorts{om_test::TestPort(), om_test::TestPort()},
      FFirst(settings(FWebPorts[0])),
      FSecond(settings(FWebPorts[1])),
      FPort(om_test::TestPort()),
      FWebPort(om_test::TestPort())
{
    for (TServerProcess* server : Servers()) {
        if (prepare)
            prepare(*server);
        server->Start();
        server->ReadUntil(kPrompt);
    }
    FConfig = GuideHaproxyConfig(guide, FPort, FWebPort, {{FFirst.Port(), FWebPorts[0]}, {FSecond.Port(), FWebPorts[1]}});
    FBalancer = std::make_unique<THaproxy>(FPort, FConfig);
}

}  // namespace server_test
