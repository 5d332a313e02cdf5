// Load on the real ombrel_server with scripted clients of the sample
// application, in two placements per round: the server pinned to cores 0-1
// with the clients on the other cores, and both on the whole machine. Each
// round measures handshakes per second, a closed loop of button clicks (each
// client waits for its response before the next; timed after an untimed
// second of it) with throughput, round trip and the server's CPU time per
// action, the server's memory per held session,
// an open loop of clicks offered at a fixed rate whatever the server answers
// (time from each click's due time to its "::ENDRESPONSE": p50, p99, p99.9),
// and the same closed loop against the network layer's epoll echo baseline
// placed as the server was. "sleeps" is how often the server's threads went
// to sleep per action in the closed loop (their voluntary context switches):
// waits for input and for locks that another thread holds, a count that a
// busy machine changes far less than it changes the rates. Below each round,
// what the server did per action in 2 s more of the closed loop as the
// kernel counted it on its threads: system calls by kind, CPU time, context
// switches, and the instructions it ran where the machine counts them (n/a
// where it does not, as in many virtual machines); counts that depend little
// on load.
// Placements alternate in order from round to round; the medians and their
// ratios close the output, with the 1-minute load at the start and a warning
// when it was above 1.5 (the figures of a busy machine are no result).
//
//   server_load [held sessions, default 10000] [active sessions, default 1000]
//               [seconds per loop, default 5] [rounds, default 3]
//               [open loop on 2 cores: clicks/s/sessions, default 30000/1000]
//               [open loop on the whole machine, default 50000/5000]
//   server_load hooks [the same]: as above with a host that has worker-thread
//               hooks loaded too and 8 event-queue workers
//   server_load java [the same]: as above against the Java sample
//               ("JavaHello") in the Java host, with 8 event-queue workers
//   server_load compare [the same]: the sample and the Java sample in turn,
//               each in a fresh server that loads the Java host and the hooks
//               host (8 workers), without the echo baseline, and the sample's
//               window in the hooks host, clicked without a wait, a host with
//               worker-thread hooks as the Java host is; closes with the
//               Java / C++ ratios and what such a host costs apart from Java
//
// Slow-host mode, on the whole machine: Hello's open loop beside 0, 1 and 4
// sessions of a slow application clicking back to back (each click waits in
// the application), with the sample host and the slow host alone, and with a
// host that has worker-thread hooks loaded too, whose slow application the
// slow sessions then use (4 workers, at most 16). The cases alternate in
// order from round to round; their medians close the output.
//
//   server_load slow [open loop: clicks/s/sessions, default 10000/1000]
//                    [seconds per loop, default 5] [rounds, default 3]
//                    [ms per slow click, default 300]
//
// Logins mode: the same open loop of Hello beside no other load and beside
// logins that wait for an application whose creations block ("SlowCreate",
// 4 turns, the rest waiting in line for an hour), with the time one more
// Hello login takes, the server's threads at the end of the loop and how long
// Quit then takes.
//
//   server_load logins [open loop, default 10000/1000] [seconds per loop,
//                      default 5] [rounds, default 3] [waiting logins, default 4000]
//
// Stop mode, the busy stop: the server pinned to 1 core and to 2 cores in
// turn (as `taskset -c 0` and `taskset -c 0-1` would), the clients on the
// other cores. Sessions of the sample click back to back beside idle sessions
// of the slow application, whose stop call writes a file, and Quit comes
// while they click. Each run reports the sessions open at the stop, the stop
// calls and "/End" lines written, the stop's time (Quit to the process's end)
// and the exit status; the medians close the output.
//
//   server_load stop [clicking sessions, default 10000] [idle sessions, default 2000]
//                    [seconds of clicks before Quit, default 3] [rounds, default 3]
//
// Clicks mode: the sample and the Java sample in turn, each in a fresh server
// on 2 cores that loads the Java host and the hooks host (8 workers), every
// one of the sessions clicking (a batch that changes the name and greets) in
// a closed loop from 4 client threads; the medians close with the Java / C++
// ratio of actions per second.
//
//   server_load clicks [sessions, default 1000] [seconds per loop, default 5] [rounds, default 5]
//
// Sessions mode: resident memory as sessions come and go. Hello and JavaHello
// in turn (taking turns at going first), each in a fresh server on 2 cores
// that loads the Java host, open a session, click once and leave, one after
// another; the server's resident memory is printed every 1,000 sessions, and
// where it stood after the first 2,000 and at the end, and the growth between
// them, close each run. The medians of the rounds close the output.
//
//   server_load sessions [sessions, default 20000] [rounds, default 3]
//
// Arenas mode: the allocator's arena counts side by side, each given to a
// fresh server as MALLOC_ARENA_MAX ("server": none, the server's own choice).
// For each, Hello as the first mode measures it on the placement given (2
// cores, or the whole machine), then the resident memory as sessions come
// and go, as the sessions mode measures it. The counts take turns from round
// to round; their medians close the output.
//
//   server_load arenas [2|all, default 2] [counts, default server,2,4,8,16]
//                      [active sessions, default 1000] [seconds per loop,
//                      default 5] [rounds, default 3] [sessions coming and
//                      going, default 10000]
#include "OpenLoop.h"
#include "server_process.h"

#include <ProcessCounts.h>

#include <omtest/ScriptedClient.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

void RunBaselineServer(int listener);

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TLines;
using omtest::TScriptedClient;
using bench::HelloClicks;
using bench::OpenLoop;
using bench::Percentile;
using bench::TOpenResult;
using bench::TResponseScanner;

constexpr int ClientThreads = 8;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// CPU time (user and system) a process has used so far, in seconds.
double CpuSeconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold blanks: state is field 3,
    // utime and stime are fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in KB.
long ResidentKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

// How often the threads of a process have gone to sleep so far (their
// voluntary context switches): to wait for input, or for a lock that another
// thread holds. Other programs taking a core from a thread that runs are not
// counted, so a busy machine adds little to it.
long Sleeps(int pid)
{
    long sleeps = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sleeps += std::atol(line.c_str() + line.find(':') + 1);
    }
    return sleeps;
}

bool OpenApplication(TScriptedClient& client, int port, const char* application)
{
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    const TLines reply = client.RequestGroup(omtest::DemoHandshake(application));
    if (omtest::FindValue(reply, "Compat") != "ok")
        return false;
    return client.Request({"Start"}).size() > 2;
}

// Opens `count` sessions on several threads; answers those that opened.
std::vector<std::unique_ptr<TScriptedClient>> OpenSessions(int port, int count, double& seconds,
                                                           const char* application = "Hello")
{
    std::vector<std::unique_ptr<TScriptedClient>> clients(count);
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < ClientThreads; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                auto client = std::make_unique<TScriptedClient>();
                if (OpenApplication(*client, port, application))
                    clients[i] = std::move(client);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    seconds = Seconds(Clock::now() - start);
    std::erase_if(clients, [](const auto& client) { return !client; });
    return clients;
}

