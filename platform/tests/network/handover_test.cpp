// The reactor server's hand-over of a poll set from a stuck call: what the
// thread that lost the set still does never reaches freed memory, a stop
// counts only the calls that are really still running, and connections
// closing under load with calls past the limit lose nothing.
#include "epoll_seam.h"
#include "network_fixture.h"

#include "om/StopGrace.h"
#include "om/SystemLog.h"

#include <test_repeats.h>
#include <test_sandbox.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace nettest;

namespace {

auto* ReactorOf(TServerFixture& fixture) { return static_cast<TOmAceSocketServerReactor*>(fixture.Server); }

// Whether the thread sleeps (on a lock, say) rather than runs.
bool Sleeping(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// The log's clock, which holds the first entry that one thread makes while
// the test acts.
std::atomic<pid_t> GHeldLogThread{0};
std::function<void()> GWhileLogHeld;

std::time_t HoldingLogClock()
{
    pid_t expected = gettid();
    if (GHeldLogThread.compare_exchange_strong(expected, 0))
        GWhileLogHeld();
    return std::time(nullptr);
}

constexpr char LeftRunningText[] =
    "A network thread is still in a call as the server stops: it is left to the end of the process.";

}  // namespace

// The thread that holds the set fires a released connection's removal and is
// held up just before the socket leaves the poll set, long past the stuck-call
// limit, while the client's end makes an event for it: no thread handles an
// event for that connection once it is freed.
TEST(ReactorHandOverTest, RemovalHeldUpNeverLeavesAnEventForAFreedConnection)
{
    TServerFixture fixture(TBackend::OwnReactor);
    ASSERT_TRUE(fixture.Open(true, false));
    fixture.LineHook = Echo;
    TClient client(fixture.Port);
    client.Write("hello\n");
    ASSERT_EQ(client.Read(6), "hello\n");
    const int socket = epoll_seam::ServerSocketOf(client.LocalPort());
    ASSERT_NE(socket, -1);
    void* connection = epoll_seam::DataOf(socket);

    epoll_seam::TPause& removal = epoll_seam::PauseBeforeRemoving(socket);
    fixture.DropSessions();  // its last reference: it leaves the set
    ASSERT_TRUE(removal.WaitArrived(Patience));
    // From here a wait that returns its event is another thread's.
    epoll_seam::TPause& wait = epoll_seam::PauseAfterWaitFor(connection);
    client.Close();
    const bool eventTaken = wait.WaitArrived(std::chrono::seconds(1));
    removal.Release();
    if (eventTaken) {
        // The removal frees the connection; the thread with its event goes on after.
        EXPECT_FALSE(AllConnectionObjectsGone()) << "freed while an event of its poll set still named it";
    }
    epoll_seam::Disarm();

    TClient after(fixture.Port);
    after.Write("after\n");
    EXPECT_EQ(after.Read(6), "after\n");
}

// One call stuck for good and one that returns as the server stops: its
// thread, which lost the set, is about to let it go while the stop looks at
// the threads. Only the stuck one is left running.
TEST(ReactorHandOverTest, CallThatReturnsAtStopIsNotLeftRunning)
{
    om_test::TRegistrySandbox sandbox;
    sandbox.WriteRegistry(sandbox.LogSettings());
    OmStartLogging("OmbrelServer", true);
    OmSetLogClock(&HoldingLogClock);
    {
        TServerFixture fixture(TBackend::OwnReactor);
        ASSERT_TRUE(fixture.Open(true, false));
        TGate stuck, returning;
        std::atomic<pid_t> returningThread{0};
        std::atomic<bool> returned{false};
        fixture.LineHook = [&](TSession* session, const char* line) {
            if (line != nullptr && std::strcmp(line, "stuck") == 0)
                stuck.Pass();
            if (line != nullptr && std::strcmp(line, "returns") == 0) {
                returningThread.store(gettid());
                returning.Pass();
                returned.store(true);
            }
            Echo(session, line);
        };
        TClient first(fixture.Port), second(fixture.Port);
        first.Write("stuck\n");
        ASSERT_TRUE(stuck.WaitArrived(1));
        second.Write("returns\n");
        ASSERT_TRUE(returning.WaitArrived(1));
        ASSERT_TRUE(WaitUntil([&] { return ReactorOf(fixture)->GetTakeOverCount() == 2; }));

        // The stop logs the stuck thread first (the oldest), and meanwhile the
        // other call returns and its thread waits to let go of its set.
        GWhileLogHeld = [&] {
            returning.Open();
            EXPECT_TRUE(WaitUntil([&] { return returned.load() && Sleeping(returningThread.load()); }));
        };
        GHeldLogThread.store(gettid());
        fixture.Stop();
        stuck.Open();
        fixture.DropSessions();
        EXPECT_TRUE(first.SeesEnd());
        EXPECT_TRUE(second.SeesEnd());
    }
    OmSetLogClock(nullptr);
    OmStopLogging();
    const auto entries = sandbox.LogEntries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const om_test::TLogEntry& entry) { return entry.Message == LeftRunningText; }),
              1);
}

