// A real HAProxy (Debian's haproxy) on loopback in front of the test's
// servers: a configuration of the test's own, or the operator's guide's
// haproxy.cfg with its servers and ports made the test's.
#pragma once

#include "server_process.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server_test {

class THaproxy {
public:
    // Balances by the client's address; the first server gets version 1
    // PROXY headers, the others version 2.
    explicit THaproxy(const std::vector<int>& servers);
    // Runs the configuration given, whose thin clients' frontend listens on `port`.
    THaproxy(int port, const std::string& config);
    ~THaproxy();
    THaproxy(const THaproxy&) = delete;
    THaproxy& operator=(const THaproxy&) = delete;

    static constexpr const char* Program = "/usr/sbin/haproxy";
    static bool Installed();
    int Port() const { return FPort; }
    // Whether it accepts connections within the time.
    bool Listening() const;

private:
    void Run(const std::string& text);

    int FPort;
    std::string FDir;
    pid_t FPid = -1;
};

// The guide's (`guide`: docs/operations.md) haproxy.cfg for thin clients on
// `port` and browsers on `webPort`, its servers the pairs (client port, web
// port) given (at least two: servers past the guide's two are named as its
// last one is, as an operator adds them), its log lines left out (no syslog
// here).
std::string GuideHaproxyConfig(const std::string& guide, int port, int webPort,
                               const std::vector<std::pair<int, int>>& servers);

// A server's settings in a fleet that drains: the balancer trusted, the web
// port given, and a drain's quiet time longer than the guide's checks take.
std::string DrainingFleetSettings(int webPort);

// `count` servers (two unless said) behind the guide's haproxy.cfg, each
// started with the settings that `settings` makes of its web port (after
// `prepare`, when given), and the balancer listening.
class TGuideFleet {
public:
    TGuideFleet(const std::string& guide, const std::function<std::string(int webPort)>& settings,
                const std::function<void(TServerProcess&)>& prepare = {}, size_t count = 2);

    std::vector<TServerProcess*> Servers();
    // The balancer's ports: thin clients and browsers.
    int Port() const { return FPort; }
    int WebPort() const { return FWebPort; }
    const std::string& Config() const { return FConfig; }
    bool Listening() const { return FBalancer->Listening(); }

private:
    std::vector<int> FWebPorts;
    std::vector<std::unique_ptr<TServerProcess>> FServers;
    int FPort = 0;
    int FWebPort = 0;
    std::string FConfig;
    std::unique_ptr<THaproxy> FBalancer;
};

}  // namespace server_test
