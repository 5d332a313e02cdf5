// The socket servers over real loopback TCP; every case runs on both back-ends.
#include "epoll_seam.h"
#include "network_fixture.h"

#include "om/Exceptions.h"
#include "om/HostName.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/resource.h>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <aio.h>
#endif

using namespace nettest;

namespace {

#if defined(__SANITIZE_THREAD__)
// glibc runs asynchronous I/O on helper threads that it starts inside the C
// library, unseen by ThreadSanitizer; a helper that starts another helper calls
// the sanitizer's allocator without a thread state and crashes. A helper starts
// one only when it finds two queued requests and fewer helpers than the limit.
// Without idle time a helper ends as soon as it finds no request, so requests
// queue only while the limit is reached, and every helper is started by the
// thread that issues a request, which the sanitizer knows.
const bool GAioWithoutIdleHelpers = [] {
    aioinit settings{};
    settings.aio_threads = 20;  // glibc's default
    settings.aio_num = 64;      // glibc's default
    settings.aio_idle_time = -1;
    aio_init(&settings);
    return true;
}();
#endif

class NetworkTest : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override { ASSERT_TRUE(Fixture.Open()); }
    TServerFixture Fixture{GetParam()};
};

// Connects count clients that send nothing, then one more whose line must
// come back; the idle clients stay open in the caller's list.
void ExpectServedBesideIdleClients(TServerFixture& fixture, int count, std::vector<std::unique_ptr<TClient>>& idle)
{
    fixture.LineHook = Echo;
    for (int i = 0; i < count; ++i) {
        idle.push_back(std::make_unique<TClient>(fixture.Port));
        ASSERT_TRUE(idle.back()->Connected);
    }
    ASSERT_NE(fixture.WaitSession(static_cast<std::size_t>(count - 1)), nullptr);
    TClient active(fixture.Port);
    active.Write("ping\n");
    EXPECT_EQ(active.Read(5), "ping\n");
}

struct TLineCase {
    const char* Name;
    std::vector<std::string> Writes;  // each in its own write
    std::vector<std::string> Lines;
};

const TLineCase LineCases[] = {
    {"CarriageReturnStays", {"A\r\nB\n"}, {"A\r", "B"}},
    {"SplitLineJoined", {"A", "BC\n"}, {"ABC"}},
    {"EmptyLinesDropped", {"\n\nX\n"}, {"X"}},
    {"TailWithoutDelimiterDropped", {"X\nY"}, {"X"}},
    {"ManyLinesInOneWrite", {"1\n2\n3\n4\n5\n6\n7\n8\n9\n"}, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
};

}  // namespace

TEST_P(NetworkTest, LinesReachListenersThenOneEnd)
{
    for (const TLineCase& c : LineCases) {
        SCOPED_TRACE(c.Name);
        const std::size_t index = Fixture.SessionCount();
        TClient client(Fixture.Port);
        ASSERT_TRUE(client.Connected);
        TSession* session = Fixture.WaitSession(index);
        ASSERT_NE(session, nullptr);
        for (const std::string& bytes : c.Writes) {
            client.Write(bytes);
            OmSleep(5);  // lets the writes arrive apart (either way the lines are the same)
        }
        client.Close();
        ASSERT_TRUE(Fixture.WaitEnd(session));
        EXPECT_EQ(Fixture.LinesOf(session), c.Lines);
        std::lock_guard lock(Fixture.Waiter.Mutex);
        EXPECT_EQ(session->Ends, 1);
    }
}

TEST_P(NetworkTest, LineWrittenAndClosedBeforeTheFirstReadArrivesBeforeTheEnd)
{
    const std::size_t index = Fixture.SessionCount();
    TClient client(Fixture.Port);
    ASSERT_TRUE(client.Connected);
    client.Write("quick\n");
    client.Close();
    TSession* session = Fixture.WaitSession(index);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(Fixture.WaitEnd(session));
    EXPECT_EQ(Fixture.LinesOf(session), std::vector<std::string>{"quick"});
    std::lock_guard lock(Fixture.Waiter.Mutex);
    EXPECT_EQ(session->Ends, 1);
}