// The slow hosts' window clicked without a wait: each answer carries the
// label's new count.
const std::vector<std::string> NoWaitClicks = {"BG\nVC|MainWindow|name|0\nA|MainWindow|greet||\nEG\n"};

struct TLoopResult {
    long Actions = 0;
    double Seconds = 0;
    std::vector<double> LatenciesMs;
};

// Each of `clientThreads` threads owns a share of the clients and keeps one
// request in flight on each: a session sends its next request as soon as its
// response has come, for the given time. A session's requests take turns.
TLoopResult ClosedLoop(std::vector<TScriptedClient*> clients, const std::vector<std::string>& requests,
                       double seconds, int clientThreads = ClientThreads)
{
    TLoopResult result;
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clientThreads));
    std::atomic<long> actions{0};
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int t = 0; t < clientThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<size_t> owned;
            for (size_t i = static_cast<size_t>(t); i < clients.size(); i += static_cast<size_t>(clientThreads))
                owned.push_back(i);
            if (owned.empty())
                return;
            const int poll = epoll_create1(EPOLL_CLOEXEC);
            std::vector<Clock::time_point> sent(owned.size());
            std::vector<size_t> turn(owned.size());
            std::vector<TResponseScanner> input(owned.size());
            size_t waiting = owned.size();
            for (size_t j = 0; j < owned.size(); ++j) {
                epoll_event event{EPOLLIN, {.u64 = j}};
                epoll_ctl(poll, EPOLL_CTL_ADD, clients[owned[j]]->Handle(), &event);
                sent[j] = Clock::now();
                clients[owned[j]]->SendRaw(requests[0]);
            }
            epoll_event ready[256];
            char buffer[65536];
            // Answers still due after the end are waited for, not counted.
            while (waiting > 0) {
                const int n = epoll_wait(poll, ready, 256, 10000);
                if (n <= 0)
                    break;
                for (int r = 0; r < n; ++r) {
                    const size_t j = ready[r].data.u64;
                    const ssize_t got = ::recv(clients[owned[j]]->Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got <= 0) {
                        epoll_ctl(poll, EPOLL_CTL_DEL, clients[owned[j]]->Handle(), nullptr);
                        --waiting;
                        continue;
                    }
                    if (input[j].Feed(buffer, static_cast<size_t>(got)) == 0)
                        continue;
                    const auto now = Clock::now();
                    if (now >= end) {
                        epoll_ctl(poll, EPOLL_CTL_DEL, clients[owned[j]]->Handle(), nullptr);
                        --waiting;
                        continue;
                    }
                    latencies[t].push_back(std::chrono::duration<double, std::milli>(now - sent[j]).count());
                    ++actions;
                    sent[j] = now;
                    clients[owned[j]]->SendRaw(requests[++turn[j] % requests.size()]);
                }
            }
            ::close(poll);
        });
    for (std::thread& thread : threads)
        thread.join();
    result.Seconds = seconds;
    result.Actions = actions.load();
    for (auto& part : latencies)
        result.LatenciesMs.insert(result.LatenciesMs.end(), part.begin(), part.end());
    std::sort(result.LatenciesMs.begin(), result.LatenciesMs.end());
    return result;
}

// An untimed second of the closed loop before the timed one, the same for
// every application: a Java application's clicks are first run by the
// interpreter and compiled by the machine's compiler threads, a start that
// the timed loop would otherwise charge to the clicks.
void WarmUp(const std::vector<TScriptedClient*>& clients, const std::vector<std::string>& requests,
            int clientThreads = ClientThreads)
{
    constexpr double WarmUpSeconds = 1;
    ClosedLoop(clients, requests, WarmUpSeconds, clientThreads);
}

// What the server does per action in the closed loop, counted in a loop of
// its own after the timed one: the counters cost the server about 2 % of its
// CPU, which the timed loop's figures leave out.
std::string CountedLoop(int pid, const std::vector<TScriptedClient*>& clients, const std::vector<std::string>& requests,
                        int clientThreads = ClientThreads)
{
    constexpr double CountedSeconds = 2;
    const bench::TProcessCounts counts(pid);
    const TLoopResult clicks = ClosedLoop(clients, requests, CountedSeconds, clientThreads);
    return counts.PerAction(static_cast<double>(clicks.Actions));
}

// CPUs 0-1 for the server and the rest for the load, or all for both.
struct TPlacement {
    const char* Name;
    cpu_set_t Server;
    cpu_set_t Load;
    double OpenRate;
    int OpenSessions;
};

// The server on the first 2 of the CPUs, the load on the rest (on all of
// them when there are no more).
TPlacement TwoCores(const cpu_set_t& all, double openRate, int openSessions)
{
    TPlacement two{"2 cores", {}, {}, openRate, openSessions};
    CPU_ZERO(&two.Server);
    CPU_ZERO(&two.Load);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &all))
            continue;
        if (CPU_COUNT(&two.Server) < 2)
            CPU_SET(cpu, &two.Server);
        else
            CPU_SET(cpu, &two.Load);
    }
    if (CPU_COUNT(&two.Load) == 0)
        two.Load = all;
    return two;
}

void Pin(const cpu_set_t& cpus)
{
    ::sched_setaffinity(0, sizeof cpus, &cpus);
}

// The network layer's baseline: the single-threaded epoll line-echo server of
// bench/network, in a child process on the server's CPUs; answers its port.
int StartEchoBaseline(const TPlacement& placement, pid_t& child)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 4096);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    child = ::fork();
    if (child == 0) {
        Pin(placement.Server);
        RunBaselineServer(listener);
        _exit(0);
    }
    ::close(listener);
    return ntohs(address.sin_port);
}

struct TRound {
    double Handshakes = 0;
    double Actions = 0;
    double ActionsP50 = 0, ActionsP99 = 0;
    double CpuUsPerAction = 0;  // the server's, in the closed loop
    double SleepsPerAction = 0;  // the server's threads', in the closed loop
    double KbPerSession = 0;
    size_t Held = 0;
    double OpenAnsweredRate = 0;
    double OpenP50 = 0, OpenP99 = 0, OpenP999 = 0;
    long OpenLost = 0;
    double Baseline = 0;
    double BaselineP99 = 0;
    std::string ServerCounts;  // per action in the closed loop, one line
};

std::string JavaSettings()
{
#ifdef JAVA_HOST_PATH
    const std::string root = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";
    return root + "JavaApps]\n\"classpath\"=\"" JAVA_API_JAR ";" JAVA_HELLO_JAR "\"\n"
                  "\"server1\"=\"com.ombrels.samples.hello.HelloFactory\"\n\n" +
           root + "Java]\n\"JVM\"=\"" JAVA_JVM_PATH "\"\n\n";
#else
    return "";
#endif
}

// The hosts a server loads beside the sample's.
struct THosts {
    bool Hooks = false;
    bool Java = false;
};