// Work that a call gives its notification thread runs on that thread as it
// leaves its loop, the last given first, and before the stop returns; any
// other thread cannot give it.
TEST(ReactorHandOverTest, WorkGivenToANotificationThreadRunsThereAsItEnds)
{
    EXPECT_FALSE(OmAtNotificationThreadEnd([] { ADD_FAILURE() << "kept by a thread that is not the network's"; }));
    std::mutex lock;
    std::vector<std::string> ran;
    std::atomic<pid_t> caller{0};
    {
        TServerFixture fixture(TBackend::OwnReactor);
        ASSERT_TRUE(fixture.Open(true, false));
        fixture.LineHook = [&](TSession* session, const char* line) {
            if (line != nullptr && std::strcmp(line, "give") == 0) {
                caller.store(gettid());
                for (const char* name : {"first", "second"})
                    EXPECT_TRUE(OmAtNotificationThreadEnd([&, name] {
                        std::lock_guard guard(lock);
                        ran.push_back(std::string(name) + (gettid() == caller.load() ? " there" : " elsewhere"));
                    }));
            }
            Echo(session, line);
        };
        TClient client(fixture.Port);
        client.Write("give\n");
        EXPECT_EQ(client.Read(5), "give\n");
        {
            std::lock_guard guard(lock);
            EXPECT_TRUE(ran.empty());
        }
        fixture.Stop();
        std::lock_guard guard(lock);
        EXPECT_EQ(ran, (std::vector<std::string>{"second there", "first there"}));
    }
}

// End work that waits for what does not come before the stop's deadline (a
// host's end hook on a lock that another call holds) holds up no stop: the
// stop returns by its deadline, names the thread and leaves it running.
TEST(ReactorHandOverTest, EndWorkThatDoesNotReturnHasTheStopsDeadline)
{
    om_test::TRegistrySandbox sandbox;
    sandbox.WriteRegistry(sandbox.LogSettings());
    OmStartLogging("OmbrelServer", true);
    // Shared with the end work: the thread left running may leave the gate
    // only after the test has ended.
    const auto endWork = std::make_shared<TGate>();
    {
        TServerFixture fixture(TBackend::OwnReactor);
        ASSERT_TRUE(fixture.Open(true, false));
        fixture.LineHook = [&](TSession* session, const char* line) {
            if (line != nullptr && std::strcmp(line, "give") == 0) {
                EXPECT_TRUE(OmAtNotificationThreadEnd([endWork] { endWork->Pass(); }));
            }
            Echo(session, line);
        };
        TClient client(fixture.Port);
        client.Write("give\n");
        EXPECT_EQ(client.Read(5), "give\n");
        const auto deadline = OmStopGraceDeadline();
        std::thread stop([&] { fixture.Stop(); });
        ASSERT_TRUE(endWork->WaitArrived(1));
        const bool stoppedInTime = WaitUntil([&] { return !fixture.Server->IsStarted(); },
                                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 deadline - std::chrono::steady_clock::now()) +
                                                 std::chrono::milliseconds(250));
        endWork->Open();
        stop.join();
        EXPECT_TRUE(stoppedInTime);
        fixture.DropSessions();
        EXPECT_TRUE(client.SeesEnd());
    }
    OmStopLogging();
    const auto entries = sandbox.LogEntries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const om_test::TLogEntry& entry) {
                                return entry.Message == "A network thread is still in its end work as the server "
                                                        "stops: it is left to the end of the process.";
                            }),
              1);
}