// Input that came in one write is marked drained only after its last line
// (on the reactor exactly once, however many receives it takes), and never
// after the end.
TEST_P(NetworkTest, InputDrainedFollowsTheLastLineOfWhatCameTogether)
{
    auto lines = [](std::size_t count, std::size_t width) {
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i) {
            std::string line = std::to_string(i);
            bytes += line + std::string(width - line.size() - 1, '.') + "\n";
        }
        return bytes;
    };
    const struct {
        const char* Name;
        std::string Bytes;
        std::size_t Lines;
    } cases[] = {
        {"Few", "a\nb\n\nc\n", 3},
        {"ExactlyTwoReceives", lines(64, 16), 64},  // ends exactly at the end of a 512-byte receive
        {"ManyReceives", lines(100, 80), 100},
        {"TailWithoutDelimiter", "x\ny\nhalf", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::size_t index = Fixture.SessionCount();
        TClient client(Fixture.Port);
        TSession* session = Fixture.WaitSession(index);
        ASSERT_NE(session, nullptr);
        client.Write(c.Bytes);
        ASSERT_TRUE(Fixture.Waiter.WaitFor([&] { return !session->Drains.empty() && session->Drains.back() == c.Lines; }));
        client.Close();
        ASSERT_TRUE(Fixture.WaitEnd(session));
        std::lock_guard lock(Fixture.Waiter.Mutex);
        EXPECT_EQ(session->Lines.size(), c.Lines);
        EXPECT_EQ(session->Drains.back(), c.Lines) << "a mark after the end";
        if (GetParam() == TBackend::Reactor || GetParam() == TBackend::Spread) {
            EXPECT_EQ(session->Drains, std::vector<std::size_t>{c.Lines});
        }
    }
}

TEST_P(NetworkTest, SecurePortSetsSecureFlagAndAddressesAreDottedIPv4)
{
    TClient plain(Fixture.Port);
    TSession* first = Fixture.WaitSession(0);
    TClient secure(Fixture.SecurePort);
    TSession* second = Fixture.WaitSession(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->Connection->IsSecure());
    EXPECT_TRUE(second->Connection->IsSecure());
    for (TSession* session : {first, second}) {
        EXPECT_EQ(session->Connection->GetPeerAddress(), "127.0.0.1");
        EXPECT_EQ(session->Connection->GetLocalAddress(), "127.0.0.1");
    }
}

TEST_P(NetworkTest, SendsArriveInOrderAndEmptyTextSendsNothing)
{
    TClient client(Fixture.Port);
    TSession* session = Fixture.WaitSession(0);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->Connection->Send(""));
    EXPECT_TRUE(session->Connection->Send("one,"));
    EXPECT_TRUE(session->Connection->Send("two,"));
    EXPECT_TRUE(session->Connection->Send("three"));
    EXPECT_EQ(client.Read(13), "one,two,three");
    EXPECT_FALSE(session->Connection->HasFailed());
    EXPECT_EQ(session->Connection->GetFailureCode(), 0);
}

TEST_P(NetworkTest, SendsFromAnotherThreadAndFromTheListenerKeepTheirOrder)
{
    // While the listener runs, the event loop cannot start what another
    // thread sent; what the listener sends afterwards still goes out after it.
    Fixture.LineHook = [](TSession* session, const char* line) {
        if (line == nullptr)
            return;
        std::thread([session] { session->Connection->Send("first,"); }).join();
        session->Connection->Send("second");
    };
    TClient client(Fixture.Port);
    client.Write("go\n");
    EXPECT_EQ(client.Read(12), "first,second");
}