// A fresh server placed as given, at its prompt, with this thread placed as
// the clients; the hooks host and the Java host come with 8 event-queue
// workers.
std::unique_ptr<server_test::TServerProcess> StartServer(const TPlacement& placement, const THosts& hosts)
{
    // The server inherits the CPUs of the thread that starts it; the client
    // threads those of this thread afterwards.
    Pin(placement.Server);
    auto server = std::make_unique<server_test::TServerProcess>(
        std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n") +
        (hosts.Hooks || hosts.Java ? "\"ProcessingThreads\"=\"8\"\n\"MaximumThreads\"=\"8\"\n\n"
                               : "\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"4\"\n\n") +
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network]\n\"Backlog\"=\"1024\"\n\n" +
        (hosts.Java ? JavaSettings() : ""));
    if (hosts.Hooks)
        server->AddHost(SLOW_HOOKS_HOST_PATH);
#ifdef JAVA_HOST_PATH
    if (hosts.Java)
        server->AddHost(JAVA_HOST_PATH);
#endif
    server->Start();
    Pin(placement.Load);
    server->ReadUntil("Ombrel> ");
    return server;
}

// One application's figures in a fresh server placed as given.
TRound MeasureServer(const TPlacement& placement, const THosts& hosts, const char* application, int held, int active,
                     double seconds)
{
    TRound round;
    const auto started = StartServer(placement, hosts);
    server_test::TServerProcess& server = *started;
    const long idleKb = ResidentKb(server.Pid());

    // The active sessions first: their handshakes give the rate.
    double openSeconds = 0;
    auto clients = OpenSessions(server.Port(), active, openSeconds, application);
    round.Handshakes = static_cast<double>(clients.size()) / openSeconds;

    std::vector<TScriptedClient*> loop;
    for (auto& client : clients)
        loop.push_back(client.get());
    const std::vector<std::string>& requests =
        std::strcmp(application, "SlowHooks") == 0 ? NoWaitClicks : HelloClicks;
    WarmUp(loop, requests);
    const double cpuBefore = CpuSeconds(server.Pid());
    const long sleepsBefore = Sleeps(server.Pid());
    const TLoopResult clicks = ClosedLoop(loop, requests, seconds);
    if (clicks.Actions > 0) {
        round.CpuUsPerAction = (CpuSeconds(server.Pid()) - cpuBefore) * 1e6 / static_cast<double>(clicks.Actions);
        round.SleepsPerAction =
            static_cast<double>(Sleeps(server.Pid()) - sleepsBefore) / static_cast<double>(clicks.Actions);
    }
    round.Actions = static_cast<double>(clicks.Actions) / clicks.Seconds;
    round.ActionsP50 = Percentile(clicks.LatenciesMs, 0.5);
    round.ActionsP99 = Percentile(clicks.LatenciesMs, 0.99);
    round.ServerCounts = CountedLoop(server.Pid(), loop, requests);

    // Then more idle sessions up to the number to hold.
    double moreSeconds = 0;
    auto more = OpenSessions(server.Port(), std::max(0, held - static_cast<int>(clients.size())), moreSeconds,
                             application);
    round.Held = clients.size() + more.size();
    const long heldKb = ResidentKb(server.Pid());
    round.KbPerSession = round.Held ? static_cast<double>(heldKb - idleKb) / static_cast<double>(round.Held) : 0.0;

    // The open loop on the first sessions of all.
    std::vector<TScriptedClient*> offered = loop;
    for (size_t i = 0; offered.size() < static_cast<size_t>(placement.OpenSessions) && i < more.size(); ++i)
        offered.push_back(more[i].get());
    offered.resize(std::min(offered.size(), static_cast<size_t>(placement.OpenSessions)));
    const TOpenResult open = OpenLoop(offered, requests, placement.OpenRate, seconds);
    round.OpenAnsweredRate = static_cast<double>(open.Answered) / open.Seconds;
    round.OpenLost = open.Offered - open.Answered;
    round.OpenP50 = Percentile(open.LatenciesMs, 0.5);
    round.OpenP99 = Percentile(open.LatenciesMs, 0.99);
    round.OpenP999 = Percentile(open.LatenciesMs, 0.999);

    more.clear();
    clients.clear();
    server.Send("quit\n");
    server.Wait();

    return round;
}

// Clicks mode: every session clicks, from fewer client threads.
constexpr int ClicksClientThreads = 4;

// Every one of the sessions of the application clicks in a closed loop in a
// fresh server placed as given: actions per second and the server's CPU time
// per action.
TRound MeasureClicks(const TPlacement& placement, const THosts& hosts, const char* application, int sessions,
                     double seconds)
{
    TRound round;
    const auto started = StartServer(placement, hosts);
    server_test::TServerProcess& server = *started;
    double openSeconds = 0;
    auto clients = OpenSessions(server.Port(), sessions, openSeconds, application);
    round.Held = clients.size();
    std::vector<TScriptedClient*> loop;
    for (auto& client : clients)
        loop.push_back(client.get());
    WarmUp(loop, HelloClicks, ClicksClientThreads);
    const double cpuBefore = CpuSeconds(server.Pid());
    const long sleepsBefore = Sleeps(server.Pid());
    const TLoopResult clicks = ClosedLoop(loop, HelloClicks, seconds, ClicksClientThreads);
    if (clicks.Actions > 0) {
        round.CpuUsPerAction = (CpuSeconds(server.Pid()) - cpuBefore) * 1e6 / static_cast<double>(clicks.Actions);
        round.SleepsPerAction =
            static_cast<double>(Sleeps(server.Pid()) - sleepsBefore) / static_cast<double>(clicks.Actions);
    }
    round.Actions = static_cast<double>(clicks.Actions) / clicks.Seconds;
    round.ActionsP50 = Percentile(clicks.LatenciesMs, 0.5);
    round.ActionsP99 = Percentile(clicks.LatenciesMs, 0.99);
    round.ServerCounts = CountedLoop(server.Pid(), loop, HelloClicks, ClicksClientThreads);
    clients.clear();
    server.Send("quit\n");
    server.Wait();
    return round;
}

