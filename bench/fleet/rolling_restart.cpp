// A server fleet's logins per second through a rolling restart: two real
// ombrel_server processes behind the operator's guide's haproxy.cfg
// (Debian's haproxy), clients logging in continuously through it (Hello over
// TCP on two threads of three, the page's settings over HTTP on the third).
// Each round alternates two phases of the same load: steady (both servers
// up) and a rolling restart (each server in turn drains, stops, starts again
// and is back in the balance). The medians of logins per second and of the
// logins refused close the output, with their ratio, and the 1-minute load
// at the start (figures of a busy machine are no result).
//
// The servers share a session store on a private PostgreSQL cluster. Before
// each server's drain, users log in to the sample Notes through the balancer,
// each from an address of its own and with a note of its own, until that
// server holds the number asked for; half of them leave (their sessions park
// at once), the other half stay until the drain's deadline parks them and
// tells them so. After the restart each of them logs in again through the
// balancer and must find the note left, on either server: each round says
// "parked N, resumed M", and a FAIL line when M is not N.
//
//   rolling_restart [client threads, default 16] [rounds, default 3]
//                   [sessions parked on each server, default 20]
#include "BenchStats.h"
#include "ConsoleStats.h"
#include "PgCluster.h"
#include "haproxy.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <test_port.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using server_test::TServerProcess;

bool HelloOpens(int port)
{
    omtest::TScriptedClient client;
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    const omtest::TLines reply = client.RequestGroup(omtest::DemoHandshake("Hello"));
    return omtest::FindValue(reply, "Compat") == "ok" && client.Request({"Start"}) == server_test::kHelloWindow;
}

