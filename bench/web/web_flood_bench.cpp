// TCP clients while the web port is flooded with what a hostile site or
// browser sends, on one real ombrel_server serving Hello (the server on two
// cores): the 99th percentile of the TCP clients' clicks at 10,000 clicks/s,
// alone and beside each flood, alternating over rounds. Medians, the
// flood/quiet ratios and each flood's attempts per second are printed.
//
//   web_flood_bench [rounds]
#include "bench_clients.h"

#include <BenchStats.h>

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

constexpr int PacedClients = 50;
// Besides the number of threads, this is the stride of their attempt numbers in Beside: thread 3
// makes attempts 3, 11, 19 and so on, so no two threads share a number.
constexpr int Flooders = 8;

// One attempt of a flood; false when the server did not answer as it should.
struct TFlood {
    const char* Name;
    // Called from several threads at once with the number of the attempt, so an attempt builds a
    // client of its own and shares just the server.
    std::function<bool(TBenchServer&, int)> Attempt;
};

// The parity of the attempt picks the case. As the stride of 8 is even, a thread stays with one:
// thread 0 (0, 8, 16) sends the foreign Origin, thread 1 (1, 9, 17) the foreign Host. A connection
// that fails with a status other than 403 counts as failed.
bool RefusedUpgrade(TBenchServer& server, int who)
{
    omtest::TWebUpgrade upgrade;
    // A page of another site, and a name that resolves to the server.
    if (who % 2 == 0)
        upgrade.Origin = "http://evil.example";
    else
        upgrade.Host = "rebind.example:" + std::to_string(server.WebPort());
    omtest::TWebClient browser;
    return !browser.Connect(server.WebPort(), upgrade) && browser.UpgradeStatus() == 403;
}

// The reply to the handshake is not judged: false means that the WebSocket itself could not be
// opened.
bool InjectedHandshake(TBenchServer& server, int)
{
    omtest::TWebClient browser;
    if (!browser.Connect(server.WebPort()))
        return false;
    // The separator is put in after the handshake is built: a line CV|AppName|Hello goes out as
    // CV|AppName|Hello|EXIT, with one field more than the value should have.
    TLines handshake = omtest::DemoHandshake("Hello");
    for (std::string& line : handshake)
        if (line.rfind("CV|AppName|", 0) == 0)
            line += "|EXIT";
    browser.RequestGroup(handshake, 2000);
    return true;
}

bool OversizedRequest(TBenchServer& server, int)
{
    bool closed = false;
    // The request line alone exceeds 9,000 bytes. The 65,536 bytes after the blank line belong to
    // no announced body, so the server has input left over when it refuses.
    const std::string request = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n" +
                                std::string(64 * 1024, 'z');
    // The exchange on the left of && sets closed before the right side reads it, so the operands
    // must keep this order.
    return omtest::RawExchange(server.WebPort(), request, 5000, closed).rfind("HTTP/1.1 431", 0) == 0 && closed;
}

// The pings must be answered while the connection is good; the binary message then has to make the
// server close it, and a connection left open counts as failed.
bool PingsAndBinary(TBenchServer& server, int)
{
    omtest::TWebClient browser;
    if (!browser.Connect(server.WebPort()))
        return false;
    for (int i = 0; i < 100; ++i)
        if (!browser.Ping())
            return false;
    browser.SendBinary("\x01\x02");
    return browser.WaitClosed(5000);
}