// The same closed loop of one-line requests on bare epoll, placed as the
// server was; the echoed line closes the response.
void MeasureBaseline(const TPlacement& placement, int active, double seconds, TRound& round)
{
    pid_t child = -1;
    const int echoPort = StartEchoBaseline(placement, child);
    std::vector<std::unique_ptr<TScriptedClient>> echoClients;
    for (int i = 0; i < active; ++i) {
        auto client = std::make_unique<TScriptedClient>();
        if (client->Connect(static_cast<uint16_t>(echoPort)))
            echoClients.push_back(std::move(client));
    }
    std::vector<TScriptedClient*> echoLoop;
    for (auto& client : echoClients)
        echoLoop.push_back(client.get());
    const TLoopResult lines = ClosedLoop(echoLoop, {std::string(omtest::EndResponse) + "\n"}, seconds);
    round.Baseline = static_cast<double>(lines.Actions) / lines.Seconds;
    round.BaselineP99 = Percentile(lines.LatenciesMs, 0.99);
    echoClients.clear();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TRound MeasurePlacement(const TPlacement& placement, const THosts& hosts, int held, int active, double seconds)
{
    TRound round = MeasureServer(placement, hosts, hosts.Java ? "JavaHello" : "Hello", held, active, seconds);
    MeasureBaseline(placement, active, seconds, round);
    return round;
}

void PrintRound(const char* label, const TRound& r)
{
    std::printf("%-20s %7.0f %9.0f %7.1f %6.2f %7.2f %7.2f %6zu %6.1f %9.0f %6ld %7.2f %7.2f %7.2f %9.0f %7.2f %6.3f\n",
                label, r.Handshakes, r.Actions, r.CpuUsPerAction, r.SleepsPerAction, r.ActionsP50, r.ActionsP99, r.Held, r.KbPerSession, r.OpenAnsweredRate,
                r.OpenLost, r.OpenP50, r.OpenP99, r.OpenP999, r.Baseline, r.BaselineP99,
                r.Baseline > 0 ? r.Actions / r.Baseline : 0.0);
    if (!r.ServerCounts.empty())
        std::printf("  the server per action: %s\n", r.ServerCounts.c_str());
    std::fflush(stdout);
}

// The median of one figure over the rounds.
template <typename Round, typename Field>
double MedianOf(const std::vector<Round>& rounds, Field Round::*field)
{
    std::vector<double> values;
    for (const Round& r : rounds)
        values.push_back(static_cast<double>(r.*field));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of each figure over the rounds.
TRound Median(const std::vector<TRound>& rounds)
{
    auto middle = [&](auto field) { return MedianOf(rounds, field); };
    TRound m;
    m.Handshakes = middle(&TRound::Handshakes);
    m.Actions = middle(&TRound::Actions);
    m.ActionsP50 = middle(&TRound::ActionsP50);
    m.ActionsP99 = middle(&TRound::ActionsP99);
    m.CpuUsPerAction = middle(&TRound::CpuUsPerAction);
    m.SleepsPerAction = middle(&TRound::SleepsPerAction);
    m.Held = static_cast<size_t>(middle(&TRound::Held));
    m.KbPerSession = middle(&TRound::KbPerSession);
    m.OpenAnsweredRate = middle(&TRound::OpenAnsweredRate);
    m.OpenLost = static_cast<long>(middle(&TRound::OpenLost));
    m.OpenP50 = middle(&TRound::OpenP50);
    m.OpenP99 = middle(&TRound::OpenP99);
    m.OpenP999 = middle(&TRound::OpenP999);
    m.Baseline = middle(&TRound::Baseline);
    m.BaselineP99 = middle(&TRound::BaselineP99);
    return m;
}

// "RATE/SESSIONS"
void ParseOpen(const char* text, TPlacement& placement)
{
    double rate = 0;
    int sessions = 0;
    if (text != nullptr && std::sscanf(text, "%lf/%d", &rate, &sessions) == 2) {
        placement.OpenRate = rate;
        placement.OpenSessions = sessions;
    }
}

// One case of the slow-host and logins modes.
struct TSlowCase {
    bool Hooks;
    int Slow;
    int Waiting = 0;  // logins waiting for SlowCreate
};

struct TSlowRound {
    double P50 = 0, P99 = 0, P999 = 0;
    double Answered = 0;
    long Lost = 0;
    double SlowClicks = 0;  // per second, over all slow sessions
    double LoginMs = 0;     // one more Hello login, after the loop
    double Threads = 0;     // the server's, after the loop
    double QuitMs = 0;
};

// Logins that wait: connected, their handshake sent, never read.
std::vector<std::unique_ptr<TScriptedClient>> WaitingLogins(const server_test::TServerProcess& server, int count)
{
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    if (count == 0)
        return clients;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<TScriptedClient>();
        if (client->Connect(static_cast<uint16_t>(server.Port())) &&
            client->SendGroup(omtest::DemoHandshake("SlowCreate")))
            clients.push_back(std::move(client));
    }
    // Until the turns are taken.
    server_test::Eventually([&] { return std::filesystem::exists(server.Dir() + "/slowcreate.waiting"); });
    return clients;
}

TSlowRound MeasureSlow(const TSlowCase& slowCase, double rate, int sessions, double seconds, int delayMs)
{
    TSlowRound round;
    server_test::TServerProcess server(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
        "\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"16\"\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\SlowCreate]\n\"CreationWaitSeconds\"=\"3600\"\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network]\n\"Backlog\"=\"1024\"\n");
    server.AddHost(SLOW_HOST_PATH);
    server.AddHost(SLOW_CREATE_HOST_PATH);
    if (slowCase.Hooks)
        server.AddHost(SLOW_HOOKS_HOST_PATH);
    server.Start();
    server.ReadUntil("Ombrel> ");
    double openSeconds = 0;
    auto hello = OpenSessions(server.Port(), sessions, openSeconds);
    auto waiting = WaitingLogins(server, slowCase.Waiting);
    auto slow = OpenSessions(server.Port(), slowCase.Slow, openSeconds, slowCase.Hooks ? "SlowHooks" : "Slow");

    std::atomic<bool> stop{false};
    std::atomic<long> slowClicks{0};
    const std::string click =
        "BG\nVC|MainWindow|name|" + std::to_string(delayMs) + "\nA|MainWindow|greet||\nEG\n";
    std::vector<std::thread> clickers;
    for (auto& client : slow)
        clickers.emplace_back([&, client = client.get()] {
            TLines lines;
            while (!stop.load() && client->SendRaw(click) && client->ReadResponse(lines, delayMs + 60000))
                ++slowClicks;
        });
    std::vector<TScriptedClient*> offered;
    for (auto& client : hello)
        offered.push_back(client.get());
    const auto start = Clock::now();
    const TOpenResult open = OpenLoop(offered, HelloClicks, rate, seconds);
    round.SlowClicks = static_cast<double>(slowClicks.load()) / Seconds(Clock::now() - start);
    stop.store(true);
    for (std::thread& clicker : clickers)
        clicker.join();
    round.Answered = static_cast<double>(open.Answered) / open.Seconds;
    round.Lost = open.Offered - open.Answered;
    round.P50 = Percentile(open.LatenciesMs, 0.5);
    round.P99 = Percentile(open.LatenciesMs, 0.99);
    round.P999 = Percentile(open.LatenciesMs, 0.999);
    double loginSeconds = 0;
    const auto login = OpenSessions(server.Port(), 1, loginSeconds);
    round.LoginMs = loginSeconds * 1000;
    round.Threads = server_test::ThreadCount(server.Pid());
    const auto quit = Clock::now();
    server.Send("quit\n");
    server.Wait();
    round.QuitMs = Seconds(Clock::now() - quit) * 1000;
    return round;
}

std::string SlowLabel(const TSlowCase& slowCase)
{
    std::string label =
        std::string(slowCase.Hooks ? "hooks host, " : "sample host, ") + std::to_string(slowCase.Slow) + " slow";
    if (slowCase.Waiting > 0)
        label += ", " + std::to_string(slowCase.Waiting) + " wait";
    return label;
}

void PrintSlow(const std::string& label, const TSlowRound& r)
{
    std::printf("%-34s %8.2f %8.2f %8.2f %9.0f %6ld %8.1f %8.1f %7.0f %7.0f\n", label.c_str(), r.P50, r.P99, r.P999,
                r.Answered, r.Lost, r.SlowClicks, r.LoginMs, r.Threads, r.QuitMs);
    std::fflush(stdout);
}

int RunSlowMode(int argc, char* argv[], bool logins)
{
    TPlacement open{"whole machine", {}, {}, 10000, 1000};
    ParseOpen(argc > 0 ? argv[0] : nullptr, open);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int delayMs = logins ? 0 : argc > 3 ? std::atoi(argv[3]) : 300;
    const int waiting = logins ? (argc > 3 ? std::atoi(argv[3]) : 4000) : 0;
    const std::vector<TSlowCase> cases =
        logins ? std::vector<TSlowCase>{{false, 0, 0}, {false, 0, waiting}}
               : std::vector<TSlowCase>{{false, 0}, {false, 1}, {false, 4}, {true, 0}, {true, 1}, {true, 4}};
    const size_t CaseCount = cases.size();

    std::printf("Hello open loop %.0f clicks/s over %d sessions, %.0f s, %d rounds, %d ms per slow click, "
                "%d waiting logins\n",
                open.OpenRate, open.OpenSessions, seconds, rounds, delayMs, waiting);
    std::printf("%-34s %8s %8s %8s %9s %6s %8s %8s %7s %7s\n", "case", "p50 ms", "p99 ms", "p999 ms", "answer/s",
                "lost", "slow/s", "login ms", "threads", "quit ms");
    std::vector<std::vector<TSlowRound>> results(CaseCount);
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < CaseCount; ++k) {
            // The order turns round from one round to the next.
            const size_t c = round % 2 == 0 ? k : CaseCount - 1 - k;
            results[c].push_back(MeasureSlow(cases[c], open.OpenRate, open.OpenSessions, seconds, delayMs));
            PrintSlow(SlowLabel(cases[c]), results[c].back());
        }
    for (size_t c = 0; c < CaseCount; ++c) {
        auto middle = [&](auto field) { return MedianOf(results[c], field); };
        TSlowRound m;
        m.P50 = middle(&TSlowRound::P50);
        m.P99 = middle(&TSlowRound::P99);
        m.P999 = middle(&TSlowRound::P999);
        m.Answered = middle(&TSlowRound::Answered);
        m.Lost = static_cast<long>(middle(&TSlowRound::Lost));
        m.SlowClicks = middle(&TSlowRound::SlowClicks);
        m.LoginMs = middle(&TSlowRound::LoginMs);
        m.Threads = middle(&TSlowRound::Threads);
        m.QuitMs = middle(&TSlowRound::QuitMs);
        PrintSlow("median " + SlowLabel(cases[c]), m);
    }
    std::printf("target: Hello p99 < 10 ms in every case, none lost%s\n",
                logins ? "; login < 1000 ms, threads < 300, quit < 1000 ms" : "");
    return 0;
}

