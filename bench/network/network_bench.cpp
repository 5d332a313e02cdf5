// Load tool: for the baseline epoll echo server and for a line-echo server on
// the platform's reactor socket server, each in a child process, opens N
// connections, keeps M of them busy with one line in flight each, and prints
// connections held, lines per second and round-trip latency p50/p99. The two
// servers take turns for a number of rounds; the medians and their ratios
// close the output. Both sides run on the CPUs the tool is given: on a larger
// machine, `taskset -c 0,1 network_bench ...` measures the 2-core case.
//
//   network_bench [connections=10000] [active=1000] [seconds=5] [rounds=3]
//                 [reactor threads=1]
//   network_bench proactor
//
// With "proactor" it instead finds how many idle connections the proactor
// back-end holds while still answering a further client.
#include "om/NetworkConnection.h"
#include "om/ReactorSocketServer.h"
#include "om/SocketServer.h"
#include "om/Thread.h"

#include <test_port.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Forks one echo server at a time, waits until its port accepts, and loads it from this process
// over loopback. Load opens the connections, keeps a line in flight on the active ones through one
// epoll loop, and returns the figures that main collects per server kind and reduces to medians.
// The child is killed and reaped before the next one starts, so the two servers do not compete for
// the CPU. The proactor mode uses the same start and wait steps but probes with one new client per
// idle connection.
void RunBaselineServer(int listener);

namespace {

using TClock = std::chrono::steady_clock;

// Set by main before it forks, so the child that builds the reactor server sees the value.
unsigned GReactorThreads = 1;

// Lifts the soft limit to the hard one, which needs no privilege. Every connection costs a
// descriptor in the tool and another in the server.
void RaiseDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The socket stays blocking, so the call returns once the connection is made or has failed; -1
// means failure and leaves no descriptor open.
int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The echo session of the layer's server: every line goes back with its line feed.
class TEchoSession {
public:
    // The session takes its own reference on the connection and registers its listener before
    // reading starts, so that no line can arrive without a receiver.
    explicit TEchoSession(TOmNetworkConnection* connection) : FConnection(connection)
    {
        FConnection->AddRef();
        FConnection->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TEchoSession::OnLine));
        FConnection->StartReading();
    }
    // A null line marks the end of the connection. The session then removes its listener, drops
    // its reference and deletes itself, in that order, so nothing may touch a member after the
    // delete.
    void OnLine(const char* line)
    {
        if (line != nullptr) {
            FConnection->Send(std::string(line) + "\n");
            return;
        }
        FConnection->GetConnectionEvent().RemoveListener(OmMakeDelegate(this, &TEchoSession::OnLine));
        FConnection->Release();
        delete this;
    }

private:
    TOmNetworkConnection* FConnection;
};

// No pointer is kept: the session owns itself until OnLine gets a null line.
void NewConnection(TOmNetworkConnection* connection) { new TEchoSession(connection); }

// The calling thread only sleeps in pause, which returns after a handled signal, hence the loop.
// If the port cannot be opened the child exits, and the parent notices through WaitListening
// running out of tries.
[[noreturn]] void RunLayerServer(TOmSocketServerBase& server, uint16_t port)
{
    server.GetConnectionEvent().AddListener(OmMakeDelegate(&NewConnection));
    if (!server.Open(port, 0, 4096))
        _exit(1);
    for (;;)
        pause();
}

// Only the parent returns from here, with the child's pid. The child stays in its server until it
// is killed, or leaves through _exit, which skips the exit handlers and stdio buffers inherited
// from the parent.
pid_t StartServer(const std::string& kind, uint16_t port)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    RaiseDescriptorLimit();
    if (kind == "baseline") {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 4096);
        RunBaselineServer(listener);
        _exit(0);
    }
    if (kind == "proactor")
        RunLayerServer(*TOmSocketServer::Instance(), port);
    static TOmAceSocketServerReactor reactor(TOmReactorServerOptions{"", false, GReactorThreads});
    RunLayerServer(reactor, port);
}