// Held text goes out ahead of any later send, from whatever thread, and at
// the latest when the thread's outermost scope ends; outside a scope it is a send.
TEST_P(NetworkTest, HeldTextGoesFirstAndLeavesWhenItsScopeEnds)
{
    TClient client(Fixture.Port);
    TSession* session = Fixture.WaitSession(0);
    ASSERT_NE(session, nullptr);
    TOmNetworkConnection& connection = *session->Connection;
    EXPECT_TRUE(connection.Hold("a,"));
    EXPECT_EQ(client.Read(2), "a,");
    {
        TOmHeldOutputScope scope;
        EXPECT_TRUE(connection.Hold("b,"));
        EXPECT_TRUE(connection.Hold("c,"));
        std::thread([&] { connection.Send("d,"); }).join();
        EXPECT_EQ(client.Read(6), "b,c,d,");
        EXPECT_TRUE(connection.Hold("e,"));
        {
            TOmHeldOutputScope inner;
            EXPECT_TRUE(connection.Hold("f,"));
        }
    }
    EXPECT_EQ(client.Read(4), "e,f,");
    EXPECT_FALSE(connection.HasFailed());
}

TEST_P(NetworkTest, WriterWaitsForSlowReaderAndSendsTheRestLater)
{
    TClient client(Fixture.Port);
    TSession* session = Fixture.WaitSession(0);
    ASSERT_NE(session, nullptr);
    // Far more than the kernel buffers hold, in numbered blocks.
    std::string expected;
    for (int block = 0; block < 24; ++block) {
        std::string text(1024 * 1024, static_cast<char>('a' + block));
        text.replace(0, 8, std::to_string(10000000 + block));
        expected += text;
        ASSERT_TRUE(session->Connection->Send(text));
    }
    const std::string received = client.Read(expected.size());
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_FALSE(session->Connection->HasFailed());
}

TEST_P(NetworkTest, ClientThatNeverReadsIsCutOffAtTheOutputBound)
{
    TClient client(Fixture.Port);
    TSession* session = Fixture.WaitSession(0);
    ASSERT_NE(session, nullptr);
    const std::string block(1024 * 1024, 'x');
    int accepted = 0;
    while (accepted < 100 && session->Connection->Send(block))
        ++accepted;
    // The bound is hit long before 100 MiB; failures show through HasFailed.
    ASSERT_TRUE(Fixture.Waiter.WaitFor([&] { return session->Connection->HasFailed(); }));
    EXPECT_FALSE(session->Connection->Send("more"));
    EXPECT_TRUE(client.SeesEnd());
}

// An accept that finds nothing to take (the listening socket was reported
// ready with no connection left, EAGAIN) stops neither back-end's listener:
// the connection that comes is accepted and served.
TEST_P(NetworkTest, AnAcceptFindingNothingLeavesTheListenerAccepting)
{
    Fixture.LineHook = Echo;
    epoll_seam::FailAccepts(3);
    TClient client(Fixture.Port);
    ASSERT_TRUE(client.Connected);
    TSession* session = Fixture.WaitSession(0);
    const unsigned failed = epoll_seam::FailedAccepts();
    epoll_seam::Disarm();
    ASSERT_NE(session, nullptr);
    EXPECT_GT(failed, 0u);
    client.Write("still accepting\n");
    EXPECT_EQ(client.Read(16), "still accepting\n");
}

TEST_P(NetworkTest, OverlongLineEndsOnlyThatConnection)
{
    Fixture.LineHook = Echo;
    TClient flooder(Fixture.Port);
    TSession* flooding = Fixture.WaitSession(0);
    TClient other(Fixture.Port);
    TSession* quiet = Fixture.WaitSession(1);
    ASSERT_NE(flooding, nullptr);
    ASSERT_NE(quiet, nullptr);
    flooder.Write("first\n" + std::string(OmMaxLineLength + 1000, 'z'));
    ASSERT_TRUE(Fixture.WaitEnd(flooding, flooder));
    EXPECT_EQ(Fixture.LinesOf(flooding), std::vector<std::string>{"first"});
    EXPECT_TRUE(flooder.SeesEnd());
    other.Write("still here\n");
    EXPECT_EQ(other.Read(11), "still here\n");
}