void PrintHeader()
{
    std::printf("%-20s %7s %9s %7s %6s %7s %7s %6s %6s %9s %6s %7s %7s %7s %9s %7s %6s\n", "placement", "hs/s",
                "actions/s", "cpu us", "sleeps", "p50 ms", "p99 ms", "held", "KB/ses", "open/s", "lost", "op50 ms", "op99 ms", "op999ms",
                "echo/s", "ep99 ms", "ratio");
}

double Ratio(double part, double whole)
{
    return whole > 0 ? part / whole : 0.0;
}

// The machine's 1-minute load average; -1 when it cannot be read.
double LoadAverage()
{
    double load = -1;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// Ratios measured beside other work are no result.
void WarnIfLoaded(double startLoad)
{
    if (startLoad > 1.5)
        std::printf("WARNING: the 1-minute load was %.2f at the start, above 1.5: the machine was not idle and "
                    "these figures are no result\n",
                    startLoad);
}

struct TStopRound {
    double Sessions = 0;
    double StopCalls = 0;
    double Ends = 0;
    double StopSeconds = 0;
    double Clicks = 0;  // per second before the stop
    double Status = 0;
};

// How often `text` occurs in the files of a folder.
long CountInFolder(const std::string& folder, const std::string& text)
{
    long count = 0;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        std::ifstream in(file.path());
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size()))
            ++count;
    }
    return count;
}

TStopRound MeasureStop(const cpu_set_t& serverCpus, const cpu_set_t& loadCpus, int clicking, int idle, double seconds)
{
    TStopRound round;
    server_test::TServerProcess server(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network]\n\"Backlog\"=\"1024\"\n");
    server.AddHost(SLOW_HOST_PATH);
    Pin(serverCpus);
    server.Start();
    Pin(loadCpus);
    server.ReadUntil("Ombrel> ");
    double openSeconds = 0;
    auto hello = OpenSessions(server.Port(), clicking, openSeconds);
    auto slow = OpenSessions(server.Port(), idle, openSeconds, "Slow");
    for (size_t i = 0; i < slow.size(); ++i)
        slow[i]->RequestGroup({"VC|MainWindow|name|" + server.Dir() + "/stopped" + std::to_string(i)});
    round.Sessions = static_cast<double>(hello.size() + slow.size());

    // Each thread clicks all its sessions, then reads their answers, until
    // the sessions end.
    std::atomic<long> clicks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ClientThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<TScriptedClient*> mine;
            for (size_t i = static_cast<size_t>(t); i < hello.size(); i += ClientThreads)
                mine.push_back(hello[i].get());
            TLines lines;
            for (size_t k = 0; !mine.empty(); ++k) {
                std::erase_if(mine, [&](TScriptedClient* client) { return !client->SendRaw(HelloClicks[k % 2]); });
                std::erase_if(mine, [&](TScriptedClient* client) { return !client->ReadResponse(lines, 20000); });
                clicks += static_cast<long>(mine.size());
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long clicked = clicks.load();
    const auto quit = Clock::now();
    server.Send("quit\n");
    round.Status = server.Wait(std::chrono::seconds(60));
    round.StopSeconds = Seconds(Clock::now() - quit);
    round.Clicks = static_cast<double>(clicked) / seconds;
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < slow.size(); ++i)
        round.StopCalls += std::filesystem::exists(server.Dir() + "/stopped" + std::to_string(i) + ".stopped") ? 1 : 0;
    round.Ends = static_cast<double>(CountInFolder(server.Dir() + "/logs/access", "/End "));
    return round;
}