// Tries 500 times with 10 ms between, so a server gets about five seconds to come up. The
// successful probe is closed at once and is not part of the load.
bool WaitListening(uint16_t port)
{
    for (int i = 0; i < 500; ++i) {
        const int fd = Connect(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        usleep(10000);
    }
    return false;
}

struct TResult {
    int Held = 0;
    double LinesPerSecond = 0;
    double P50 = 0, P99 = 0;  // microseconds
};

// Opens connections until the count is reached or one fails, and drives the first `active` of
// them; the others stay idle. A first second of traffic is left out of the figures, so a run lasts
// about seconds + 1.
TResult Load(uint16_t port, int connections, int active, int seconds)
{
    TResult result;
    std::vector<int> sockets;
    for (int i = 0; i < connections; ++i) {
        const int fd = Connect(port);
        if (fd < 0)
            break;
        sockets.push_back(fd);
    }
    active = std::min<int>(active, static_cast<int>(sockets.size()));
    const int poll = epoll_create1(0);
    std::vector<TClock::time_point> sent(static_cast<size_t>(active));
    std::vector<std::string> received(static_cast<size_t>(active));
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789\n";
    for (int i = 0; i < active; ++i) {
        // The event carries the index, not the descriptor, because sent and received are looked up
        // by it.
        epoll_event event{EPOLLIN, {.u32 = static_cast<uint32_t>(i)}};
        epoll_ctl(poll, EPOLL_CTL_ADD, sockets[static_cast<size_t>(i)], &event);
        sent[static_cast<size_t>(i)] = TClock::now();
        send(sockets[static_cast<size_t>(i)], line.data(), line.size(), MSG_NOSIGNAL);
    }
    std::vector<double> latencies;
    // Reserved up front so that growing the vector does not add pauses to the measured time.
    latencies.reserve(4000000);
    const auto start = TClock::now();
    const auto warm = start + std::chrono::seconds(1);
    const auto end = warm + std::chrono::seconds(seconds);
    long lines = 0;
    epoll_event ready[512];
    char buffer[4096];
    for (auto now = TClock::now(); now < end; now = TClock::now()) {
        // The 100 ms timeout lets the loop see its end time even when no server answer comes.
        const int count = epoll_wait(poll, ready, 512, 100);
        for (int r = 0; r < count; ++r) {
            const size_t i = ready[r].data.u32;
            const ssize_t n = recv(sockets[i], buffer, sizeof buffer, 0);
            if (n <= 0) {
                // The socket leaves the epoll set, or its end of file would be reported again and
                // again. It stays open for the held count below.
                epoll_ctl(poll, EPOLL_CTL_DEL, sockets[i], nullptr);
                continue;
            }
            received[i].append(buffer, static_cast<size_t>(n));
            // With one line in flight per socket, the byte count alone tells when the echo is
            // complete; its content is not compared.
            if (received[i].size() < line.size())
                continue;
            received[i].clear();
            const auto done = TClock::now();
            if (done >= warm) {
                ++lines;
                latencies.push_back(std::chrono::duration<double, std::micro>(done - sent[i]).count());
            }
            // The time of the last echo doubles as the send time of the next line, which saves a
            // clock call.
            sent[i] = done;
            send(sockets[i], line.data(), line.size(), MSG_NOSIGNAL);
        }
    }
    // Held: still open and not closed by the server.
    for (int fd : sockets) {
        pollfd p{fd, POLLRDHUP, 0};
        // A zero timeout only samples the state. Unread data may wake the poll too, so a
        // connection counts as lost only when a hang-up or error flag is set.
        if (::poll(&p, 1, 0) == 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            ++result.Held;
    }
    for (int fd : sockets)
        close(fd);
    close(poll);
    result.LinesPerSecond = static_cast<double>(lines) / seconds;
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // For 200 sorted samples these are indexes 100 and 198.
        result.P50 = latencies[latencies.size() / 2];
        result.P99 = latencies[latencies.size() * 99 / 100];
    }
    return result;
}

// Opens idle connections to the proactor server until a further client's line
// is no longer echoed within a second.
int ProactorLimit()
{
    const uint16_t port = om_test::TestPort();
    const pid_t server = StartServer("proactor", port);
    if (!WaitListening(port))
        return -1;
    std::vector<int> idle;
    int held = -1;
    for (int i = 0; i < 200; ++i) {
        const int probe = Connect(port);
        bool answered = false;
        if (probe >= 0) {
            send(probe, "x\n", 2, MSG_NOSIGNAL);
            pollfd p{probe, POLLIN, 0};
            char buffer[8];
            // The echo of "x\n" is two bytes; a timeout, an end of file or a shorter read counts
            // as not answered.
            answered = ::poll(&p, 1, 1000) == 1 && recv(probe, buffer, sizeof buffer, 0) == 2;
            close(probe);
        }
        if (!answered) {
            // The probe of round i runs beside i idle connections, so i is the count at which
            // service stopped.
            held = i;
            break;
        }
        idle.push_back(Connect(port));
    }
    for (int fd : idle)
        close(fd);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    return held;
}

}  // namespace

