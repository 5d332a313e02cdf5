/*
 * Runs a haproxy child process per THaproxy object, from a configuration written to a temporary
 * directory that lives as long as the object. The configuration is either built here from a list
 * of ports or cut out of the operator's guide, with its addresses swapped for loopback ones. A
 * fleet starts its servers first, collects their ports, derives the configuration from them and
 * only then starts the balancer.
 */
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
    // No server line has "check", so haproxy counts them all as up. Ports 5001 and 5002 give s0
    // with send-proxy and s1 with send-proxy-v2.
    for (size_t i = 0; i < servers.size(); ++i)
        config << "    server s" << i << " 127.0.0.1:" << servers[i] << (i == 0 ? " send-proxy\n" : " send-proxy-v2\n");
    Run(config.str());
}

THaproxy::THaproxy(int port, const std::string& config) : FPort(port) { Run(config); }

THaproxy::~THaproxy()
{
    // The guard matters: after a failed fork FPid is -1, and kill(-1) would signal every process
    // the user may signal.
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
    // Success shows that the frontend accepts, not that a server behind it has passed its checks.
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
    // Closed before the fork, so that the child finds the whole text on disk.
    config.close();
    FPid = ::fork();
    if (FPid == 0) {
        // With -db haproxy stays in the foreground, so FPid is the process that the destructor
        // signals and reaps. A failed exec shows only as Listening() being false.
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
    std::map<std::string, std::string> replaced = {
        {":8194", "127.0.0.1:" + std::to_string(port)},
        {":80", "127.0.0.1:" + std::to_string(webPort)},
    };
    // The guide's servers, and what the further ones replace in its last.
    const char* const guideServers[] = {"10.0.0.11", "10.0.0.12"};
    // Both ports are mapped, so one table serves the thin clients' server line and the browsers'
    // one.
    const auto serverWords = [&](size_t i, const std::string& guideServer) {
        return std::map<std::string, std::string>{
            {guideServer + ":8194", "127.0.0.1:" + std::to_string(servers[i].first)},
            {guideServer + ":8080", "127.0.0.1:" + std::to_string(servers[i].second)},
        };
    };
    for (size_t i = 0; i < 2; ++i)
        replaced.merge(serverWords(i, guideServers[i]));
    const auto replace = [](const std::string& line, const std::map<std::string, std::string>& words) {
        std::istringstream in(line);
        std::string word;
        std::string out;
        while (in >> word) {
            const auto found = words.find(word);
            out += (out.empty() ? "" : " ") + (found != words.end() ? found->second : word);
        }
        return out;
    };
    // The block ends at the first non-empty line indented by less than six spaces, or at the end
    // of the guide.
    while (std::getline(readme, line) && (line.empty() || line.rfind("      ", 0) == 0)) {
        if (line.empty() || line.find(" log ") != std::string::npos)
            continue;
        const std::string indent = line.rfind("          ", 0) == 0 ? "    " : "";
        config += indent + replace(line.substr(6), replaced) + "\n";
        if (line.find(std::string(" ") + guideServers[1] + ":") == std::string::npos)
            continue;
        // Copies start from the guide's own line, not the replaced one, so its address and name
        // can still be matched: for i = 2 the word "b" becomes "c".
        for (size_t i = 2; i < servers.size(); ++i) {
            std::map<std::string, std::string> words = serverWords(i, guideServers[1]);
            words["b"] = std::string(1, static_cast<char>('a' + i));
            config += indent + replace(line.substr(6), words) + "\n";
        }
    }
    return config;
}

std::string DrainingFleetSettings(int webPort)
{
    return kSettingsRoot + "Network]\n\"TrustedProxies\"=\"127.0.0.1\"\n\"WebPort\"=\"" + std::to_string(webPort) +
           "\"\n\"DrainQuietSeconds\"=\"4\"\n\"Backlog\"=\"1024\"\n\n";
}

TGuideFleet::TGuideFleet(const std::string& guide, const std::function<std::string(int webPort)>& settings,
                         const std::function<void(TServerProcess&)>& prepare, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        FWebPorts.push_back(om_test::TestPort());
        FServers.push_back(std::make_unique<TServerProcess>(settings(FWebPorts.back())));
    }
    FPort = om_test::TestPort();
    FWebPort = om_test::TestPort();
    std::vector<std::pair<int, int>> ports;
    for (size_t i = 0; i < count; ++i) {
        TServerProcess& server = *FServers[i];
        if (prepare)
            prepare(server);
        // Port() is read only after the prompt, and `prepare` must come before the start to affect
        // it.
        server.Start();
        server.ReadUntil(kPrompt);
        ports.emplace_back(server.Port(), FWebPorts[i]);
    }
    FConfig = GuideHaproxyConfig(guide, FPort, FWebPort, ports);
    FBalancer = std::make_unique<THaproxy>(FPort, FConfig);
}

// The pointers stay owned by the fleet and are valid only while it lives.
std::vector<TServerProcess*> TGuideFleet::Servers()
{
    std::vector<TServerProcess*> servers;
    for (const auto& server : FServers)
        servers.push_back(server.get());
    return servers;
}

}  // namespace server_test