void PrintStop(const std::string& label, const TStopRound& r, int idle)
{
    std::printf("%-14s %9.0f %10.0f %9.0f/%-6d %9.0f/%-6.0f %8.2f %6.0f\n", label.c_str(), r.Sessions, r.Clicks,
                r.StopCalls, idle, r.Ends, r.Sessions, r.StopSeconds, r.Status);
    std::fflush(stdout);
}

int RunStopMode(int argc, char* argv[], double startLoad)
{
    const int clicking = argc > 0 ? std::atoi(argv[0]) : 10000;
    const int idle = argc > 1 ? std::atoi(argv[1]) : 2000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    cpu_set_t all;
    ::sched_getaffinity(0, sizeof all, &all);
    // The server's cores are the first one or two of the process's; the
    // clients get the rest.
    struct TCores {
        const char* Name;
        cpu_set_t Server;
        cpu_set_t Load;
    } cores[2] = {{"1 core", {}, {}}, {"2 cores", {}, {}}};
    for (int c = 0; c < 2; ++c) {
        CPU_ZERO(&cores[c].Server);
        CPU_ZERO(&cores[c].Load);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &all))
                continue;
            if (CPU_COUNT(&cores[c].Server) <= c)
                CPU_SET(cpu, &cores[c].Server);
            else
                CPU_SET(cpu, &cores[c].Load);
        }
        if (CPU_COUNT(&cores[c].Load) == 0)
            cores[c].Load = all;
    }
    std::printf("busy stop: %d sessions clicking, %d idle whose stop writes a file, Quit after %.0f s, %d rounds\n",
                clicking, idle, seconds, rounds);
    std::printf("%-14s %9s %10s %16s %16s %8s %6s\n", "server on", "sessions", "clicks/s", "stop calls", "/End lines",
                "stop s", "status");
    std::vector<TStopRound> results[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int c = round % 2 == 0 ? k : 1 - k;
            results[c].push_back(MeasureStop(cores[c].Server, cores[c].Load, clicking, idle, seconds));
            PrintStop(cores[c].Name, results[c].back(), idle);
        }
    for (int c = 0; c < 2; ++c) {
        auto middle = [&](auto field) { return MedianOf(results[c], field); };
        TStopRound m;
        m.Sessions = middle(&TStopRound::Sessions);
        m.Clicks = middle(&TStopRound::Clicks);
        m.StopCalls = middle(&TStopRound::StopCalls);
        m.Ends = middle(&TStopRound::Ends);
        m.StopSeconds = middle(&TStopRound::StopSeconds);
        m.Status = middle(&TStopRound::Status);
        PrintStop(std::string("median ") + cores[c].Name, m, idle);
    }
    std::printf("target: every stop call and /End line written, the stop within 10 s, status 0\n");
    std::printf("1-minute load at the start: %.2f\n", startLoad);
    WarnIfLoaded(startLoad);
    return 0;
}

// Both samples on both placements, without the echo baseline, and beside
// them the same window in a C++ host with worker-thread hooks ("SlowHooks",
// clicked without a wait), as the Java host has: what such a host costs apart
// from the Java host's own cost. The six cases take turns from round to round,
// the applications in each placement too.
int RunCompareMode(const TPlacement& two, const TPlacement& whole, const THosts& hosts, int held, int active,
                   double seconds, int rounds, double startLoad)
{
    const TPlacement* placements[] = {&two, &whole};
    const char* applications[] = {"Hello", "JavaHello", "SlowHooks"};
    constexpr int Applications = 3;
    constexpr int Cases = 2 * Applications;
    std::vector<TRound> results[2][Applications];  // [placement][application]
    auto label = [&](int p, int a) { return std::string(p == 0 ? "2c " : "all ") + applications[a]; };
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < Cases; ++k) {
            const int step = round % 2 == 0 ? k : Cases - 1 - k;
            const int p = step / Applications;
            const int a = step % Applications;
            results[p][a].push_back(MeasureServer(*placements[p], hosts, applications[a], held, active, seconds));
            PrintRound(label(p, a).c_str(), results[p][a].back());
        }
    TRound m[2][Applications];
    for (int p = 0; p < 2; ++p)
        for (int a = 0; a < Applications; ++a) {
            m[p][a] = Median(results[p][a]);
            PrintRound(("median " + label(p, a)).c_str(), m[p][a]);
        }
    std::printf("1-minute load at the start: %.2f\n", startLoad);
    std::printf("Java / C++, 2 cores: actions %.2f (target >= 0.75); cpu us per action %.2f (%.1f vs %.1f)\n",
                Ratio(m[0][1].Actions, m[0][0].Actions), Ratio(m[0][1].CpuUsPerAction, m[0][0].CpuUsPerAction),
                m[0][1].CpuUsPerAction, m[0][0].CpuUsPerAction);
    std::printf("Java / C++, whole machine: actions %.2f (target >= 0.60); cpu us per action %.2f (%.1f vs %.1f)\n",
                Ratio(m[1][1].Actions, m[1][0].Actions), Ratio(m[1][1].CpuUsPerAction, m[1][0].CpuUsPerAction),
                m[1][1].CpuUsPerAction, m[1][0].CpuUsPerAction);
    std::printf("whole machine / 2 cores: Hello %.2f, JavaHello %.2f (target >= 2.50)\n",
                Ratio(m[1][0].Actions, m[0][0].Actions), Ratio(m[1][1].Actions, m[0][1].Actions));
    for (int p = 0; p < 2; ++p)
        std::printf("memory per held session, %s: Hello %.1f KB, JavaHello %.1f KB, %.1f KB more (target <= 30), "
                    "ratio %.2f\n",
                    placements[p]->Name, m[p][0].KbPerSession, m[p][1].KbPerSession,
                    m[p][1].KbPerSession - m[p][0].KbPerSession, Ratio(m[p][1].KbPerSession, m[p][0].KbPerSession));
    std::printf("open loop p99 on 2 cores at %.0f/s offered: Hello %.2f ms, JavaHello %.2f ms (target < 5 ms), "
                "ratio %.2f\n",
                two.OpenRate, m[0][0].OpenP99, m[0][1].OpenP99, Ratio(m[0][1].OpenP99, m[0][0].OpenP99));
    for (int p = 0; p < 2; ++p)
        std::printf("%s: the sample's work in a host with worker-thread hooks / the sample: actions %.2f, cpu us per "
                    "action %.1f vs %.1f; JavaHello / the same in the hooks host: actions %.2f, cpu us per action "
                    "%.1f vs %.1f\n",
                    placements[p]->Name, Ratio(m[p][2].Actions, m[p][0].Actions), m[p][2].CpuUsPerAction,
                    m[p][0].CpuUsPerAction, Ratio(m[p][1].Actions, m[p][2].Actions), m[p][1].CpuUsPerAction,
                    m[p][2].CpuUsPerAction);
    WarnIfLoaded(startLoad);
    return 0;
}