// Clients on several threads send lines of which one in eight takes longer
// than the stuck-call limit, and close (orderly or with a reset) right after
// their last lines; others stay connected throughout. One removal of a closed
// connection from its poll set in two is held up past the limit as well.
// Every line waited for is answered in order, and no connection ends that its
// client kept open.
TEST(ReactorHandOverTest, ClosingWhileCallsRunPastTheLimitLosesNothing)
{
    TServerFixture fixture(TBackend::Spread);
    ASSERT_TRUE(fixture.Open(true, false));
    epoll_seam::DelayRemovals(2, StuckCallLimit + std::chrono::milliseconds(2));
    fixture.LineHook = [](TSession* session, const char* line) {
        if (line == nullptr) {
            session->Drop();  // the client's end: the connection goes, as a client session lets it go
            return;
        }
        if (line[0] == 's')
            std::this_thread::sleep_for(StuckCallLimit + std::chrono::milliseconds(2));
        Echo(session, line);
    };
    constexpr int Threads = 12;
    constexpr int LinesPerBatch = 8;
    const unsigned long rounds = om_test::TestRepeats(250);

    std::vector<std::unique_ptr<TClient>> staying;
    for (int i = 0; i < 4; ++i) {
        staying.push_back(std::make_unique<TClient>(fixture.Port));
        ASSERT_TRUE(staying.back()->Connected);
    }
    // One batch of lines, one of them slow; the slow one moves along the batch.
    auto batch = [](int thread, unsigned long round, int part) {
        std::string text;
        for (int i = 0; i < LinesPerBatch; ++i)
            text += std::string(i == static_cast<int>((round + part) % LinesPerBatch) ? "s" : "f") +
                    std::to_string(thread) + "." + std::to_string(round) + "." + std::to_string(part) + "." +
                    std::to_string(i) + "\n";
        return text;
    };
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> closed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < Threads; ++t)
        clients.emplace_back([&, t] {
            for (unsigned long round = 0; round < rounds; ++round) {
                TClient client(fixture.Port);
                const std::string answered = batch(t, round, 0);
                client.Write(answered);
                if (client.Read(answered.size()) != answered)
                    ++wrongAnswers;
                // Closed with lines under way, one of them slow.
                client.Write(batch(t, round, 1));
                if ((round + static_cast<unsigned long>(t)) % 2 == 0)
                    client.Close();
                else
                    client.Reset();
                ++closed;
            }
        });
    for (int round = 0; round < 20; ++round)
        for (auto& client : staying) {
            client->Write("s.stay\nf.stay\n");
            EXPECT_EQ(client->Read(14), "s.stay\nf.stay\n");
        }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    for (auto& client : staying) {
        client->Write("f.last\n");
        EXPECT_EQ(client->Read(7), "f.last\n");
    }
    // Every closed client's end reached its session, and only those.
    EXPECT_TRUE(fixture.Waiter.WaitFor([&] {
        return std::count_if(fixture.Sessions.begin(), fixture.Sessions.end(),
                             [](const auto& session) { return session->Ends > 0; }) == closed.load();
    }));
    epoll_seam::Disarm();
    // Let go while the staying clients are open: their sessions see no end.
    fixture.DropSessions();
    const std::size_t takeOvers = ReactorOf(fixture)->GetTakeOverCount();
    testing::Test::RecordProperty("take-overs", std::to_string(takeOvers));
    std::printf("take-overs: %zu over %d slow lines\n", takeOvers, Threads * static_cast<int>(rounds) * 2 + 80);
}

namespace {

// A client that connects while the stop ends the connections (an end held
// here) is closed at once, and nothing is logged as failed: the stop, not a
// fault, turned it away.
TEST(ReactorHandOverTest, AConnectionDuringTheStopIsClosedWithoutAnError)
{
    om_test::TRegistrySandbox sandbox;
    sandbox.WriteRegistry(sandbox.LogSettings());
    OmStartLogging("OmbrelServer", true);
    {
        TServerFixture fixture(TBackend::OwnReactor);
        ASSERT_TRUE(fixture.Open(true, false));
        TGate ending;
        fixture.LineHook = [&](TSession*, const char* line) {
            if (line == nullptr)
                ending.Pass();
        };
        TClient first(fixture.Port);
        ASSERT_NE(fixture.WaitSession(0), nullptr);
        std::thread stop([&] { fixture.Stop(); });
        ASSERT_TRUE(ending.WaitArrived(1));
        TClient late(fixture.Port);
        EXPECT_TRUE(late.SeesEnd());
        ending.Open();
        stop.join();
        fixture.DropSessions();
    }
    std::string logged;
    for (const om_test::TLogEntry& entry : sandbox.LogEntries())
        if (entry.Message.find("handle_input") != std::string::npos)
            logged += entry.Level + " " + entry.Category + " " + entry.Message + "\n";
    EXPECT_EQ(logged, "");
    OmStopLogging();
}

}  // namespace