TEST_P(NetworkTest, LineOfExactlyTheBoundIsDelivered)
{
    TClient client(Fixture.Port);
    TSession* session = Fixture.WaitSession(0);
    ASSERT_NE(session, nullptr);
    client.Write(std::string(OmMaxLineLength, 'q') + "\n");
    ASSERT_TRUE(Fixture.WaitLines(session, 1, client));
    EXPECT_EQ(Fixture.LinesOf(session)[0].size(), OmMaxLineLength);
}

TEST_P(NetworkTest, DroppingAConnectionWithReadOutstandingFreesEverything)
{
    TClient client(Fixture.Port);
    TSession* session = Fixture.WaitSession(0);
    ASSERT_NE(session, nullptr);
    client.Write("hello\n");
    ASSERT_TRUE(Fixture.WaitLines(session, 1));
    // The client keeps its socket open; the session lets go with a read pending.
    session->Drop();
    EXPECT_TRUE(AllConnectionObjectsGone());
    EXPECT_TRUE(client.SeesEnd());
}

TEST_P(NetworkTest, DroppingAConnectionWithWritesOutstandingFreesEverything)
{
    TClient client(Fixture.Port);
    TSession* session = Fixture.WaitSession(0);
    ASSERT_NE(session, nullptr);
    const std::string block(1024 * 1024, 'w');
    for (int i = 0; i < 16; ++i)
        session->Connection->Send(block);
    session->Drop();
    // The queued output still goes out; then the objects go.
    EXPECT_EQ(client.Read(16 * block.size()).size(), 16 * block.size());
    client.Close();
    EXPECT_TRUE(AllConnectionObjectsGone());
}

TEST_P(NetworkTest, EchoFromTheListenerAndObjectsGoneAfterClientsLeave)
{
    Fixture.LineHook = Echo;
    {
        std::vector<std::unique_ptr<TClient>> clients;
        for (int i = 0; i < 10; ++i)
            clients.push_back(std::make_unique<TClient>(Fixture.Port));
        for (int i = 0; i < 10; ++i) {
            const std::string text = "line " + std::to_string(i) + "\n";
            clients[static_cast<std::size_t>(i)]->Write(text);
            EXPECT_EQ(clients[static_cast<std::size_t>(i)]->Read(text.size()), text);
        }
    }
    ASSERT_TRUE(Fixture.Waiter.WaitFor([&] {
        int ends = 0;
        for (auto& session : Fixture.Sessions)
            ends += session->Ends;
        return ends == 10;
    }));
    Fixture.DropSessions();
    EXPECT_TRUE(AllConnectionObjectsGone());
}

TEST_P(NetworkTest, ThrowingListenersAffectOnlyTheirOwnCall)
{
    std::atomic<int> connections{0};
    Fixture.ConnectionHook = [&](TOmNetworkConnection*) {
        if (connections++ == 0)
            throw EExException("listener refuses the first connection");
    };
    Fixture.LineHook = [](TSession* session, const char* line) {
        if (line != nullptr && std::string(line) == "boom")
            throw std::runtime_error("listener fails on this line");
        Echo(session, line);
    };
    TClient refused(Fixture.Port);
    EXPECT_TRUE(refused.SeesEnd());  // its connection was never taken up
    TClient client(Fixture.Port);
    client.Write("boom\nafter\n");
    EXPECT_EQ(client.Read(6), "after\n");
}

namespace {

class ReactorNetworkTest : public NetworkTest {};

std::atomic<int> GSignalsTaken{0};

// Whether the thread blocks the signal, as a sanitizer's own thread does.
bool Blocks(const std::filesystem::path& task, int signal)
{
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    return false;
}

}  // namespace