// The clicks mode: Hello and JavaHello in turn, each in a fresh server on 2
// cores that loads the Java host and the hooks host (8 workers), every
// session clicking; the rounds alternate the order.
int RunClicksMode(int argc, char* argv[], double startLoad)
{
    const int sessions = argc > 0 ? std::atoi(argv[0]) : 1000;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    cpu_set_t all;
    ::sched_getaffinity(0, sizeof all, &all);
    const TPlacement two = TwoCores(all, 0, 0);
    std::printf("%d CPUs; %d sessions all clicking from %d client threads, %.0f s per loop, %d rounds; server on "
                "2 cores with 8 event-queue workers\n",
                CPU_COUNT(&all), sessions, ClicksClientThreads, seconds, rounds);
    PrintHeader();
    const THosts hosts{true, true};
    const char* applications[] = {"Hello", "JavaHello"};
    std::vector<TRound> results[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int a = round % 2 == 0 ? k : 1 - k;
            results[a].push_back(MeasureClicks(two, hosts, applications[a], sessions, seconds));
            PrintRound(applications[a], results[a].back());
        }
    TRound m[2];
    for (int a = 0; a < 2; ++a) {
        m[a] = Median(results[a]);
        PrintRound((std::string("median ") + applications[a]).c_str(), m[a]);
    }
    std::printf("1-minute load at the start: %.2f, at the end: %.2f\n", startLoad, LoadAverage());
    std::printf("Java / C++, 2 cores, every session clicking: actions %.2f (target >= 0.75); cpu us per action %.2f "
                "(%.1f vs %.1f)\n",
                Ratio(m[1].Actions, m[0].Actions), Ratio(m[1].CpuUsPerAction, m[0].CpuUsPerAction), m[1].CpuUsPerAction,
                m[0].CpuUsPerAction);
    WarnIfLoaded(startLoad);
    return 0;
}

// Resident memory (KB) of a fresh server at its start, after the first 2,000
// sessions and after all of them, opened, clicked once and left one after
// another.
struct TSessionsRun {
    long Start = 0;
    long AfterWarmUp = 0;
    long AtEnd = 0;
    long Growth = 0;  // from after the first 2,000 to the end
    int Failed = 0;
};

constexpr int SessionsWarmUp = 2000;

TSessionsRun MeasureSessions(const TPlacement& placement, const char* application, int sessions)
{
    TSessionsRun run;
    const auto started = StartServer(placement, THosts{false, true});
    server_test::TServerProcess& server = *started;
    run.Start = ResidentKb(server.Pid());
    std::printf("%-10s start %ld KB\n", application, run.Start);
    for (int i = 1; i <= sessions; ++i) {
        {
            TScriptedClient client;
            if (!OpenApplication(client, server.Port(), application) || !client.SendRaw(HelloClicks[0])) {
                ++run.Failed;
            } else {
                TLines lines;
                if (!client.ReadResponse(lines, 30000))
                    ++run.Failed;
            }
        }
        if (i % 1000 == 0 || i == sessions) {
            const long kb = ResidentKb(server.Pid());
            if (i == std::min(SessionsWarmUp, sessions))
                run.AfterWarmUp = kb;
            run.AtEnd = kb;
            std::printf("%-10s %6d sessions %8ld KB\n", application, i, kb);
            std::fflush(stdout);
        }
    }
    server.Send("quit\n");
    server.Wait(std::chrono::seconds(120));
    run.Growth = run.AtEnd - run.AfterWarmUp;
    std::printf("%-10s %d sessions: %ld KB after %d, %ld KB at the end, %+ld KB; %d failed\n", application, sessions,
                run.AfterWarmUp, std::min(SessionsWarmUp, sessions), run.AtEnd, run.Growth, run.Failed);
    return run;
}

int RunSessionsMode(int argc, char* argv[], double startLoad)
{
    const int sessions = argc > 0 ? std::max(1, std::atoi(argv[0])) : 20000;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    cpu_set_t all;
    ::sched_getaffinity(0, sizeof all, &all);
    const TPlacement two = TwoCores(all, 0, 0);
    std::printf("%d sessions one after another, each clicked once, %d rounds; server on 2 cores, Java host loaded\n",
                sessions, rounds);
    const char* applications[] = {"Hello", "JavaHello"};
    std::vector<TSessionsRun> runs[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            // The applications take turns at going first.
            const int a = round % 2 == 0 ? k : 1 - k;
            runs[a].push_back(MeasureSessions(two, applications[a], sessions));
        }
    const int warmUp = std::min(SessionsWarmUp, sessions);
    std::printf("medians of %d rounds, resident memory in KB:\n%-10s %10s %12s %12s %10s %8s\n", rounds, "",
                "start", ("after " + std::to_string(warmUp)).c_str(), ("after " + std::to_string(sessions)).c_str(),
                "growth", "failed");
    for (int a = 0; a < 2; ++a) {
        int failed = 0;
        for (const TSessionsRun& run : runs[a])
            failed += run.Failed;
        std::printf("%-10s %10.0f %12.0f %12.0f %+10.0f %8d\n", applications[a],
                    MedianOf(runs[a], &TSessionsRun::Start), MedianOf(runs[a], &TSessionsRun::AfterWarmUp),
                    MedianOf(runs[a], &TSessionsRun::AtEnd), MedianOf(runs[a], &TSessionsRun::Growth), failed);
    }
    std::printf("1-minute load at the start: %.2f, at the end: %.2f\n", startLoad, LoadAverage());
    WarnIfLoaded(startLoad);
    return 0;
}

// Arenas mode: one allocator arena count (0: the server's own choice) on one
// placement.
struct TArenasRound {
    TRound Clicks;
    TSessionsRun Sessions;
};

TArenasRound MeasureArenas(const TPlacement& placement, int arenas, int active, double seconds, int sessions)
{
    // Read by the server's allocator as it starts; this process's own was
    // set up at its start and stays as it is.
    if (arenas > 0)
        ::setenv("MALLOC_ARENA_MAX", std::to_string(arenas).c_str(), 1);
    else
        ::unsetenv("MALLOC_ARENA_MAX");
    TArenasRound round;
    round.Clicks = MeasureServer(placement, THosts{}, "Hello", active, active, seconds);
    round.Sessions = MeasureSessions(placement, "Hello", sessions);
    ::unsetenv("MALLOC_ARENA_MAX");
    return round;
}

std::string ArenasLabel(int arenas)
{
    return arenas > 0 ? std::to_string(arenas) + " arenas" : "server's own";
}

void PrintArenas(const std::string& label, const TArenasRound& r)
{
    std::printf("%-22s %9.0f %7.1f %6.2f %7.2f %9.0f %7.2f %7.2f %6.1f %9ld %9ld %+8ld\n", label.c_str(),
                r.Clicks.Actions, r.Clicks.CpuUsPerAction, r.Clicks.SleepsPerAction, r.Clicks.ActionsP99,
                r.Clicks.OpenAnsweredRate, r.Clicks.OpenP99, r.Clicks.OpenP999, r.Clicks.KbPerSession,
                r.Sessions.AfterWarmUp, r.Sessions.AtEnd, r.Sessions.Growth);
    std::fflush(stdout);
}