bool VanishWithOutput(TBenchServer& server, int who)
{
    omtest::TWebClient browser;
    const int room = 4096;
    if (!browser.Connect(server.WebPort()))
        return false;
    ::setsockopt(browser.Handle(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // The clicks need a running session, so both the handshake and Start are checked first. The
    // receive buffer was made small before this, so that the answers back up on the server's side.
    if (omtest::FindValue(browser.RequestGroup(omtest::DemoHandshake("Hello")), "Compat") != "ok" ||
        browser.RequestGroup({"Start"}).size() < 2)
        return false;
    browser.SendGroup(BigAnswerClicks(who));
    // Gives the server time to queue answers, none of which are read before the connection is
    // dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    browser.Drop();
    return true;
}

// A quiet turn fills in P99 and leaves the other two at 0. Attempts is a rate per second, Failed a
// plain count.
struct TFloodFigures {
    double P99 = 0;
    double Attempts = 0;
    long Failed = 0;
};

// One turn: the paced clients are measured on the calling thread while the flooders, if there is a
// flood, run beside them. A null flood starts no threads and gives the quiet figure.
TFloodFigures Beside(TBenchServer& server, std::vector<std::unique_ptr<TClient>>& paced, const TFlood* flood)
{
    std::atomic<bool> stop{false};
    std::atomic<long> attempts{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> flooders;
    if (flood != nullptr)
        for (int f = 0; f < Flooders; ++f)
            flooders.emplace_back([&, f] {
                for (int n = f; !stop.load(); n += Flooders) {
                    if (!flood->Attempt(server, n))
                        ++failed;
                    // Failed attempts are counted here too, so the rate covers both kinds.
                    ++attempts;
                }
            });
    const auto start = Clock::now();
    TFloodFigures figures;
    figures.P99 = PacedP99(paced);
    // Set after the measurement, so the flood lasts throughout it. A flooder still finishes the
    // attempt in hand; the clock is read after the joins, so that those last attempts and their
    // time both enter the rate.
    stop = true;
    for (auto& flooder : flooders)
        flooder.join();
    figures.Attempts = static_cast<double>(attempts.load()) / std::chrono::duration<double>(Clock::now() - start).count();
    figures.Failed = failed.load();
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const TFlood floods[] = {
        {"refused upgrades (foreign Origin, foreign Host)", RefusedUpgrade},
        {"handshakes with a field separator in a value", InjectedHandshake},
        {"oversized requests, more sent after", OversizedRequest},
        {"pings, then a binary message", PingsAndBinary},
        {"browsers vanishing with 1.5 MB queued", VanishWithOutput},
    };
    constexpr int Kinds = static_cast<int>(std::size(floods));
    std::printf("web_flood_bench: %d rounds of %lld s, %d TCP clients at %.0f clicks/s, %d flooding threads, the "
                "server on 2 cores\n",
                rounds, static_cast<long long>(RoundTime.count()), PacedClients, PacedRate, Flooders);
    TBenchServer server;
    auto paced = OpenMany(server, false, PacedClients);
    std::vector<double> quiet;
    std::vector<TFloodFigures> flooded[Kinds];
    for (int round = 0; round < rounds; ++round)
        for (int kind = 0; kind < Kinds; ++kind) {
            // Quiet and flooded in turn, the order alternating by round.
            for (int turn = 0; turn < 2; ++turn) {
                // In round 0 turn 0 is quiet and turn 1 flooded; in round 1 it is the other way
                // round. A drift of the machine then does not favour one side.
                const bool floodTurn = (turn + round) % 2 == 1;
                const TFloodFigures figures = Beside(server, paced, floodTurn ? &floods[kind] : nullptr);
                if (floodTurn) {
                    flooded[kind].push_back(figures);
                    std::printf("round %d %-50s: tcp p99 %6.0f us, %7.0f attempts/s, %ld not answered as they should\n",
                                round + 1, floods[kind].Name, figures.P99, figures.Attempts, figures.Failed);
                } else {
                    // The quiet figures of all kinds go into one pool: 3 rounds of 5 floods give
                    // 15 of them, against 3 for a single flood.
                    quiet.push_back(figures.P99);
                }
            }
        }
    const double quietP99 = Median(quiet);
    std::printf("tcp p99 with no flood, median: %.0f us\n", quietP99);
    for (int kind = 0; kind < Kinds; ++kind) {
        std::vector<double> p99, rate;
        for (const auto& figures : flooded[kind]) {
            p99.push_back(figures.P99);
            rate.push_back(figures.Attempts);
        }
        std::printf("beside %-50s: tcp p99 median %6.0f us, %.2f times the quiet one, %.0f attempts/s\n",
                    floods[kind].Name, Median(p99), quietP99 > 0 ? Median(p99) / quietP99 : 0, Median(rate));
    }
    std::printf("server threads after the rounds: %d\n", server.Threads());
    return 0;
}