// A signal that interrupts the event threads' waits (a handled signal, or a
// stop and continue) leaves the server serving: also the proactor's accepts,
// which run on an event loop of ACE's own that an interrupted wait ends.
TEST_P(NetworkTest, InterruptedWaitsKeepServing)
{
    struct sigaction counting{}, previous{};
    counting.sa_handler = [](int) { GSignalsTaken.fetch_add(1); };
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &counting, &previous), 0);
    Fixture.LineHook = Echo;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TClient client(Fixture.Port);
        client.Write("before\n");
        ASSERT_EQ(client.Read(7), "before\n");
        int sent = 0;
        GSignalsTaken.store(0);
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            const pid_t thread = std::stoi(task.path().filename().string());
            if (thread != gettid() && !Blocks(task.path(), SIGUSR1) && tgkill(getpid(), thread, SIGUSR1) == 0)
                ++sent;
        }
        // Every thread has taken its signal, out of whatever wait it was in.
        const auto until = std::chrono::steady_clock::now() + Patience;
        while (GSignalsTaken.load() < sent && std::chrono::steady_clock::now() < until)
            OmSleep(5);
        ASSERT_EQ(GSignalsTaken.load(), sent);
        TClient after(Fixture.Port);
        after.Write("after\n");
        EXPECT_EQ(after.Read(6), "after\n");
    }
    // Only once no signal is pending: one would end the program.
    sigaction(SIGUSR1, &previous, nullptr);
}

// Echoes each line; a line "slow" first waits at the gate.
auto EchoAfterGate(TGate& gate)
{
    return [&gate](TSession* session, const char* line) {
        if (line != nullptr && std::strcmp(line, "slow") == 0)
            gate.Pass();
        Echo(session, line);
    };
}

// A listener's call that blocks holds up only its own connection: the other
// connections of its thread (one configured) are served meanwhile, and the
// blocked connection's later lines follow in order once it returns.
TEST_P(ReactorNetworkTest, BlockedCallHoldsUpOnlyItsOwnConnection)
{
    TGate gate;
    Fixture.LineHook = EchoAfterGate(gate);
    TClient before(Fixture.Port);
    before.Write("first\n");
    ASSERT_EQ(before.Read(6), "first\n");
    TClient slow(Fixture.Port);
    slow.Write("slow\na\nb\n");
    ASSERT_TRUE(gate.WaitArrived(1));
    slow.Write("c\n");
    before.Write("again\n");
    EXPECT_EQ(before.Read(6), "again\n");
    TClient after(Fixture.Port);
    after.Write("new\n");
    EXPECT_EQ(after.Read(4), "new\n");
    gate.Open();
    EXPECT_EQ(slow.Read(11), "slow\na\nb\nc\n");
    const auto* server = static_cast<TOmAceSocketServerReactor*>(Fixture.Server);
    if (server->GetNotificationThreadCount() == 1) {
        EXPECT_GE(server->GetTakeOverCount(), 1u);
    }
    // Later lines on the thread that took over, and on the slow connection.
    slow.Write("d\n");
    EXPECT_EQ(slow.Read(2), "d\n");
    before.Write("last\n");
    EXPECT_EQ(before.Read(5), "last\n");
}

// A call that has not returned when the server stops: the stop ends, and the
// connection is closed and freed once the call returns.
TEST_P(ReactorNetworkTest, StopEndsBesideACallThatHasNotReturned)
{
    TGate gate;
    Fixture.LineHook = EchoAfterGate(gate);
    TClient other(Fixture.Port);
    TClient slow(Fixture.Port);
    slow.Write("slow\n");
    ASSERT_TRUE(gate.WaitArrived(1));
    Fixture.Stop();
    EXPECT_FALSE(Fixture.Server->IsStarted());
    gate.Open();
    Fixture.DropSessions();
    EXPECT_TRUE(other.SeesEnd());
    EXPECT_TRUE(slow.SeesEnd());
    EXPECT_TRUE(AllConnectionObjectsGone());
}