int RunArenasMode(int argc, char* argv[], double startLoad)
{
    const bool whole = argc > 0 && std::strcmp(argv[0], "all") == 0;
    std::vector<int> counts;
    std::istringstream list(argc > 1 ? argv[1] : "server,2,4,8,16");
    for (std::string count; std::getline(list, count, ',');)
        counts.push_back(count == "server" ? 0 : std::max(1, std::atoi(count.c_str())));
    const int active = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const int sessions = argc > 5 ? std::max(1, std::atoi(argv[5])) : 10000;

    cpu_set_t all;
    ::sched_getaffinity(0, sizeof all, &all);
    const TPlacement placement =
        whole ? TPlacement{"whole machine", all, all, 50000, 5000} : TwoCores(all, 30000, 1000);
    std::printf("%d CPUs; Hello on %s, %d active sessions, %.0f s per loop, open loop %.0f/s over %d sessions, "
                "then %d sessions coming and going; %d rounds\n",
                CPU_COUNT(&all), placement.Name, active, seconds, placement.OpenRate, placement.OpenSessions,
                sessions, rounds);
    auto header = [] {
        std::printf("%-22s %9s %7s %6s %7s %9s %7s %7s %6s %9s %9s %8s\n", "arenas", "actions/s", "cpu us", "sleeps",
                    "p99 ms", "open/s", "op99 ms", "op999ms", "KB/ses", "KB after", "KB end", "growth");
    };
    const size_t cases = counts.size();
    std::vector<std::vector<TArenasRound>> results(cases);
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < cases; ++k) {
            const size_t c = round % 2 == 0 ? k : cases - 1 - k;
            results[c].push_back(MeasureArenas(placement, counts[c], active, seconds, sessions));
            header();
            PrintArenas(ArenasLabel(counts[c]), results[c].back());
        }
    std::printf("medians of %d rounds:\n", rounds);
    header();
    for (size_t c = 0; c < cases; ++c) {
        std::vector<TRound> clicks;
        std::vector<TSessionsRun> runs;
        for (const TArenasRound& r : results[c]) {
            clicks.push_back(r.Clicks);
            runs.push_back(r.Sessions);
        }
        TArenasRound m;
        m.Clicks = Median(clicks);
        m.Sessions.AfterWarmUp = static_cast<long>(MedianOf(runs, &TSessionsRun::AfterWarmUp));
        m.Sessions.AtEnd = static_cast<long>(MedianOf(runs, &TSessionsRun::AtEnd));
        m.Sessions.Growth = static_cast<long>(MedianOf(runs, &TSessionsRun::Growth));
        PrintArenas("median " + ArenasLabel(counts[c]), m);
    }
    std::printf("1-minute load at the start: %.2f, at the end: %.2f\n", startLoad, LoadAverage());
    WarnIfLoaded(startLoad);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::strcmp(argv[1], "slow") == 0)
        return RunSlowMode(argc - 2, argv + 2, false);
    if (argc > 1 && std::strcmp(argv[1], "logins") == 0)
        return RunSlowMode(argc - 2, argv + 2, true);
    if (argc > 1 && std::strcmp(argv[1], "stop") == 0)
        return RunStopMode(argc - 2, argv + 2, LoadAverage());
    if (argc > 1 && std::strcmp(argv[1], "clicks") == 0)
        return RunClicksMode(argc - 2, argv + 2, LoadAverage());
    if (argc > 1 && std::strcmp(argv[1], "sessions") == 0)
        return RunSessionsMode(argc - 2, argv + 2, LoadAverage());
    if (argc > 1 && std::strcmp(argv[1], "arenas") == 0)
        return RunArenasMode(argc - 2, argv + 2, LoadAverage());
    // "hooks": a host with worker-thread hooks is loaded beside the sample;
    // the sample's sessions should still run on the network threads. "java":
    // the sessions are the Java sample's. "compare": the sample, the Java
    // sample and the hooks host's window, each in turn in a server that loads
    // the Java host and the hooks host.
    THosts hosts;
    bool compare = false;
    if (argc > 1 && std::strcmp(argv[1], "hooks") == 0)
        hosts.Hooks = true;
    else if (argc > 1 && std::strcmp(argv[1], "java") == 0)
        hosts.Java = true;
    else if (argc > 1 && std::strcmp(argv[1], "compare") == 0)
        hosts.Java = hosts.Hooks = compare = true;
    if (hosts.Hooks || hosts.Java) {
        --argc;
        ++argv;
    }

    const double startLoad = LoadAverage();
    const int held = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int active = argc > 2 ? std::atoi(argv[2]) : 1000;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    cpu_set_t all;
    ::sched_getaffinity(0, sizeof all, &all);
    TPlacement two = TwoCores(all, 30000, 1000);
    TPlacement whole{"whole machine", all, all, 50000, 5000};
    ParseOpen(argc > 5 ? argv[5] : nullptr, two);
    ParseOpen(argc > 6 ? argv[6] : nullptr, whole);
    const TPlacement* placements[] = {&two, &whole};

    std::printf("%d CPUs; %d held sessions, %d active, %.0f s per loop, %d rounds; open loop %.0f/s over %d "
                "sessions on 2 cores, %.0f/s over %d on the whole machine\n",
                CPU_COUNT(&all), held, active, seconds, rounds, two.OpenRate, two.OpenSessions, whole.OpenRate,
                whole.OpenSessions);
    PrintHeader();
    if (compare)
        return RunCompareMode(two, whole, hosts, held, active, seconds, rounds, startLoad);
    std::vector<TRound> results[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            // The placements take turns at going first.
            const int p = (round % 2 == 0) ? k : 1 - k;
            results[p].push_back(MeasurePlacement(*placements[p], hosts, held, active, seconds));
            PrintRound(placements[p]->Name, results[p].back());
        }
    TRound median[2];
    for (int p = 0; p < 2; ++p) {
        median[p] = Median(results[p]);
        PrintRound((std::string("median ") + (p == 0 ? "2 cores" : "whole")).c_str(), median[p]);
    }
    std::printf("2 cores: actions / echo baseline %.2f (target >= 0.50); open loop p99 %.2f ms at %.0f/s offered "
                "(target < 5 ms)\n",
                median[0].Baseline > 0 ? median[0].Actions / median[0].Baseline : 0.0, median[0].OpenP99,
                two.OpenRate);
    std::printf("whole machine / 2 cores: actions %.2f (target >= 2.00); open loop p99 %.2f ms at %.0f/s offered "
                "(target < 10 ms); memory per held session %.1f KB\n",
                median[0].Actions > 0 ? median[1].Actions / median[0].Actions : 0.0, median[1].OpenP99,
                whole.OpenRate, median[1].KbPerSession);
    std::printf("1-minute load at the start: %.2f\n", startLoad);
    WarnIfLoaded(startLoad);
    return 0;
}