int main(int argc, char** argv)
{
    // Ignored signals stay ignored across fork, so this covers the servers as well.
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    if (argc > 1 && std::string(argv[1]) == "proactor") {
        const int limit = ProactorLimit();
        if (limit < 0)
            std::printf("proactor back-end: still answering with 200 idle connections\n");
        else
            std::printf("proactor back-end: a further client is not served once %d idle connections are open\n",
                        limit);
        return 0;
    }
    const int connections = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int active = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    GReactorThreads = argc > 5 ? static_cast<unsigned>(std::max(1, std::atoi(argv[5]))) : 1;
    const char* const kinds[] = {"baseline", "reactor"};
    std::vector<TResult> results[2];
    std::printf("%-9s %12s %12s %10s %10s\n", "server", "held", "lines/s", "p50 us", "p99 us");
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const uint16_t port = om_test::TestPort();
            const pid_t server = StartServer(kinds[k], port);
            if (!WaitListening(port)) {
                std::printf("%-9s did not start\n", kinds[k]);
                return 1;
            }
            const TResult r = Load(port, connections, active, seconds);
            std::printf("%-9s %12d %12.0f %10.0f %10.0f\n", kinds[k], r.Held, r.LinesPerSecond, r.P50, r.P99);
            std::fflush(stdout);
            results[k].push_back(r);
            // The server loops have no way out of their own, so SIGKILL ends them; waitpid then
            // reaps the child before the next start.
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
    }
    TResult median[2];
    for (int k = 0; k < 2; ++k) {
        // Takes a pointer to member, so each figure gets its own median and one printed row may
        // mix rounds. For an even number of rounds it picks the upper middle value: index 2 of 4.
        auto middle = [&](auto field) {
            std::vector<double> values;
            for (const TResult& r : results[k])
                values.push_back(static_cast<double>(r.*field));
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        median[k].Held = static_cast<int>(middle(&TResult::Held));
        median[k].LinesPerSecond = middle(&TResult::LinesPerSecond);
        median[k].P50 = middle(&TResult::P50);
        median[k].P99 = middle(&TResult::P99);
        std::printf("%-9s %12d %12.0f %10.0f %10.0f  (median of %d)\n", kinds[k], median[k].Held,
                    median[k].LinesPerSecond, median[k].P50, median[k].P99, rounds);
    }
    std::printf("reactor/baseline: lines/s %.2f (target >= 0.50), p99 %.2f (target <= 2.00)\n",
                median[1].LinesPerSecond / median[0].LinesPerSecond, median[1].P99 / median[0].P99);
    return 0;
}