// A listener whose call holds up the reading of its connection still learns
// that the client has left, though what it sent last is not read yet. The
// client leaves only once the call has gone on, as its end may reach the
// server late on a busy machine: the call looks until it sees it.
TEST_P(NetworkTest, APeerThatLeftIsSeenWhileItsInputWaitsUnread)
{
    TGate gate;
    std::atomic<int> before{-1};
    std::atomic<int> after{-1};
    Fixture.LineHook = [&](TSession* session, const char* line) {
        if (line == nullptr || std::strcmp(line, "ask") != 0)
            return;
        before = session->Connection->PeerClosed();
        gate.Pass();
        after = WaitUntil([&] { return session->Connection->PeerClosed(); });
    };
    const std::size_t index = Fixture.SessionCount();
    TClient client(Fixture.Port);
    ASSERT_TRUE(client.Connected);
    client.Write("ask\n");
    ASSERT_TRUE(gate.WaitArrived(1));
    client.Write("unread\n");
    gate.Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Close();
    TSession* session = Fixture.WaitSession(index);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(Fixture.WaitEnd(session));
    EXPECT_EQ(before.load(), 0);
    EXPECT_EQ(after.load(), 1);
}

TEST_P(NetworkTest, StopEndsTheEventLoop)
{
    EXPECT_TRUE(Fixture.Server->IsStarted());
    Fixture.Stop();
    EXPECT_FALSE(Fixture.Server->IsStarted());
}

INSTANTIATE_TEST_SUITE_P(Backends, NetworkTest,
                         testing::Values(TBackend::Proactor, TBackend::Reactor, TBackend::OwnReactor, TBackend::Spread),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, ReactorNetworkTest,
                         testing::Values(TBackend::Reactor, TBackend::OwnReactor, TBackend::Spread), BackendName);

class NetworkPortTest : public testing::TestWithParam<TBackend> {};

TEST_P(NetworkPortTest, PortZeroOpensNoListener)
{
    TServerFixture fixture(GetParam());
    ASSERT_TRUE(fixture.Open(true, false));
    EXPECT_EQ(fixture.SecurePort, 0);
    EXPECT_TRUE(fixture.Server->IsStarted());
    TClient client(fixture.Port);
    EXPECT_TRUE(client.Connected);
    ASSERT_NE(fixture.WaitSession(0), nullptr);
    EXPECT_FALSE(fixture.Sessions[0]->Connection->IsSecure());
}

TEST_P(NetworkPortTest, PortInUseFailsOpen)
{
    const int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t length = sizeof address;
    getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
    {
        // The plain port opens, the secure one is taken: no event loop ever runs.
        TServerFixture fixture(GetParam());
        EXPECT_FALSE(fixture.Server->Open(TestPort(), ntohs(address.sin_port), 5));
    }
    close(busy);
}

INSTANTIATE_TEST_SUITE_P(Backends, NetworkPortTest,
                         testing::Values(TBackend::Proactor, TBackend::Reactor, TBackend::OwnReactor), BackendName);

TEST(ReactorServerTest, SecondServerReturnsAtOnceAndTheLoopRunsUntilBothStop)
{
    TServerFixture first(TBackend::Reactor);
    ASSERT_TRUE(first.Open());
    {
        TClient probe(first.Port);  // an accepted connection: the first runs the loop
        ASSERT_NE(first.WaitSession(0), nullptr);
    }
    ASSERT_TRUE(first.WaitEnd(first.WaitSession(0)));
    first.DropSessions();
    TServerFixture second(TBackend::Reactor);
    ASSERT_TRUE(second.Open());
    // Its event-loop thread found the reactor already running.
    const auto until = std::chrono::steady_clock::now() + Patience;
    while (second.Server->IsStarted() && std::chrono::steady_clock::now() < until)
        OmSleep(5);
    EXPECT_FALSE(second.Server->IsStarted());
    second.LineHook = Echo;
    first.Server->Stop();
    EXPECT_TRUE(first.Server->IsStarted());  // still runs the reactor for the second
    TClient client(second.Port);
    client.Write("served\n");
    EXPECT_EQ(client.Read(7), "served\n");
    client.Close();
    ASSERT_NE(second.WaitSession(0), nullptr);
    ASSERT_TRUE(second.WaitEnd(second.WaitSession(0)));
    second.DropSessions();
    second.Stop();
    first.Stop();
    EXPECT_FALSE(first.Server->IsStarted());
}