bool PageOpens(int webPort)
{
    return server_test::HttpAnswer(webPort, "GET /settings.json HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0) == 0;
}

struct TPhase {
    double LoginsPerSecond = 0;
    double Refused = 0;
};

// How long a drain waits for its sessions before it parks them.
constexpr int DrainSeconds = 6;

std::string FleetSettings(int webPort)
{
    std::string settings = server_test::DrainingFleetSettings(webPort);
    // In its own [Network] section, which ends with a blank line.
    settings.insert(settings.size() - 1, "\"DrainSeconds\"=\"" + std::to_string(DrainSeconds) + "\"\n");
    return settings + server_test::kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" USER_MANAGER_PATH "\"\n\n" +
           server_test::kSettingsRoot + "SessionStore]\n\"Connection\"=\"service=ombrel_test user=" +
           PgCluster::AppUser + " password='" + PgCluster::AppPassword + "'\"\n\n";
}

// A user of Notes who parked a session with a note of her own, and the
// address she logs in from, which the balancer's source affinity follows.
struct TParked {
    std::string User;
    std::string From;
    std::string Note() const { return "note of " + User; }
};

struct TRoundParks {
    std::vector<TParked> Parked;
    int Told = 0;  // of those the drain parked, told so in words
    int HeldAtDrain = 0;
};

class TFleet {
public:
    explicit TFleet(int parkedPerServer)
        : FFleet(GUIDE_PATH, FleetSettings, [](TServerProcess& server) { server.AddHost(NOTES_HOST_PATH); }),
          FParkedPerServer(parkedPerServer)
    {
        if (!FFleet.Listening())
            throw std::runtime_error("haproxy does not listen");
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    ~TFleet()
    {
        for (TServerProcess* server : FFleet.Servers()) {
            server->Send("quit\n");
            server->Wait();
        }
    }

    // The load on `threads` threads while `during` runs.
    template <class TDuring>
    TPhase Measure(int threads, TDuring during)
    {
        std::atomic<bool> done{false};
        std::atomic<long> logins{0};
        std::atomic<long> refused{0};
        std::vector<std::thread> load;
        for (int i = 0; i < threads; ++i)
            load.emplace_back([&, i] {
                while (!done.load()) {
                    const bool ok = i % 3 == 2 ? PageOpens(FFleet.WebPort()) : HelloOpens(FFleet.Port());
                    ++logins;
                    refused += ok ? 0 : 1;
                }
            });
        const auto begun = Clock::now();
        during();
        const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
        done = true;
        for (std::thread& thread : load)
            thread.join();
        return {static_cast<double>(logins.load()) / seconds, static_cast<double>(refused.load())};
    }

    // Each server in turn gets its parked sessions, drains, stops and starts
    // again; answers the sessions parked.
    TRoundParks RollingRestart()
    {
        TRoundParks parks;
        for (TServerProcess* server : FFleet.Servers()) {
            std::vector<std::unique_ptr<omtest::TScriptedClient>> held = ParkOn(*server, parks.Parked);
            parks.HeldAtDrain += static_cast<int>(held.size());
            server->Send("Drain\n");
            if (server->Wait(std::chrono::seconds(120)) != 0)
                throw std::runtime_error("a drained server did not end with status 0");
            for (const auto& client : held)
                if (client->WaitClosed(1000) &&
                    client->Pending().find("Log in again to go on where you left off.") != std::string::npos)
                    ++parks.Told;
            server->Start();
            server->ReadUntil(server_test::kPrompt);
            std::this_thread::sleep_for(std::chrono::seconds(4));
        }
        return parks;
    }

    // How many of the users find their note as they log in again through
    // the balancer, each once.
    int Resumed(const std::vector<TParked>& parked)
    {
        int resumed = 0;
        for (const TParked& user : parked) {
            omtest::TScriptedClient client;
            const omtest::TLines started =
                server_test::LogInAndStart(client, FFleet.Port(), "Notes", user.User, "wonderland", user.From.c_str());
            resumed += std::any_of(started.begin(), started.end(), [&](const std::string& line) {
                return line.find(user.Note()) != std::string::npos;
            });
        }
        return resumed;
    }

private:
    // Users log in to Notes through the balancer, each from an address of
    // its own, until `server` holds the number asked for (those the balancer
    // sends elsewhere leave at once). Half of them leave and park; the others
    // are returned, open, for the drain to park.
    std::vector<std::unique_ptr<omtest::TScriptedClient>> ParkOn(TServerProcess& server, std::vector<TParked>& parked)
    {
        std::vector<std::pair<TParked, std::unique_ptr<omtest::TScriptedClient>>> open;
        for (int tries = 0; static_cast<int>(open.size()) < FParkedPerServer && tries < 20 * FParkedPerServer;
             ++tries) {
            const int n = FNextUser++;
            TParked user{"parker" + std::to_string(n),
                         "127.1." + std::to_string(n / 250 % 250) + "." + std::to_string(1 + n % 250)};
            auto client = std::make_unique<omtest::TScriptedClient>();
            server_test::LogInAndStart(*client, FFleet.Port(), "Notes", user.User, "wonderland", user.From.c_str());
            client->RequestGroup({"VC|MainWindow|note|" + user.Note(), "A|MainWindow|add||"});
            // No other client opens Notes meanwhile: one more open there is this one.
            if (bench::SessionsOf(server, "Notes", "open") > static_cast<int>(open.size()))
                open.emplace_back(std::move(user), std::move(client));
        }
        // Every other one stays for the drain; the rest leave as `open` goes.
        std::vector<std::unique_ptr<omtest::TScriptedClient>> held;
        for (size_t i = 0; i < open.size(); ++i) {
            if (i % 2 == 0)
                held.push_back(std::move(open[i].second));
            parked.push_back(std::move(open[i].first));
        }
        return held;
    }

    server_test::TGuideFleet FFleet;
    int FParkedPerServer;
    int FNextUser = 0;
};

double LoadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    return load;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!server_test::THaproxy::Installed()) {
        std::fprintf(stderr, "haproxy is not installed (scripts/deps/ops-net.txt)\n");
        return 1;
    }
    const int threads = argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int parkedPerServer = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const double load = LoadAverage();
    std::printf("rolling_restart %d %d %d: 1-minute load at the start %.2f%s\n", threads, rounds, parkedPerServer,
                load, load > 1.5 ? " (WARNING: a busy machine; these figures are no result)" : "");
    std::vector<double> steady, rolling, steadyRefused, rollingRefused;
    bool allResumed = true;
    try {
        PgCluster cluster;
        // Every user is known to the test user manager, with the password "wonderland".
        ::setenv("E2E_UM_ANY_USER", "1", 1);
        TFleet fleet(parkedPerServer);
        for (int round = 0; round < rounds; ++round) {
            // The phases alternate in order from round to round.
            for (int phase = 0; phase < 2; ++phase) {
                const bool restart = (phase + round) % 2 == 0;
                TPhase measured;
                double seconds = 0;
                if (restart) {
                    const auto begun = Clock::now();
                    TRoundParks parks;
                    measured = fleet.Measure(threads, [&] { parks = fleet.RollingRestart(); });
                    seconds = std::chrono::duration<double>(Clock::now() - begun).count();
                    rolling.push_back(measured.LoginsPerSecond);
                    rollingRefused.push_back(measured.Refused);
                    const int parked = static_cast<int>(parks.Parked.size());
                    const int resumed = fleet.Resumed(parks.Parked);
                    std::printf("round %d parked %d, resumed %d (%d open at a drain's deadline, %d of them told)\n",
                                round + 1, parked, resumed, parks.HeldAtDrain, parks.Told);
                    if (resumed != parked || parks.Told != parks.HeldAtDrain) {
                        allResumed = false;
                        std::printf("FAIL: round %d: %d of %d parked sessions not resumed, %d of %d users not told\n",
                                    round + 1, parked - resumed, parked, parks.HeldAtDrain - parks.Told,
                                    parks.HeldAtDrain);
                    }
                } else {
                    measured = fleet.Measure(threads, [] { std::this_thread::sleep_for(std::chrono::seconds(10)); });
                    seconds = 10;
                    steady.push_back(measured.LoginsPerSecond);
                    steadyRefused.push_back(measured.Refused);
                }
                std::printf("round %d %-16s %8.0f logins/s, %4.0f refused, %5.1f s\n", round + 1,
                            restart ? "rolling restart" : "steady", measured.LoginsPerSecond, measured.Refused,
                            seconds);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rolling_restart: %s\n", e.what());
        return 1;
    }
    const double steadyMedian = bench::Median(steady);
    const double rollingMedian = bench::Median(rolling);
    std::printf("median steady          %8.0f logins/s, %4.0f refused\n", steadyMedian, bench::Median(steadyRefused));
    std::printf("median rolling restart %8.0f logins/s, %4.0f refused\n", rollingMedian,
                bench::Median(rollingRefused));
    std::printf("rolling restart / steady: %.2f\n", steadyMedian > 0 ? rollingMedian / steadyMedian : 0.0);
    return allResumed ? 0 : 1;
}
