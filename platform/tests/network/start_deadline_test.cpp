// The deadlines of undecided connection starts: a deadline removed while its
// thread waits on it is never read again, a header that completes as its
// deadline cuts the connection off is not handed on, and a client whose first
// bytes only begin a header (a blank line) gets them delivered in time.
#include "network_fixture.h"

#include "om/ProxyHeader.h"
#include "om/StartDeadlines.h"

#include <test_slowdown.h>

#include <atomic>
#include <future>
#include <thread>

using namespace nettest;

namespace {

using om_test::kSlowdown;

// A short time for the deadlines of one test, restored after it.
class TShortDeadlines {
public:
    explicit TShortDeadlines(std::chrono::milliseconds time, std::function<void()> beforeWait = {})
    {
        OmSetStartDeadlineTestSeams(time, std::move(beforeWait));
    }
    ~TShortDeadlines() { OmSetStartDeadlineTestSeams(std::chrono::milliseconds(0), {}); }
};

// A transport whose read the test completes by hand.
class TManualTransport final : public TOmAceAsynchConnection {
public:
    TManualTransport() : TOmAceAsynchConnection(ACE_INET_Addr(40000, "127.0.0.2"), ACE_INET_Addr(8194, "127.0.0.1")) {}
    void Read(uint32_t, const TOmDelegate& delegate) override
    {
        std::lock_guard lock(FMutex);
        FRead = delegate;
        FReading = true;
    }
    void Send(const char*, std::size_t, const TOmDelegate&) override {}
    void Shutdown() override { ShutDown = true; }
    // Completes the outstanding read with the bytes.
    void Complete(const std::string& bytes)
    {
        TOmDelegate read;
        {
            std::lock_guard lock(FMutex);
            ASSERT_TRUE(FReading);
            FReading = false;
            read = FRead;
        }
        OmInvokeDelegate<TOmReadSignature>(read, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    std::atomic<bool> ShutDown{false};

private:
    std::mutex FMutex;
    TOmDelegate FRead;
    bool FReading = false;
};

}  // namespace

// The thread waits on the first deadline's time while the lock is let go; the
// removal lands exactly then, and the wait must end without that entry.
TEST(StartDeadlines, ARemovalDuringTheWaitLeavesNothingForTheWaitToRead)
{
    std::promise<void> waiting;
    std::atomic<bool> told{false};
    const TShortDeadlines shortly(std::chrono::milliseconds(300), [&] {
        if (!told.exchange(true))
            waiting.set_value();
    });
    std::atomic<int> expired{0};
    const uint64_t removed = OmAddStartDeadline([&] { ++expired; });
    waiting.get_future().wait();
    // Taken as soon as the thread's wait lets go of the lock.
    EXPECT_TRUE(OmRemoveStartDeadline(removed));
    // Another deadline wakes the thread out of its wait, then runs out.
    std::atomic<bool> second{false};
    const uint64_t kept = OmAddStartDeadline([&] { second = true; });
    ASSERT_TRUE(WaitUntil([&] { return second.load(); }));
    EXPECT_FALSE(OmRemoveStartDeadline(kept)) << "an expired deadline is gone";
    EXPECT_EQ(expired.load(), 0);
}

// The header completes on the network thread just after the deadline has cut
// the connection off: it is not handed on as a client, which would end at once
// with nothing said.
TEST(StartDeadlines, AHeaderWholeOnlyAfterItsDeadlineIsNotHandedOn)
{
    const TShortDeadlines shortly(std::chrono::milliseconds(50));
    auto* transport = new TManualTransport;
    std::atomic<bool> handedOn{false};
    OmReadProxyHeader(transport, [&](std::string) { handedOn = true; });
    ASSERT_TRUE(WaitUntil([&] { return transport->ShutDown.load(); }));
    transport->Complete("PROXY TCP4 203.0.113.7 127.0.0.1 40000 8194\r\nBG\n");
    EXPECT_FALSE(handedOn.load());
    transport->Release();
}

// The deadline must outlast the step from the read to its completion, which a
// sanitizer build at load has stretched past 200 ms.
TEST(StartDeadlines, AHeaderWholeInTimeIsHandedOnAndNotCutOff)
{
    const TShortDeadlines shortly(std::chrono::milliseconds(200 * kSlowdown));
    auto* transport = new TManualTransport;
    std::string rest;
    OmReadProxyHeader(transport, [&](std::string bytes) { rest = std::move(bytes); });
    transport->Complete("PROXY TCP4 203.0.113.7 127.0.0.1 40000 8194\r\nBG\n");
    EXPECT_EQ(rest, "BG\n");
    EXPECT_EQ(transport->GetPeerAddress(), "203.0.113.7");
    OmSleep(400 * kSlowdown);  // past the deadline it had
    EXPECT_FALSE(transport->ShutDown.load());
    transport->Release();
}

class StartDeadlineNetworkTest : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override { ASSERT_TRUE(Fixture.Open()); }
    TShortDeadlines Shortly{std::chrono::milliseconds(100)};
    TServerFixture Fixture{GetParam()};
};

// "\r\n" begins a version 2 header's signature; a client that sends only that
// and waits is still answered, and what follows is its own as well.
TEST_P(StartDeadlineNetworkTest, ABlankFirstLineIsDeliveredWithoutMoreBytes)
{
    const std::size_t index = Fixture.SessionCount();
    TClient client(Fixture.Port);
    ASSERT_TRUE(client.Connected);
    TSession* session = Fixture.WaitSession(index);
    ASSERT_NE(session, nullptr);
    client.Write("\r\n");
    ASSERT_TRUE(Fixture.Waiter.WaitFor([&] { return session->Lines.size() == 1; }));
    client.Write("\r\nQUIT\n");
    ASSERT_TRUE(Fixture.Waiter.WaitFor([&] { return session->Lines.size() == 3; }));
    std::lock_guard lock(Fixture.Waiter.Mutex);
    EXPECT_EQ(session->Lines, (std::vector<std::string>{"\r", "\r", "QUIT"}));
    EXPECT_EQ(session->Ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StartDeadlineNetworkTest,
                         testing::Values(TBackend::Reactor, TBackend::Spread), BackendName);