TEST(ReactorServerTest, TwoThousandIdleConnectionsAndOneMoreIsServed)
{
    OmInstallEpollReactor();  // raises the descriptor limit to the hard limit
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 4200)
        GTEST_SKIP() << "descriptor limit too low: " << limit.rlim_cur;
    TServerFixture fixture(TBackend::Reactor);
    ASSERT_TRUE(fixture.Open(true, false));
    std::vector<std::unique_ptr<TClient>> idle;
    ExpectServedBesideIdleClients(fixture, 2000, idle);
    if (HasFatalFailure())
        return;
    idle.clear();
    ASSERT_TRUE(fixture.Waiter.WaitFor([&] {
        int ends = 0;
        for (auto& session : fixture.Sessions)
            ends += session->Ends;
        return ends == 2001;
    }));
}

// Many clients at once over the threads of a spreading server: every thread
// gets connections, each connection's lines come on one thread in order, and
// its replies (from that thread and from others) leave in the order sent.
TEST(SpreadServerTest, ConnectionsSpreadOverThreadsKeepTheirOrder)
{
    TServerFixture fixture(TBackend::Spread);
    ASSERT_TRUE(fixture.Open(true, false));
    std::mutex threadsLock;
    std::map<TSession*, std::set<std::thread::id>> threadsOf;
    fixture.LineHook = [&](TSession* session, const char* line) {
        if (line == nullptr)
            return;
        {
            std::lock_guard lock(threadsLock);
            threadsOf[session].insert(std::this_thread::get_id());
        }
        // Odd lines answer from another thread, which the next answer follows.
        const std::string reply = std::string(line) + "\n";
        if (line[std::strlen(line) - 1] % 2 != 0)
            std::thread([&] { session->Connection->Send(reply); }).join();
        else
            session->Connection->Send(reply);
    };
    constexpr int Clients = 48;
    constexpr int Lines = 40;
    std::vector<std::unique_ptr<TClient>> clients;
    std::vector<std::string> expected(Clients);
    for (int c = 0; c < Clients; ++c) {
        clients.push_back(std::make_unique<TClient>(fixture.Port));
        ASSERT_TRUE(clients.back()->Connected);
        for (int l = 0; l < Lines; ++l)
            expected[c] += std::to_string(c) + ":" + std::to_string(l) + "\n";
    }
    ASSERT_NE(fixture.WaitSession(Clients - 1), nullptr);
    // All clients write their lines in small pieces, interleaved.
    std::vector<std::thread> writers;
    for (int c = 0; c < Clients; ++c)
        writers.emplace_back([&, c] {
            const std::string& text = expected[static_cast<std::size_t>(c)];
            for (std::size_t at = 0; at < text.size(); at += 37)
                clients[static_cast<std::size_t>(c)]->Write(text.substr(at, 37));
        });
    for (std::thread& writer : writers)
        writer.join();
    for (int c = 0; c < Clients; ++c)
        EXPECT_EQ(clients[static_cast<std::size_t>(c)]->Read(expected[c].size()), expected[c]) << "client " << c;
    std::set<std::thread::id> all;
    std::lock_guard lock(threadsLock);
    EXPECT_EQ(threadsOf.size(), static_cast<std::size_t>(Clients));
    // A call that a loaded machine holds up past the limit moves its
    // thread's connections to another thread.
    const bool tookOver = static_cast<TOmAceSocketServerReactor*>(fixture.Server)->GetTakeOverCount() > 0;
    for (const auto& [session, threads] : threadsOf) {
        if (!tookOver) {
            EXPECT_EQ(threads.size(), 1u) << "a connection moved between threads";
        }
        all.insert(threads.begin(), threads.end());
    }
    EXPECT_GE(all.size(), SpreadThreads);
}

// Stop while every thread holds connections with work under way: the threads
// end, the clients' connections end once let go, and no object is left.
TEST(SpreadServerTest, StopWithClientsOnEveryThreadLeavesNothing)
{
    TServerFixture fixture(TBackend::Spread);
    ASSERT_TRUE(fixture.Open(true, false));
    fixture.LineHook = Echo;
    std::vector<std::unique_ptr<TClient>> clients;
    for (unsigned c = 0; c < 4 * SpreadThreads; ++c) {
        clients.push_back(std::make_unique<TClient>(fixture.Port));
        clients.back()->Write("hello\n");
        ASSERT_EQ(clients.back()->Read(6), "hello\n");
    }
    // Output and input still in flight on every connection.
    const std::string block(256 * 1024, 'x');
    for (unsigned c = 0; c < clients.size(); ++c) {
        clients[c]->Write("more\n");
        fixture.WaitSession(c)->Connection->Send(block);
    }
    fixture.Stop();
    EXPECT_FALSE(fixture.Server->IsStarted());
    fixture.DropSessions();
    for (auto& client : clients)
        EXPECT_TRUE(client->SeesEnd());
    EXPECT_TRUE(AllConnectionObjectsGone());
}

TEST(HostNameTest, HostNameAndAddress)
{
    EXPECT_FALSE(OmGetHostName().empty());
    EXPECT_NE(OmGetHostName(), "<unknown-host>");
    try {
        (void)OmGetHostAddress();
    } catch (const EExException& e) {
        EXPECT_STREQ(e.Message(), "Could not obtain host info.");
    }
}

TEST(OwnReactorServerTest, ListensOnlyOnTheBindAddress)
{
    TServerFixture fixture(TBackend::OwnReactor);
    ASSERT_TRUE(fixture.Open(true, false));
    // Another socket may take the same port on another loopback address only
    // when the server is not bound to every interface.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(fixture.Port);
    address.sin_addr.s_addr = inet_addr("127.0.0.2");
    EXPECT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
    close(other);

    TOmAceSocketServerReactor unusable(TOmReactorServerOptions{"not an address", true});
    EXPECT_FALSE(unusable.Open(TestPort(), 0, 5));
}

TEST(OwnReactorServerTest, ServesBesideTheProcessWideReactorAndStopJoinsItsThreads)
{
    TServerFixture shared(TBackend::Reactor);
    TServerFixture own(TBackend::OwnReactor);
    ASSERT_TRUE(shared.Open(true, false));
    ASSERT_TRUE(own.Open(true, false));
    shared.LineHook = Echo;
    own.LineHook = Echo;
    TClient first(own.Port);
    first.Write("own\n");
    EXPECT_EQ(first.Read(4), "own\n");
    first.Close();
    ASSERT_TRUE(own.WaitEnd(own.WaitSession(0)));
    own.DropSessions();
    // Stop returns once both of its threads have ended.
    own.Server->Stop();
    EXPECT_FALSE(own.Server->IsStarted());
    TClient second(shared.Port);
    second.Write("shared\n");
    EXPECT_EQ(second.Read(7), "shared\n");
    second.Close();
    ASSERT_TRUE(shared.WaitEnd(shared.WaitSession(0)));
    shared.DropSessions();
}

TEST(ProactorServerTest, IdleConnectionsBelowTheLimitAndOneMoreAreServed)
{
    // Each connection waiting for input keeps one of glibc's 20 helper threads
    // and the proactor keeps one for itself; a reply needs one more for its
    // write. 16 idle connections leave room for one active client.
    TServerFixture fixture(TBackend::Proactor);
    ASSERT_TRUE(fixture.Open(true, false));
    std::vector<std::unique_ptr<TClient>> idle;
    ExpectServedBesideIdleClients(fixture, 16, idle);
}
